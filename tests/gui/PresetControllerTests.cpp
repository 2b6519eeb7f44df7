// The preset controller and its bar, driven as a guitarist does: the bar's
// buttons step through the presets, the dialogs save, overwrite and delete,
// and files vanish or break under the controller's feet.

#include "PresetTestSupport.h"

#include "editor/EmbeddedFonts.h"

#include <algorithm>
#include <cmath>

using namespace PresetTest;
using vyrnox::presets::VyrConfirm;
using vyrnox::presets::VyrNamePrompt;
using vyrnox::presets::VyrOK;
using vyrnox::presets::fitMenuRowText;

namespace
{
    // Drives the preset controller and its bar the way a player would, through a fixture whose
    // provider keeps preset files under provider.root and records every load, save and delete.
    // Most tests click bar buttons or type into dialogs, then compare the controller's name, the
    // bar's text and the provider's records. Tests that change files on disk call
    // rescanAndReselect, so the controller's list matches the folder before anything is stepped
    // through. Dialogs open, take the focus and close on later turns of the message loop, so tests
    // find them with topDialog and wait with pumpUntil. One test without the fixture checks
    // fitMenuRowText against a simple reference cut.
    const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));

    // Factory first (Default heading it), the other folders in natural order,
    // the User presets last.
    class PresetController : public PresetFixture
    {
    protected:
        void SetUp() override
        {
            // The names go in out of order, and Clean 10 comes before Clean 2, so the listing test
            // shows the controller's own sort and not the order the files were added.
            for (auto* name : { "Factory/Default", "Factory/Clean 10", "Factory/Clean 2", "Qor/Crunch",
                                "Ambient/Pad", "User/Lead", "User/Clean" })
                provider.addPreset (name);

            // The controller is made after the files exist, so a test can read the list straight
            // away without a rescan.
            makeController();
        }

        // "+" on the bar, then wait until the name field has the focus.
        VyrNamePrompt* openSavePrompt()
        {
            clickBar (bar().getSaveButton());
            auto* prompt = topDialog<VyrNamePrompt>();
            // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
            // that return void; callers must still check for null.
            EXPECT_NE (prompt, nullptr);

            if (prompt != nullptr)
            {
                // Callers type straight after this returns, so waiting here keeps their keys from
                // arriving before the name field has the focus.
                EXPECT_TRUE (GuiTest::pumpUntil ([prompt] { return prompt->getEditor().hasKeyboardFocus (false); }));
            }

            return prompt;
        }
    };
}

//==============================================================================
TEST_F (PresetController, ListsFoldersInOrderWithUserPresetsLast)
{
    // Clean 2 sorts before Clean 10 because numbers compare by value, and Ambient comes before
    // Qor. Factory leads with Default first, and User comes last even though it would sort before
    // others by its letters.
    EXPECT_EQ (flatNames().joinIntoString (","),
               "Factory/Default,Factory/Clean 2,Factory/Clean 10,Ambient/Pad,Qor/Crunch,User/Clean,User/Lead");
    // The bar shows only the leaf, and the tooltip shows the full folder path.
    EXPECT_EQ (barText(), "Default");
    EXPECT_EQ (bar().getDisplayButton().getTooltip(), "Factory/Default");
}

TEST_F (PresetController, NextAndPreviousWalkTheListAndWrap)
{
    const juce::StringArray order = flatNames();
    ASSERT_EQ (order.size(), 7);

    for (int step = 1; step <= order.size(); ++step)
    {
        clickBar (bar().getNextButton());
        // The index is taken modulo the list size, so the seventh click expects order[0]. That is
        // 7 % 7 = 0, Factory/Default: the wrap from last to first.
        const auto expected = order[step % order.size()];
        EXPECT_EQ (controller->getCurrentName(), expected);
        EXPECT_EQ (provider.current, expected) << "loaded through the provider";
        EXPECT_EQ (barText(), controller->leafOfPreset (expected)) << "every leaf here is unique";
    }

    EXPECT_EQ (controller->getCurrentName(), "Factory/Default") << "next from the last wraps to the first";

    clickBar (bar().getPreviousButton());
    EXPECT_EQ (controller->getCurrentName(), "User/Lead") << "previous from the first wraps to the last";
    EXPECT_EQ (barText(), "Lead");

    clickBar (bar().getPreviousButton());
    EXPECT_EQ (controller->getCurrentName(), "User/Clean");
    EXPECT_EQ (bar().getDisplayButton().getTooltip(), "User/Clean");
}

// A listed file that does not load is passed over, silently, or ">" would
// land on it again on every click; once round at most.
TEST_F (PresetController, NextAndPreviousStepPastPresetsThatDoNotLoad)
{
    // Both files have the preset extension, so they are listed, but their contents fail to load.
    provider.root.getChildFile ("User/Bad.vyr").replaceWithText ("this is no preset");
    provider.root.getChildFile ("Qor/Worse.vyr").replaceWithText ("nor is this");
    controller->rescanAndReselect();
    // Each broken file sorts into its own folder: Worse after Crunch, and Bad before Clean.
    ASSERT_EQ (flatNames().joinIntoString (","),
               "Factory/Default,Factory/Clean 2,Factory/Clean 10,Ambient/Pad,Qor/Crunch,Qor/Worse,User/Bad,User/Clean,User/Lead");

    struct Case { const char* from; bool next; const char* expected; };
    // Next from Qor/Crunch passes over both Qor/Worse and User/Bad. Previous from User/Clean
    // passes over the same two in reverse. Next from User/Lead wraps as usual.
    const Case cases[] = {
        { "Qor/Crunch", true,  "User/Clean" },
        { "User/Clean", false, "Qor/Crunch" },
        { "User/Lead",  true,  "Factory/Default" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + (c.next ? " next" : " previous"));
        setPlaying (c.from);
        clickBar (c.next ? bar().getNextButton() : bar().getPreviousButton());
        EXPECT_EQ (controller->getCurrentName(), c.expected);
        EXPECT_EQ (provider.current, c.expected);
    }

    // Nothing loads: one try for each entry, then nothing changes and nothing is said.
    provider.root.deleteRecursively();
    for (auto* name : { "User/A", "User/B", "User/C" })
    {
        // File::create makes the missing User folder again after the root was deleted.
        const auto file = provider.root.getChildFile (juce::String (name) + ".vyr");
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (file.replaceWithText ("no preset either"));
    }
    controller->rescanAndReselect();
    setPlaying ("User/B");
    juce::StringArray tried;
    // The hook records each name the controller tries, whether or not the load succeeds.
    controller->getHooks().onBeforeLoad = [&tried] (const juce::String& name) { tried.add (name); };

    clickBar (bar().getNextButton());
    // Starting from B, the controller tries C, wraps to A, then tries B itself: one attempt per
    // entry, then it stops.
    EXPECT_EQ (tried.joinIntoString (","), "User/C,User/A,User/B");
    EXPECT_EQ (controller->getCurrentName(), "User/B");
    EXPECT_TRUE (controller->getOpenDialogs().empty());
}

TEST_F (PresetController, CurrentNameIsFoundIgnoringCaseOrCountsAsFirst)
{
    struct Case { const char* current; bool next; const char* expected; };
    // A name that differs only in case is found at its place in the list. A name that is not
    // listed counts as index 0, so previous gives the last entry and next gives the second.
    const Case cases[] = {
        { "user/lead",        true,  "Factory/Default" },    // the last entry in other letters
        { "FACTORY/CLEAN 2",  false, "Factory/Default" },
        { "User/Unlisted",    false, "User/Lead" },          // not listed: previous gives the last
        { "User/Unlisted",    true,  "Factory/Clean 2" },    // and next the second
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + (c.next ? " next" : " previous"));
        setPlaying (c.current);
        clickBar (c.next ? bar().getNextButton() : bar().getPreviousButton());
        EXPECT_EQ (controller->getCurrentName(), c.expected);
    }
}

TEST_F (PresetController, OneEntryListReloadsItInBothDirections)
{
    // The root is emptied and given one file, so stepping either way from that preset can only
    // land on it again.
    provider.root.deleteRecursively();
    provider.root.createDirectory();
    provider.addPreset ("User/Only");
    controller->rescanAndReselect();

    for (auto* button : { &bar().getNextButton(), &bar().getPreviousButton() })
    {
        // Clearing the record before each click shows that every click, in either direction,
        // causes exactly one load.
        provider.loads.clear();
        clickBar (*button);
        EXPECT_EQ (provider.loads.joinIntoString (","), "User/Only");
    }
}

// A name too wide for the bar is cut where the search from the longest
// beginning down would cut it, but the cut is found by halving: a restored
// name of 20,000 characters costs a few measurements, not one per character.
TEST (PresetBarText, CutIsTheLongestFittingBeginningFoundByHalving)
{
    const auto font = makeMontserratMediumFont (21.0f);
    int measured = 0;
    // Counts every width measurement fitMenuRowText asks for, so the cost on a long name can be
    // bounded below.
    const auto measure = [&] (const juce::String& t) { ++measured; return font.getStringWidthFloat (t); };

    // Reference cut. It returns the whole text if it fits. Otherwise it tries beginnings from the
    // full length down and keeps the first whose width plus the width of "..." fits.
    const auto linearCut = [&font] (const juce::String& text, float width) -> juce::String
    {
        if (font.getStringWidthFloat (text) <= width)
            return text;

        const auto ellipsis = font.getStringWidthFloat ("...");

        for (int k = text.length(); k >= 1; --k)
            if (font.getStringWidthFloat (text.substring (0, k)) + ellipsis <= width)
                return text.substring (0, k) + "...";

        // Nothing fits, not even one character with the ellipsis. The result is a bare "...", even
        // at width 0 where it overflows.
        return "...";
    };

    // 4000 repeats of a five-character word: 20,000 characters.
    const juce::String longName = juce::String::repeatedString ("Lead ", 4000);
    const juce::String names[] {
        "", "A", "Clean", "Factory" + bullet + "Clean", "User" + bullet + "A very long preset name that does not fit *",
        juce::String::repeatedString ("W", 60), juce::String::repeatedString ("i", 200),
        juce::CharPointer_UTF8 ("\xc3\x9cber Gr\xc3\xb6\xc3\x9fe \xc3\x84\xc3\x96\xc3\x9c \xe2\x80\x94 \xe6\xbc\xa2\xe5\xad\x97 Lead"),
        juce::String::repeatedString (juce::CharPointer_UTF8 ("e\xcc\x81"), 80),   // combining accents: no width of their own
        longName.substring (0, 2000),
    };

    // Each name is checked at six widths. Width 0 forces the bare ellipsis, and 2000 lets most
    // names fit whole.
    for (const auto& name : names)
        for (const float width : { 0.0f, 12.0f, 40.0f, 120.0f, 308.0f, 2000.0f })
            EXPECT_EQ (fitMenuRowText (name, width, measure), linearCut (name, width))
                << name.substring (0, 40) << " (" << name.length() << " characters) in " << width;

    measured = 0;
    const auto fitted = fitMenuRowText (longName, 308.0f, measure);
    EXPECT_EQ (fitted, linearCut (longName, 308.0f));
    // For 20,000 characters, log2 is about 14.3, so the budget is 2 + 15 = 17 measurements. A
    // linear search would need thousands.
    EXPECT_LE (measured, 2 + (int) std::ceil (std::log2 ((double) longName.length())))
        << "the whole text, \"...\" and one beginning per halving";
}

TEST_F (PresetController, ModifiedMarkAndDisplayNames)
{
    // Surrounding spaces are trimmed before the lookup. The modified flag adds " *" to the bar
    // text, but not to the tooltip.
    controller->setCurrentPreset ("  User/Lead ", true);
    EXPECT_EQ (barText(), "Lead *");
    EXPECT_EQ (bar().getDisplayButton().getTooltip(), "User/Lead");

    controller->setCurrentPreset ("Elsewhere/Lead", false);
    EXPECT_EQ (barText(), "Lead") << "a name not listed shares its leaf with one preset only";

    // With Factory/Lead listed, two presets share the leaf "Lead". The bar then puts the folder
    // and the separator in front of the leaf.
    provider.addPreset ("Factory/Lead");
    controller->rescanAndReselect();
    controller->setCurrentPreset ("User/Lead", true);
    EXPECT_EQ (barText(), "User" + bullet + "Lead *") << "two presets share the leaf";
}

TEST_F (PresetController, RescansKeepTheProcessorsNameAndMark)
{
    // The processor plays an edited preset whose file is not (or no longer) listed.
    setPlaying ("User/Gone", true);

    // The rescan reads the processor through the readCurrentPreset hook. It keeps User/Gone and
    // its mark even though no file lists it.
    controller->rescanAndReselect();
    EXPECT_EQ (controller->getCurrentName(), "User/Gone");
    EXPECT_TRUE (controller->isModified());
    EXPECT_EQ (barText(), "Gone *");

    // Opening the list rescans too.
    controller->togglePopup();
    // Opening the list takes a few turns of the message loop. The second toggle closes it again.
    GuiTest::pump (20);
    EXPECT_EQ (barText(), "Gone *");
    controller->togglePopup();

    // Without a way to read the processor, the controller keeps what it was told.
    controller->getHooks().readCurrentPreset = nullptr;
    controller->setCurrentPreset ("User/Lead", true);
    // With the hook cleared, the rescan keeps the name and mark given to setCurrentPreset, not the
    // processor's User/Gone.
    controller->rescanAndReselect();
    EXPECT_EQ (barText(), "Lead *");
}

TEST_F (PresetController, LoadFlashesTheOverlayOverTheNameDisplay)
{
    clickBar (bar().getNextButton());

    auto* overlay = controller->getFlashOverlay();
    ASSERT_NE (overlay, nullptr);
    // The overlay sits in the bar, exactly over the name display.
    EXPECT_EQ (overlay->getParentComponent(), &bar());
    EXPECT_EQ (overlay->getBounds(), bar().getDisplayButton().getBounds());
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_TRUE (overlay->isRunning());
    bool clicks = true, childClicks = true;
    overlay->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks) << "clicks reach the name display";

    // Rises in 3 ticks of 1/60 s to the peak, falls in 18.
    overlay->restart (50, 300, 0.4f);
    std::vector<float> alphas;

    for (int i = 0; i < 21; ++i)
    {
        overlay->tick();
        alphas.push_back (overlay->getAlpha());
    }

    const float step = 1.0f / 255.0f;    // a component keeps its alpha in 8 bits
    // First tick: a third of the 0.4 peak, about 0.133. Third tick: the peak. Fourth: one
    // eighteenth down, about 0.378. Twenty-first: zero, after which the overlay hides and stops.
    EXPECT_NEAR (alphas[0], 0.4f / 3.0f, step);
    EXPECT_NEAR (alphas[2], 0.4f, step);
    EXPECT_NEAR (alphas[3], 0.4f * (1.0f - 1.0f / 18.0f), step);
    EXPECT_NEAR (alphas[20], 0.0f, step);
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_FALSE (overlay->isRunning());

    // The hook replaces the built-in flash.
    int hooked = 0;
    // Once onFlash is set, the controller calls it with the bar and leaves its own overlay hidden.
    controller->getHooks().onFlash = [&] (Controller::Bar& b) { EXPECT_EQ (&b, &bar()); ++hooked; };
    clickBar (bar().getNextButton());
    EXPECT_EQ (hooked, 1);
    EXPECT_FALSE (overlay->isVisible());
}

//==============================================================================
TEST_F (PresetController, MissingPresetFallsBackToDefaultAndLeavesTheList)
{
    setPlaying ("Ambient/Pad");
    provider.root.getChildFile ("Qor/Crunch.vyr").deleteFile();

    // Next from Ambient/Pad reaches Qor/Crunch, whose file is gone. That is handled as a missing
    // preset, not as an unreadable one.
    clickBar (bar().getNextButton());    // lands on the vanished Qor/Crunch

    EXPECT_EQ (controller->getCurrentName(), "Factory/Default");
    EXPECT_EQ (barText(), "Default");
    EXPECT_FALSE (flatNames().contains ("Qor/Crunch")) << "rescanned at once";

    // Previous and next never land on it again.
    setPlaying ("Ambient/Pad");
    provider.loads.clear();
    clickBar (bar().getNextButton());
    // After the rescan the list no longer holds Qor/Crunch, so next goes straight to User/Clean
    // with a single load.
    EXPECT_EQ (provider.loads.joinIntoString (","), "User/Clean");
}

TEST_F (PresetController, FallbacksGoToDefaultThenTheBareDefaultThenTheFirstThatLoads)
{
    struct Case { juce::StringArray removed; const char* expected; };
    const Case cases[] = {
        { { "Factory/Default" },                     "Default" },            // the bare name: User/Default
        { { "Factory/Default", "User/Default" },     "Factory/Clean 2" },    // the first listed preset that loads
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.removed.joinIntoString (","));
        // User/Default is added again on each pass, so both cases start with it on disk before
        // their own removals.
        provider.addPreset ("User/Default");

        for (const auto& name : c.removed)
            provider.root.getChildFile (name + ".vyr").deleteFile();

        controller->rescanAndReselect();
        // Selecting a preset that does not exist starts the fallback chain.
        controller->selectPreset ("User/Missing");
        EXPECT_EQ (controller->getCurrentName(), c.expected);
        // Factory/Default is put back so the next case starts from the same set of files.
        provider.addPreset ("Factory/Default");
    }
}

TEST_F (PresetController, FileThatIsNoPresetChangesNothing)
{
    provider.root.getChildFile ("User/Broken.vyr").replaceWithText ("this is a text file");
    controller->rescanAndReselect();
    controller->selectPreset ("User/Lead");
    provider.loads.clear();

    // Unlike a missing file, a listed file that does not load leaves the current preset playing
    // and tries no fallback.
    controller->selectPreset ("User/Broken");

    EXPECT_EQ (controller->getCurrentName(), "User/Lead");
    EXPECT_EQ (provider.current, "User/Lead");
    EXPECT_TRUE (provider.loads.isEmpty()) << "no fallback to Default";
}

//==============================================================================
TEST_F (PresetController, SaveProposesTheUserLeafOrMyPreset)
{
    struct Case { const char* current; const char* proposed; };
    // Only a User preset offers its own leaf to save over. Factory presets and other banks offer
    // "My Preset".
    const Case cases[] = { { "User/Lead", "Lead" }, { "Factory/Clean 2", "My Preset" }, { "Ambient/Pad", "My Preset" } };

    for (const auto& c : cases)
    {
        setPlaying (c.current);
        clickBar (bar().getSaveButton());

        auto* prompt = topDialog<VyrNamePrompt>();
        ASSERT_NE (prompt, nullptr);
        EXPECT_EQ (prompt->getTitle(), "Save Preset");
        EXPECT_EQ (prompt->getMessage(), "Enter a name for the new preset");
        EXPECT_EQ (prompt->getEditor().getText(), c.proposed);

        clickButton (prompt->getCancelButton());
        ASSERT_TRUE (dialogsGone());
    }

    EXPECT_TRUE (provider.saves.isEmpty());
}

TEST_F (PresetController, SaveWritesTheNewPresetWithoutReloadingIt)
{
    provider.sound = "tweaked";
    provider.currentModified = true;
    setPlaying ("Factory/Default", true);

    openSavePrompt();
    type ("  My:Tone?? ");
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (dialogsGone());

    EXPECT_EQ (provider.saves.joinIntoString (","), "User/My Tone");
    // The file holds the provider's current sound, so it is written from what plays now.
    EXPECT_EQ (provider.root.getChildFile ("User/My Tone.vyr").loadFileAsString(), "preset:tweaked");
    EXPECT_TRUE (provider.loads.isEmpty()) << "the sound that plays is what was saved";
    EXPECT_EQ (controller->getCurrentName(), "User/My Tone");
    // The processor was marked modified, but after the save the bar drops the " *".
    EXPECT_EQ (barText(), "My Tone") << "clean";
    EXPECT_TRUE (flatNames().contains ("User/My Tone"));
}

// A save plays on what it saved: no load, but the bar flashes as after one.
TEST_F (PresetController, ASaveFlashesTheBarAFailedOneDoesNot)
{
    int flashes = 0;
    controller->getHooks().onFlash = [&flashes] (Controller::Bar&) { ++flashes; };

    for (const bool fails : { true, false })
    {
        SCOPED_TRACE (fails ? "failed" : "saved");
        // The first pass fails, and the second succeeds with the same name, since the failed pass
        // wrote nothing.
        provider.failSaves = fails;
        openSavePrompt();
        type ("Flashy");
        GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));

        if (fails)
        {
            ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrOK>() != nullptr; }));
            // A failed save reports through an OK dialog and does not flash; only the successful
            // pass counts a flash.
            EXPECT_EQ (topDialog<VyrOK>()->getTitle(), "Save Failed");
            clickButton (topDialog<VyrOK>()->getOkButton());
        }

        ASSERT_TRUE (dialogsGone());
        EXPECT_EQ (flashes, fails ? 0 : 1);
    }

    EXPECT_TRUE (provider.loads.isEmpty());
}

TEST_F (PresetController, OverwriteAsksAndCancelLeavesTheFile)
{
    const auto lead = provider.root.getChildFile ("User/Lead.vyr");
    const auto before = lead.loadFileAsString();
    provider.sound = "new sound";

    // Typing the name in either case counts as the existing User/Lead. The question then quotes
    // the name as typed.
    for (auto* typed : { "Lead", "lead" })
    {
        SCOPED_TRACE (typed);
        openSavePrompt();
        type (typed);
        GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));

        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>() != nullptr; }));
        auto* confirm = topDialog<VyrConfirm>();
        EXPECT_EQ (confirm->getTitle(), "Overwrite Preset?");
        EXPECT_EQ (confirm->getMessage(), "A preset called \"" + juce::String (typed) + "\" already exists. Overwrite it?");

        clickButton (confirm->getCancelButton());
        ASSERT_TRUE (dialogsGone());
        EXPECT_EQ (lead.loadFileAsString(), before);
        EXPECT_TRUE (provider.saves.isEmpty());
    }
}

TEST_F (PresetController, OverwriteOkReplacesTheFileKeepingItsSpelling)
{
    provider.sound = "new sound";

    openSavePrompt();
    type ("lead");
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>() != nullptr; }));

    clickButton (topDialog<VyrConfirm>()->getOkButton());
    ASSERT_TRUE (dialogsGone());

    // The save goes to the existing file with the existing spelling "Lead", and no lowercase
    // duplicate is created.
    EXPECT_EQ (provider.saves.joinIntoString (","), "User/Lead (overwrite)");
    EXPECT_EQ (provider.root.getChildFile ("User/Lead.vyr").loadFileAsString(), "preset:new sound");
    EXPECT_FALSE (provider.root.getChildFile ("User/lead.vyr").existsAsFile());
    EXPECT_EQ (controller->getCurrentName(), "User/Lead");
    EXPECT_EQ (barText(), "Lead");
}

TEST_F (PresetController, NamesThatCleanToNothingAndFailedSavesReport)
{
    struct Case { const char* typed; bool failSaves; const char* title; const char* message; };
    // The first three names are refused with the same message. The last is a valid name, and only
    // the provider's write fails.
    const Case cases[] = {
        { "???",      false, "Invalid Name", "Enter a preset name to continue." },
        { "   ",      false, "Invalid Name", "Enter a preset name to continue." },
        { "COM1.x",   false, "Invalid Name", "Enter a preset name to continue." },
        { "Good",     true,  "Save Failed",  "Could not write the preset file.\n\nPlease try a different name." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        provider.failSaves = c.failSaves;
        openSavePrompt();
        type (c.typed);
        // These cases press the prompt's confirm button, not Return.
        clickButton (topDialog<VyrNamePrompt>()->getConfirmButton());

        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrOK>() != nullptr; }));
        EXPECT_EQ (topDialog<VyrOK>()->getTitle(), c.title);
        EXPECT_EQ (topDialog<VyrOK>()->getMessage(), c.message);

        // Return closes the OK dialog, leaving nothing open.
        GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (dialogsGone());
    }

    EXPECT_TRUE (provider.saves.isEmpty());
    // Neither a refused name nor a failed write changes the preset that plays.
    EXPECT_EQ (controller->getCurrentName(), "Factory/Default");
}

TEST_F (PresetController, DoubleReturnInThePromptSavesOnce)
{
    openSavePrompt();
    type ("Twice");

    // Both keys arrive before the prompt has gone.
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (dialogsGone());
    GuiTest::pump (50);

    // The second Return is dropped. If it were not, it would save again or ask about overwriting
    // the file just written.
    EXPECT_EQ (provider.saves.joinIntoString (","), "User/Twice");
    EXPECT_TRUE (controller->getOpenDialogs().empty()) << "no question about overwriting what was just saved";
}

// The confirmation opens from a Return given to the save prompt or to the
// list's delete row; a Return held down (X's auto-repeat sends presses only)
// or pressed twice must not answer it too. Return counts once the
// confirmation has seen a key let go and 300 ms have passed on the
// controller's clock; a click at once.
TEST_F (PresetController, AReturnForTheDialogBeforeNeverAnswersTheConfirmation)
{
    struct Press { juce::uint32 afterMs; bool releaseFirst; };
    struct Case { const char* name; std::vector<Press> presses; bool confirms; };

    // Traced against the 300 ms guard. Presses with no release seen never count, even at 30, 330
    // and 1330 ms. A release then Return at 299 ms is too soon. A release then Return at 300 ms
    // counts. The held press at 500 ms is ignored, but the release and the press after it count,
    // since 500 ms have passed.
    const Case cases[] = {
        { "a second Return at once",        { { 35, false } },                                      false },
        { "a held Return",                  { { 30, false }, { 300, false }, { 1000, false } },     false },
        { "a release, then Return too soon", { { 0, true }, { 299, false } },                       false },
        { "Return 300 ms on, after a release", { { 300, true } },                                  true },
        { "a held Return, then a release",  { { 500, false }, { 0, true } },                        true },
    };

    enum class Path { overwrite, remove };

    for (const auto path : { Path::overwrite, Path::remove })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (path == Path::overwrite ? "overwrite: " : "delete: ") + c.name);
            // The delete path removes User/Lead, so it is written again before each case, and the
            // records are cleared.
            provider.addPreset ("User/Lead");
            provider.saves.clear();
            provider.deletes.clear();
            provider.sound = "new sound";
            juce::uint32 nowMs = 10000;
            // The clock captures nowMs by reference, so advancing it inside the loop moves the
            // controller's time.
            controller->setClockForTesting ([&nowMs] { return nowMs; });

            if (path == Path::overwrite)
            {
                setPlaying ("Factory/Default");
                openSavePrompt();
                // "Lead" matches an existing preset, so Return in the prompt opens the overwrite
                // question.
                type ("Lead");
                GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
            }
            else
            {
                // Return on the list's delete row.
                setPlaying ("User/Lead");
                controller->togglePopup();
                // Waits until the list's box has faded fully in before choosing a row.
                ASSERT_TRUE (GuiTest::pumpUntil ([this] { auto* box = controller->getPopupBox(); return box != nullptr && box->getAlpha() >= 1.0f; }));
                auto* popup = controller->getPopup();
                ASSERT_NE (popup, nullptr);
                const auto& rows = popup->getVisibleRows();
                const auto deleteRow = std::find_if (rows.begin(), rows.end(), [] (const auto& row) { return row.type == Controller::Popup::deleteCurrentPreset; });
                ASSERT_NE (deleteRow, rows.end());
                popup->getList().selectRow ((int) (deleteRow - rows.begin()));
                GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));

                // The list's box leaves its modal state on the next turn of the message loop.
                ASSERT_TRUE (GuiTest::pumpUntil ([this] { return controller->getPopupBox() == nullptr
                                                                 && ! vyrnox::presets::presetPopupOpen.load(); }));
            }

            // The next turns of the message loop give it the keys.
            ASSERT_TRUE (GuiTest::pumpUntil ([this] { auto* d = topDialog<VyrConfirm>(); return d != nullptr && d->hasKeyboardFocus (true); }));
            auto* confirm = topDialog<VyrConfirm>();
            EXPECT_EQ (confirm->getTitle(), path == Path::overwrite ? "Overwrite Preset?" : "Delete Preset?");

            for (const auto& press : c.presses)
            {
                // The time advances before each optional release and press, which is what lets the
                // guard tell a held key from a deliberate one.
                nowMs += press.afterMs;

                if (press.releaseFirst)
                    releaseKey (*host);

                GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
            }

            GuiTest::pump (20);
            const bool acted = path == Path::overwrite ? provider.saves.contains ("User/Lead (overwrite)")
                                                       : provider.deletes.contains ("User/Lead");
            EXPECT_EQ (acted, c.confirms);
            // The file should exist afterwards unless a delete was confirmed; an overwrite keeps
            // the file either way.
            EXPECT_EQ (provider.root.getChildFile ("User/Lead.vyr").existsAsFile(), path == Path::overwrite || ! c.confirms);

            if (! c.confirms)
            {
                ASSERT_EQ (topDialog<VyrConfirm>(), confirm) << "still asking";
                // The file still holds what addPreset wrote, so an unconfirmed overwrite has not
                // touched it.
                EXPECT_EQ (provider.root.getChildFile ("User/Lead.vyr").loadFileAsString(), "preset:User/Lead");
                clickButton (confirm->getCancelButton());
            }

            ASSERT_TRUE (dialogsGone());
            // Every Return went to a dialog, and none passed through to the editor.
            EXPECT_TRUE (host->keys.isEmpty()) << "no Return reached the editor";
        }
    }

    // A click answers at once.
    juce::uint32 nowMs = 20000;
    controller->setClockForTesting ([&nowMs] { return nowMs; });
    provider.addPreset ("User/Lead");
    setPlaying ("User/Lead");
    provider.deletes.clear();
    // No key is released and no time passes here, yet the click on OK deletes at once.
    controller->promptDeletePreset();
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { auto* d = topDialog<VyrConfirm>(); return d != nullptr && d->hasKeyboardFocus (true); }));
    clickButton (topDialog<VyrConfirm>()->getOkButton());
    ASSERT_TRUE (dialogsGone());
    EXPECT_EQ (provider.deletes.joinIntoString (","), "User/Lead");
    // An empty function puts the controller back on its own clock.
    controller->setClockForTesting ({});
}

//==============================================================================
TEST_F (PresetController, DeleteCurrentUserPresetRemovesItAndSelectsDefault)
{
    controller->selectPreset ("User/Lead");
    ASSERT_EQ (controller->getCurrentName(), "User/Lead");

    controller->promptDeletePreset();
    auto* confirm = topDialog<VyrConfirm>();
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->getTitle(), "Delete Preset?");
    // The message quotes only the leaf, not the folder.
    EXPECT_EQ (confirm->getMessage(), "Are you sure you want to permanently delete\n\"Lead\"?");

    // Two clicks before the dialog has gone: one delete, no "Delete Failed".
    clickButton (confirm->getOkButton());
    clickButton (confirm->getOkButton());
    ASSERT_TRUE (dialogsGone());
    GuiTest::pump (50);

    EXPECT_EQ (provider.deletes.joinIntoString (","), "User/Lead");
    EXPECT_FALSE (provider.root.getChildFile ("User/Lead.vyr").exists());
    EXPECT_TRUE (controller->getOpenDialogs().empty());
    // Deleting the preset that plays switches to Factory/Default and loads it.
    EXPECT_EQ (controller->getCurrentName(), "Factory/Default");
    EXPECT_EQ (provider.current, "Factory/Default");
    EXPECT_FALSE (flatNames().contains ("User/Lead"));
}

TEST_F (PresetController, DeleteMessagesForFactoryPresetsAndFailures)
{
    controller->promptDeletePreset();
    auto* refusal = topDialog<VyrConfirm>();
    ASSERT_NE (refusal, nullptr);
    // The current preset is Factory/Default, so the refusal comes as a confirmation dialog, with
    // its own title and an OK button.
    EXPECT_EQ (refusal->getTitle(), "Delete Preset");
    EXPECT_EQ (refusal->getMessage(), "Factory presets cannot be deleted.");
    clickButton (refusal->getOkButton());
    ASSERT_TRUE (dialogsGone());
    EXPECT_TRUE (provider.deletes.isEmpty());

    controller->selectPreset ("User/Clean");
    provider.failDeletes = true;
    juce::uint32 nowMs = 5000;
    controller->setClockForTesting ([&nowMs] { return nowMs; });
    controller->promptDeletePreset();
    EXPECT_EQ (topDialog<VyrConfirm>()->getMessage(), "Are you sure you want to permanently delete\n\"Clean\"?");
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>()->hasKeyboardFocus (true); }));
    // A release, then exactly returnGuardMs on the clock, is the earliest Return the confirmation
    // accepts.
    releaseKey (*host);
    nowMs += VyrConfirm::returnGuardMs;
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));

    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrOK>() != nullptr; }));
    EXPECT_EQ (topDialog<VyrOK>()->getTitle(), "Delete Failed");
    EXPECT_EQ (topDialog<VyrOK>()->getMessage(), "Could not delete the preset file.\n\nPlease check file permissions.");
    // The failed delete leaves both the file and the current preset in place.
    EXPECT_TRUE (provider.root.getChildFile ("User/Clean.vyr").existsAsFile());
    EXPECT_EQ (controller->getCurrentName(), "User/Clean");
}

//==============================================================================
TEST_F (PresetController, ClosingTheEditorDuringTheSavePromptTakesTheDialogAlong)
{
    clickBar (bar().getSaveButton());
    auto dialogs = controller->getOpenDialogs();
    ASSERT_EQ (dialogs.size(), 1u);
    // A SafePointer shows whether the dialog is destroyed along with the controller.
    juce::Component::SafePointer<ModalOverlay> overlay (dialogs.front());
    type ("Half typed");

    // The editor deletes its controller, then itself.
    controller.reset();
    // Destroying the controller takes its open dialogs with it and leaves the host without
    // children.
    EXPECT_EQ (overlay.getComponent(), nullptr);
    EXPECT_EQ (host->getNumChildComponents(), 0);
    EXPECT_FALSE (host->hasKeyboardFocus (false)) << "the closing editor is not handed the focus";
    host.reset();

    // The prompt had asked for the focus on a later turn of the message loop. Pumping shows that
    // request now finds nothing, and no save happens.
    GuiTest::pump (50);    // the prompt's posted focus request finds nothing
    EXPECT_TRUE (provider.saves.isEmpty());
}

TEST_F (PresetController, BarLookIsClearedBeforeTheHostsLookDies)
{
    // The editor's order: its bar look is declared before the controller, so
    // it dies after it; the controller lets go of it on the way out.
    auto barLook = std::make_unique<juce::LookAndFeel_V4>();
    bar().setLookAndFeel (barLook.get());
    // The dynamic_cast keeps the same address only if the host's look is a VyrGlobalLNF.
    EXPECT_EQ (&host->getLookAndFeel(), dynamic_cast<vyrnox::presets::VyrGlobalLNF*> (&host->getLookAndFeel()));

    controller.reset();
    // After the controller is gone, the host no longer uses that look.
    EXPECT_EQ (dynamic_cast<vyrnox::presets::VyrGlobalLNF*> (&host->getLookAndFeel()), nullptr) << "the host's look is cleared";
    barLook.reset();    // a look still in use would raise a JUCE assertion here
}

TEST_F (PresetController, EmptyRootStillOffersDefault)
{
    // With no root folder, the list still offers the Default entry and the bar shows it.
    provider.root.deleteRecursively();
    controller->rescanAndReselect();

    EXPECT_EQ (flatNames().joinIntoString (","), "Factory/Default");
    EXPECT_EQ (barText(), "Default");

    provider.root.createDirectory();
    controller->rescanAndReselect();
    EXPECT_EQ (flatNames().joinIntoString (","), "Factory/Default") << "a root without presets";
}

TEST_F (PresetController, BankFoldersCompareIgnoringCase)
{
    // The lowercase folder joins the User bank and is listed under its spelling "User".
    provider.addPreset ("user/Crunch");
    controller->rescanAndReselect();

    EXPECT_EQ (flatNames().joinIntoString (","),
               "Factory/Default,Factory/Clean 2,Factory/Clean 10,Ambient/Pad,Qor/Crunch,User/Clean,User/Crunch,User/Lead")
        << "one User bank";

    setPlaying ("User/Clean");
    clickBar (bar().getNextButton());
    EXPECT_EQ (controller->getCurrentName(), "User/Crunch");
    // User/Crunch shares its leaf with Qor/Crunch, so the bar shows the folder in front of it.
    EXPECT_EQ (barText(), "User" + bullet + "Crunch");
}

