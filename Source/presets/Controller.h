#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/VyrGlobalLNF.h"
#include "presets/PresetNames.h"
#include "presets/Provider.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vyrnox::presets
{
    class ModalOverlay;

    // The preset controller: scan, select, save and delete presets, and the bar
    // and list that show them. It owns the preset bar (a child of the host),
    // opens the preset list and the preset dialogs over the host, and reaches
    // files and the processor only through the Provider.
    //
    // The current name and its modified mark belong to whoever plays the
    // presets (the processor): the host pushes them with setCurrentPreset, and
    // the readCurrentPreset hook lets the controller read them back after every
    // rescan, so a rescan never changes either.
    // Message thread only.
    class Controller : public juce::Button::Listener,
                       private juce::Timer
    {
    public:
        // Look and timing of the preset bar, the preset list and the shared popup
        // menu. The defaults are the editor's values.
        struct Style
        {
            juce::Colour background     { 0xff383838 };
            juce::Colour outlineColour  { juce::Colours::transparentBlack };
            float outlineWidth          = 0.0f;   // 0 draws no outline
            float cornerRadius          = 12.0f;
            juce::Colour textColour     { 0xfff2f0e9 };
            juce::Colour extraColour1   { juce::Colours::transparentBlack };
            juce::Colour extraColour2   { juce::Colours::transparentBlack };
            juce::Colour extraColour3   { juce::Colours::transparentBlack };
            juce::Colour extraColour4   { juce::Colours::transparentBlack };
            juce::Colour extraColour5   { juce::Colours::white };
            juce::Colour menuAccent     { 0xff4c4c4c };  // popup card colour
            juce::Colour menuSelected   { 0xff1c1c1c };  // current and selected rows
            juce::Colour menuHover      { 0xff8e8e8e };  // hovered row
            juce::Colour menuSeparator  { juce::Colours::black };
            int rowHeight               = 28;     // pixels
            int maxVisibleRows          = 15;
            int extraInt                = 150;
            int reopenGuardMs           = 220;    // a new open request is ignored this long after a close by the bar's button
            float flashPeakAlpha        = 0.4f;
            int flashFadeInMs           = 50;
            int flashFadeOutMs          = 300;
            float extraFloat1           = 21.0f;
            float extraFloat2           = 21.0f;
        };

        struct Options
        {
            juce::String fileExtension { ".vyr" };
            juce::String separator { "/" };
            // When set, decides which names are read-only instead of the provider.
            std::function<bool (const juce::String&)> isReadOnly;
        };

        // What the processor says is playing.
        struct CurrentPreset
        {
            juce::String name;
            bool modified = false;
        };

        class Bar;
        class FlashOverlay;
        class Popup;

        // Optional callbacks, all empty unless the host sets them.
        struct Hooks
        {
            std::function<void (const juce::String&)> onBeforeLoad;    // before the provider loads a preset
            std::function<void (const juce::String&)> onAfterLoad;     // after a successful load
            std::function<void (Bar&)> onFlash;                        // replaces the built-in flash
            std::function<void()> onPopupOpened;
            std::function<void()> onPopupClosed;
            std::function<void()> onSelectUserIRs;                     // the list row exists only when set
            std::function<void()> onReloadDefaultIRs;                  // the list row exists only when set
            // The processor's current preset and modified flag, read back after
            // every rescan; when empty the controller keeps what it was told.
            std::function<CurrentPreset()> readCurrentPreset;
        };

        using Entry = PresetEntry;

        Controller (Provider&, juce::Component& host, const Style&, Options);
        ~Controller() override;

        // Rebuilds the groups and the flat list from disk. Keeps the current
        // name and mark (read back through the hook when it is set).
        void rescan();

        // rescan, then shows the result on the bar.
        void rescanAndReselect();

        // What the processor now plays; the bar follows.
        void setCurrentPreset (const juce::String& name, bool isModified);

        // The bar's text (the display name, " *" when modified) and tooltip.
        void refreshDisplay();

        // Loads a preset. A missing file falls back to "Factory/Default", then
        // "Default", then the first listed preset that loads, and the list is
        // rescanned; a file that exists but does not load changes nothing.
        void selectPreset (const juce::String& name);
        void selectPrevious();
        void selectNext();

        // Opens the preset list, or closes it when it is open.
        void togglePopup();

        void promptSavePreset();
        void promptDeletePreset();

        // The confirmation after a load.
        void flash();

        Bar& getBar() noexcept                                  { return *bar; }

        Hooks& getHooks() noexcept                              { return hooks; }
        void setHooks (Hooks newHooks)                          { hooks = std::move (newHooks); }

        const Style& getStyle() const noexcept                  { return style; }
        const juce::String& getCurrentName() const noexcept     { return currentName; }
        bool isModified() const noexcept                        { return modified; }
        const std::vector<Entry>& getFlatEntries() const noexcept   { return flatEntries; }
        const std::vector<Entry>& getLooseEntries() const noexcept  { return looseEntries; }

        // The open list, or null.
        juce::CallOutBox* getPopupBox() const noexcept          { return popupBox.getComponent(); }
        Popup* getPopup() const;

        FlashOverlay* getFlashOverlay() const noexcept          { return flashOverlay.get(); }

        // The preset dialogs that are open now, oldest first.
        std::vector<ModalOverlay*> getOpenDialogs() const;

        // The read-only rule: the options' test when set, else the provider's.
        bool isReadOnly (const juce::String& name) const;

        // The text after the last separator, or the whole name.
        juce::String leafOfPreset (const juce::String& name) const;

        // A list row's text: the leaf, or folder " • " leaf when several listed
        // presets share the leaf (leafCounts: per lower-cased leaf).
        juce::String popupLabel (const Entry&, const std::map<juce::String, int>& leafCounts) const;

        // Replaces the millisecond clock of the reopen guard
        // (juce::Time::getMillisecondCounter); an empty function restores it.
        void setClockForTesting (std::function<juce::uint32()> clock);

        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button*) override {}

    private:
        // Folder names compare ignoring case: "User" and "user" are one bank.
        // (The listing already spells every bank one way.)
        struct IgnoreCaseLess
        {
            bool operator() (const juce::String& a, const juce::String& b) const   { return a.compareIgnoreCase (b) < 0; }
        };

        enum class LoadResult { loaded, missing, failed };

        void timerCallback() override;
        LoadResult tryLoadPreset (const juce::String& name);
        // "Factory/Default", "Default", then the first listed preset that loads;
        // then a rescan, so that the missing name leaves the list.
        void fallBackFromMissing (const juce::String& name);
        // The entry step places away from the current one in the flat list,
        // wrapping round; from the first entry when the current is not listed.
        // Entries that do not load are passed over.
        void selectNeighbour (int step);
        void readBackCurrentPreset();
        void openPopup();
        void closePopupForTeardown();
        void checkNameAndSave (const juce::String& typedText);
        void writePreset (const juce::String& name, const juce::File& file, bool overwrite);
        void deletePreset (const juce::String& name);
        void keepDialog (ModalOverlay*);
        const Entry* findEntry (const juce::String& name) const;
        const std::vector<Entry>* findGroup (const juce::String& folder) const;
        juce::uint32 now() const;
        // The clock the confirmations' Return guard reads: this controller's.
        std::function<juce::uint32()> dialogClock();

        Provider& provider;
        juce::Component& host;
        Style style;
        Options options;
        Hooks hooks;
        std::unique_ptr<Bar> bar;
        std::unique_ptr<FlashOverlay> flashOverlay;
        std::unique_ptr<VyrGlobalLNF> lookAndFeel;
        PresetGroups groups;
        std::vector<Entry> looseEntries;
        std::vector<Entry> flatEntries;
        juce::Component::SafePointer<juce::CallOutBox> popupBox;
        juce::uint32 reopenGuardUntil = 0;          // millisecond counter
        bool reopenGuardArmed = false;
        std::map<juce::String, bool, IgnoreCaseLess> groupExpanded;
        juce::String currentName { "Factory/Default" };
        bool modified = false;
        std::vector<juce::Component::SafePointer<ModalOverlay>> openDialogs;
        std::function<juce::uint32()> clock;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Controller)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
    };
}
