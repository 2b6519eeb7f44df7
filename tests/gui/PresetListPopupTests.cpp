// The preset list under the bar: its rows, size and place, folders that stay
// closed across openings, the keyboard's row, the reopen guard, and what its
// clicks and keys do.

#include "PresetTestSupport.h"

using namespace PresetTest;
using vyrnox::presets::HoverListBox;
using vyrnox::presets::VyrConfirm;
using vyrnox::presets::VyrNamePrompt;
using Popup = vyrnox::presets::Controller::Popup;

namespace
{
    // The separator the list puts between a folder name and a preset name when one preset name
    // appears in several folders, as the expected rows below show.
    const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));

    // Tests build a controller with makeController over the provider's preset folder; the list
    // opens as a box under the controller's bar.
    class PresetList : public PresetFixture
    {
    protected:
        void TearDown() override
        {
            // A list that is still open is dismissed here, so its hooks run while the fixture's
            // counters still exist.
            if (auto* box = controller != nullptr ? controller->getPopupBox() : nullptr)
                box->dismiss();

            // presetPopupOpen is one process-wide flag shared by every controller; waiting for it
            // to clear keeps one test's list from leaking into the next.
            GuiTest::pumpUntil ([] { return ! vyrnox::presets::presetPopupOpen.load(); });
            PresetFixture::TearDown();
        }

        void addPresets (std::initializer_list<const char*> names)
        {
            for (auto* name : names)
                provider.addPreset (name);
        }

        // Opens the list and waits for its fade-in and its placing.
        Popup& open()
        {
            // No list is open at this point, so the toggle opens one; the checks are EXPECTs, so
            // the popup is still returned for the test to inspect.
            controller->togglePopup();
            EXPECT_NE (controller->getPopupBox(), nullptr);
            // Alpha reaches 1 only when the fade-in ends; the extra pump gives the box time to
            // take its final place.
            EXPECT_TRUE (GuiTest::pumpUntil ([this] { return controller->getPopupBox()->getAlpha() >= 1.0f; }));
            GuiTest::pump (20);
            return *controller->getPopup();
        }

        bool waitUntilClosed()
        {
            // Closed means both that the controller has dropped its box and that the shared flag
            // is clear.
            return GuiTest::pumpUntil ([this] { return controller->getPopupBox() == nullptr
                                                       && ! vyrnox::presets::presetPopupOpen.load(); });
        }

        HoverListBox& list()    { return controller->getPopup()->getList(); }

        juce::StringArray rowTexts()
        {
            juce::StringArray texts;

            // Headers are shown in brackets, the playing preset gets " (current)", separators
            // become "---", and every other row appears as its type number in angle brackets.
            for (const auto& row : controller->getPopup()->getVisibleRows())
                texts.add (row.type == Popup::groupHeader ? "[" + row.text + "]"
                         : row.type == Popup::preset      ? row.text + (row.current ? " (current)" : "")
                         : row.type == Popup::separator   ? juce::String ("---")
                                                          : "<" + juce::String (row.type) + ">");

            return texts;
        }

        // The middle of a row, in the list's coordinates.
        juce::Point<float> rowPoint (int row, float x = 100.0f)
        {
            // A row's top is its index times the row height, less the scroll offset; with 28 px
            // rows scrolled to 588, row 22 starts at 28 and its middle is at 42.
            const int top = row * list().getRowHeight() - list().getViewport()->getViewPositionY();
            return { x, (float) top + (float) list().getRowHeight() / 2.0f };
        }

        void clickRow (int row)
        {
            GuiTest::click (list(), rowPoint (row));
        }

        // A pixel of a row's background, right of any text, in the host's snapshot.
        juce::Colour rowBackground (int row)
        {
            const auto picture = GuiTest::snapshot (*host);
            // The sample sits 24 px in from the list's right edge, right of any row text.
            const auto inHost = host->getLocalPoint (&list(), rowPoint (row, (float) list().getWidth() - 24.0f));
            return picture.getPixelAt (juce::roundToInt (inHost.x), juce::roundToInt (inHost.y));
        }

        // The mean of the three channels, from 0 to 255.
        static int brightness (juce::Colour c)   { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

        // What a test's hooks and clock write to lives as long as the fixture:
        // TearDown may close a list that is still open, which calls the hooks.
        juce::uint32 clock = 100000;
        int opened = 0, closed = 0;
    };

    // The save and delete action rows as rowTexts prints them, by their type numbers.
    const juce::String savePresetRow ("<3>"), deleteRow ("<4>");
}

//==============================================================================
TEST_F (PresetList, RowsGroupPresetsUnderTheirFoldersWithActionsLast)
{
    addPresets ({ "Factory/Default", "Factory/Zed", "Factory/Clean", "Qor/Q", "Ambient/Pad", "User/Clean", "User/Lead" });
    makeController();
    setPlaying ("User/Lead");

    open();
    // FACTORY comes first and USER last, with the other folders between them in name order;
    // Default heads its folder and the other rows sort by their shown text, so Factory's
    // folder-prefixed Clean sorts before Zed, and User's after Lead.
    EXPECT_EQ (rowTexts().joinIntoString ("|"),
               "[FACTORY]|Default|Factory" + bullet + "Clean|Zed|[AMBIENT]|Pad|[QOR]|Q|[USER]|Lead (current)|User" + bullet + "Clean|---|"
                   + savePresetRow + "|" + deleteRow);
}

// A folder as a real one grows: folders and files in either case, strays in
// the root, two levels down, with other extensions, and a temporary file a
// crashed save left behind. The list groups what is one folder deep.
TEST_F (PresetList, RowsOfAPresetFolderWithStrays)
{
    addPresets ({ "Factory/Default", "Factory/Clean 10", "Factory/Clean 2", "Factory/Lead",
                  "Qor/HEAVY 10", "Qor/HEAVY 2", "Qor/HEAVY 1", "Ambient/Pad", "Ambient/Lead",
                  "user/Lead", "user/My Tone", "User/Zed", "User/zed" });

    // Files the list must leave out: one in the root, one two folders down, a .txt, a .tmp whose
    // name starts with a dot, and a .vyr.bak.
    for (const char* stray : { "Stray.vyr", "Factory/Deep/Hidden.vyr", "Factory/notes.txt",
                               "User/.qorvane-save-1f2e3d.tmp", "User/Backup.vyr.bak" })
    {
        const auto file = provider.root.getChildFile (stray);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText ("preset:stray"));
    }

    makeController();
    setPlaying ("Qor/HEAVY 2");

    open();
    // Numbers sort by value, so 2 comes before 10; "user" and "User" show as one USER folder with
    // a single Zed row; Lead carries its folder in each of the three folders that have one; and no
    // stray shows.
    EXPECT_EQ (rowTexts().joinIntoString ("|"),
               "[FACTORY]|Default|Clean 2|Clean 10|Factory" + bullet + "Lead"
               "|[AMBIENT]|Ambient" + bullet + "Lead|Pad"
               "|[QOR]|HEAVY 1|HEAVY 2 (current)|HEAVY 10"
               "|[USER]|My Tone|User" + bullet + "Lead|Zed"
               "|---|" + savePresetRow + "|" + deleteRow);
}

TEST_F (PresetList, EmptyRootShowsDefaultUnderFactoryAndAnEmptyUserFolder)
{
    provider.root.deleteRecursively();
    makeController();

    open();
    // Even with no preset folder on disk, Default appears under FACTORY as the current preset, and
    // the USER header stays with no rows under it.
    EXPECT_EQ (rowTexts().joinIntoString ("|"), "[FACTORY]|Default (current)|[USER]|---|" + savePresetRow + "|" + deleteRow);
}

TEST_F (PresetList, IrRowsOnlyWithTheirHooks)
{
    addPresets ({ "Factory/Default" });
    makeController();
    int userIRs = 0, defaultIRs = 0;
    controller->getHooks().onSelectUserIRs = [&] { ++userIRs; };
    controller->getHooks().onReloadDefaultIRs = [&] { ++defaultIRs; };

    open();
    // The two IR rows, types 5 and 6, follow Delete only when their hooks are set; clicking the
    // last one runs onReloadDefaultIRs alone.
    EXPECT_TRUE (rowTexts().joinIntoString ("|").endsWith (deleteRow + "|<5>|<6>"));

    clickRow (controller->getPopup()->getNumRows() - 1);
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_EQ (defaultIRs, 1);
    EXPECT_EQ (userIRs, 0);
}

TEST_F (PresetList, SizeFollowsTheBarAndTheRowsAndSitsUnderTheBar)
{
    provider.addPreset ("Factory/Default");

    for (int i = 1; i <= 34; ++i)
        provider.addPreset ("User/Song " + juce::String (i));

    makeController();

    // 40 rows: 15 shown, the rest scroll.
    auto& popup = open();
    // 40 rows: 35 presets, 2 headers, the separator and 2 action rows.
    EXPECT_EQ (popup.getNumRows(), 40);
    EXPECT_EQ (popup.getWidth(), barBounds.getWidth());
    // At most 15 rows of 28 px are shown, plus 8 px, which gives 428; the other rows scroll.
    EXPECT_EQ (popup.getHeight(), 28 * 15 + 8);
    EXPECT_TRUE (popup.getList().getViewport()->canScrollVertically());

    auto* box = controller->getPopupBox();
    // The box sits 6 px under the bar, aligned with its left edge.
    EXPECT_EQ (box->getPosition(), juce::Point<int> (barBounds.getX(), barBounds.getBottom() + 6));
    EXPECT_EQ (box->getLocalBounds(), popup.getBounds()) << "the box is exactly the card";

    // Closing the User folder leaves 5 rows; the card shrinks from the bottom.
    clickRow (2);
    ASSERT_EQ (rowTexts().joinIntoString ("|"), "[FACTORY]|Default (current)|[USER]|---|" + savePresetRow + "|" + deleteRow);
    // Clicking the Factory header closes that folder too, leaving 5 rows: two headers, the
    // separator and two actions, so the card is 5 * 28 + 8 = 148 px high.
    clickRow (0);
    EXPECT_EQ (popup.getNumRows(), 5);
    EXPECT_EQ (popup.getHeight(), 148);
    GuiTest::pump (30);
    // After a pump the box keeps its top and takes the card's new height.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (barBounds.getX(), barBounds.getBottom() + 6, barBounds.getWidth(), 148));
}

TEST_F (PresetList, ClosedFoldersStayClosedAcrossOpenings)
{
    addPresets ({ "Factory/Default", "Factory/Clean", "User/Lead" });
    makeController();

    open();
    clickRow (0);    // the Factory header
    EXPECT_EQ (rowTexts().joinIntoString ("|"), "[FACTORY]|[USER]|Lead|---|" + savePresetRow + "|" + deleteRow);
    EXPECT_TRUE (controller->getPopupBox() != nullptr) << "a header keeps the list open";

    // Escape closes the list, and the next opening must still remember which folders were closed.
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitUntilClosed());

    open();
    EXPECT_EQ (rowTexts().joinIntoString ("|"), "[FACTORY]|[USER]|Lead|---|" + savePresetRow + "|" + deleteRow);
    // With the current preset's folder closed, no row is selected.
    EXPECT_EQ (list().getSelectedRow(), -1) << "the current preset lies in the closed folder";

    // Opening the folder again brings Default back, still marked current.
    clickRow (0);
    EXPECT_EQ (rowTexts()[1], "Default (current)");
}

TEST_F (PresetList, OpeningSelectsAndShowsTheCurrentPresetWithTheRowAboveOnTop)
{
    provider.addPreset ("Factory/Default");

    for (int i = 1; i <= 30; ++i)
        provider.addPreset ("User/Song " + juce::String (i));

    makeController();
    setPlaying ("User/Song 20");

    open();
    const int row = rowTexts().indexOf ("Song 20 (current)");
    ASSERT_EQ (row, 22);    // FACTORY, Default, USER, Song 1 ... Song 20
    EXPECT_EQ (list().getSelectedRow(), row);
    // The view scrolls so that the row above the current one is on top: (22 - 1) * 28 = 588.
    EXPECT_EQ (list().getViewport()->getViewPositionY(), (row - 1) * 28);
}

TEST_F (PresetList, KeyboardRowIsVisibleAndReturnLoadsIt)
{
    addPresets ({ "Factory/Default", "Factory/Clean", "Factory/Lead", "User/Mine" });
    makeController();
    controller->selectPreset ("Factory/Clean");

    open();
    const int current = list().getSelectedRow();
    ASSERT_EQ (rowTexts()[current], "Clean (current)");

    // The row two below the current one is a plain row, used as the unlit reference.
    const auto plain = rowBackground (current + 2);
    const auto currentFill = rowBackground (current);

    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (list().getSelectedRow(), current + 1);
    GuiTest::pump (20);

    const auto keyboardFill = rowBackground (current + 1);
    // The keyboard's row must be more than 30 brighter than a plain one, while the current row
    // keeps its own darker fill unchanged.
    EXPECT_GT (brightness (keyboardFill), brightness (plain) + 30) << "the keyboard's row is lit";
    EXPECT_LT (brightness (rowBackground (current)), brightness (plain)) << "the current row keeps its dark fill";
    EXPECT_TRUE (GuiTest::coloursNear (rowBackground (current), currentFill));

    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitUntilClosed());
    // Return loads the keyboard's row, Factory/Lead, not the preset that was current.
    EXPECT_EQ (controller->getCurrentName(), "Factory/Lead");
    EXPECT_EQ (provider.current, "Factory/Lead");
}

TEST_F (PresetList, KeysOnHeadersAndWithoutSelection)
{
    addPresets ({ "Factory/Default", "User/Lead" });
    makeController();

    open();
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::homeKey));
    // Home selects row 0 even though it is a header.
    EXPECT_EQ (list().getSelectedRow(), 0);
    EXPECT_GT (brightness (rowBackground (0)), brightness (rowBackground (2)) + 30) << "a selected header is lit too";

    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::spaceKey));
    // Space on a selected header closes that folder and clears the selection.
    EXPECT_EQ (rowTexts().joinIntoString ("|"), "[FACTORY]|[USER]|Lead|---|" + savePresetRow + "|" + deleteRow);
    EXPECT_EQ (list().getSelectedRow(), -1);

    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::returnKey));
    GuiTest::pump (30);
    EXPECT_NE (controller->getPopupBox(), nullptr) << "Return with no row selected does nothing";
    // loads records each load asked of the provider; here it must stay empty.
    EXPECT_TRUE (provider.loads.isEmpty());
}

TEST_F (PresetList, ClickingAPresetLoadsItAndCloses)
{
    addPresets ({ "Factory/Default", "User/Lead" });
    makeController();

    open();
    clickRow (rowTexts().indexOf ("Lead"));
    ASSERT_TRUE (waitUntilClosed());
    // A single click causes exactly one load.
    EXPECT_EQ (provider.loads.joinIntoString (","), "User/Lead");
    EXPECT_EQ (controller->getCurrentName(), "User/Lead");
}

TEST_F (PresetList, ActionRowsSaveAndDeleteOrStayInert)
{
    addPresets ({ "Factory/Default", "User/Lead" });
    makeController();

    // Read-only current preset: the delete row is greyed and only closes the list.
    open();
    // Factory/Default is current and read-only, so its delete row only closes the list.
    const int del = rowTexts().indexOf (deleteRow);
    clickRow (del);
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_TRUE (controller->getOpenDialogs().empty());

    // A user preset: it asks.
    controller->selectPreset ("User/Lead");
    open();
    clickRow (rowTexts().indexOf (deleteRow));
    ASSERT_TRUE (waitUntilClosed());
    ASSERT_NE (topDialog<VyrConfirm>(), nullptr);
    EXPECT_EQ (topDialog<VyrConfirm>()->getTitle(), "Delete Preset?");
    clickButton (topDialog<VyrConfirm>()->getCancelButton());
    ASSERT_TRUE (dialogsGone());

    open();
    clickRow (rowTexts().indexOf (savePresetRow));
    ASSERT_TRUE (waitUntilClosed());
    ASSERT_NE (topDialog<VyrNamePrompt>(), nullptr);
    // Save proposes the current preset's name without its folder.
    EXPECT_EQ (topDialog<VyrNamePrompt>()->getEditor().getText(), "Lead");
}

TEST_F (PresetList, GreyedDeleteTextAndNoSelectedFill)
{
    addPresets ({ "Factory/Default" });
    makeController();

    open();
    const int del = rowTexts().indexOf (deleteRow);
    const auto picture = GuiTest::snapshot (*host);
    // The scan starts 10 px into the delete row, at its vertical middle.
    const auto origin = host->getLocalPoint (&list(), rowPoint (del, 10.0f)).roundToInt();

    // The darkest pixel of the row's text is the greyed colour, nothing white.
    int darkest = 255, whitest = 0;

    // It covers a block 160 px wide and 16 px high over the row's text.
    for (int x = origin.x; x < origin.x + 160; ++x)
        for (int y = origin.y - 8; y < origin.y + 8; ++y)
        {
            const auto c = picture.getPixelAt (x, y);
            darkest = std::min (darkest, brightness (c));
            whitest = std::max (whitest, brightness (c));
        }

    // A darkest pixel at or below 0x24 means no selected fill brightens the row; a whitest pixel
    // below 0xa0 means the text is greyed rather than white.
    EXPECT_LE (darkest, 0x24);
    EXPECT_LT (whitest, 0xa0);
}

//==============================================================================
TEST_F (PresetList, ReopenGuardAfterAClosingByTheBarOnly)
{
    addPresets ({ "Factory/Default" });
    makeController();
    // The controller's clock is the fixture's clock member, which the test moves by hand below.
    controller->setClockForTesting ([this] { return clock; });
    controller->getHooks().onPopupOpened = [this] { ++opened; };
    controller->getHooks().onPopupClosed = [this] { ++closed; };

    open();
    clock += 500;
    // Closing through the bar, 500 ms after opening, runs onPopupClosed at once.
    controller->togglePopup();                 // closed through the bar
    EXPECT_EQ (controller->getPopupBox(), nullptr);
    EXPECT_EQ (closed, 1);
    ASSERT_TRUE (waitUntilClosed());

    clock += 100;
    controller->togglePopup();
    // 100 ms after the bar closed the list, a toggle is ignored.
    EXPECT_EQ (controller->getPopupBox(), nullptr) << "100 ms after: nothing";

    clock += 200;
    controller->togglePopup();
    // 300 ms after, the toggle opens the list and onPopupOpened has run a second time.
    EXPECT_NE (controller->getPopupBox(), nullptr) << "300 ms after: it opens";
    EXPECT_EQ (opened, 2);

    // Closed by Escape: no guard, the next request opens at once.
    GuiTest::pressKey (*host, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitUntilClosed());
    // After Escape, the closed hook runs only once the controller notices that the box has gone,
    // so the test waits for it.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return closed == 2; })) << "the controller notices the list has gone";

    // No clock change is needed: the guard follows only a close through the bar.
    controller->togglePopup();
    EXPECT_NE (controller->getPopupBox(), nullptr);
}

TEST_F (PresetList, BarButtonsStayLitWhileAnyListIsOpen)
{
    addPresets ({ "Factory/Default" });
    makeController();

    // A second editor of the same process.
    FakeProvider otherProvider;
    Host otherHost;
    GuiTest::showOnDesktop (otherHost, 400, 300);
    // A second controller with its own provider and host, so the only thing it shares with the
    // first is the process-wide flag.
    Controller other (otherProvider, otherHost, Controller::Style(), Controller::Options());
    other.getBar().setBounds (barBounds);

    const auto lit = [] (Controller& c)
    {
        // hoverAlpha is kept in each bar button's properties; lit means all four buttons are at
        // 0.99 or more.
        for (auto* b : { &c.getBar().getSaveButton(), &c.getBar().getPreviousButton(), &c.getBar().getNextButton(),
                         static_cast<Controller::Bar::PresetButton*> (&c.getBar().getDisplayButton()) })
            if ((double) b->getProperties()["hoverAlpha"] < 0.99)
                return false;

        return true;
    };

    const auto dark = [] (Controller& c)
    {
        // Dark is judged by the Next button alone.
        return (double) c.getBar().getNextButton().getProperties()["hoverAlpha"] < 0.01;
    };

    open();
    EXPECT_TRUE (vyrnox::presets::presetPopupOpen.load());
    // The other controller opened no list of its own, yet its buttons light up as well, through
    // the shared flag.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return lit (*controller) && lit (other); }));

    controller->getPopupBox()->dismiss();
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return dark (*controller) && dark (other); }));
}

TEST_F (PresetList, ControllerGoneWhileTheListIsOpen)
{
    addPresets ({ "Factory/Default", "User/Lead" });
    makeController();

    open();
    juce::Component::SafePointer<juce::CallOutBox> box (controller->getPopupBox());

    // Destroying the controller must take its open box with it and clear the shared flag; the
    // SafePointer clears once the box is deleted.
    controller.reset();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return box == nullptr; }));
    EXPECT_FALSE (vyrnox::presets::presetPopupOpen.load());
}
