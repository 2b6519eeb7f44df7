// The cabinet selector on a real, prepared processor, as a guitarist uses it:
// the arrows stepping through the factory cabinets and through a user bank,
// the shared menu with the current entry ticked, the flash, RANDO, names with
// odd spaces, and the selector following its slot when the processor changes
// behind its back.

#include "CabSelectorTestSupport.h"

#include <set>

namespace
{
    using CabSelectorTest::Fixture;
    using CabSelectorTest::comboAt;
    using CabSelectorTest::nextAt;
    using CabSelectorTest::previousAt;

    int factoryCount() { return getNumFactoryCabIRs(); }

    juce::String factoryName (int item) { return getFactoryCabIRs()[(size_t) item - 1].name; }

    int tickedRow (const std::vector<vyrnox::presets::SharedMenuItem>& items)
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].ticked)
                return (int) i;

        return -1;
    }
}

//==============================================================================
class CabSelectorBasics : public Fixture
{
protected:
    // Stops the animations' clock at a moment of its own; the test moves it.
    void holdAnimationClock()
    {
        UiAnimationDetail::setClockForTesting ([this] { return heldClock; });
    }

    // Whether the selector's flash shows 10 ms on the held clock from now
    // (a flash started at this moment is not lit yet); the clock stays where
    // it was.
    bool flashesTenMsLater (const CabSelector& cab)
    {
        const juce::ScopedValueSetter<juce::uint32> later (heldClock, heldClock + 10);
        return cab.isFlashing();
    }

    juce::uint32 heldClock = 60000;
};

TEST_F (CabSelectorBasics, SlotComesFromTheParameterIdAndTheComboListsTheCatalogue)
{
    ASSERT_GE (factoryCount(), 11);
    EXPECT_EQ (cab1->getSlot(), 1);
    EXPECT_EQ (cab2->getSlot(), 2);

    CabSelector unbound (*processor, "cab2index");
    EXPECT_EQ (unbound.getSlot(), 1) << "only the exact ID binds slot 2";
    EXPECT_EQ (unbound.getComboBox().getSelectedId(), 1) << "an unbound selector falls back to the first cabinet";

    auto& combo = cab1->getComboBox();
    ASSERT_EQ (combo.getNumItems(), factoryCount());

    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        EXPECT_EQ (combo.getItemId (i), i + 1);
        EXPECT_EQ (combo.getItemText (i), factoryName (i + 1));
    }

    // Each selector shows its slot's parameter.
    EXPECT_EQ (cab1->getSelectedIndex(), cabIndex (Param::cab1Index));
    EXPECT_EQ (cab2->getSelectedIndex(), cabIndex (Param::cab2Index));
    EXPECT_EQ (combo.getText(), factoryName (cabIndex (Param::cab1Index)));
}

TEST_F (CabSelectorBasics, FactoryArrowsStepAndWrapInOneGesture)
{
    const int last = factoryCount();
    juce::uint32 now = 40000;
    UiAnimationDetail::setClockForTesting ([&] { return now; });

    struct Row { int start; bool next; int expected; };
    const Row rows[] = { { 1, false, last }, { last, true, 1 }, { 5, false, 4 }, { 5, true, 6 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "from " << row.start << (row.next ? " next" : " previous"));
        setCabIndex (Param::cab1Index, row.start);
        ASSERT_EQ (cab1->getComboBox().getSelectedId(), row.start) << "the selector follows the host";

        EditorTest::HostLog log (param (Param::cab1Index));
        GuiTest::click (*cab1, row.next ? nextAt : previousAt);

        EXPECT_EQ (cabIndex (Param::cab1Index), row.expected);
        EXPECT_EQ (cab1->getComboBox().getSelectedId(), row.expected);
        EXPECT_EQ (cab1->getComboBox().getText(), factoryName (row.expected));
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);
        now += 10;
        EXPECT_TRUE (cab1->isFlashing());
        now += 1000;
        EXPECT_EQ (cabIndex (Param::cab2Index), 2) << "the other slot stays";
    }
}

TEST_F (CabSelectorBasics, UserArrowsStepAndWrapThroughTheBank)
{
    installBank ({ "alpha", "beta", "gamma" });
    cab2->selectUserIR (1);
    ASSERT_TRUE (cab2->isUserMode());
    const int factoryBefore = cabIndex (Param::cab2Index);

    struct Row { bool next; int expected; const char* text; };
    const Row rows[] = { { false, 3, "User: gamma" }, { true, 1, "User: alpha" }, { true, 2, "User: beta" }, { false, 1, "User: alpha" } };

    for (const auto& row : rows)
    {
        GuiTest::click (*cab2, row.next ? nextAt : previousAt);
        EXPECT_EQ (cab2->getSelectedIndex(), row.expected);
        EXPECT_EQ (processor->getUserIRIndex (2), row.expected);
        EXPECT_EQ (cab2->getComboBox().getText(), row.text);
    }

    EXPECT_EQ (cabIndex (Param::cab2Index), factoryBefore) << "user steps leave the factory index alone";
    EXPECT_EQ (processor->getUserIRIndex (1), 0);

    // With the bank emptied the arrows only flash.
    processor->setUserIRBank ({});
    UiAnimationDetail::setClockForTesting ([] { return (juce::uint32) 90000; });
    GuiTest::click (*cab2, nextAt);
    EXPECT_TRUE (cab2->isUserMode());
    EXPECT_EQ (processor->getUserIRIndex (2), 1);
    UiAnimationDetail::setClockForTesting ([] { return (juce::uint32) 90020; });
    EXPECT_TRUE (cab2->isFlashing());
}

//==============================================================================
TEST_F (CabSelectorBasics, MenuListsTheFactoryCabinetsWithTheCurrentOneTickedAndPicksOne)
{
    setCabIndex (Param::cab1Index, 3);
    ASSERT_TRUE (openMenu (*cab1));
    EXPECT_TRUE (cab1->isMenuOpen());

    auto items = cab1->makeMenuItems();
    ASSERT_EQ ((int) items.size(), 3 + factoryCount());
    EXPECT_EQ (items[0].text, "Select User IRs");
    EXPECT_TRUE (items[0].enabled);
    EXPECT_EQ (items[1].text, "Reload Factory IRs");
    EXPECT_TRUE (items[1].enabled);
    EXPECT_TRUE (items[2].separator);

    for (int k = 1; k <= factoryCount(); ++k)
        EXPECT_EQ (items[(size_t) k + 2].text, factoryName (k));

    EXPECT_EQ (tickedRow (items), 3 + 2);
    EXPECT_EQ (cab1->getMenuInitialRow(), 0) << "an early entry needs no scrolling";
    EXPECT_EQ (findList()->getModel()->getNumRows(), (int) items.size()) << "the menu shows these rows";

    // A second click on the combo box while the menu is open only flashes
    // (the flash shows from its first millisecond on). The animations' clock
    // is held, so that however late the message loop gets to it the flash is
    // looked at 10 ms after it started.
    holdAnimationClock();
    GuiTest::click (*cab1, comboAt);
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return flashesTenMsLater (*cab1); }, 30000));
    EXPECT_TRUE (cab1->isMenuOpen());

    // The row of cabinet 6 picks it, in one gesture, and closes the menu.
    EditorTest::HostLog log (param (Param::cab1Index));
    clickMenuRow (6 + 2);
    EXPECT_EQ (cabIndex (Param::cab1Index), 6);
    EXPECT_EQ (cab1->getComboBox().getText(), factoryName (6));
    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_EQ (log.ends.load(), 1);
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return findBox() == nullptr; }));
    EXPECT_FALSE (cab1->isMenuOpen());

    // A late entry scrolls the menu to the row just above it.
    setCabIndex (Param::cab1Index, 11);
    EXPECT_EQ (cab1->getMenuInitialRow(), 12);
    EXPECT_EQ (tickedRow (cab1->makeMenuItems()), 13);
}

TEST_F (CabSelectorBasics, AClickOnTheComboWhileTheMenuIsOpenOnlyFlashesAndAnyOtherClickClosesIt)
{
    // A person's second click comes well after the menu opened: JUCE's
    // call-out box, timed by the system clock, closes on a click from 200 ms.
    struct Row { const char* what; juce::Component* on; juce::Point<float> at; bool staysOpen; };
    const Row rows[] = {
        { "the combo box",           cab1.get(), comboAt,          true },
        { "the bar's next arrow",    cab1.get(), nextAt,           false },
        { "the other selector",      cab2.get(), comboAt,          false },
        { "the page's corner",       &backdrop,  { 10.0f, 10.0f }, false },
    };

    // The flash runs on the animations' clock, held here and moved by hand.
    holdAnimationClock();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (openMenu (*cab1));
        GuiTest::pump (400);
        heldClock += 400;
        ASSERT_FALSE (cab1->isFlashing()) << "the opening click's flash is over";

        const int itemBefore = cab1->getSelectedIndex();
        GuiTest::click (*row.on, row.at);

        if (row.staysOpen)
        {
            EXPECT_TRUE (GuiTest::pumpUntil ([this] { return flashesTenMsLater (*cab1); }, 30000));
            GuiTest::pump (100);
            EXPECT_NE (findBox(), nullptr);
            EXPECT_TRUE (cab1->isMenuOpen());
        }
        else
        {
            EXPECT_FALSE (flashesTenMsLater (*cab1));
            EXPECT_TRUE (GuiTest::pumpUntil ([this] { return findBox() == nullptr; }));
            EXPECT_FALSE (cab1->isMenuOpen());
        }

        EXPECT_EQ (cab1->getSelectedIndex(), itemBefore) << "the click only closes the menu or flashes";
        EXPECT_FALSE (cab2->isMenuOpen());
        closeMenu();
    }
}

TEST_F (CabSelectorBasics, UserMenuListsTheBankAsStoredAndReloadReturnsToTheFactoryCabinet)
{
    setCabIndex (Param::cab2Index, 9);
    installBank ({ "one  two", "three", "four", "five" });
    cab2->selectUserIR (4);
    ASSERT_EQ (cab2->getComboBox().getText(), "User: five");

    const auto items = cab2->makeMenuItems();
    ASSERT_EQ (items.size(), 3u + 4u);
    EXPECT_EQ (items[3].text, "one  two") << "menu rows show names as stored";
    EXPECT_EQ (tickedRow (items), 4 + 2);
    EXPECT_TRUE (items[1].enabled) << "the way back from a user bank";
    EXPECT_EQ (cab2->getMenuInitialRow(), 5);

    cab2->selectUserIR (2);
    EXPECT_EQ (cab2->getMenuInitialRow(), 3);

    // Picking a bank row, then "Reload Factory IRs", through the menu.
    ASSERT_TRUE (openMenu (*cab2));
    clickMenuRow (3);
    EXPECT_EQ (processor->getUserIRIndex (2), 1);
    EXPECT_EQ (cab2->getComboBox().getText(), "User: one two");
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return findBox() == nullptr && ! cab2->isMenuOpen(); }));

    ASSERT_TRUE (openMenu (*cab2));
    clickMenuRow (1);
    EXPECT_FALSE (cab2->isUserMode());
    EXPECT_EQ (processor->getUserIRIndex (2), 0);
    EXPECT_EQ (cabIndex (Param::cab2Index), 9) << "the factory cabinet from before the user bank";
    EXPECT_EQ (cab2->getComboBox().getText(), factoryName (9));
}

TEST_F (CabSelectorBasics, TheBarKeepsItsHoverColourWhileTheMenuIsOpen)
{
    // Points of "<", the combo box and ">" away from their texts.
    const juce::Point<int> probes[] = { { 4, 20 }, { 300, 3 }, { 380, 20 } };

    const auto barColours = [this, &probes] (juce::Colour expected)
    {
        tickHoverAmounts (1.0);
        const auto image = GuiTest::snapshot (*cab1);

        for (const auto& p : probes)
            EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (p.x, p.y), expected, 2)) << p.toString();
    };

    // The click's flash is over before the colours are read.
    juce::uint32 now = 30000;
    UiAnimationDetail::setClockForTesting ([&] { return now; });
    barColours (Palette::panel);

    ASSERT_TRUE (openMenu (*cab1));
    GuiTest::hoverAway (backdrop);
    now += 1000;
    barColours (Palette::panelHover);

    closeMenu();
    ASSERT_FALSE (cab1->isMenuOpen());
    barColours (Palette::panel);
}

//==============================================================================
TEST_F (CabSelectorBasics, FlashPeaksAtFortyPercentWhiteAt50MsAndIsGoneAt350Ms)
{
    juce::uint32 now = 50000;
    UiAnimationDetail::setClockForTesting ([&] { return now; });

    // A point of the combo box away from its text.
    const juce::Point<int> probe { 300, 3 };
    const auto idle = GuiTest::snapshot (*cab1).getPixelAt (probe.x, probe.y);
    ASSERT_TRUE (GuiTest::coloursNear (idle, Palette::panel, 2));

    cab1->flashChange();

    struct Row { juce::uint32 elapsed; float alpha; bool flashing; };
    const Row rows[] = { { 25, 0.2f, true }, { 50, 0.4f, true }, { 200, 0.2f, true }, { 349, 0.4f / 300.0f, true }, { 350, 0.0f, false } };

    for (const auto& row : rows)
    {
        now = 50000 + row.elapsed;
        SCOPED_TRACE (::testing::Message() << row.elapsed << " ms");
        const auto expected = Palette::panel.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (row.alpha * 255.0f)));
        EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (*cab1).getPixelAt (probe.x, probe.y), expected, 2));
        EXPECT_EQ (cab1->isFlashing(), row.flashing);
    }
}

//==============================================================================
TEST (CabSelectorRandom, PicksOnlyAllowedEntriesAndEveryOneOfThem)
{
    struct Row { int count, exclude, secondExclude; std::set<int> allowed; };
    const Row rows[] = {
        { 0, 1, -1, {} },
        { 1, 1, -1, {} },
        { 2, 1, -1, { 2 } },
        { 2, 1, 2, { 2 } },          // everything excluded: only the current one is
        { 3, 1, 2, { 3 } },
        { 3, 2, 0, { 1, 3 } },       // a second exclude of 0 means none
        { 5, 5, 1, { 2, 3, 4 } },
        { 4, 9, -1, { 1, 2, 3, 4 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.count << " entries, excluding " << row.exclude << " and " << row.secondExclude);
        std::set<int> seen;

        for (int draw = 0; draw < 200; ++draw)
        {
            const auto pick = CabSelector::pickRandomIndexExcluding (row.count, row.exclude, row.secondExclude);
            ASSERT_EQ (pick.has_value(), ! row.allowed.empty());

            if (pick.has_value())
                seen.insert (*pick);
        }

        EXPECT_EQ (seen, row.allowed);
    }
}

TEST_F (CabSelectorBasics, RandoGivesEachSelectorAnotherEntryAndCab2AvoidsCab1sPick)
{
    // Factory lists: never the current entry, never cab 1's pick for cab 2.
    for (int round = 0; round < 40; ++round)
    {
        const int before1 = cab1->getSelectedIndex(), before2 = cab2->getSelectedIndex();
        CabSelector::randomizeCabs (*cab1, *cab2);
        ASSERT_NE (cab1->getSelectedIndex(), before1);
        ASSERT_NE (cab2->getSelectedIndex(), before2);
        ASSERT_NE (cab2->getSelectedIndex(), cab1->getSelectedIndex());
        ASSERT_EQ (cabIndex (Param::cab1Index), cab1->getSelectedIndex());
        ASSERT_EQ (cabIndex (Param::cab2Index), cab2->getSelectedIndex());
    }

    // Both on a bank of two at entry 1: cab 1 gets 2; for cab 2 both entries
    // are excluded, so only its current one is, and it gets 2 as well.
    installBank ({ "a", "b" });
    cab1->selectUserIR (1);
    cab2->selectUserIR (1);
    juce::uint32 now = 70000;
    UiAnimationDetail::setClockForTesting ([&] { return now; });
    CabSelector::randomizeCabs (*cab1, *cab2);
    now += 20;
    EXPECT_EQ (processor->getUserIRIndex (1), 2);
    EXPECT_EQ (processor->getUserIRIndex (2), 2);
    EXPECT_TRUE (cab1->isFlashing());
    EXPECT_TRUE (cab2->isFlashing());

    // A bank of one: nothing changes and nothing flashes.
    installBank ({ "only" });
    cab1->selectUserIR (1);
    cab2->selectUserIR (1);
    now += 1000;
    CabSelector::randomizeCabs (*cab1, *cab2);
    now += 20;
    EXPECT_EQ (processor->getUserIRIndex (1), 1);
    EXPECT_EQ (processor->getUserIRIndex (2), 1);
    EXPECT_FALSE (cab1->isFlashing());
    EXPECT_FALSE (cab2->isFlashing());

    // Different modes: cab 1's pick is no exclusion for cab 2.
    installBank ({ "a", "b" });
    std::set<int> cab2Picks;

    for (int round = 0; round < 300 && cab2Picks.count (2) == 0; ++round)
    {
        cab1->selectUserIR (1);
        cab2->selectFactoryIR (1);
        CabSelector::randomizeCabs (*cab1, *cab2);
        ASSERT_EQ (processor->getUserIRIndex (1), 2);
        cab2Picks.insert (cab2->getSelectedIndex());
    }

    EXPECT_EQ (cab2Picks.count (2), 1u);
}

//==============================================================================
TEST (CabSelectorNames, RunsOfSpaceBecomeOneBlankAndTheEndsAreTrimmed)
{
    struct Row { juce::String in, out; };
    const Row rows[] = {
        { "", "" },
        { "Plain", "Plain" },
        { "  lead\t\tspace  ", "lead space" },
        { juce::String (juce::CharPointer_UTF8 ("a\xc2\xa0\xc2\xa0" "b")), "a b" },                 // U+00A0
        { juce::String (juce::CharPointer_UTF8 ("a\xe2\x80\x87" "b\xe2\x80\xaf")), "a b" },         // U+2007, U+202F
        { juce::String (juce::CharPointer_UTF8 ("\xe3\x80\x80" "4x12 \n V30")), "4x12 V30" },      // U+3000, newline
        { juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9  1")), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 1")) },
        { juce::String (juce::CharPointer_UTF8 ("a\xc2\x85" "b")), juce::String (juce::CharPointer_UTF8 ("a\xc2\x85" "b")) },   // U+0085 is no space
    };

    for (const auto& row : rows)
        EXPECT_EQ (CabSelector::normaliseDisplayName (row.in), row.out) << row.in;
}

//==============================================================================
TEST_F (CabSelectorBasics, FollowsTheProcessorWhenItsSlotChangesBehindItsBack)
{
    installBank ({ "first", "second" });

    // The processor's slot plays a user entry: the selector shows it.
    processor->selectUserIR (1, 2);
    cab1->refreshFromProcessor();
    EXPECT_TRUE (cab1->isUserMode());
    EXPECT_EQ (cab1->getSelectedIndex(), 2);
    EXPECT_EQ (cab1->getComboBox().getText(), "User: second");

    // Back to its factory cabinet (a preset load does this): the parameter's item.
    setCabIndex (Param::cab1Index, 4);
    processor->clearUserIR (1);
    cab1->refreshFromProcessor();
    EXPECT_FALSE (cab1->isUserMode());
    EXPECT_EQ (cab1->getComboBox().getText(), factoryName (4));

    // A user index past the bank shows the placeholder text.
    cab1->selectUserIR (7);
    EXPECT_EQ (cab1->getComboBox().getText(), "User cabs");
    EXPECT_EQ (cab1->getSelectedIndex(), 7);

    // User mode with an empty bank stays in factory mode on the remembered item.
    processor->setUserIRBank ({});
    cab2->setUserMode (true);
    EXPECT_FALSE (cab2->isUserMode());
    EXPECT_EQ (cab2->getSelectedIndex(), 2);
    EXPECT_EQ (processor->getUserIRIndex (2), 0);
}

TEST_F (CabSelectorBasics, HostAutomationInUserModeKeepsTheUserTextAndMovesTheFactoryItemUnseen)
{
    installBank ({ "first", "second" });
    cab1->selectUserIR (2);
    ASSERT_EQ (cab1->getComboBox().getText(), "User: second");

    // The host moves the slot's index as automation does, twice.
    for (const int index : { 5, 9 })
    {
        SCOPED_TRACE (index);
        setCabIndex (Param::cab1Index, index);
        EXPECT_TRUE (cab1->isUserMode());
        EXPECT_EQ (cab1->getComboBox().getText(), "User: second") << "the bar still names what the slot plays";
        EXPECT_EQ (cab1->getSelectedIndex(), 2);
        EXPECT_EQ (processor->getUserIRIndex (1), 2);
    }

    // Back to the factory list: the cabinet the host chose last.
    cab1->setUserMode (false);
    EXPECT_EQ (cab1->getComboBox().getText(), factoryName (9));
    EXPECT_EQ (cabIndex (Param::cab1Index), 9);
    EXPECT_EQ (processor->getUserIRIndex (1), 0);
}
