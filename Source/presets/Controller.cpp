/*
 * Drives the preset bar and the preset list. It scans the provider's preset root into folder
 * groups, loose entries and one flat list, loads presets through the provider, and shows the
 * current name and modified mark on the bar's display button. Every load goes through
 * tryLoadPreset, which sorts the outcome into loaded, missing or failed; only a missing file
 * starts the fallback chain and a rescan. The list is a CallOutBox launched under the bar, and a
 * timer watches it to report when it closes. The list's rows and the save and delete dialogs call
 * back through weak references, so they can outlive the controller, and the destructor closes
 * dialogs, the list and the look-and-feel in that order.
 */
#include "Controller.h"

#include "editor/MenuStyle.h"
#include "presets/PresetBar.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetListPopup.h"

#include <algorithm>

namespace vyrnox::presets
{
    namespace
    {
        // The name every fallback and the delete path return to; it is also used when the
        // processor reports a blank name.
        const juce::String defaultPresetName { "Factory/Default" };
        // While the list is open, the timer polls at this period to notice that the box has gone.
        constexpr int popupTimerMs = 33;
        constexpr int popupFadeInMs = 150;
        // Pixels between the bar's bottom edge and the list's top edge.
        constexpr int popupGapBelowBar = 6;

        // Natural order of the lower-cased texts: "Lead 2" before "Lead 10".
        bool naturallyBefore (const juce::String& a, const juce::String& b)
        {
            // Both sides are lower-cased first, so case never decides the order and only the
            // natural number comparison does.
            return a.toLowerCase().compareNatural (b.toLowerCase()) < 0;
        }

        // The single entry used when there is nothing on disk to list. It is read-only and keyed
        // by the full default name.
        Controller::Entry makeDefaultEntry()
        {
            Controller::Entry entry;
            entry.name = defaultPresetName;
            entry.displayName = "Default";
            entry.readOnly = true;
            entry.extraFlag = false;
            return entry;
        }

        bool isDefaultPreset (const juce::String& name)
        {
            // Matches the full "Factory/Default" key only. The bare "Default" is handled
            // separately in fallBackFromMissing.
            return name.equalsIgnoreCase (defaultPresetName);
        }
    }

    //==============================================================================
    Controller::Controller (Provider& presetProvider, juce::Component& hostComponent, const Style& s, Options o)
        : provider (presetProvider),
          host (hostComponent),
          style (s),
          options (std::move (o))
    {
        // The controller owns this look-and-feel, and the destructor takes it off the host and the
        // bar before releasing it.
        lookAndFeel = std::make_unique<VyrGlobalLNF>();

        if (&host.getLookAndFeel() != lookAndFeel.get())
            host.setLookAndFeel (lookAndFeel.get());

        // The bar is created after the look-and-feel is on the host, so it draws with it from the
        // start.
        bar = std::make_unique<Bar> (*this);
        bar->setStyle (style);
        host.addAndMakeVisible (*bar);

        // The overlay is a hidden child of the bar. flash gives it the display button's bounds
        // each time, and resized lets the bar place it now.
        flashOverlay = std::make_unique<FlashOverlay>();
        bar->setOverlay (flashOverlay.get());
        bar->addChildComponent (*flashOverlay);
        bar->resized();

        // Fills the lists and the bar text before anything is shown, so the bar never starts
        // blank.
        rescanAndReselect();
    }

    Controller::~Controller()
    {
        // Stopping the timer first keeps timerCallback, and the onPopupClosed hook it fires, from
        // running during teardown.
        stopTimer();

        // A dialog still open holds callbacks into this controller and draws
        // with its look-and-feel: it goes first.
        for (auto& dialog : openDialogs)
        {
            if (auto* overlay = dialog.getComponent())
            {
                // Let go of the focus first: a removed child that holds it hands
                // it to the host, which is on its way out too.
                overlay->giveAwayKeyboardFocus();

                if (auto* parent = overlay->getParentComponent())
                    parent->removeChildComponent (overlay);

                // The controller deletes each overlay itself. An empty SafePointer means the
                // dialog has already gone and is skipped.
                delete overlay;
            }
        }

        openDialogs.clear();
        // Dismisses the list but does not fire onPopupClosed.
        closePopupForTeardown();

        // The host sets its own look on the bar; that look may die right after
        // this controller, and must not be in use by then.
        if (bar != nullptr)
            bar->setLookAndFeel (nullptr);

        // Clears the host's look only if it is still this controller's, which leaves a look the
        // host set since untouched.
        if (&host.getLookAndFeel() == lookAndFeel.get())
            host.setLookAndFeel (nullptr);

        lookAndFeel.reset();
    }

    //==============================================================================
    bool Controller::isReadOnly (const juce::String& name) const
    {
        // The options' test replaces the provider's completely; the two are never combined.
        return options.isReadOnly != nullptr ? options.isReadOnly (name) : provider.isReadOnly (name);
    }

    juce::String Controller::leafOfPreset (const juce::String& name) const
    {
        const auto& sep = options.separator;

        // With no separator set, or none in the name, the whole name is the leaf.
        if (sep.isEmpty() || ! name.contains (sep))
            return name;

        // Takes the text after the last separator, so "Factory/Amp/Lead" gives "Lead".
        return name.fromLastOccurrenceOf (sep, false, false);
    }

    juce::String Controller::popupLabel (const Entry& entry, const std::map<juce::String, int>& leafCounts) const
    {
        const auto leaf = leafOfPreset (entry.name);
        // leafCounts is keyed by lower-cased leaf, so "Lead" and "lead" count as the same leaf.
        const auto found = leafCounts.find (leaf.toLowerCase());

        // A leaf that is unique, or not counted at all, is shown on its own.
        if (found == leafCounts.end() || found->second < 2)
            return leaf;

        const auto& sep = options.separator;
        // The folder is the text before the first separator. A name with no separator, or one that
        // starts with a separator (at == 0), gets "Factory" or "User" according to its read-only
        // flag. For example, "Factory/Lead" and "User/Lead" share the leaf "lead" with a count of
        // 2, so both rows are labelled with their folder in front.
        const int at = sep.isEmpty() ? -1 : entry.name.indexOf (sep);
        const auto folder = at > 0 ? entry.name.substring (0, at)
                                   : juce::String (entry.readOnly ? "Factory" : "User");

        return folder + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa2 ")) + leaf;
    }

    juce::uint32 Controller::now() const
    {
        // An installed test clock replaces the system counter for both the reopen guard and the
        // dialogs.
        return clock != nullptr ? clock() : juce::Time::getMillisecondCounter();
    }

    void Controller::setClockForTesting (std::function<juce::uint32()> newClock)
    {
        clock = std::move (newClock);
    }

    std::function<juce::uint32()> Controller::dialogClock()
    {
        juce::WeakReference<Controller> self (this);
        // The weak reference lets a dialog outlive the controller. Once the controller is gone,
        // the dialog reads the system counter instead.
        return [self] { return self != nullptr ? self->now() : juce::Time::getMillisecondCounter(); };
    }

    //==============================================================================
    void Controller::rescan()
    {
        // All three lists are rebuilt from nothing, so an entry whose file has gone disappears on
        // the next rescan.
        groups.clear();
        looseEntries.clear();
        flatEntries.clear();

        const auto root = provider.getPresetRoot();
        const auto& sep = options.separator;

        // A root with an empty path, or one that is not a directory, lists only the default entry.
        if (root.getFullPathName().isNotEmpty() && root.isDirectory())
        {
            // One reading of the root and of each folder serves the listing
            // and the check of every name it finds.
            const PresetFolders folders (root);
            juce::StringArray names;
            // The provider decides which listed file a name resolves to, and it reads from the
            // folders already read here rather than from disk again.
            listPresetFiles (folders, options.fileExtension, names,
                             [this] (const juce::String& name, const PresetFolders& read) { return provider.resolveListedPresetFile (name, read); });

            for (const auto& name : names)
            {
                Entry entry;
                entry.name = name;
                entry.readOnly = isReadOnly (name);
                entry.extraFlag = false;

                juce::String folder, leaf;

                // A name with a folder part goes into that folder's group and shows only its leaf.
                // Any other name stays loose and shows in full.
                if (splitPresetName (name, sep, folder, leaf))
                {
                    entry.displayName = leaf;
                    groups[folder].push_back (entry);
                }
                else
                {
                    entry.displayName = name;
                    looseEntries.push_back (entry);
                }
            }
        }
        else
        {
            looseEntries.push_back (makeDefaultEntry());
        }

        // Sorting happens before flattening, so the flat list, which previous and next walk,
        // follows the sorted order.
        sortPresetGroups (groups, looseEntries);
        flatEntries = buildFlatList (groups, looseEntries);

        // A root that exists but holds no presets still leaves one selectable entry.
        if (flatEntries.empty())
        {
            groups.clear();
            looseEntries = { makeDefaultEntry() };
            flatEntries = { makeDefaultEntry() };
        }

        // The listing never decides what is playing: the name and the mark are
        // the processor's, and a name that is not listed stays as it is.
        readBackCurrentPreset();
    }

    void Controller::readBackCurrentPreset()
    {
        // Without the hook, currentName and modified keep whatever setCurrentPreset or the last
        // load set.
        if (hooks.readCurrentPreset == nullptr)
            return;

        const auto current = hooks.readCurrentPreset();
        const auto name = current.name.trim();
        // A blank or whitespace-only name from the processor becomes the default name.
        currentName = name.isNotEmpty() ? name : defaultPresetName;
        modified = current.modified;
    }

    void Controller::rescanAndReselect()
    {
        rescan();
        refreshDisplay();
    }

    void Controller::setCurrentPreset (const juce::String& name, bool isModified)
    {
        // Only the name is trimmed; it is not checked against the list, so an unlisted name is
        // shown as given.
        currentName = name.trim();
        modified = isModified;
        refreshDisplay();
    }

    void Controller::refreshDisplay()
    {
        if (bar == nullptr)
            return;

        // The display text is worked out from the flat list and the separator. The tooltip below
        // shows the full name.
        auto text = makeDisplayName (currentName, flatEntries, options.separator);

        if (modified)
            text << " *";

        auto& display = bar->getDisplayButton();
        display.setButtonText (text);
        display.repaint();
        display.setTooltip (currentName);
    }

    //==============================================================================
    Controller::LoadResult Controller::tryLoadPreset (const juce::String& name)
    {
        if (name.isEmpty())
            return LoadResult::missing;

        const auto file = provider.resolvePresetFile (name);

        // A name whose resolved path is empty or not an existing file counts as missing. The
        // before-load hook never runs for such a name.
        if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
            return LoadResult::missing;

        if (hooks.onBeforeLoad != nullptr)
            hooks.onBeforeLoad (name);

        // A failed load returns before currentName, the display or the flash change, so the bar
        // keeps showing what was playing.
        if (! provider.loadPreset (name))
            return LoadResult::failed;

        // A successful load always clears the modified mark.
        currentName = name;
        modified = false;
        refreshDisplay();
        flash();

        if (hooks.onAfterLoad != nullptr)
            hooks.onAfterLoad (name);

        return LoadResult::loaded;
    }

    void Controller::selectPreset (const juce::String& requested)
    {
        const auto name = requested.trim();

        if (name.isEmpty())
            return;

        // A file that is there but does not load is no reason to play something
        // else: nothing changes.
        if (tryLoadPreset (name) != LoadResult::missing)
            return;

        // Reached only when tryLoadPreset reports missing. Failed and loaded both return above.
        fallBackFromMissing (name);
    }

    void Controller::fallBackFromMissing (const juce::String& name)
    {
        bool loaded = false;

        // Each step is skipped when it would retry the very name that is missing.
        if (! isDefaultPreset (name))
            loaded = tryLoadPreset (defaultPresetName) == LoadResult::loaded;

        if (! loaded && ! name.equalsIgnoreCase ("Default"))
            loaded = tryLoadPreset ("Default") == LoadResult::loaded;

        if (! loaded)
        {
            // The loop works on a copy, so if a hook rescans during a load, the entries being read
            // stay valid. The missing name may still be in the copy; it returns missing and the
            // loop moves on.
            const auto candidates = flatEntries;

            for (const auto& entry : candidates)
                if (tryLoadPreset (entry.name) == LoadResult::loaded)
                    break;
        }

        // The missing file must not stay in the list, or previous and next
        // would keep landing on it.
        rescan();
        // The display is refreshed even when every attempt failed, so it matches the rescanned
        // list.
        refreshDisplay();
    }

    void Controller::selectPrevious()   { selectNeighbour (-1); }
    void Controller::selectNext()       { selectNeighbour (1); }

    void Controller::selectNeighbour (int step)
    {
        const int n = (int) flatEntries.size();

        if (n == 0)
            return;

        // If the current name is not listed, i stays 0. Next then starts at entry 1, and previous
        // starts at the last entry.
        int i = 0;

        for (int k = 0; k < n; ++k)
        {
            if (flatEntries[(size_t) k].name.equalsIgnoreCase (currentName))
            {
                i = k;
                break;
            }
        }

        // An entry that is there but does not load is stepped over, silently,
        // or the same one would be picked again on every click; once round at
        // most, the current entry last.
        const auto entries = flatEntries;

        for (int k = 1; k <= n; ++k)
        {
            // The double modulo keeps the index in range for negative steps. For example, with n =
            // 5, i = 0 and step = -1: (-1 % 5) = -1, adding 5 gives 4, and 4 % 5 = 4, the last
            // entry. At k = n the index is i itself.
            const auto& name = entries[(size_t) (((i + k * step) % n + n) % n)].name;
            const auto result = tryLoadPreset (name);

            if (result == LoadResult::failed)
                continue;

            if (result == LoadResult::missing)
                fallBackFromMissing (name);

            return;
        }
    }

    void Controller::flash()
    {
        if (hooks.onFlash != nullptr)
        {
            // The hook replaces the built-in overlay completely; the overlay is not touched when
            // the hook is set.
            hooks.onFlash (*bar);
            return;
        }

        if (flashOverlay == nullptr)
            return;

        // The overlay is put back if something has removed it from the bar.
        if (flashOverlay->getParentComponent() == nullptr)
            bar->addChildComponent (*flashOverlay);

        flashOverlay->setBounds (bar->getDisplayButton().getBounds());
        flashOverlay->toFront (false);
        // Each fade time is at least 1 ms, and the peak alpha is clamped to the range 0 to 1,
        // whatever the style holds.
        flashOverlay->restart (juce::jmax (1, style.flashFadeInMs),
                               juce::jmax (1, style.flashFadeOutMs),
                               juce::jlimit (0.0f, 1.0f, style.flashPeakAlpha));
    }

    //==============================================================================
    Controller::Popup* Controller::getPopup() const
    {
        // The popup is found as the first child of the box that is a Popup. With no box, or no
        // such child, the result is null.
        if (auto* box = popupBox.getComponent())
            for (auto* child : box->getChildren())
                if (auto* popup = dynamic_cast<Popup*> (child))
                    return popup;

        return nullptr;
    }

    void Controller::togglePopup()
    {
        if (reopenGuardArmed)
        {
            // The subtraction is done in unsigned arithmetic and then read as signed, so the test
            // stays right when the millisecond counter wraps. For example, with the guard set to
            // end at 1000 and now at 900, the result is -100, below 0, so the request is ignored.
            if ((juce::int32) (now() - reopenGuardUntil) < 0)
                return;

            // The guard disarms only once its time has passed and a request has come in.
            reopenGuardArmed = false;
        }

        if (auto* box = popupBox.getComponent())
        {
            // The timer stops before the box is dismissed and the notification is sent here, so
            // timerCallback does not report this close a second time.
            stopTimer();
            box->dismiss();
            popupBox = nullptr;
            // A negative reopenGuardMs counts as 0.
            reopenGuardUntil = now() + (juce::uint32) juce::jmax (0, style.reopenGuardMs);
            reopenGuardArmed = true;

            if (hooks.onPopupClosed != nullptr)
                hooks.onPopupClosed();

            return;
        }

        openPopup();
    }

    void Controller::openPopup()
    {
        // A fresh rescan means the list shows what is on disk now.
        rescan();

        std::map<juce::String, int> leafCounts;

        // Counts every listed preset by its lower-cased leaf, so popupLabel can put a folder in
        // front of leaves that are shared.
        for (const auto& entry : flatEntries)
            ++leafCounts[leafOfPreset (entry.name).toLowerCase()];

        const auto labelOf = [this, &leafCounts] (const Entry& e) { return popupLabel (e, leafCounts); };
        const auto byLabel = [&labelOf] (const Entry& a, const Entry& b) { return naturallyBefore (labelOf (a), labelOf (b)); };
        const auto factoryOrder = [&byLabel] (const Entry& a, const Entry& b)
        {
            const bool aDefault = isDefaultPreset (a.name), bDefault = isDefaultPreset (b.name);
            // Factory ordering: the default preset sorts first, and the rest follow in natural
            // order of their labels.
            return aDefault != bDefault ? aDefault : byLabel (a, b);
        };

        // Takes the vector by value and sorts that copy. Callers pass either a moved vector or a
        // group they want left unsorted.
        const auto sorted = [] (std::vector<Entry> entries, auto less)
        {
            std::sort (entries.begin(), entries.end(), less);
            return entries;
        };

        std::vector<Entry> readOnlyLoose, writableLoose;

        // Loose entries are split by the read-only flag: read-only ones join the Factory section
        // and writable ones join the User section.
        for (const auto& entry : looseEntries)
            (entry.readOnly ? readOnlyLoose : writableLoose).push_back (entry);

        readOnlyLoose = sorted (std::move (readOnlyLoose), factoryOrder);
        writableLoose = sorted (std::move (writableLoose), byLabel);

        std::vector<juce::String> otherFolders;

        for (const auto& [folder, entries] : groups)
            if (! folder.equalsIgnoreCase ("Factory") && ! folder.equalsIgnoreCase ("User"))
                otherFolders.push_back (folder);

        // Folders other than Factory and User go between those two sections, in the order
        // folderNameLess gives.
        std::sort (otherFolders.begin(), otherFolders.end(), [] (const juce::String& a, const juce::String& b) { return folderNameLess (a, b); });

        std::vector<Popup::Row> rows;

        const auto addHeader = [&rows] (const juce::String& key)
        {
            rows.push_back ({ Popup::groupHeader, key, key.toUpperCase(), false, false });
        };

        const auto addPresets = [&] (const std::vector<Entry>& entries)
        {
            for (const auto& e : entries)
                rows.push_back ({ Popup::preset, e.name, labelOf (e), e.name.equalsIgnoreCase (currentName), e.readOnly });
        };

        const auto* factoryGroup = findGroup ("Factory");

        // The Factory header appears only when it has rows under it. The User header below always
        // appears, even when it is empty.
        if (factoryGroup != nullptr || ! readOnlyLoose.empty())
        {
            addHeader ("Factory");
            addPresets (readOnlyLoose);

            if (factoryGroup != nullptr)
                addPresets (sorted (*factoryGroup, factoryOrder));
        }

        for (const auto& folder : otherFolders)
        {
            addHeader (folder);
            addPresets (sorted (groups[folder], byLabel));
        }

        addHeader ("User");

        if (const auto* userGroup = findGroup ("User"))
            addPresets (sorted (*userGroup, byLabel));

        addPresets (writableLoose);

        // The action rows always come after the presets, and the two IR rows exist only when their
        // hooks are set.
        rows.push_back ({ Popup::separator, {}, {}, false, false });
        rows.push_back ({ Popup::savePreset, {}, {}, false, false });
        rows.push_back ({ Popup::deleteCurrentPreset, {}, {}, false, false });

        if (hooks.onSelectUserIRs != nullptr)
            rows.push_back ({ Popup::selectUserIRs, {}, {}, false, false });

        if (hooks.onReloadDefaultIRs != nullptr)
            rows.push_back ({ Popup::reloadDefaultIRs, {}, {}, false, false });

        // The list may outlive this controller by a turn of the message loop.
        juce::WeakReference<Controller> self (this);
        Popup::Callbacks callbacks;
        callbacks.onSelectPreset        = [self] (const juce::String& name) { if (auto* c = self.get()) c->selectPreset (name); };
        callbacks.onSavePreset          = [self] { if (auto* c = self.get()) c->promptSavePreset(); };
        callbacks.onDeleteCurrentPreset = [self] { if (auto* c = self.get()) c->promptDeletePreset(); };
        callbacks.onSelectUserIRs       = [self] { if (auto* c = self.get(); c != nullptr && c->hooks.onSelectUserIRs != nullptr) c->hooks.onSelectUserIRs(); };
        callbacks.onReloadDefaultIRs    = [self] { if (auto* c = self.get(); c != nullptr && c->hooks.onReloadDefaultIRs != nullptr) c->hooks.onReloadDefaultIRs(); };

        auto popup = std::make_unique<Popup> (*this, style, currentName, std::move (rows), std::move (callbacks));
        // Delete is offered only when the current preset is writable and the provider agrees it
        // can be deleted.
        popup->deleteEnabled = ! isReadOnly (currentName) && provider.canDelete (currentName);
        popup->setSize (bar->getWidth(), popup->getRequiredHeight());
        auto* popupComponent = popup.get();

        // A single static look shared by every box, so it outlives any box that uses it.
        static TransparentCalloutLnf transparentLook;

        const auto barBounds = bar->getBounds();
        // The box owns the popup from here on. popupComponent stays only as a plain pointer for
        // the calls below.
        auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), barBounds, &host);
        box.setLookAndFeel (&transparentLook);
        box.setArrowSize (0.0f);
        box.setDismissalMouseClicksAreAlwaysConsumed (true);

        // Measured again without a border, so that the box is exactly the card,
        // then put under the bar; once more after the box has settled.
        box.updatePosition (barBounds, host.getLocalBounds());
        const juce::Point<int> topLeft (barBounds.getX(), barBounds.getBottom() + popupGapBelowBar);
        box.setTopLeftPosition (topLeft);

        juce::Component::SafePointer<juce::CallOutBox> safeBox (&box);

        // The position is set again after the box has settled, as the comment above describes. The
        // SafePointer skips this if the box has already gone.
        juce::Timer::callAfterDelay (1, [safeBox, topLeft]
        {
            if (auto* b = safeBox.getComponent())
                b->setTopLeftPosition (topLeft);
        });

        // The box starts fully transparent and fades in over popupFadeInMs.
        box.setAlpha (0.0f);
        juce::Desktop::getInstance().getAnimator().fadeIn (&box, popupFadeInMs);

        popupBox = &box;

        if (hooks.onPopupOpened != nullptr)
            hooks.onPopupOpened();

        startTimer (popupTimerMs);
        // The anchor is taken after the box has been moved under the bar.
        popupComponent->setAnchor (box.getPosition());

        // Focus is grabbed only when the list is showing, so keyboard input goes to the list.
        if (popupComponent->getList().isShowing())
            popupComponent->getList().grabKeyboardFocus();
    }

    void Controller::timerCallback()
    {
        // popupBox empties itself when the box is deleted. A close from outside, such as a click
        // elsewhere, is noticed here on the next tick.
        if (popupBox != nullptr)
            return;

        stopTimer();

        if (hooks.onPopupClosed != nullptr)
            hooks.onPopupClosed();
    }

    void Controller::closePopupForTeardown()
    {
        // The box deletes itself later; its rows hold only weak references to
        // this controller.
        if (auto* box = popupBox.getComponent())
            box->dismiss();

        // Cleared whether or not a box was open, so later code sees no list.
        popupBox = nullptr;
    }

    //==============================================================================
    void Controller::keepDialog (ModalOverlay* overlay)
    {
        // Drops dialogs that have already closed, so openDialogs holds only live overlays in the
        // order they were opened. A null overlay is never stored.
        openDialogs.erase (std::remove_if (openDialogs.begin(), openDialogs.end(),
                                           [] (const auto& d) { return d == nullptr; }),
                           openDialogs.end());

        if (overlay != nullptr)
            openDialogs.emplace_back (overlay);
    }

    std::vector<ModalOverlay*> Controller::getOpenDialogs() const
    {
        std::vector<ModalOverlay*> result;

        for (const auto& dialog : openDialogs)
            if (auto* overlay = dialog.getComponent())
                result.push_back (overlay);

        return result;
    }

    const std::vector<Controller::Entry>* Controller::findGroup (const juce::String& folder) const
    {
        for (const auto& [key, entries] : groups)
            if (key.equalsIgnoreCase (folder))
                return &entries;

        return nullptr;
    }

    const Controller::Entry* Controller::findEntry (const juce::String& name) const
    {
        // The flat list is searched before the groups. Both comparisons ignore case.
        for (const auto& entry : flatEntries)
            if (entry.name.equalsIgnoreCase (name))
                return &entry;

        for (const auto& [folder, entries] : groups)
            for (const auto& entry : entries)
                if (entry.name.equalsIgnoreCase (name))
                    return &entry;

        return nullptr;
    }

    void Controller::promptSavePreset()
    {
        juce::String initial ("My Preset");
        juce::String folder, leaf;

        // The prompt suggests the current leaf only for a writable preset in the User folder. For
        // example, "User/Crunch" suggests "Crunch", and anything else suggests "My Preset".
        if (! isReadOnly (currentName) && splitPresetName (currentName, options.separator, folder, leaf)
             && folder.equalsIgnoreCase ("User"))
            initial = leaf;

        juce::WeakReference<Controller> self (this);

        keepDialog (showNamePrompt (host, "Save Preset", "Enter a name for the new preset", initial,
                                    [self] (const juce::String& typed) { if (auto* c = self.get()) c->checkNameAndSave (typed); },
                                    [] {}));
    }

    void Controller::checkNameAndSave (const juce::String& typedText)
    {
        const auto clean = sanitisePresetName (typedText);

        if (clean.isEmpty())
        {
            keepDialog (showMessage (host, "Invalid Name", "Enter a preset name to continue.", [] {}));
            return;
        }

        // Names compare ignoring case: a user preset that differs only in its
        // letters is the one meant, and keeps its spelling.
        auto name = "User/" + clean;
        // A rescan first, so the lookup below sees the files on disk now and not the list from
        // when the prompt opened.
        rescan();

        if (const auto* existing = findEntry (name))
            name = existing->name;

        // The file is resolved before the save, so it can be tested for existence now and checked
        // for contents after the write.
        const auto file = provider.resolvePresetFile (name);

        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        {
            juce::WeakReference<Controller> self (this);

            keepDialog (showConfirm (host, "Overwrite Preset?",
                                     "A preset called \"" + clean + "\" already exists. Overwrite it?",
                                     [self, name, file] { if (auto* c = self.get()) c->writePreset (name, file, true); },
                                     [] {}, dialogClock()));
            return;
        }

        writePreset (name, file, false);
    }

    void Controller::writePreset (const juce::String& name, const juce::File& file, bool overwrite)
    {
        // A save counts only if the provider reports success and the file then exists with a
        // non-zero size.
        const bool written = provider.savePreset (name, overwrite)
                          && file.getFullPathName().isNotEmpty()
                          && file.existsAsFile()
                          && file.getSize() > 0;

        if (! written)
        {
            keepDialog (showMessage (host, "Save Failed",
                                     "Could not write the preset file.\n\nPlease try a different name.", [] {}));
            return;
        }

        // What was saved is what plays: no reload, which would only disturb the
        // sound. The saved preset is now current and unmodified, and the bar
        // flashes as after a load, the sign that it happened.
        currentName = name;
        modified = false;
        // The rescan lists the new file. If the readCurrentPreset hook is set, the rescan replaces
        // the name and mark just set with the processor's.
        rescan();
        refreshDisplay();
        flash();
    }

    void Controller::promptDeletePreset()
    {
        // A copy, so the confirmation deletes the preset that was current when it was asked, even
        // if the current preset changes while the dialog is open.
        const auto name = currentName;

        if (name.isEmpty())
            return;

        if (isReadOnly (name))
        {
            // Read-only presets get a notice and no delete callback.
            keepDialog (showConfirm (host, "Delete Preset", "Factory presets cannot be deleted.", [] {}, [] {}));
            return;
        }

        juce::WeakReference<Controller> self (this);

        keepDialog (showConfirm (host, "Delete Preset?",
                                 "Are you sure you want to permanently delete\n\""
                                     + makeDisplayName (name, flatEntries, options.separator) + "\"?",
                                 [self, name] { if (auto* c = self.get()) c->deletePreset (name); },
                                 [] {}, dialogClock()));
    }

    void Controller::deletePreset (const juce::String& name)
    {
        if (! provider.deletePreset (name))
        {
            keepDialog (showMessage (host, "Delete Failed",
                                     "Could not delete the preset file.\n\nPlease check file permissions.", [] {}));
            return;
        }

        // The deleted name leaves the list before the default is selected. If the default is
        // missing too, selectPreset goes through the fallback chain.
        rescanAndReselect();
        selectPreset (defaultPresetName);
    }
}
