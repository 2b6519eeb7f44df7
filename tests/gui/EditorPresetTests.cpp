// The preset bar in the real editor on a real, prepared processor, as a
// guitarist uses it: stepping with "<" and ">", the modified mark after a knob
// turn, the bar's flash after a load, saving and overwriting a user preset
// through the name prompt and loading it back, deleting it through the list,
// the dialogs and the list above everything else, and a window closed while a
// dialog or the list is open. Every test starts from an empty preset folder
// that the processor fills on its first tick.

#include "EditorTestSupport.h"
#include "RawNames.h"
#include "ScopedFileSizeLimit.h"
#include "TestImpulseResponse.h"

#include "editor/DialogHost.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/UiAnimations.h"
#include "parameters/ParameterTable.h"
#include "presets/Controller.h"
#include "presets/PresetBar.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetImpl.h"
#include "presets/PresetListPopup.h"
#include "presets/PresetNames.h"
#include "processor/PluginState.h"
#include "processor/QorvaneAudioProcessor.h"

#include <map>
#include <string>

namespace
{
    using EditorTest::Editor;
    using EditorTest::EditorPtr;
    using vyrnox::presets::Controller;
    using vyrnox::presets::ModalOverlay;
    using vyrnox::presets::VyrConfirm;
    using vyrnox::presets::VyrNamePrompt;
    using Popup = Controller::Popup;

    // The bar at its design place, and its buttons' centres in the editor:
    // "+" 32 wide, the name 352, "<" and ">" 32 each.
    const juce::Rectangle<int> presetBar { 272, 88, 448, 40 };
    const juce::Point<float> saveAt { 288.0f, 108.0f }, nameAt { 480.0f, 108.0f },
                             previousAt { 672.0f, 108.0f }, nextAt { 704.0f, 108.0f };

    // A point of the name display away from any centred name.
    const juce::Point<int> barSample { 316, 96 };

    const juce::Point<float> inputKnobCentre { 116.0f, 78.0f };

    juce::KeyPress typed (juce::juce_wchar c)   { return { (int) c, {}, c }; }

    int brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes;
    }
}

//==============================================================================
class EditorPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A preset folder of its own for every test: the processor writes the
        // factory presets into it on its first tick.
        presetRoot().deleteRecursively();

        processor = EditorTest::makePreparedProcessor();

        ASSERT_TRUE (GuiTest::pumpUntil ([] { return defaultPresetFile().existsAsFile(); }));
    }

    void TearDown() override
    {
        UiAnimationDetail::setClockForTesting ({});
        editor.reset();
        GuiTest::pumpUntil ([] { return ! vyrnox::presets::presetPopupOpen.load(); });
        GuiTest::pump (30);

        EditorTest::closeAsHost (editor, processor);
        presetRoot().deleteRecursively();
    }

    static juce::File presetRoot()          { return QorvaneAudioProcessor::getPresetRootFolder(); }
    static juce::File defaultPresetFile()   { return presetRoot().getChildFile ("Factory/Default.vyr"); }

    // Shown, focused, and past its first rescan (the whole list is read).
    void openEditor()
    {
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        // For good: a focus-in event the X server sends late would take the
        // keys back from a dialog.
        GuiTest::takeKeyboardFocus (*editor);
        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return presets().getFlatEntries().size() > 1; }));
        GuiTest::pump (20);
    }

    Controller& presets()       { return *editor->getPresetController(); }
    juce::String barText()      { return presets().getBar().getDisplayButton().getButtonText(); }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
    }

    float plainValue (Param p)  { return processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (p))->load(); }

    std::vector<float> allParameterValues()
    {
        std::vector<float> values;

        for (auto* p : processor->getParameters())
            values.push_back (p->getValue());

        return values;
    }

    // Drags the INPUT knob by dy pixels (up is positive) as a user would.
    void dragInputKnob (float dy)
    {
        GuiTest::mouseDown (*editor, inputKnobCentre);
        GuiTest::mouseDrag (*editor, inputKnobCentre - juce::Point<float> (0.0f, dy * 0.5f));
        GuiTest::mouseDrag (*editor, inputKnobCentre - juce::Point<float> (0.0f, dy));
        GuiTest::mouseUp (*editor, inputKnobCentre - juce::Point<float> (0.0f, dy));
    }

    // The newest preset dialog still waiting for its choice, as that type.
    template <typename Dialog>
    Dialog* topDialog()
    {
        const auto dialogs = presets().getOpenDialogs();

        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
            if (! (*it)->hasChosen())
                return dynamic_cast<Dialog*> ((*it)->getContent());

        return nullptr;
    }

    bool dialogsGone()
    {
        return GuiTest::pumpUntil ([this] { return presets().getOpenDialogs().empty(); });
    }

    // Clicks "+" and waits until the prompt's field has the keys with its
    // text selected.
    VyrNamePrompt* openSavePrompt()
    {
        GuiTest::click (*editor, saveAt);
        auto* prompt = topDialog<VyrNamePrompt>();

        if (prompt == nullptr)
            return nullptr;

        EXPECT_TRUE (GuiTest::pumpUntil ([prompt] { return prompt->getEditor().hasKeyboardFocus (false)
                                                           && prompt->getEditor().getHighlightedRegion().getLength()
                                                                  == prompt->getEditor().getTotalNumChars(); }));
        return prompt;
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            GuiTest::pressKey (*editor, typed (c));
    }

    void pressReturn()  { GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)); }

    void clickButton (juce::Button& b)  { GuiTest::click (b, b.getLocalBounds().getCentre().toFloat()); }

    // Opens the list with the name display and waits for its fade-in.
    Popup* openList()
    {
        GuiTest::click (*editor, nameAt);

        if (! GuiTest::pumpUntil ([this] { return presets().getPopupBox() != nullptr && presets().getPopupBox()->getAlpha() >= 1.0f; }))
            return nullptr;

        GuiTest::pump (20);
        return presets().getPopup();
    }

    void clickListRow (Popup& popup, int row)
    {
        auto& list = popup.getList();
        const int top = row * list.getRowHeight() - list.getViewport()->getViewPositionY();
        GuiTest::click (list, { 100.0f, (float) top + (float) list.getRowHeight() / 2.0f });
    }

    int rowOfType (Popup& popup, int type)
    {
        const auto& rows = popup.getVisibleRows();

        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].type == type)
                return (int) i;

        return -1;
    }

    // Escape, and the list is gone (a modal list takes the next click for itself).
    void closeList()
    {
        GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_TRUE (listGone());
    }

    bool listGone()
    {
        return GuiTest::pumpUntil ([this] { return presets().getPopupBox() == nullptr && ! vyrnox::presets::presetPopupOpen.load(); });
    }

    // Lets a running flash end and be painted away: the editor's own and the
    // bar's overlay, which fades on its timer's ticks however late they come.
    void waitForFlashToEnd()
    {
        EXPECT_TRUE (GuiTest::pumpUntil ([this]
        {
            const auto* overlay = presets().getFlashOverlay();
            return ! editor->isPresetBarFlashing() && (overlay == nullptr || ! overlay->isVisible());
        }, 10000));
        GuiTest::pump (20);
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
};

//==============================================================================
TEST_F (EditorPresets, BarSitsInTheTopBarAndShowsTheProcessorsPreset)
{
    openEditor();

    EXPECT_EQ (presets().getBar().getBounds(), presetBar);
    EXPECT_EQ (presets().getBar().getParentComponent(), editor.get());
    EXPECT_EQ (&presets().getBar().getLookAndFeel(), dynamic_cast<Editor::PresetBarLNF*> (&presets().getBar().getLookAndFeel()));
    EXPECT_EQ (barText(), "Default");
    EXPECT_EQ (presets().getBar().getDisplayButton().getTooltip(), "Factory/Default");

    // The whole factory tree, Default first; no list hook is set, so the list
    // offers no impulse-response rows.
    EXPECT_EQ (presets().getFlatEntries().front().name, "Factory/Default");
    EXPECT_TRUE (presets().getFlatEntries().size() > 30);

    auto* popup = openList();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (rowOfType (*popup, Popup::selectUserIRs), -1);
    EXPECT_EQ (rowOfType (*popup, Popup::reloadDefaultIRs), -1);
    EXPECT_EQ (popup->getVisibleRows().back().type, Popup::deleteCurrentPreset);
    closeList();
}

TEST_F (EditorPresets, NextAndPreviousAtTheBarChangeTheLoadedPresetAndTheText)
{
    openEditor();
    const auto flat = presets().getFlatEntries();
    const auto second = flat[1].name;
    const auto before = allParameterValues();

    GuiTest::click (*editor, nextAt);

    EXPECT_EQ (processor->getCurrentPresetPath(), second);
    EXPECT_FALSE (processor->presetModified.load());
    EXPECT_EQ (barText(), second.fromLastOccurrenceOf ("/", false, false));
    EXPECT_NE (allParameterValues(), before) << "the sound changed";

    // Back, and round the end of the list to its last entry.
    GuiTest::click (*editor, previousAt);
    EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
    EXPECT_EQ (barText(), "Default");
    EXPECT_EQ (allParameterValues(), before);

    GuiTest::click (*editor, previousAt);
    EXPECT_EQ (processor->getCurrentPresetPath(), flat.back().name);
    EXPECT_EQ (barText(), flat.back().name.fromLastOccurrenceOf ("/", false, false));
}

TEST_F (EditorPresets, TurningAKnobMarksTheBarModified)
{
    openEditor();
    ASSERT_EQ (barText(), "Default");
    const float before = plainValue (Param::inputGain);

    dragInputKnob (40.0f);
    EXPECT_NE (plainValue (Param::inputGain), before);

    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Default *"; })) << barText();
    EXPECT_TRUE (processor->presetModified.load());
    EXPECT_EQ (presets().getBar().getDisplayButton().getTooltip(), "Factory/Default");

    // A rescan (opening the list) keeps the mark: it comes from the processor.
    ASSERT_NE (openList(), nullptr);
    EXPECT_EQ (barText(), "Default *");
    closeList();

    // Loading a preset clears it.
    GuiTest::click (*editor, nextAt);
    EXPECT_FALSE (barText().endsWith (" *"));
}

// The controller asks the processor after every rescan, so whatever it was
// told in between, the bar ends up with the processor's name and mark.
TEST_F (EditorPresets, RescanReadsTheNameAndMarkBackFromTheProcessor)
{
    openEditor();

    presets().setCurrentPreset ("Qor/Nothing Like It", true);
    presets().rescanAndReselect();

    EXPECT_EQ (presets().getCurrentName(), "Factory/Default");
    EXPECT_FALSE (presets().isModified());
    EXPECT_EQ (barText(), "Default");

    // A load asked for in other letters ends up in the file's own spelling,
    // also when the processor held that preset already.
    presets().selectPreset ("Factory/Bass Crunch");
    GuiTest::pump (50);

    presets().selectPreset ("factory/bass crunch");
    ASSERT_EQ (processor->getCurrentPresetPath(), "Factory/Bass Crunch");
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Bass Crunch"; })) << barText();
    EXPECT_EQ (presets().getCurrentName(), "Factory/Bass Crunch");
    EXPECT_EQ (presets().getBar().getDisplayButton().getTooltip(), "Factory/Bass Crunch");
}

// Files that change under the list: one that vanished sends ">" to the
// default preset and leaves the list at once; a text file named like a
// preset loads nothing, and nothing falls back to the default either.
TEST_F (EditorPresets, VanishedAndForeignFilesAtTheBar)
{
    openEditor();
    ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Alpha", false));
    ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Beta", false));
    presets().rescanAndReselect();
    ASSERT_EQ (presets().getFlatEntries().back().name, "User/Beta");

    // Beta's file goes while Alpha plays.
    presets().selectPreset ("User/Alpha");
    ASSERT_TRUE (presetRoot().getChildFile ("User/Beta.vyr").deleteFile());
    GuiTest::click (*editor, nextAt);

    EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
    EXPECT_EQ (barText(), "Default");

    for (const auto& entry : presets().getFlatEntries())
        EXPECT_NE (entry.name, "User/Beta");

    GuiTest::click (*editor, previousAt);
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Alpha") << "previous from the first lands on the last file that is there";

    // Some notes saved under a preset's name.
    dragInputKnob (20.0f);
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Alpha *"; })) << barText();
    ASSERT_TRUE (presetRoot().getChildFile ("User/Notes.vyr").replaceWithText ("remember to restring\n"));
    presets().rescanAndReselect();
    waitForFlashToEnd();

    juce::MemoryBlock before;
    processor->getStateInformation (before);

    presets().selectPreset ("User/Notes");
    GuiTest::pump (50);

    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_EQ (after, before) << "the sound and the preset document are unchanged";
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Alpha");
    EXPECT_TRUE (processor->presetModified.load());
    EXPECT_EQ (barText(), "Alpha *");
    EXPECT_FALSE (editor->isPresetBarFlashing());
}

TEST_F (EditorPresets, FirstRescanWaitsUntilTheFactoryPresetsAreThere)
{
    presetRoot().deleteRecursively();

    editor = EditorTest::showEditor (*processor);
    GuiTest::pump (150);

    // Only the stand-in entry while the folder is missing.
    ASSERT_EQ (presets().getFlatEntries().size(), 1u);
    EXPECT_EQ (barText(), "Default");

    processor->markPresetClean ("Qor/HEAVY 2");
    processor->installFactoryPresets();

    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return presets().getFlatEntries().size() > 30; }));
    EXPECT_EQ (barText(), "HEAVY 2");
    EXPECT_EQ (presets().getCurrentName(), "Qor/HEAVY 2");

    // Once read, later ticks leave the list alone: a preset added now shows
    // only when the list is next read.
    presetRoot().getChildFile ("User").createDirectory();
    defaultPresetFile().copyFileTo (presetRoot().getChildFile ("User/Later.vyr"));
    GuiTest::pump (100);
    EXPECT_NE (presets().getFlatEntries().back().name, "User/Later");
}

//==============================================================================
TEST_F (EditorPresets, LoadFlashesTheBarButClicksOnItsButtonsDoNot)
{
    openEditor();
    GuiTest::hoverAway (*editor);
    waitForFlashToEnd();

    const int idle = brightness (GuiTest::snapshot (*editor).getPixelAt (barSample.x, barSample.y));

    // The flash fades over 300 ms of the animations' clock, held still here so
    // that the picture shows it however long a busy machine takes to paint.
    juce::uint32 now = 50000;
    UiAnimationDetail::setClockForTesting ([&] { return now; });

    GuiTest::click (*editor, nextAt);
    ASSERT_TRUE (editor->isPresetBarFlashing());

    const auto flashing = GuiTest::snapshot (*editor);
    EXPECT_GT (brightness (flashing.getPixelAt (barSample.x, barSample.y)), idle + 8) << "the bar lights up";

    // Outside the bar nothing changes.
    EXPECT_LT (brightness (flashing.getPixelAt (presetBar.getX() - 20, barSample.y)), 200);

    now += 300;
    const auto after = GuiTest::snapshot (*editor);
    UiAnimationDetail::setClockForTesting ({});
    EXPECT_NEAR (brightness (after.getPixelAt (barSample.x, barSample.y)), idle, 3) << "the flash is over after 300 ms";

    waitForFlashToEnd();

    // "+" opens the prompt and the name opens the list: no load, no flash.
    ASSERT_NE (openSavePrompt(), nullptr);
    EXPECT_FALSE (editor->isPresetBarFlashing());
    GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (dialogsGone());

    ASSERT_NE (openList(), nullptr);
    EXPECT_FALSE (editor->isPresetBarFlashing());
    closeList();
    EXPECT_FALSE (editor->isPresetBarFlashing());

    // A mouse-down that reaches the bar itself does flash it.
    auto& plus = presets().getBar().getSaveButton();
    plus.setInterceptsMouseClicks (false, false);
    GuiTest::click (*editor, saveAt);
    plus.setInterceptsMouseClicks (true, true);

    EXPECT_TRUE (editor->isPresetBarFlashing());
    EXPECT_TRUE (presets().getOpenDialogs().empty());
}

//==============================================================================
// Save a new user preset, overwrite it (cancelled once), load it back: all
// through the bar, the prompt typed with keys and the confirm.
TEST_F (EditorPresets, SaveOverwriteAndLoadBackThroughTheEditor)
{
    openEditor();
    const auto leadFile = presetRoot().getChildFile ("User/Lead.vyr");

    dragInputKnob (30.0f);
    const float first = plainValue (Param::inputGain);

    auto* prompt = openSavePrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getEditor().getText(), "My Preset");
    type ("Lead");
    pressReturn();
    ASSERT_TRUE (dialogsGone());

    ASSERT_TRUE (leadFile.existsAsFile());
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Lead");
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Lead"; })) << barText();
    EXPECT_FALSE (processor->presetModified.load());
    EXPECT_EQ (plainValue (Param::inputGain), first) << "a save plays on as it was";

    // A new value, saved over the same name: CANCEL first, then OK.
    dragInputKnob (30.0f);
    const float second = plainValue (Param::inputGain);
    ASSERT_NE (second, first);
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Lead *"; })) << barText();

    const auto savedOnce = bytesOf (leadFile);

    for (const bool ok : { false, true })
    {
        prompt = openSavePrompt();
        ASSERT_NE (prompt, nullptr);
        EXPECT_EQ (prompt->getEditor().getText(), "Lead") << "the current user preset is proposed";
        pressReturn();

        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>() != nullptr; }));
        auto* confirm = topDialog<VyrConfirm>();
        EXPECT_EQ (confirm->getTitle(), "Overwrite Preset?");
        EXPECT_EQ (confirm->getMessage(), "A preset called \"Lead\" already exists. Overwrite it?");
        EXPECT_EQ (bytesOf (leadFile), savedOnce) << "nothing written while it asks";

        clickButton (ok ? confirm->getOkButton() : confirm->getCancelButton());
        ASSERT_TRUE (dialogsGone());

        if (ok)
            EXPECT_NE (bytesOf (leadFile), savedOnce);
        else
            EXPECT_EQ (bytesOf (leadFile), savedOnce);
    }

    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Lead"; })) << barText();

    // Turn it once more, step away and back: the overwritten value returns.
    dragInputKnob (-50.0f);
    ASSERT_NE (plainValue (Param::inputGain), second);
    ASSERT_EQ (presets().getFlatEntries().back().name, "User/Lead");

    GuiTest::click (*editor, nextAt);
    EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
    GuiTest::click (*editor, previousAt);

    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Lead");
    EXPECT_NEAR (plainValue (Param::inputGain), second, 1.0e-4f);
    EXPECT_EQ (barText(), "Lead");
    GuiTest::pump (50);
    EXPECT_FALSE (processor->presetModified.load());
    EXPECT_EQ (barText(), "Lead");
}

TEST_F (EditorPresets, DeleteTheCurrentUserPresetThroughTheList)
{
    openEditor();
    dragInputKnob (25.0f);
    ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Gone", false));
    const auto file = presetRoot().getChildFile ("User/Gone.vyr");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Gone"; })) << barText();

    auto* popup = openList();
    ASSERT_NE (popup, nullptr);
    const int deleteRow = rowOfType (*popup, Popup::deleteCurrentPreset);
    ASSERT_GE (deleteRow, 0);
    clickListRow (*popup, deleteRow);
    ASSERT_TRUE (listGone());

    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>() != nullptr; }));
    auto* confirm = topDialog<VyrConfirm>();
    EXPECT_EQ (confirm->getTitle(), "Delete Preset?");
    EXPECT_EQ (confirm->getMessage(), "Are you sure you want to permanently delete\n\"Gone\"?");
    EXPECT_TRUE (file.existsAsFile());

    clickButton (confirm->getOkButton());
    ASSERT_TRUE (dialogsGone());

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
    EXPECT_EQ (barText(), "Default");

    for (const auto& entry : presets().getFlatEntries())
        EXPECT_NE (entry.name, "User/Gone");
}

// A save plays on what it saved (no load), and the bar lights up as after a
// load: the sign that it happened.
TEST_F (EditorPresets, ASaveFlashesTheBar)
{
    openEditor();
    GuiTest::hoverAway (*editor);
    waitForFlashToEnd();
    dragInputKnob (30.0f);
    auto* overlay = presets().getFlashOverlay();
    ASSERT_NE (overlay, nullptr);
    ASSERT_FALSE (overlay->isRunning());

    // The editor's own flash runs by the clock: read as the save ends.
    bool flashingAfterSave = false;
    auto& provider = *editor->getPresetProvider();
    const auto editorsOwn = provider.onSaved;
    provider.onSaved = [&] { editorsOwn(); flashingAfterSave = editor->isPresetBarFlashing(); };

    auto* prompt = openSavePrompt();
    ASSERT_NE (prompt, nullptr);
    type ("Shown");
    pressReturn();

    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return presetRoot().getChildFile ("User/Shown.vyr").existsAsFile(); }));
    EXPECT_TRUE (flashingAfterSave);
    EXPECT_TRUE (overlay->isRunning());
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Shown");
    ASSERT_TRUE (dialogsGone());
    provider.onSaved = editorsOwn;
    waitForFlashToEnd();
}

// A disk that fills up part-way through a save: "Save Failed", and the
// preset that was there before is still whole.
TEST_F (EditorPresets, ASaveCutShortByAFullDiskReportsAndKeepsTheOldPreset)
{
    openEditor();
    dragInputKnob (30.0f);
    ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Lead", false));
    const auto leadFile = presetRoot().getChildFile ("User/Lead.vyr");
    const auto before = bytesOf (leadFile);
    ASSERT_GT (before.getSize(), 1000u);
    dragInputKnob (30.0f);

    for (const bool overwrite : { false, true })
    {
        SCOPED_TRACE (overwrite ? "over Lead" : "a new preset");
        auto* prompt = openSavePrompt();
        ASSERT_NE (prompt, nullptr);
        type (overwrite ? "Lead" : "Fresh");

        {
            // The prompt takes its Return on the next turn of the message loop.
            ScopedFileSizeLimit fullDisk (1000);
            pressReturn();

            if (overwrite)
            {
                ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>() != nullptr; }));
                clickButton (topDialog<VyrConfirm>()->getOkButton());
            }

            ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<vyrnox::presets::VyrOK>() != nullptr; }));
        }

        EXPECT_EQ (topDialog<vyrnox::presets::VyrOK>()->getTitle(), "Save Failed");
        clickButton (topDialog<vyrnox::presets::VyrOK>()->getOkButton());
        ASSERT_TRUE (dialogsGone());
    }

    EXPECT_EQ (bytesOf (leadFile), before);
    EXPECT_FALSE (presetRoot().getChildFile ("User/Fresh.vyr").exists());
    EXPECT_EQ (presetRoot().getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "no temporary file left";
    EXPECT_TRUE (processor->presetModified.load()) << "nothing was saved";
}

// A preset in a folder made by hand is no user preset: the list does not offer
// to delete it (the delete would only fail).
TEST_F (EditorPresets, DeleteIsOfferedOnlyForUserPresets)
{
    openEditor();
    ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Mine", false));
    ASSERT_TRUE (presetRoot().getChildFile ("Ambient").createDirectory().wasOk());
    ASSERT_TRUE (presetRoot().getChildFile ("User/Mine.vyr").copyFileTo (presetRoot().getChildFile ("Ambient/Pad.vyr")));

    struct Case { const char* name; bool offered; };
    const Case cases[] = { { "Ambient/Pad", false }, { "Factory/Default", false }, { "User/Mine", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presets().selectPreset (c.name);
        ASSERT_EQ (processor->getCurrentPresetPath(), c.name);

        auto* popup = openList();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->deleteEnabled, c.offered);

        if (! c.offered)
        {
            clickListRow (*popup, rowOfType (*popup, Popup::deleteCurrentPreset));
            GuiTest::pump (50);
            EXPECT_TRUE (presets().getOpenDialogs().empty());
        }

        if (presets().getPopupBox() != nullptr)
            closeList();
    }

    EXPECT_TRUE (presetRoot().getChildFile ("Ambient/Pad.vyr").existsAsFile());
}

//==============================================================================
// The dialogs of the editor and its overlays may open while a preset dialog
// is up (a view reporting something): the preset dialog stays in front and
// keeps the keys, and no shortcut acts under it.
TEST_F (EditorPresets, PresetDialogStaysInFrontAndKeepsTheShortcutLetters)
{
    openEditor();
    auto* prompt = openSavePrompt();
    ASSERT_NE (prompt, nullptr);
    juce::Component::SafePointer<ModalOverlay> overlay (presets().getOpenDialogs().front());

    const auto topChild = [this] { return editor->getChildComponent (editor->getNumChildComponents() - 1); };
    EXPECT_EQ (topChild(), overlay.getComponent());

    editor->toggleTuner();
    ASSERT_TRUE (editor->isTunerOpen());
    EXPECT_EQ (topChild(), overlay.getComponent()) << "above the tuner";

    editor->showOkDialog ("Title", "Message", {});
    ASSERT_EQ (editor->getNumOpenDialogs(), 1);
    EXPECT_EQ (topChild(), overlay.getComponent()) << "above the editor's dialog";
    GuiTest::pump (50);
    EXPECT_TRUE (prompt->getEditor().hasKeyboardFocus (false)) << "the prompt keeps the keys";

    editor->toggleInfoCard();
    editor->selectTab (3);
    EXPECT_EQ (topChild(), overlay.getComponent());

    // The tuner closed with the info card; the letters only type.
    ASSERT_FALSE (editor->isTunerOpen());
    prompt->getEditor().selectAll();
    type ("tapgm");
    EXPECT_EQ (prompt->getEditor().getText(), "tapgm");
    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_FALSE (editor->isDevPanelToggled());

    // Even straight to the editor, with the focus lost to it.
    const int tab = editor->getCurrentTab();
    const bool model = plainValue (Param::channelSwitch) > 0.5f;

    for (const char c : { 't', 'a', 'g', 'm', 'p' })
    {
        EXPECT_TRUE (editor->keyPressed (typed ((juce::juce_wchar) c))) << c;
        EXPECT_FALSE (editor->isTunerOpen());
        EXPECT_EQ (editor->getCurrentTab(), tab);
        EXPECT_EQ (plainValue (Param::channelSwitch) > 0.5f, model);
    }

    EXPECT_FALSE (editor->keyPressed (typed ('x'))) << "a host's own keys still pass";

    GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (dialogsGone());
    EXPECT_EQ (editor->getNumOpenDialogs(), 1) << "Escape went to the preset dialog only";

    // The keys pass to the editor's dialog under it, and the next Escape closes that.
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return editor->getTopDialog()->hasKeyboardFocus (true); }));
    GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return editor->getNumOpenDialogs() == 0; }));
}

TEST_F (EditorPresets, NoShortcutActsWhileTheListIsOpen)
{
    openEditor();
    ASSERT_NE (openList(), nullptr);

    for (const char c : { 't', 's', 'g' })
        EXPECT_TRUE (GuiTest::pressKey (*editor, typed ((juce::juce_wchar) c))) << c;

    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_EQ (editor->getCurrentTab(), 1);
    EXPECT_FALSE (editor->isDevPanelToggled());
    EXPECT_NE (presets().getPopupBox(), nullptr);

    closeList();

    // Closed again, the letters work.
    EXPECT_TRUE (GuiTest::pressKey (*editor, typed ('s')));
    EXPECT_EQ (editor->getCurrentTab(), 3);
}

// A step with ">" looks up the next name twice (the check, then the load): a
// name spelled as on disk is one look at its file each time, and no folder is
// read, however many presets the bank holds.
TEST_F (EditorPresets, AStepReadsNoFolderForANameSpelledAsOnDisk)
{
    const auto user = presetRoot().getChildFile ("User");
    ASSERT_TRUE (user.createDirectory().wasOk());

    for (const char* leaf : { "Step 1", "Step 2", "Step 3" })
        ASSERT_TRUE (defaultPresetFile().copyFileTo (user.getChildFile (juce::String (leaf) + ".vyr")));

    openEditor();
    presets().selectPreset ("User/Step 1");
    ASSERT_EQ (processor->getCurrentPresetPath(), "User/Step 1");

    std::map<juce::String, int> reads;
    vyrnox::presets::PresetFolders::setReadObserverForTesting ([&reads] (const juce::File& dir) { ++reads[dir.getFullPathName()]; });

    GuiTest::click (*editor, nextAt);
    GuiTest::pump (20);
    vyrnox::presets::PresetFolders::setReadObserverForTesting ({});

    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Step 2");

    for (const auto& [path, count] : reads)
        ADD_FAILURE() << path << " read " << count << " times";
}

// States a host restores that were written by something else: the current
// preset's path or a user impulse response's path holds bytes that are not
// UTF-8. The text is repaired as it is read; the preset path falls back to the
// default, the response is skipped as a missing file is, and everything else
// the state holds is kept. The editor and the list open over it.
TEST_F (EditorPresets, AStateWithPathsThatAreNotUtf8OpensTheEditorAndTheList)
{
    const auto irFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qorvane-state-irs", "", false);
    ASSERT_TRUE (irFolder.createDirectory().wasOk());

    struct Removed { juce::File folder; ~Removed() { folder.deleteRecursively(); } } removed { irFolder };
    const auto good = writeImpulseResponse (irFolder, "Good.wav", 0.8f);
    ASSERT_TRUE (good.existsAsFile());

    // The response a kept path would name, and the one its repaired form would.
    RawNames raw;
    const auto irBytes = bytesOf (good);
    ASSERT_TRUE (raw.file (RawNames::pathOf (irFolder) + "/Caf\xe9.wav", irBytes));
    ASSERT_TRUE (raw.file (RawNames::pathOf (irFolder) + "/Caf\xef\xbf\xbd.wav", irBytes));

    struct Case { const char* name; const char* presetPath; bool badResponse; };
    const Case cases[] {
        { "a preset path that is not UTF-8",   "Caf\xe9/P",        false },
        { "a response path that is not UTF-8", "Factory/Default",  true },
        // Well-formed text whose character reference names a surrogate, which
        // JUCE's parser writes into the path as it is.
        { "a preset path with a surrogate reference", "Caf&#xD800;/P", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = EditorTest::makePreparedProcessor();
        param (Param::inputGain).setValueNotifyingHost (0.8f);
        const auto gain = param (Param::inputGain).getValue();

        // Slot 1 plays the response whose name is not UTF-8, slot 2 the good one.
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        const auto marked = irFolder.getChildFile ("MARKED-RESPONSE.wav").getFullPathName();
        PluginState::writeUserIRState (*xml, PluginState::userIRStateTag.toString(),
                                       { c.badResponse ? marked : good.getFullPathName(), good.getFullPathName() },
                                       true, 1, true, 2);

        auto* document = xml->getChildByName (PluginState::presetDocumentTag);
        ASSERT_NE (document, nullptr);
        document->setAttribute ("currentPresetPath", "MARKED-PRESET");
        juce::AudioProcessor::copyXmlToBinary (*xml, state);

        // The bytes put in place of the marks, the text's length corrected.
        std::string bytes ((const char*) state.getData(), state.getSize());

        for (const auto& [mark, with] : { std::pair<std::string, std::string> ("MARKED-PRESET", c.presetPath),
                                          std::pair<std::string, std::string> ("MARKED-RESPONSE", "Caf\xe9") })
            for (size_t at; (at = bytes.find (mark)) != std::string::npos;)
                bytes.replace (at, mark.size(), with);

        const auto length = (juce::uint32) (bytes.size() - 9);
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xffu);

        processor->setStateInformation (bytes.data(), (int) bytes.size());

        EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
        EXPECT_EQ (param (Param::inputGain).getValue(), gain) << "the other values are kept";

        if (c.badResponse)
        {
            EXPECT_EQ (processor->getUserIRPaths(), juce::StringArray (good.getFullPathName()));
            EXPECT_EQ (processor->getUserIRIndex (1), 0) << "slot 1 is back on a factory cabinet";
            EXPECT_EQ (processor->getUserIRIndex (2), 1);
        }
        else
        {
            EXPECT_EQ (processor->getUserIRIndex (1), 1);
        }

        openEditor();
        ASSERT_NE (openList(), nullptr);
        closeList();
        EXPECT_TRUE (barText().startsWith ("Default")) << barText();   // marked modified: the state's values are kept

        editor.reset();
        GuiTest::pumpUntil ([] { return ! vyrnox::presets::presetPopupOpen.load(); });
        GuiTest::pump (20);
        EditorTest::closeAsHost (editor, processor);
    }
}

//==============================================================================
// A host started from a home whose path is not UTF-8 (an account from an older
// Latin-1 system): the user's configuration folder is not known, so there is
// no preset folder. The bar shows "Default" and the list holds nothing else;
// ">" loads nothing and the edited sound stays (a name resolved under the
// folder JUCE made from that home walked up JUCE's paths until the stack was
// gone); a save ends in "Save Failed" as any failed save does; and nothing on
// disk is written, moved or removed.
class EditorPresetsWithoutAPresetFolder : public EditorPresets
{
protected:
    void SetUp() override {}
};

TEST_F (EditorPresetsWithoutAPresetFolder, TheBarHasNothingToStepToAndASaveFails)
{
    const std::string homePath = std::getenv ("HOME");
    const std::pair<const char*, const char*> homes[] { { "h\xe9", "ending in byte 0xE9" }, { "h\xc3", "ending in byte 0xC3" } };

    for (const auto& [name, description] : homes)
    {
        SCOPED_TRACE (description);
        RawNames raw;
        const auto badHome = homePath + "/" + name;
        ASSERT_TRUE (raw.folder (badHome));
        const auto before = RawNames::treeWithout (homePath, ".cache");

        setenv ("HOME", badHome.c_str(), 1);
        struct HomeBack { std::string path; ~HomeBack() { setenv ("HOME", path.c_str(), 1); } } homeBack { homePath };

        processor = EditorTest::makePreparedProcessor();
        processor->timerCallback();   // the first tick, with nothing to install
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        GuiTest::takeKeyboardFocus (*editor);
        GuiTest::pump (20);

        ASSERT_EQ (presets().getFlatEntries().size(), 1u);
        EXPECT_EQ (presets().getFlatEntries().front().name, "Factory/Default");
        EXPECT_EQ (barText(), "Default");

        dragInputKnob (30.0f);
        const auto edited = allParameterValues();
        GuiTest::click (*editor, nextAt);
        GuiTest::pump (20);
        EXPECT_EQ (allParameterValues(), edited) << "\">\" loaded something";
        EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
        EXPECT_EQ (presets().getFlatEntries().size(), 1u);

        auto* prompt = openSavePrompt();
        ASSERT_NE (prompt, nullptr);
        type ("Mine");
        pressReturn();
        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<vyrnox::presets::VyrOK>() != nullptr; }));
        EXPECT_EQ (topDialog<vyrnox::presets::VyrOK>()->getTitle(), "Save Failed");
        clickButton (topDialog<vyrnox::presets::VyrOK>()->getOkButton());
        ASSERT_TRUE (dialogsGone());
        EXPECT_TRUE (processor->presetModified.load()) << "nothing was saved";
        EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");

        EditorTest::closeAsHost (editor, processor);
        EXPECT_EQ (RawNames::changes (before, RawNames::treeWithout (homePath, ".cache")), "") << "nothing is written, moved or removed";
    }
}

//==============================================================================
// A host closes the window while something of the preset bar is open: the
// dialog or the list goes with it, nothing is saved or deleted, no answer
// arrives afterwards, and a new window works.
class EditorPresetsClosing : public EditorPresets,
                             public ::testing::WithParamInterface<const char*>
{
protected:
    void openWhatIsNamed (const juce::String& what)
    {
        if (what == "SavePrompt")
        {
            ASSERT_NE (openSavePrompt(), nullptr);
            type ("Half typed");
        }
        else if (what == "OverwriteConfirm")
        {
            ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Keep", false));
            ASSERT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Keep"; }));
            ASSERT_NE (openSavePrompt(), nullptr);
            pressReturn();
            ASSERT_TRUE (GuiTest::pumpUntil ([this] { return topDialog<VyrConfirm>() != nullptr; }));
            ASSERT_EQ (topDialog<VyrConfirm>()->getTitle(), "Overwrite Preset?");
        }
        else if (what == "DeleteConfirm")
        {
            ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Keep", false));
            ASSERT_TRUE (GuiTest::pumpUntil ([this] { return barText() == "Keep"; }));
            presets().promptDeletePreset();
            ASSERT_NE (topDialog<VyrConfirm>(), nullptr);
            ASSERT_EQ (topDialog<VyrConfirm>()->getTitle(), "Delete Preset?");
        }
        else if (what == "List")
        {
            ASSERT_NE (openList(), nullptr);
        }
    }
};

TEST_P (EditorPresetsClosing, NothingIsLeftAndNothingActsLater)
{
    const juce::String what (GetParam());
    openEditor();
    openWhatIsNamed (what);
    ASSERT_FALSE (HasFatalFailure());

    const auto userFiles = [] { return presetRoot().getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*"); };
    const auto filesBefore = userFiles();

    juce::Component::SafePointer<juce::Component> dialog (presets().getOpenDialogs().empty() ? nullptr : presets().getOpenDialogs().back());
    juce::Component::SafePointer<juce::CallOutBox> box (presets().getPopupBox());
    ASSERT_TRUE (dialog != nullptr || box != nullptr);

    editor.reset();
    EXPECT_EQ (dialog.getComponent(), nullptr) << "the dialog went with the window";
    EXPECT_TRUE (GuiTest::pumpUntil ([&box] { return box == nullptr && ! vyrnox::presets::presetPopupOpen.load(); }));
    GuiTest::pump (100);

    EXPECT_EQ (userFiles(), filesBefore);

    openEditor();
    EXPECT_TRUE (presets().getOpenDialogs().empty());
    EXPECT_EQ (presets().getPopupBox(), nullptr);
    GuiTest::click (*editor, nextAt);
    EXPECT_NE (barText(), "");
}

INSTANTIATE_TEST_SUITE_P (Open, EditorPresetsClosing,
                          ::testing::Values ("SavePrompt", "OverwriteConfirm", "DeleteConfirm", "List"),
                          [] (const auto& testInfo) { return std::string (testInfo.param); });
