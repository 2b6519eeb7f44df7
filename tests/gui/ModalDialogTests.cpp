// The editor's message dialog and its parts: the OK card's layout, keys and
// once-only callbacks, the dialog button's fade and colours, and the dialog look.

#include "CaptureProbe.h"
#include "GuiTestSupport.h"

#include "editor/EmbeddedFonts.h"
#include "editor/UiAnimations.h"
#include "editor/VyrDialogButton.h"
#include "editor/VyrQorDialogLookAndFeel.h"
#include "editor/VyrQorOkDialogContent.h"

namespace
{
    // Reference colours: the host's fill, the OK button at rest, and the pink of a fully hovered
    // or pressed button.
    const juce::Colour hostGrey   { 0xff808080 };
    const juce::Colour buttonIdle { 0xff2d2d2d };
    const juce::Colour dialogPink { 0xffd368ac };

    // Stands in for the editor's dialog host: it carries the dialog look, centres
    // one card, hands Return and Escape to it and deletes it when asked.
    class TestHost : public juce::Component
    {
    public:
        // The card, as a child, draws with the look set here. The host takes the keyboard focus so
        // Return and Escape reach keyPressed.
        TestHost()
        {
            setLookAndFeel (&getVyrQorDialogLookAndFeel());
            setWantsKeyboardFocus (true);
            setSize (640, 384);
        }

        // Destroys the card first, while the look it inherits is still set on its parent, then
        // clears the look.
        ~TestHost() override
        {
            content.reset();
            setLookAndFeel (nullptr);
        }

        void show (std::unique_ptr<VyrQorModalContent> newContent)
        {
            content = std::move (newContent);
            addAndMakeVisible (*content);
            // Centres the card: a 480 × 180 card lands at (80, 102) in the 640 × 384 host.
            content->setTopLeftPosition ((getWidth() - content->getWidth()) / 2, (getHeight() - content->getHeight()) / 2);
        }

        // Deleting the card also takes it off the host, because a component's destructor removes
        // it from its parent.
        void close() { content.reset(); }

        void paint (juce::Graphics& g) override { g.fillAll (hostGrey); }

        // Escape always goes to the card. Return goes only if the card accepts it or Ctrl is held;
        // otherwise the key is reported unused.
        bool keyPressed (const juce::KeyPress& key) override
        {
            if (content == nullptr)
                return false;

            if (key.isKeyCode (juce::KeyPress::escapeKey))
            {
                content->handleEscapeKey();
                return true;
            }

            if (key.isKeyCode (juce::KeyPress::returnKey)
                && (content->acceptsReturnKey() || key.getModifiers().isCtrlDown()))
            {
                content->handleReturnKey();
                return true;
            }

            return false;
        }

        std::unique_ptr<VyrQorModalContent> content;
    };

    using GuiTest::CaptureProbe;

    // Searches direct children only, by exact text, and returns null if none matches.
    juce::Label* findLabel (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return label;

        return nullptr;
    }

    // Finds the card's OK button among its direct children by its text.
    VyrDialogButton* findOkButton (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<VyrDialogButton*> (child); button != nullptr && button->getButtonText() == "OK")
                return button;

        return nullptr;
    }

    // The brand text's width in Montserrat Bold at 16, rounded up. The layout rows expect the
    // brand label to be exactly this wide.
    int brandWidth()
    {
        return (int) std::ceil (makeMontserratBoldFont (16.0f).getStringWidthFloat ("vyrnox  |"));
    }

    // The centre of a 128 × 32 button, centred horizontally with its top 44 px above the bottom.
    // For a 480 × 180 card this is (240, 152).
    juce::Point<float> okCentre (const juce::Component& content)
    {
        return { (float) (content.getWidth() - 128) / 2.0f + 64.0f, (float) content.getHeight() - 44.0f + 16.0f };
    }

    // A missing expected typeface fails the check rather than matching a font that also has none.
    bool sameTypeface (const juce::Font& font, juce::Typeface::Ptr expected)
    {
        return expected != nullptr && font.getTypefacePtr().get() == expected.get();
    }

    // An OK dialog shown in a host on the desktop; the callbacks log their
    // calls and whether they ran from live copies.
    class OkDialog : public ::testing::Test
    {
    protected:
        // Shows the host and moves the pointer off it, so no hover state leaks into the checks.
        void SetUp() override
        {
            GuiTest::showOnDesktop (host);
            GuiTest::hoverAway (host);
        }

        // The card is owned by host. The returned reference dangles once host closes or replaces
        // it.
        VyrQorOkDialogContent& open (const juce::String& title = "User IRs", const juce::String& message = "The file could not be read.")
        {
            // The first callback logs dismiss and, by default, deletes the card; the second logs
            // ok. Each carries its own CaptureProbe, and fromLiveCopies turns false if a callback
            // runs while its probe reports not live.
            auto content = std::make_unique<VyrQorOkDialogContent> (
                title, message,
                [this, probe = CaptureProbe{}]
                {
                    calls.push_back ("dismiss");
                    fromLiveCopies = fromLiveCopies && probe.isLive();

                    if (closeOnDismiss)
                        host.close();
                },
                [this, probe = CaptureProbe{}]
                {
                    calls.push_back ("ok");
                    fromLiveCopies = fromLiveCopies && probe.isLive();

                    // Lets a test act after ok, for example by opening another dialog.
                    if (onOkExtra)
                        onOkExtra();
                });

            auto& ref = *content;
            host.show (std::move (content));
            return ref;
        }

        // Waits for two calls, then runs the loop 60 ms more so that a duplicate call has time to
        // appear in calls.
        bool waitForBothCalls()
        {
            auto done = GuiTest::pumpUntil ([this] { return calls.size() >= 2; });
            GuiTest::pump (60); // room for a second, wrong call
            return done;
        }

        TestHost host;
        std::vector<std::string> calls;
        bool fromLiveCopies = true;
        bool closeOnDismiss = true;
        std::function<void()> onOkExtra;
    };

    const std::vector<std::string> dismissThenOk { "dismiss", "ok" };
}

//==============================================================================
TEST (OkDialogLayout, ResizedPlacesHeaderMessageAndButton)
{
    // b is measured from the font, and the table's brand and title widths are built from it.
    const auto b = brandWidth();
    ASSERT_GT (b, 50) << "the brand width must be a real measurement";

    struct Row
    {
        const char* what;
        int w, h;
        juce::Rectangle<int> brand, title, message, ok;
    };

    // The rows encode the layout: a header of min(40, h) with brand and title inset 12 × 6 in it;
    // the message 6 below the header, 14 from each side and h - 52 tall, clamped to 0..68; and the
    // OK centred 44 above the bottom. For example, h = 119 gives a message of 67 and the OK at y =
    // 75.
    const Row rows[] = {
        { "default size",                 480, 180, { 12, 6, b, 28 }, { 12 + b, 6, 456 - b, 28 }, { 14, 46, 452, 68 }, { 176, 136, 128, 32 } },
        { "80 under the header: roomy",   480, 120, { 12, 6, b, 28 }, { 12 + b, 6, 456 - b, 28 }, { 14, 46, 452, 68 }, { 176, 76, 128, 32 } },
        { "79 under the header: 79 - 12", 480, 119, { 12, 6, b, 28 }, { 12 + b, 6, 456 - b, 28 }, { 14, 46, 452, 67 }, { 176, 75, 128, 32 } },
        { "60 under the header",          480, 100, { 12, 6, b, 28 }, { 12 + b, 6, 456 - b, 28 }, { 14, 46, 452, 48 }, { 176, 56, 128, 32 } },
        { "less than 12 under it",        480,  46, { 12, 6, b, 28 }, { 12 + b, 6, 456 - b, 28 }, { 14, 46, 452, 0 },  { 176, 2, 128, 32 } },
        { "lower than the header",        480,  30, { 12, 6, b, 18 }, { 12 + b, 6, 456 - b, 18 }, { 14, 36, 452, 0 },  { 176, -14, 128, 32 } },
        { "brand wider than the header",   30, 180, { 12, 6, 6, 28 }, { 18, 6, 0, 28 },           { 14, 46, 2, 68 },   { -49, 136, 128, 32 } },
        { "tiny",                          10,  10, { 12, 6, 0, 0 },  { 12, 6, 0, 0 },            { 14, 16, 0, 0 },    { -59, -34, 128, 32 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The card is never shown; setSize alone places its children.
        VyrQorOkDialogContent content ("Title", "Message", {}, {});
        content.setSize (row.w, row.h);

        auto* brand = findLabel (content, "vyrnox  |");
        auto* title = findLabel (content, "Title");
        auto* message = findLabel (content, "Message");
        auto* ok = findOkButton (content);
        ASSERT_TRUE (brand != nullptr && title != nullptr && message != nullptr && ok != nullptr);

        EXPECT_EQ (brand->getBounds(), row.brand);
        EXPECT_EQ (title->getBounds(), row.title);
        EXPECT_EQ (message->getBounds(), row.message);
        EXPECT_EQ (ok->getBounds(), row.ok);
    }
}

TEST (OkDialogLayout, DefaultSizeAndLongTitleRightOfTheBrand)
{
    // Eight repeats make a title far wider than the 468 - b px the header leaves for it.
    const auto longTitle = juce::String::repeatedString ("Impulse response file not readable ", 8);
    VyrQorOkDialogContent content (longTitle, "Message", {}, {});

    // Without setSize the card keeps its default size of 480 × 180.
    EXPECT_EQ (content.getWidth(), 480);
    EXPECT_EQ (content.getHeight(), 180);

    auto* brand = findLabel (content, "vyrnox  |");
    auto* title = findLabel (content, longTitle);
    ASSERT_TRUE (brand != nullptr && title != nullptr);

    EXPECT_EQ (brand->getWidth(), brandWidth()) << "the brand keeps its measured width";
    EXPECT_EQ (title->getX(), brand->getRight());
    EXPECT_EQ (title->getRight(), 480 - 12);
    // Confirms the title really overflows, so its right edge at 468 shows that the label was not
    // widened to fit the text.
    EXPECT_GT (makeMontserratMediumFont (16.0f).getStringWidthFloat (longTitle), (float) title->getWidth())
        << "the title is longer than its room, so its label must fit it";
}

TEST (OkDialogLayout, LabelsKeepTheirTextsColoursAndFonts)
{
    VyrQorOkDialogContent content ("Title", "Message", {}, {});
    auto& look = getVyrQorDialogLookAndFeel();

    struct Row { const char* text; juce::Colour colour; juce::Justification justification; };
    const Row rows[] = {
        { "vyrnox  |", juce::Colour (0xfff2f0e9), juce::Justification::centredLeft },
        { "Title",     juce::Colour (0xfff2f0e9), juce::Justification::centredLeft },
        { "Message",   juce::Colours::white,      juce::Justification::centred },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        auto* label = findLabel (content, row.text);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), row.colour);
        EXPECT_EQ (label->getJustificationType(), row.justification);

        // The look's label font is what gets drawn: Medium at 16 for every label, whatever the
        // label's own font is.
        auto drawn = look.getLabelFont (*label);
        EXPECT_FLOAT_EQ (drawn.getHeight(), 16.0f);
        EXPECT_TRUE (sameTypeface (drawn, getMontserratMediumTypeface())) << "labels draw in Montserrat Medium";
    }

    // The brand label's own font stays Bold, which brandWidth measures, even though the look draws
    // it in Medium.
    EXPECT_TRUE (sameTypeface (findLabel (content, "vyrnox  |")->getFont(), getMontserratBoldTypeface()))
        << "the brand is measured in the bold cut";
}

//==============================================================================
TEST_F (OkDialog, ReturnAndEscapeEachPressOkLaterAndCloseBeforeTheHandler)
{
    struct Row { const char* what; juce::KeyPress key; };
    const Row rows[] = {
        { "Return",      juce::KeyPress (juce::KeyPress::returnKey) },
        { "Escape",      juce::KeyPress (juce::KeyPress::escapeKey) },
        { "Ctrl+Return", juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        calls.clear();
        // A fresh card for each row; the previous one was deleted by its dismiss callback.
        auto& content = open();
        EXPECT_TRUE (content.acceptsReturnKey());

        // The key goes through the peer as a user's key would; true means some component used it.
        EXPECT_TRUE (GuiTest::pressKey (host, row.key));
        EXPECT_TRUE (calls.empty()) << "the press is asynchronous";
        EXPECT_NE (host.content, nullptr);

        // dismiss deletes the card before ok runs, so host.content is null by the time both calls
        // are logged.
        ASSERT_TRUE (waitForBothCalls());
        EXPECT_EQ (calls, dismissThenOk);
        EXPECT_EQ (host.content, nullptr);
    }

    // Checked once after all rows, since fromLiveCopies can only turn false.
    EXPECT_TRUE (fromLiveCopies);
}

TEST_F (OkDialog, OnlyTheFirstPressCounts)
{
    struct Row { const char* what; std::vector<std::string> presses; };
    const Row rows[] = {
        { "Return, Return", { "return", "return" } },
        { "click, Return",  { "click", "return" } },
        { "Return, Escape", { "return", "escape" } },
        { "Escape, click",  { "escape", "click" } },
        { "click, click",   { "click", "click" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        calls.clear();
        // The presses go straight to the card's handlers or arrive as clicks on its OK, back to
        // back, before the loop runs any posted call.
        auto& content = open();

        for (const auto& press : row.presses)
        {
            if (press == "return")      content.handleReturnKey();
            else if (press == "escape") content.handleEscapeKey();
            else                        GuiTest::click (content, okCentre (content));
        }

        // The extra 60 ms in waitForBothCalls would catch a second dismiss or ok caused by the
        // later press.
        ASSERT_TRUE (waitForBothCalls());
        EXPECT_EQ (calls, dismissThenOk);
    }
}

TEST_F (OkDialog, PressesAfterTheCallbacksRanDoNothing)
{
    // Keeps the card alive after dismiss, so the later presses reach a card whose callbacks have
    // already run.
    closeOnDismiss = false;
    auto& content = open();

    content.handleReturnKey();
    ASSERT_TRUE (waitForBothCalls());

    content.handleReturnKey();
    content.handleEscapeKey();
    GuiTest::click (content, okCentre (content));
    // Gives any call those presses might post 150 ms to show up.
    GuiTest::pump (150);

    EXPECT_EQ (calls, dismissThenOk);
}

TEST_F (OkDialog, OnOkMayOpenANewDialogOnceTheOldOneHasGone)
{
    // The SafePointer turns null when the first card is deleted, which the ok handler checks.
    juce::Component::SafePointer<juce::Component> first (&open ("First", "One"));
    bool firstGoneBeforeOk = false;
    bool openedSecond = false;

    onOkExtra = [&]
    {
        // The guard stops the second card's own ok from opening a third dialog.
        if (std::exchange (openedSecond, true))
            return;

        // Both the pointer and host.content must already be empty when ok runs, because dismiss
        // has deleted the first card.
        firstGoneBeforeOk = first == nullptr && host.content == nullptr;
        open ("Second", "Two");
    };

    GuiTest::pressKey (host, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitForBothCalls());

    EXPECT_TRUE (firstGoneBeforeOk);
    ASSERT_NE (host.content, nullptr);
    EXPECT_NE (findLabel (*host.content, "Second"), nullptr);
    EXPECT_TRUE (host.content->isShowing());

    // The new dialog works on its own.
    calls.clear();
    // Escape on the second card runs the same callbacks. onOkExtra returns at its guard, and
    // dismiss deletes the second card.
    GuiTest::pressKey (host, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitForBothCalls());
    EXPECT_EQ (calls, dismissThenOk);
    EXPECT_EQ (host.content, nullptr);
}

TEST_F (OkDialog, AKeyPressOfADeletedDialogNeverRunsItsCallbacks)
{
    // Member pointers to both key handlers, so the same check runs for Return and for Escape.
    for (auto press : { &VyrQorOkDialogContent::handleReturnKey, &VyrQorOkDialogContent::handleEscapeKey })
    {
        auto& content = open();
        (content.*press)();
        // Deleting the card straight after the handler, before the loop runs, must drop the posted
        // call: no dismiss and no ok.
        host.close();
        GuiTest::pump (150);
        EXPECT_TRUE (calls.empty());
    }
}

TEST_F (OkDialog, APostedCallRunsFromItsOwnCopiesAfterTheDialogWasDeleted)
{
    auto& content = open();
    // The click posts the calls; none of them has run when it returns.
    GuiTest::click (content, okCentre (content));
    EXPECT_TRUE (calls.empty());

    // Unlike after a key press, a click's posted calls are expected to run after the card is gone,
    // through their own copies of the callbacks.
    host.close();
    ASSERT_TRUE (waitForBothCalls());

    EXPECT_EQ (calls, dismissThenOk);
    EXPECT_TRUE (fromLiveCopies) << "the call must not use the deleted dialog's callbacks";
}

TEST_F (OkDialog, PaintsTheCardAndTheIdleButtonAndClosesOnAClick)
{
    auto& content = open ("Title", "Msg");
    // Lets the card paint before the snapshot is taken.
    GuiTest::pump (30);

    auto image = GuiTest::snapshot (host);
    auto origin = content.getPosition();
    // Reads a pixel in card coordinates from the host's snapshot.
    auto at = [&] (int x, int y) { return image.getPixelAt (origin.x + x, origin.y + y); };

    // Right of the short title, inside the header: only the card's body.
    auto body = at (content.getWidth() - 40, 20);
    // Dark in itself and at least 0.2 darker than the host grey, so a missing card body would
    // fail.
    EXPECT_LT (body.getPerceivedBrightness(), 0.2f) << body.toDisplayString (true);
    EXPECT_LT (body.getPerceivedBrightness(), hostGrey.getPerceivedBrightness() - 0.2f);

    // Left part of the OK button, clear of its centred text.
    const juce::Rectangle<int> okArea ((content.getWidth() - 128) / 2, content.getHeight() - 44, 128, 32);
    // 16 px in from either end of the button, clear of the centred OK text.
    EXPECT_TRUE (GuiTest::coloursNear (at (okArea.getX() + 16, okArea.getCentreY()), buttonIdle));
    EXPECT_TRUE (GuiTest::coloursNear (at (okArea.getRight() - 16, okArea.getCentreY()), buttonIdle));

    // A click at the button's centre, in card coordinates, closes the dialog as Return does.
    GuiTest::click (content, okArea.getCentre().toFloat());
    ASSERT_TRUE (waitForBothCalls());
    EXPECT_EQ (calls, dismissThenOk);
    EXPECT_EQ (host.content, nullptr);
}

//==============================================================================
namespace
{
    class DialogButton : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The button sits at (20, 20), 128 × 32, in a 200 × 80 holder. The holder is shown and
            // the pointer moved away.
            holder.setSize (200, 80);
            holder.addAndMakeVisible (button);
            button.setBounds (20, 20, 128, 32);
            button.onClick = [this] { ++clicks; };
            GuiTest::showOnDesktop (holder);
            GuiTest::hoverAway (holder);
        }

        juce::Colour fillAt (int x = 14)
        {
            // Samples the fill 14 px in from the left at mid-height, left of the centred text.
            return GuiTest::snapshot (button).getPixelAt (x, 16);
        }

        // The amount once the button's timer has run at the animations' clock
        // set to `at`; the limit only ends a wait for a tick that never comes.
        float amountAt (juce::uint32 at, float expected)
        {
            // Sets the hand clock, then pumps until a timer tick shows the expected amount or
            // pumpUntil's limit is reached. The amount is returned either way, so the caller's
            // check reports any mismatch.
            clockMs = at;
            GuiTest::pumpUntil ([&] { return std::abs (button.getHoverAmount() - expected) < 1.0e-4f; });
            return button.getHoverAmount();
        }

        void TearDown() override
        {
            // An empty function gives the animations back their usual clock for the tests that
            // follow.
            UiAnimationDetail::setClockForTesting ({});
        }

        // The hand clock's time in ms, read on each call by the lambda the hover test installs.
        juce::uint32 clockMs = 1000;
        juce::Component holder;
        VyrDialogButton button { "OK", makeMontserratMediumFont (16.0f) };
        int clicks = 0;
    };
}

// The fade runs on the animations' clock, set by hand here: its amount at each
// time is exact, however late the button's timer ticks.
TEST_F (DialogButton, HoverFadesInAndOutOver150Ms)
{
    // At rest first: a fade that the window's appearance under the pointer
    // started on the real clock ends at the first tick on this one.
    UiAnimationDetail::setClockForTesting ([this] { return clockMs; });
    // Waits until any fade begun on the real clock has finished on the hand clock and the pointer
    // is off the button.
    ASSERT_TRUE (GuiTest::pumpUntil ([this] { return button.getHoverAmount() == 0.0f && ! button.isOver(); }));
    EXPECT_TRUE (GuiTest::coloursNear (fillAt(), buttonIdle));

    const juce::uint32 entered = clockMs;
    // Moves the real pointer onto the button's middle; the fade starts at the hand clock's current
    // time.
    GuiTest::hoverAt (button, { 64.0f, 16.0f });

    // A linear fade: 30, 75, 120 and 150 ms in give amounts of 0.2, 0.5, 0.8 and 1.0.
    for (const juce::uint32 ms : { 30u, 75u, 120u, 150u })
        EXPECT_NEAR (amountAt (entered + ms, (float) ms / 150.0f), (float) ms / 150.0f, 1.0e-4f) << ms << " ms in";

    EXPECT_EQ (button.getHoverAmount(), 1.0f);
    EXPECT_TRUE (GuiTest::coloursNear (fillAt(), dialogPink));

    // Out again: back to rest over 150 ms.
    const juce::uint32 left = clockMs;
    GuiTest::hoverAway (holder);

    // Fades out by the same law from the moment the pointer left: 0.8 at 30 ms, 0.5 at 75 ms, 0 at
    // 150 ms.
    for (const juce::uint32 ms : { 30u, 75u, 150u })
        EXPECT_NEAR (amountAt (left + ms, 1.0f - (float) ms / 150.0f), 1.0f - (float) ms / 150.0f, 1.0e-4f) << ms << " ms out";

    EXPECT_EQ (button.getHoverAmount(), 0.0f);
    EXPECT_TRUE (GuiTest::coloursNear (fillAt(), buttonIdle));
}

TEST_F (DialogButton, PressedIsPinkUnderAWhiteVeilWithWhiteText)
{
    GuiTest::mouseDown (button, { 64.0f, 16.0f });
    ASSERT_TRUE (button.isDown());

    // The expected fill is pink with white at alpha 0x80 laid over it; a tolerance of 4 allows for
    // the blend's rounding.
    auto veiled = dialogPink.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    EXPECT_TRUE (GuiTest::coloursNear (fillAt(), veiled, 4));

    GuiTest::mouseUp (button, { 64.0f, 16.0f });
    // The release inside the button clicks it once.
    EXPECT_EQ (clicks, 1);

    // The idle pill: rounded ends, and white text in the middle.
    GuiTest::hoverAway (holder);
    // Waits for the fade to end, so the snapshot shows the idle pill.
    GuiTest::pumpUntil ([this] { return button.getHoverAmount() == 0.0f; });
    auto image = GuiTest::snapshot (button);
    // The top-left pixel lies outside the rounded end, so nothing is painted there.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "corner outside the radius";

    float brightest = 0.0f;
    // Scans the 28 × 16 px around the middle, where the OK text sits, for its brightest pixel.
    for (int y = 8; y < 24; ++y)
        for (int x = 50; x < 78; ++x)
            brightest = juce::jmax (brightest, image.getPixelAt (x, y).getPerceivedBrightness());

    EXPECT_GT (brightest, 0.9f) << "the text is white";
}

TEST_F (DialogButton, NeverTakesTheFocusNorUsesAKey)
{
    EXPECT_FALSE (button.getWantsKeyboardFocus());

    GuiTest::click (button, { 64.0f, 16.0f });
    GuiTest::pump (30);
    // true also counts a focused child of the button.
    EXPECT_FALSE (button.hasKeyboardFocus (true));
    EXPECT_EQ (clicks, 1);

    // Each key is handed straight to keyPressed, and each must be refused.
    for (auto key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey),
                      juce::KeyPress (juce::KeyPress::escapeKey) })
        EXPECT_FALSE (button.keyPressed (key)) << key.getTextDescription();

    // Any click a key might post would run within these 150 ms.
    GuiTest::pump (150);
    EXPECT_EQ (clicks, 1) << "a key must not click the button";
}

//==============================================================================
TEST (DialogLookAndFeel, FontsAndSizes)
{
    auto& look = getVyrQorDialogLookAndFeel();
    EXPECT_EQ (&look, &getVyrQorDialogLookAndFeel()) << "one instance per process";

    juce::TextButton button ("Save");
    juce::Label boldLabel ({}, "Name");
    // A Bold label font at 40, to show that the look replaces it.
    boldLabel.setFont (makeMontserratBoldFont (40.0f));

    struct Row { const char* what; juce::Font font; float height; };
    // All three fonts come out in Medium: 16 for the button and the label whatever size is asked,
    // and 18 for menus.
    const Row rows[] = {
        { "text button",      look.getTextButtonFont (button, 40), 16.0f },
        { "popup menu",       look.getPopupMenuFont(),             18.0f },
        { "label (bold 40)",  look.getLabelFont (boldLabel),       16.0f },
    };

    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ (row.font.getHeight(), row.height) << row.what;
        EXPECT_TRUE (sameTypeface (row.font, getMontserratMediumTypeface())) << row.what;
    }

    EXPECT_EQ (look.getDefaultScrollbarWidth(), 10);

    struct ItemRow { bool separator; int standardHeight; int height; };
    // Separators come out 10 high and items 28, whatever standard height is passed, including 0.
    const ItemRow items[] = { { true, 40, 10 }, { true, 0, 10 }, { false, 0, 28 }, { false, 50, 28 } };

    for (const auto& item : items)
    {
        // Both start at -1, so a call that leaves them unset fails the checks.
        int width = -1, height = -1;
        look.getIdealPopupMenuItemSize ("Load preset", item.separator, item.standardHeight, width, height);
        EXPECT_EQ (height, item.height) << "separator " << item.separator << ", standard " << item.standardHeight;
        EXPECT_GT (width, 0);
    }
}

TEST (DialogLookAndFeel, ScrollbarDrawsOnlyAnInsetTranslucentThumb)
{
    auto& look = getVyrQorDialogLookAndFeel();
    // White at half alpha, on a transparent image, is the only colour the thumb may show.
    const auto thumbColour = juce::Colours::white.withAlpha ((juce::uint8) 0x80);

    struct Row
    {
        const char* what;
        bool vertical;
        int thumbStart, thumbSize;
        std::vector<juce::Point<int>> inside, outside; // in a bar of 10 x 100 (or 100 x 10)
    };

    // In a 10 px bar with the thumb from 20 to 60, points 1 and 8 across, and 21 and 59 along,
    // fall outside the thumb. So it is inset from the sides and rounded at its ends, and no track
    // is drawn beyond it.
    const Row rows[] = {
        { "vertical",   true,  20, 40, { { 5, 30 }, { 3, 40 }, { 6, 56 } }, { { 5, 21 }, { 5, 59 }, { 1, 40 }, { 8, 40 }, { 5, 80 } } },
        { "horizontal", false, 20, 40, { { 30, 5 }, { 40, 3 }, { 56, 6 } }, { { 21, 5 }, { 59, 5 }, { 40, 1 }, { 40, 8 }, { 80, 5 } } },
        { "no thumb",   true,   0,  0, {},                                  { { 5, 0 }, { 5, 5 }, { 5, 50 } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::ScrollBar bar (row.vertical);
        const auto w = row.vertical ? 10 : 100;
        const auto h = row.vertical ? 100 : 10;

        // Cleared to transparent, so any pixel the look draws shows an alpha above 0.
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            // Drawn straight into the image, with the mouse over the bar and not down.
            look.drawScrollbar (g, bar, 0, 0, w, h, row.vertical, row.thumbStart, row.thumbSize, true, false);
        }

        for (auto p : row.inside)
            EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (p.x, p.y), thumbColour)) << p.toString();

        for (auto p : row.outside)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
    }
}

namespace
{
    // On a bare X server the window's own focus-in event can arrive after a
    // component took the focus, and then hands it to the window's default
    // component: ask until the component keeps it.
    bool giveFocusTo (juce::Component& component)
    {
        // Up to 20 tries of 80 ms each, about 1.6 s in all, before giving up.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            component.grabKeyboardFocus();
            GuiTest::pump (80);

            // false counts only the component itself, not a focused child.
            if (component.hasKeyboardFocus (false))
                return true;
        }

        return false;
    }
}

TEST (DialogLookAndFeel, TextFieldIsRoundedAndOutlinedOnlyWithFocus)
{
    // A TestHost gives the field the dialog look and the grey backdrop; no card is shown.
    TestHost host;
    juce::TextEditor field;
    // The field's fill is set to the idle button colour so its inside stands out from the host
    // grey.
    field.setColour (juce::TextEditor::backgroundColourId, buttonIdle);
    host.addAndMakeVisible (field);
    field.setBounds (40, 40, 300, 40);
    GuiTest::showOnDesktop (host);

    // Takes a new snapshot on each call, so it reflects the current focus. Offsets are from the
    // field's top-left at (40, 40).
    auto pixel = [&] (int x, int y) { return GuiTest::snapshot (host).getPixelAt (40 + x, 40 + y); };

    // The corner pixel shows the host through the rounded corner.
    EXPECT_TRUE (GuiTest::coloursNear (pixel (0, 0), hostGrey)) << "rounded corner";
    EXPECT_TRUE (GuiTest::coloursNear (pixel (150, 20), buttonIdle));
    EXPECT_TRUE (GuiTest::coloursNear (pixel (150, 0), buttonIdle)) << "no outline without focus";

    ASSERT_TRUE (giveFocusTo (field));
    // The top and bottom rows turn white with focus; a tolerance of 8 allows for blending at the
    // outline's edge.
    EXPECT_TRUE (GuiTest::coloursNear (pixel (150, 0), juce::Colours::white, 8)) << "outline with focus";
    EXPECT_TRUE (GuiTest::coloursNear (pixel (150, 39), juce::Colours::white, 8));
    EXPECT_TRUE (GuiTest::coloursNear (pixel (0, 0), hostGrey)) << "the outline follows the rounded corner";

    // Moving the focus to the host takes the outline off the field.
    ASSERT_TRUE (giveFocusTo (host));
    EXPECT_TRUE (GuiTest::coloursNear (pixel (150, 0), buttonIdle)) << "the outline goes with the focus";
}
