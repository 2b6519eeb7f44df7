// The shared popup menu and its hover list: size, scrolling, row painting,
// clicks, hover tracking, dismissal, and a target deleted under an open menu.

#include "GuiTestSupport.h"

#include "editor/HoverListBox.h"
#include "editor/MenuStyle.h"
#include "editor/SharedMenu.h"


using vyrnox::presets::HoverListBox;
using vyrnox::presets::SharedMenuItem;
using vyrnox::presets::SharedMenuOptions;
using vyrnox::presets::SharedMenuPopup;

namespace
{
    // Each colour has a distinct hue, so a snapshot pixel can be matched to one source. The
    // backdrop is teal, the selected fill red, the hover fill green and the separator blue.
    const juce::Colour parentColour   { 0xff20a0a0 };
    const juce::Colour selectedColour { 0xffc03030 };
    const juce::Colour hoverColour    { 0xff30c030 };
    const juce::Colour separatorColour { 0xff3060ff };

    // The target component fills itself with parentColour, so any snapshot pixel that equals it is
    // one the menu left uncovered.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override   { g.fillAll (parentColour); }
    };

    // Builds count plain rows named "Item 0", "Item 1" and so on. Each is enabled, unticked, not a
    // separator and has no action. A count of 0 gives an empty list.
    std::vector<SharedMenuItem> numberedItems (int count)
    {
        std::vector<SharedMenuItem> items;

        for (int i = 0; i < count; ++i)
            items.push_back ({ "Item " + juce::String (i), false, false, true, {} });

        return items;
    }

    // The lowest of the three channels is high only when all three are high, so it measures
    // closeness to white: pure green scores 0 and white scores 255.
    int minChannel (juce::Colour c)   { return std::min ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() }); }

    // The whitest pixel of an area: how bright its text or glyph is.
    int whitest (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starting from 0 means an empty area scores 0, so every threshold test on it fails.
        int best = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = std::max (best, minChannel (image.getPixelAt (x, y)));

        return best;
    }

    // Compares red with green and green with blue, so red and blue may differ by up to twice the
    // tolerance. The coloured fills all differ between channels by far more than 12, so this tells
    // a fill-less row from a filled one.
    bool isGrey (juce::Colour c, int tolerance = 12)
    {
        return std::abs (c.getRed() - c.getGreen()) <= tolerance && std::abs (c.getGreen() - c.getBlue()) <= tolerance;
    }

    // SetUp shows a 600 by 600 Backdrop as the menu's target. The menu's CallOutBox is a child of
    // that target, so every finder below walks down from parent and returns null when no menu is
    // open.
    class SharedMenu : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            parent = std::make_unique<Backdrop>();
            parent->setSize (600, 600);
            GuiTest::showOnDesktop (*parent);
        }

        void TearDown() override
        {
            // A box left open is dismissed and awaited before parent is destroyed, so the box is
            // gone from the target before the target goes.
            if (auto* box = findBox())
            {
                box->dismiss();
                GuiTest::pumpUntil ([this] { return findBox() == nullptr; });
            }

            parent.reset();
            GuiTest::pump (30);
        }

        juce::CallOutBox* findBox() const
        {
            // parent can already be null here, because the deletion test resets it.
            if (parent != nullptr)
                for (auto* child : parent->getChildren())
                    if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                        return box;

            return nullptr;
        }

        SharedMenuPopup* findPopup() const
        {
            auto* box = findBox();
            // The popup is looked for only as the box's first child; if that child is not a
            // SharedMenuPopup, the result is null.
            return box != nullptr && box->getNumChildComponents() > 0
                     ? dynamic_cast<SharedMenuPopup*> (box->getChildComponent (0))
                     : nullptr;
        }

        HoverListBox* findList() const
        {
            // Matching both the type and the "SharedMenuList" name keeps any other HoverListBox
            // inside the popup from being taken as the list.
            if (auto* popup = findPopup())
                for (auto* child : popup->getChildren())
                    if (auto* list = dynamic_cast<HoverListBox*> (child); list != nullptr && list->getName() == "SharedMenuList")
                        return list;

            return nullptr;
        }

        SharedMenuOptions makeOptions (std::vector<SharedMenuItem> items)
        {
            SharedMenuOptions options;
            options.target = parent.get();
            options.anchor = { 100, 60, 120, 30 };
            options.items = std::move (items);
            options.style.menuSelected = selectedColour;
            options.style.menuHover = hoverColour;
            options.style.menuSeparator = separatorColour;
            // Every dismissal is counted and logged to events, so a test can check its order
            // against the "action" entries that item actions log.
            options.onDismiss = [this] { ++dismissals; events.add ("dismiss"); };
            return options;
        }

        // Shows the menu and waits for its fade-in to end.
        void open (SharedMenuOptions options)
        {
            vyrnox::presets::showSharedMenu (std::move (options));
            // A failed ASSERT in a void helper only returns from the helper; the test body keeps
            // running, and the checks that follow fail on the missing box.
            ASSERT_NE (findBox(), nullptr);
            ASSERT_NE (findList(), nullptr);
            ASSERT_TRUE (GuiTest::pumpUntil ([this] { return findBox()->getAlpha() >= 1.0f; }));
            GuiTest::pump (20);
        }

        void closeAndWait()
        {
            // It waits even when no box was found, which returns at once. pumpUntil's result is
            // ignored here.
            if (auto* box = findBox())
                box->dismiss();

            GuiTest::pumpUntil ([this] { return findBox() == nullptr; });
        }

        // The centre-left of a row, in the list's coordinates.
        juce::Point<float> rowPoint (int row, float x = 60.0f) const
        {
            auto* list = findList();
            // The row top subtracts the viewport's scroll, so the point stays right in a scrolled
            // list. For example, row 5 at height 28 with no scroll gives a top of 140 and the
            // point (60, 154).
            const float top = (float) (row * list->getRowHeight() - list->getViewport()->getViewPositionY());
            return { x, top + (float) list->getRowHeight() / 2.0f };
        }

        // A point of a row in the popup's coordinates (the list sits at 4, 4).
        static juce::Point<int> inPopup (int row, int x, int y, int rowHeight = 28)
        {
            // The default of 28 must match the list's row height. For example, row 2 at x 150, y 5
            // gives (154, 65).
            return { 4 + x, 4 + row * rowHeight + y };
        }

        // The fixture owns the target. The deletion test resets it under an open menu and calls
        // SetUp again to rebuild it.
        std::unique_ptr<juce::Component> parent;
        int dismissals = 0;
        juce::StringArray events;
    };
}

//==============================================================================
TEST_F (SharedMenu, SizeFollowsAnchorRowsAndRowHeight)
{
    // width and height are the expected popup size. scrolls says whether the viewport must be
    // scrollable, that is, whether there are more items than maxVisible.
    struct Row { int anchorWidth, items, rowHeight, styleRowHeight, maxVisible; int width, height; bool scrolls; };
    // The height is the shown rows times the row height plus 8. A row height of -4 falls back to
    // the style's 24 like 0 does (3 × 24 + 8 = 80). With 10 items capped at 4, it is 4 × 28 + 8 =
    // 120. With no items only the 8 remains.
    const Row rows[] = {
        { 100,  3,  0, 28, 15, 220,  92, false },   // 3 x 28 + 8, at least 220 wide
        { 300,  3,  0, 28, 15, 300,  92, false },   // as wide as a wide anchor
        { 100, 40,  0, 28, 15, 220, 428, true },    // 15 rows shown, the rest scrolls
        { 100,  3, 20, 28, 15, 220,  68, false },   // the menu's own row height
        { 100,  3,  0, 24, 15, 220,  80, false },   // 0 falls back to the style's
        { 100,  3, -4, 24, 15, 220,  80, false },
        { 100, 10,  0, 28,  4, 220, 120, true },
        { 100,  0,  0, 28, 15, 220,   8, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "anchor " << row.anchorWidth << ", " << row.items << " items, row height "
                                           << row.rowHeight << ", style " << row.styleRowHeight);
        auto options = makeOptions (numberedItems (row.items));
        options.anchor.setWidth (row.anchorWidth);
        options.rowHeight = row.rowHeight;
        options.style.rowHeight = row.styleRowHeight;
        options.style.maxVisibleRows = row.maxVisible;
        open (options);

        auto* popup = findPopup();
        auto* list = findList();
        EXPECT_EQ (popup->getWidth(), row.width);
        EXPECT_EQ (popup->getHeight(), row.height);
        // The list is inset 4 pixels on every side, which is the origin inPopup assumes.
        EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (4, 4, row.width - 8, row.height - 8));

        // This mirrors the rule under test: a menu row height below 1 means the style's row height
        // is used.
        const int rowHeight = row.rowHeight >= 1 ? row.rowHeight : row.styleRowHeight;
        EXPECT_EQ (list->getRowHeight(), rowHeight);
        // Whole rows only: the view height divided by the row height must equal the shown row
        // count, which is 0 for an empty menu.
        EXPECT_EQ (list->getViewport()->getViewHeight() / rowHeight, std::min (row.items, row.maxVisible));
        EXPECT_EQ (list->getViewport()->canScrollVertically(), row.scrolls);

        // The invisible box is exactly the card: nothing drawn around it.
        EXPECT_EQ (findBox()->getLocalBounds(), popup->getBounds());

        // Each row closes its menu, so the next open() finds a fresh box, and each close adds one
        // dismissal, which the final count checks.
        closeAndWait();
    }

    EXPECT_EQ (dismissals, (int) std::size (rows));
}

TEST_F (SharedMenu, BoxSitsBesideTheAnchorInsideTheTarget)
{
    // These anchors sit near the top left, near the bottom edge (540 + 30 = 570 of 600) and near
    // the right edge (420 + 160 = 580), forcing the box to different sides.
    const juce::Rectangle<int> anchors[] = { { 100, 60, 120, 30 }, { 300, 540, 150, 30 }, { 420, 200, 160, 24 } };

    for (auto anchor : anchors)
    {
        auto options = makeOptions (numberedItems (5));
        options.anchor = anchor;
        // The menu is shown directly rather than through open(), which would wait out the fade
        // before the zero alpha could be seen.
        vyrnox::presets::showSharedMenu (options);

        auto* box = findBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getAlpha(), 0.0f) << "fades in from nothing";

        ASSERT_TRUE (GuiTest::pumpUntil ([box] { return box->getAlpha() >= 1.0f; }, 10000));

        EXPECT_TRUE (parent->getLocalBounds().contains (box->getBounds())) << anchor.toString();
        EXPECT_FALSE (box->getBounds().intersects (anchor)) << anchor.toString();
        // getConstrainedPoint gives the box's point nearest the anchor's centre. Keeping it within
        // one anchor height (30 or 24 here) means the box sits right beside the anchor.
        EXPECT_LE (box->getBounds().getConstrainedPoint (anchor.getCentre()).getDistanceFrom (anchor.getCentre()), anchor.getHeight()) << anchor.toString();

        closeAndWait();
    }
}

TEST_F (SharedMenu, CardShowsTheAccentWithRoundedCornersOverTheTarget)
{
    auto options = makeOptions (numberedItems (3));
    options.style.menuAccent = juce::Colour (0xff902020);
    open (options);

    auto* box = findBox();
    // A snapshot of the target includes the box, which is its child, so target and card pixels
    // share one image in the target's coordinates.
    auto picture = GuiTest::snapshot (*parent);
    const auto corner = box->getPosition();

    // The box itself draws nothing; the card's corner of radius 12 leaves the
    // target visible at the box's corner but not 3 pixels in.
    EXPECT_EQ (picture.getPixelAt (corner.x, corner.y).getARGB(), parentColour.getARGB());
    EXPECT_NE (picture.getPixelAt (corner.x + 3, corner.y + 3).getARGB(), parentColour.getARGB());

    // The card's body, left of the list, takes the accent's hue.
    const auto body = picture.getPixelAt (corner.x + 2, corner.y + box->getHeight() / 2);
    // Two pixels in from the box's left edge lies in the 4-pixel margin left of the list, and mid
    // height keeps it clear of the rounded corners. A red lead of 40 over both other channels ties
    // it to the red accent set above.
    EXPECT_GT (body.getRed(), body.getGreen() + 40);
    EXPECT_GT (body.getRed(), body.getBlue() + 40);
}

TEST_F (SharedMenu, RowsPaintSeparatorTickHoverAndDimText)
{
    std::vector<SharedMenuItem> items {
        { "Plain",      false, false, true,  {} },   // 0
        { "",           false, true,  true,  {} },   // 1 separator
        { "Chosen",     true,  false, true,  {} },   // 2
        { "Dimmed",     false, false, false, {} },   // 3
        { "Old choice", true,  false, false, {} },   // 4
        { "Hover me",   false, false, true,  {} },   // 5
    };

    open (makeOptions (items));
    auto* list = findList();
    auto* popup = findPopup();

    // Moving the pointer off the popup keeps any hover fill out of the first snapshot, and -1
    // means no row is hovered.
    GuiTest::hoverAway (*parent);
    GuiTest::pump (30);
    ASSERT_EQ (list->getHoveredRow(), -1);

    // A snapshot of the popup is in popup coordinates, which is what inPopup returns.
    auto picture = GuiTest::snapshot (*popup);
    auto at = [&picture] (juce::Point<int> p) { return picture.getPixelAt (p.x, p.y); };

    // Separator: a thin line in the separator colour across the middle of its row.
    const auto line = at (inPopup (1, 100, 14));
    // The midline is at y 14 of a 28-pixel row and y 8 lies beside it. The line must have at least
    // 15 more blue over red than its surroundings.
    const auto besideLine = at (inPopup (1, 100, 8));
    EXPECT_GT (line.getBlue() - line.getRed(), besideLine.getBlue() - besideLine.getRed() + 15);
    EXPECT_TRUE (isGrey (at (inPopup (1, 5, 14)))) << "the line stops 14 pixels in";

    // Ticked rows, enabled or not: the selected fill and a white tick at its
    // box (12, 6, 12, 16); away from the stroke the fill shows.
    for (int row : { 2, 4 })
    {
        // The three probes are the fill far from the tick at (150, 5), a 3 by 3 patch at (15, 17)
        // inside the tick's box where the stroke must be near white, and (22, 19), inside that box
        // but off the stroke, where the fill shows.
        EXPECT_TRUE (GuiTest::coloursNear (at (inPopup (row, 150, 5)), selectedColour)) << "row " << row;
        EXPECT_GT (whitest (picture, juce::Rectangle<int> (15, 17, 3, 3) + inPopup (row, 0, 0)), 180) << "row " << row;
        EXPECT_TRUE (GuiTest::coloursNear (at (inPopup (row, 22, 19)), selectedColour)) << "row " << row;
    }

    // Rows without tick and hover have no fill.
    for (int row : { 0, 3, 5 })
        EXPECT_TRUE (isGrey (at (inPopup (row, 150, 5)))) << "row " << row;

    // Enabled text is white, disabled text dim but visible.
    const auto textArea = [] (int row) { return juce::Rectangle<int> (10, 4, 100, 20) + inPopup (row, 0, 0); };
    // The text box spans x 10 to 110 and y 4 to 24 of each row. An enabled row's brightest text
    // pixel must exceed 230 on every channel.
    EXPECT_GT (whitest (picture, textArea (0)), 230);
    // Disabled text must stay below 200, yet be at least 20 brighter than its own row's unfilled
    // background at (150, 5).
    EXPECT_LT (whitest (picture, textArea (3)), 200);
    EXPECT_GT (whitest (picture, textArea (3)), minChannel (at (inPopup (3, 150, 5))) + 20);

    // The real pointer over an enabled row: the hover fill.
    GuiTest::hoverAt (*list, rowPoint (5));
    // rowPoint is in list coordinates, which hoverAt takes. The hovered row must be tracked before
    // the pump lets the repaint happen.
    ASSERT_EQ (list->getHoveredRow(), 5);
    GuiTest::pump (30);
    picture = GuiTest::snapshot (*popup);
    const auto hovered = at (inPopup (5, 150, 5));
    // A lead of 60 for green over red and blue can only come from the hover fill.
    EXPECT_GT (hovered.getGreen(), hovered.getRed() + 60);
    EXPECT_GT (hovered.getGreen(), hovered.getBlue() + 60);

    // Over a disabled row: tracked, but no hover fill; the old row loses its fill.
    GuiTest::hoverAt (*list, rowPoint (3));
    // Row 3 is disabled; it is still reported as hovered.
    ASSERT_EQ (list->getHoveredRow(), 3);
    GuiTest::pump (30);
    picture = GuiTest::snapshot (*popup);
    EXPECT_TRUE (isGrey (at (inPopup (3, 150, 5))));
    EXPECT_TRUE (isGrey (at (inPopup (5, 150, 5))));

    // Over a ticked row the selected fill stays, hover or not.
    GuiTest::hoverAt (*list, rowPoint (2));
    // Row 2 is ticked, so it is hovered here with its selected fill still expected.
    GuiTest::pump (30);
    picture = GuiTest::snapshot (*popup);
    EXPECT_TRUE (GuiTest::coloursNear (at (inPopup (2, 150, 5)), selectedColour));

    // Once the pointer leaves the popup, the tracking goes back to -1.
    GuiTest::hoverAway (*parent);
    GuiTest::pump (30);
    EXPECT_EQ (list->getHoveredRow(), -1);
}

TEST_F (SharedMenu, ClicksOnSeparatorsAndDisabledRowsDoNothing)
{
    // Rows 1 to 3 are a separator, a disabled row and a disabled ticked row, and each logs a
    // distinct event. Any action that ran would show in events.
    auto items = numberedItems (5);
    items[1] = { "", false, true, true, [this] { events.add ("separator action"); } };
    items[2].enabled = false;
    items[2].action = [this] { events.add ("disabled action"); };
    items[3].enabled = false;
    items[3].ticked = true;
    items[3].action = [this] { events.add ("disabled ticked action"); };

    open (makeOptions (items));

    // Row 2 comes twice, so a repeated press on a disabled row is covered too. Each click is
    // followed by as long a wait as the dismissal test uses.
    for (int row : { 1, 2, 3, 2 })
    {
        GuiTest::click (*findList(), rowPoint (row));
        GuiTest::pump (250);
        ASSERT_NE (findBox(), nullptr) << "row " << row << ": the menu stays open";
    }

    EXPECT_TRUE (events.isEmpty()) << events.joinIntoString (", ");
    EXPECT_EQ (dismissals, 0);
}

TEST_F (SharedMenu, ClickedActionRunsBeforeTheMenuClosesThenDismissOnce)
{
    auto items = numberedItems (4);
    bool menuOpenDuringAction = false;
    // The action records whether the popup still exists and onDismiss has not yet run at the
    // moment it is called.
    items[2].action = [this, &menuOpenDuringAction]
    {
        events.add ("action");
        menuOpenDuringAction = findPopup() != nullptr && dismissals == 0;
    };

    open (makeOptions (items));
    GuiTest::click (*findList(), rowPoint (2));

    // After the box is gone, the extra pump gives a late second dismissal time to show in the
    // count.
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return findBox() == nullptr; }));
    GuiTest::pump (50);

    EXPECT_TRUE (menuOpenDuringAction);
    // The order in events proves that the action ran before onDismiss, and that each ran once.
    EXPECT_EQ (events.joinIntoString (","), "action,dismiss");
    EXPECT_EQ (dismissals, 1);
}

TEST_F (SharedMenu, AnEnabledRowWithoutActionStillCloses)
{
    // numberedItems rows carry no action, so the close comes from the click alone.
    open (makeOptions (numberedItems (3)));
    GuiTest::click (*findList(), rowPoint (1));

    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return findBox() == nullptr; }));
    EXPECT_EQ (dismissals, 1);
}

TEST_F (SharedMenu, ClickOutsideOrEscapeDismissesOnce)
{
    enum class Way { clickOutside, escape };

    for (auto way : { Way::clickOutside, Way::escape })
    {
        // Only dismissals is reset per way. events keeps both rounds, so the final check covers
        // both.
        dismissals = 0;
        auto items = numberedItems (3);
        items[0].action = [this] { events.add ("action"); };
        open (makeOptions (items));

        // The box ignores dismissals in its first 200 ms.
        GuiTest::pump (250);

        // (580, 580) is the target's far corner, well away from the box beside the anchor at (100,
        // 60).
        if (way == Way::clickOutside)
            GuiTest::click (*parent, { 580.0f, 580.0f });
        else
            GuiTest::pressKey (*findList(), juce::KeyPress (juce::KeyPress::escapeKey));

        EXPECT_TRUE (GuiTest::pumpUntil ([this] { return findBox() == nullptr; })) << (int) way;
        GuiTest::pump (50);
        EXPECT_EQ (dismissals, 1) << (int) way;
    }

    EXPECT_FALSE (events.contains ("action"));
}

TEST_F (SharedMenu, InitialRowIsScrolledIntoView)
{
    // expectedTopRow is the first row the viewport must start at. mustShow is the row that must
    // lie fully inside the view.
    struct Row { int items, initialRow; int expectedTopRow; int mustShow; };
    // The expected tops fit 15 visible rows. Row 20 shown at the bottom edge puts row 6 at the top
    // (20 − 15 + 1), and row 39 puts row 25 there.
    const Row rows[] = {
        { 40,  -5,  0,  0 },    // negative: at the top
        { 40,   0,  0,  0 },
        { 40,   9,  0,  9 },    // already in view: no scrolling
        { 40,  20,  6, 20 },    // brought in at the bottom edge
        { 40,  39, 25, 39 },
        { 40, 100, 25, 39 },    // beyond the end: the last item
        {  3,   2,  0,  2 },    // nothing to scroll
    };

    for (const auto& row : rows)
    {
        auto options = makeOptions (numberedItems (row.items));
        options.initialRow = row.initialRow;
        open (options);

        auto* list = findList();
        const int position = list->getViewport()->getViewPositionY();
        const int rowHeight = list->getRowHeight();

        // The scroll position is a whole number of rows, expectedTopRow times the row height.
        EXPECT_EQ (position, row.expectedTopRow * rowHeight) << "initial row " << row.initialRow;
        // Together with the next check, this holds row mustShow's top and bottom inside the
        // visible range.
        EXPECT_GE (row.mustShow * rowHeight, position) << "initial row " << row.initialRow;
        EXPECT_LE ((row.mustShow + 1) * rowHeight, position + list->getViewport()->getViewHeight()) << "initial row " << row.initialRow;

        closeAndWait();
    }
}

TEST_F (SharedMenu, DragAboveOrBesideTheListHoversNoRow)
{
    // Row 0 is disabled, so pressing it neither runs anything nor closes the menu.
    auto items = numberedItems (3);
    // This is row 0, which every case starts its press on.
    items[0].enabled = false;
    open (makeOptions (items));
    auto* list = findList();

    struct Case { float dx, dy; };
    std::vector<Case> cases;

    // c.dy is used as the absolute y, not an offset, so these points lie 1 to 27 pixels above the
    // list's top. That is within one row's height.
    for (int above = 1; above <= 27; ++above)
        cases.push_back ({ 0.0f, (float) -above });

    // start.x is 60, so these points fall at x -1, -3 and -20, just left of the list.
    for (float left : { 1.0f, 3.0f, 20.0f })
        cases.push_back ({ -60.0f - left, 0.0f });   // left of the list, at row 0's height

    for (const auto& c : cases)
    {
        const auto start = rowPoint (0);
        GuiTest::mouseDown (*list, start);
        GuiTest::mouseDrag (*list, rowPoint (1));
        ASSERT_EQ (list->getHoveredRow(), 1) << "drag within the list";

        // A zero dy keeps row 0's own height. Any other dy is the y itself.
        const juce::Point<float> outside (start.x + c.dx, c.dy == 0.0f ? start.y : c.dy);
        GuiTest::mouseDrag (*list, outside);
        EXPECT_EQ (list->getHoveredRow(), -1) << "at " << outside.toString();

        // The release falls outside every row and the press was on disabled row 0, so the menu
        // must stay open for the next case.
        GuiTest::mouseUp (*list, outside);
        GuiTest::pump (10);
        ASSERT_NE (findBox(), nullptr);
    }

    // Just inside the first row, and below the last one.
    GuiTest::mouseDown (*list, rowPoint (0));
    // y 0 is row 0's top edge and counts as inside it. Two pixels below the third row's bottom
    // counts as no row.
    GuiTest::mouseDrag (*list, { 60.0f, 0.0f });
    EXPECT_EQ (list->getHoveredRow(), 0);
    GuiTest::mouseDrag (*list, { 60.0f, 3.0f * (float) list->getRowHeight() + 2.0f });
    EXPECT_EQ (list->getHoveredRow(), -1);
    GuiTest::mouseUp (*list, { 60.0f, 3.0f * (float) list->getRowHeight() + 2.0f });

    // None of the presses, drags or releases may have closed the menu.
    EXPECT_EQ (dismissals, 0);
}

TEST_F (SharedMenu, DeletingTheTargetUnderAnOpenMenuIsSafe)
{
    // These are the three moments at which the target is deleted: with the menu merely open, from
    // inside the clicked action, and right after a full click.
    enum class When { whileOpen, insideTheAction, afterTheClick };

    for (auto when : { When::whileOpen, When::insideTheAction, When::afterTheClick })
    {
        SCOPED_TRACE ((int) when);
        // An earlier round has reset parent, so the target is rebuilt before the next menu opens
        // on it.
        if (parent == nullptr)
            SetUp();

        dismissals = 0;
        events.clear();

        auto items = numberedItems (3);
        items[1].action = [this, when]
        {
            events.add ("action");

            // Deleting the target from inside the action takes the menu's parent away while the
            // press is still being handled.
            if (when == When::insideTheAction)
                parent.reset();
        };

        auto options = makeOptions (items);
        int dismissalsSeen = 0;
        // This replaces makeOptions' handler, so dismissals are counted in this local. The pumps
        // below run before it goes out of scope.
        options.onDismiss = [&dismissalsSeen] { ++dismissalsSeen; };
        open (options);

        // The SafePointer turns null when the box is deleted. findBox cannot see that once parent
        // is null.
        juce::Component::SafePointer<juce::CallOutBox> box (findBox());

        if (when == When::whileOpen)
        {
            parent.reset();
        }
        else if (when == When::insideTheAction)
        {
            // The press runs the action, which takes the window away: no release follows.
            GuiTest::mouseDown (*findList(), rowPoint (1));
        }
        else
        {
            // The click finishes both press and release before the target is deleted.
            GuiTest::click (*findList(), rowPoint (1));
            parent.reset();
        }

        // This waits for both effects: the box deleted and onDismiss having run.
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return box == nullptr && dismissalsSeen > 0; }));
        GuiTest::pump (300);
        EXPECT_EQ (dismissalsSeen, 1);
        // The action runs in both clicking cases, and only the open-menu case has none.
        EXPECT_EQ (events.contains ("action"), when != When::whileOpen);
        // With parent null at the end, TearDown's findBox returns null and its reset does nothing.
        EXPECT_TRUE (parent == nullptr);
    }
}

TEST_F (SharedMenu, WithoutATargetNothingShowsAndDismissRunsOnce)
{
    auto options = makeOptions (numberedItems (3));
    options.target = nullptr;
    // With no target, showing creates no box but still reports one dismissal.
    vyrnox::presets::showSharedMenu (options);
    GuiTest::pump (50);

    EXPECT_EQ (findBox(), nullptr);
    EXPECT_EQ (dismissals, 1);
}

//==============================================================================
TEST (MenuGlyphs, FolderOutlineSitsInTheCentredSquareAtItsAlpha)
{
    // minPeak and maxPeak bound the strongest alpha found on each outline edge. A glyph alpha of
    // 0.4 gives 0.4 × 255 = 102, inside 70 to 120.
    struct Row { juce::Rectangle<float> box; float alpha; int minPeak, maxPeak; };
    // The wide box spans x -10 to 50. A centred 30-pixel square in it runs from x 5 to 35, the
    // same square as the other rows.
    const Row rows[] = {
        { { 5.0f, 5.0f, 30.0f, 30.0f }, 1.0f, 160, 255 },
        { { 5.0f, 5.0f, 30.0f, 30.0f }, 3.0f, 160, 255 },     // clamped to 1
        { { 5.0f, 5.0f, 30.0f, 30.0f }, 0.4f,  70, 120 },
        { { 5.0f, 5.0f, 30.0f, 30.0f }, -1.0f,  0,   0 },     // clamped to 0
        { { -10.0f, 5.0f, 60.0f, 30.0f }, 1.0f, 160, 255 },   // wide box: the square is centred
    };

    for (const auto& row : rows)
    {
        // The image starts fully transparent, so only pixels the glyph draws carry any alpha.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            // The Graphics object is scoped so that it is destroyed, and the drawing finished,
            // before any pixel is read.
            juce::Graphics g (image);
            vyrnox::presets::drawMenuFolderGlyph (g, row.box, row.alpha);
        }

        auto alphaAt = [&image] (int x, int y) { return (int) image.getPixelAt (x, y).getAlpha(); };
        // Taking the peak of two neighbouring pixels allows for an edge at 5 or 35 being
        // antialiased onto either side of the boundary.
        auto peak = [&] (std::initializer_list<juce::Point<int>> points)
        {
            int best = 0;
            for (auto p : points)
                best = std::max (best, alphaAt (p.x, p.y));
            return best;
        };

        // Square 5..35 either way. Right and left edges at mid height, the
        // bottom edge, the top of the tab.
        for (auto edge : { peak ({ { 34, 25 }, { 35, 25 } }), peak ({ { 4, 25 }, { 5, 25 } }),
                           peak ({ { 20, 34 }, { 20, 35 } }), peak ({ { 18, 10 }, { 18, 11 } }) })
        {
            EXPECT_GE (edge, row.minPeak) << row.box.toString() << " alpha " << row.alpha;
            EXPECT_LE (edge, row.maxPeak) << row.box.toString() << " alpha " << row.alpha;
        }

        // Only an outline: the inside and the corners outside stay clear.
        EXPECT_EQ (alphaAt (20, 24), 0);
        // Both points lie beyond the square's sides, at x 1 and x 38, at mid height.
        EXPECT_EQ (alphaAt (1, 25), 0);
        EXPECT_EQ (alphaAt (38, 25), 0);
    }
}

//==============================================================================
namespace
{
    // The model paints nothing and counts background clicks. numRows can be lowered after
    // construction to leave empty space under the rows.
    struct ManyRows : juce::ListBoxModel
    {
        int getNumRows() override { return numRows; }
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
        void backgroundClicked (const juce::MouseEvent&) override { ++backgroundClicks; }

        int numRows = 40;
        int backgroundClicks = 0;
    };

    void wheelAt (juce::Component& component, juce::Point<float> local, float deltaY)
    {
        // The wheel goes through the window's peer at the converted position, so it is routed and
        // hit-tested like a real wheel event. A failed ASSERT only leaves this helper.
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);

        juce::MouseWheelDetails wheel {};
        wheel.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (component.localPointToGlobal (local)),
                                juce::Time::currentTimeMillis(), wheel);
    }

    // A hover list beside a plain JUCE list over the same rows: whatever the
    // hover tracking adds, scrolling and clicking must stay the plain list's.
    struct ListPair
    {
        // Both lists are 280 high with 28-pixel rows, so 10 of the 40 rows show and both can
        // scroll. Each list has its own model, so clicks are counted apart.
        ListPair()
        {
            window.setSize (440, 300);

            // The cast gives the initializer list one element type; hover is a HoverListBox, used
            // here through its ListBox base.
            for (auto* list : { &plain, static_cast<juce::ListBox*> (&hover) })
            {
                list->setRowHeight (28);
                window.addAndMakeVisible (*list);
            }

            plain.setBounds (0, 0, 200, 280);
            hover.setBounds (220, 0, 200, 280);
            GuiTest::showOnDesktop (window);
        }

        ManyRows plainModel, hoverModel;
        juce::Component window;
        juce::ListBox plain { "plain", &plainModel };
        HoverListBox hover { "hover", &hoverModel };
    };
}

TEST (HoverListBox, WheelScrollsAsFarAsAPlainList)
{
    // Each wheel delta gets a fresh pair, so both lists start at the top.
    for (float deltaY : { -0.1f, -0.5f })
    {
        SCOPED_TRACE (deltaY);
        ListPair lists;

        for (int turn = 0; turn < 3; ++turn)
        {
            wheelAt (lists.plain, { 60.0f, 40.0f }, deltaY);
            wheelAt (lists.hover, { 60.0f, 40.0f }, deltaY);
            GuiTest::pump (20);

            // The plain list must have moved, or equal positions of 0 would prove nothing.
            ASSERT_GT (lists.plain.getViewport()->getViewPositionY(), 0);
            EXPECT_EQ (lists.hover.getViewport()->getViewPositionY(), lists.plain.getViewport()->getViewPositionY())
                << "turn " << turn;
        }
    }
}

TEST (HoverListBox, OnlyAClickBesideTheRowsIsABackgroundClick)
{
    ListPair lists;
    // y 14 is inside row 0 and y 70 inside row 2 (70 / 28 = 2.5), so the second click leaves row 2
    // selected.
    GuiTest::click (lists.hover, { 60.0f, 14.0f });
    GuiTest::click (lists.hover, { 60.0f, 70.0f });
    GuiTest::pump (20);

    EXPECT_EQ (lists.hover.getSelectedRow(), 2) << "the clicks reached the rows";
    EXPECT_EQ (lists.hoverModel.backgroundClicks, 0);

    // Three rows leave the lower part of the list empty.
    lists.hoverModel.numRows = 3;
    // Three rows end at y 84, so y 200 is below them.
    lists.hover.updateContent();
    GuiTest::click (lists.hover, { 60.0f, 200.0f });
    GuiTest::pump (20);
    EXPECT_EQ (lists.hoverModel.backgroundClicks, 1);
}
