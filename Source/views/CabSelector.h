#pragma once

#include "UserIRBatchLoader.h"
#include "UserIRListing.h"

#include "editor/ParameterAttachments.h"
#include "editor/SharedMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QorvaneAudioProcessor;

// Chooses the impulse response one cabinet slot plays: a "<" button, a combo
// box and a ">" button in a 384 x 40 bar. In factory mode the combo box is bound
// to the slot's index parameter (item id = 1-based catalogue position); in user
// mode the slot plays an entry of the processor's user bank, and the combo box
// shows "User: " and the entry's name while the index parameter keeps its last
// factory value. A click on the combo box opens the shared menu ("Select User
// IRs", "Reload Factory IRs", the current list). Every change is acknowledged
// by a short white flash over the bar.
//
// "Select User IRs" lets the user pick files or folders; a loader thread of
// this selector lists their folders and reads and checks the files, and the
// finished list comes back in a posted result that becomes the processor's bank
// for both slots. A newer choice or a restored state cancels a running load,
// whose result is then dropped; the destructor joins the loader before anything
// else goes.
//
// Threads: everything here runs on the message thread, except loadUserIRs on
// the loader thread, which reads only its job and the cancel flag.
class CabSelector : public juce::Component
{
public:
    // "cab2Index" binds slot 2; any other ID binds slot 1.
    CabSelector (QorvaneAudioProcessor&, const juce::String& parameterID);
    ~CabSelector() override;

    //==============================================================================
    // In user mode the user index (at least 1, not clamped to the bank); in
    // factory mode the combo's item id clamped to 1..max (1, catalogue size).
    int getSelectedIndex() const;
    bool isUserMode() const noexcept                { return userMode; }
    int getSlot() const noexcept                    { return slot; }

    // The length of the list the arrows, the menu and RANDO move in: the bank's
    // size in user mode, else max (1, catalogue size).
    int getListSize() const;

    // Factory mode with that item (not clamped).
    void selectFactoryIR (int itemId);

    // User mode with that 1-based bank index (raised to at least 1).
    void selectUserIR (int index);

    // Switches mode, keeping the remembered user index or factory item; on with
    // an empty bank counts as off.
    void setUserMode (bool shouldUseUserIRs);

    // Shows what the processor's slot plays: its user entry when it has one in
    // the bank, else the index parameter's factory item. Call after anything
    // that changes the slot or the bank behind the selector's back (a preset
    // load, a host restore, a bank loaded by the other selector).
    void refreshFromProcessor();

    // Runs inside refreshFromProcessor between its reading of the slot's user
    // index and its reading of the bank: a test holds the refresh there while
    // a host restores on another thread. Empty in the product.
    void setRefreshPauseForTesting (std::function<void()> pause)  { refreshPause = std::move (pause); }

    // The arrows' actions; both flash and wrap around the current list.
    void selectPrevious();
    void selectNext();

    //==============================================================================
    // The flash: rises to alpha 0.4 over 50 ms, falls over 300 ms, on the
    // editor's animation clock. While it runs, the owner's tick repaints the
    // bar (the clock, not the time passed, decides).
    void flashChange();
    bool isFlashing (juce::uint32 nowMs = 0) const;   // true from the first millisecond of the flash until 350 ms

    //==============================================================================
    // The menu, opened by a click on the combo box; nothing while it is open.
    void showMenu();
    bool isMenuOpen() const noexcept                { return menuOpen; }

    // The menu's rows as showMenu builds them, and the row it scrolls to.
    std::vector<vyrnox::presets::SharedMenuItem> makeMenuItems();
    int getMenuInitialRow() const;

    //==============================================================================
    // RANDO: one of 1..count other than exclude and, when above 0, other than
    // secondExclude (which is dropped when it leaves nothing); nothing for a
    // count below 2.
    static std::optional<int> pickRandomIndexExcluding (int count, int exclude, int secondExclude);

    // Gives each selector a random entry of its own list other than its current
    // one; cab 2 also avoids cab 1's pick when both are in the same mode. Each
    // selector that changed flashes.
    static void randomizeCabs (CabSelector& cab1, CabSelector& cab2);

    // Runs of spaces (an explicit list, no-break spaces included) become one
    // blank; the ends are trimmed.
    static juce::String normaliseDisplayName (const juce::String&);

    //==============================================================================
    // Opens the chooser for files and folders (JUCE's own browser on Linux,
    // where the native choosers cannot offer both). Cancels a running load.
    void chooseUserIRs();

    // What the chooser returns: lists the folders of the chosen items and
    // starts the loader, or reports why there is nothing to load.
    void startUserIRLoad (const juce::Array<juce::File>& chosen);

    // Stops a running load; its result is dropped and changes nothing. An open
    // chooser stays.
    void cancelUserIRLoad();

    // Whether a load was started and its result has not been handled yet.
    bool isLoading() const noexcept                 { return loadRunning; }

    // The counts of the last load whose result arrived.
    const UserIRBatchLoader::Counts& getLastLoadCounts() const noexcept  { return lastCounts; }

    // Lists one folder, on the loader thread; replaced only by tests that need
    // a folder that cannot be read.
    void setFolderLister (UserIRListing::FolderLister lister)  { folderLister = std::move (lister); }

    //==============================================================================
    // Runs after this selector published a new user bank. The bank is shared by
    // both slots, so the owner refreshes both selectors from it.
    std::function<void()> onBankChanged;

    // Runs after any change of the slot's selection made from this selector
    // (arrows, menu rows, RANDO, a finished load).
    std::function<void()> onSelectionChanged;

    //==============================================================================
    juce::ComboBox& getComboBox() noexcept          { return combo; }
    juce::TextButton& getPreviousButton() noexcept  { return prevButton; }
    juce::TextButton& getNextButton() noexcept      { return nextButton; }

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The bar's parts, in the selector's coordinates at any height.
    static constexpr int arrowWidth = 32, comboWidth = 320;
    static constexpr int barWidth = arrowWidth + comboWidth + arrowWidth;

    static constexpr float flashPeakAlpha = 0.4f;

private:
    class CabComboBox : public juce::ComboBox
    {
    public:
        explicit CabComboBox (CabSelector& ownerSelector) : owner (&ownerSelector) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        CabSelector* owner;
    };

    class CabSelectorLookAndFeel;

    struct LoadJob;
    struct LoadResult;

    static void loadUserIRs (std::unique_ptr<LoadJob>, const std::atomic<bool>& cancel);
    void handleUserIRLoadResult (LoadResult&);
    void stopLoader();
    void showUserIRsMessage (const juce::String& message);
    juce::String permissionMessage (const juce::String& folderName) const;

    int factoryCount() const;
    float parameterPlainValue() const;
    void selectFactoryItem (int itemId);
    void showUserText (const juce::String& name);
    void showUserEntry();
    void selectionChanged();

    QorvaneAudioProcessor& processor;
    const juce::String parameterID;

    juce::TextButton prevButton { "<" }, nextButton { ">" };   // named and labelled by their arrows
    CabComboBox combo { *this };
    std::unique_ptr<ComboBoxParameterAttachment> attachment;
    std::unique_ptr<CabSelectorLookAndFeel> lookAndFeel;

    // Loading: the chooser is kept until its choice is handled or the load's
    // result has arrived; at most one loader thread.
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::atomic<bool> cancelLoad { false };
    std::unique_ptr<std::thread> loaderThread;
    const UserIRBatchLoader::Limits limits;
    UserIRListing::FolderLister folderLister { UserIRListing::listFolder };

    // Advanced by every cancellation; a result carrying an older number is
    // dropped (message thread only).
    int loadGeneration = 0;
    bool loadRunning = false;
    UserIRBatchLoader::Counts lastCounts;

    const int slot;
    bool userMode = false;
    int userIndex = 1;
    bool menuOpen = false;
    std::function<void()> refreshPause;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabSelector)
};
