// The editor's slider as a user drives it: drags with Shift pressed or released
// on the way, Alt-clicks, double-clicks, and what a bound parameter (and so the
// host) sees of them.

#include "GuiTestSupport.h"

#include "editor/InteractiveSlider.h"
#include "support/ParameterHost.h"

#include <juce_audio_processors/juce_audio_processors.h>


namespace
{
    // The three modifier sets the tests use. Each fills only Mouse::keys, so the left button stays
    // the pressed one.
    const GuiTest::Mouse plain {};
    const GuiTest::Mouse withShift { juce::ModifierKeys::shiftModifier };
    const GuiTest::Mouse withAlt { juce::ModifierKeys::altModifier };

    // A window-sized host with one slider in it, on the desktop.
    struct SliderOnDesktop
    {
        // Every slider starts at 0.5 on a 0..1 range. The value is set without notification, so
        // nothing is sent before a test attaches its log.
        explicit SliderOnDesktop (juce::Slider::SliderStyle style, juce::Rectangle<int> bounds = { 300, 500, 100, 100 })
        {
            host.setSize (700, 700);
            slider.setSliderStyle (style);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider.setRange (0.0, 1.0);
            slider.setValue (0.5, juce::dontSendNotification);
            slider.setBounds (bounds);
            host.addAndMakeVisible (slider);
            GuiTest::showOnDesktop (host);
        }

        ~SliderOnDesktop()
        {
            // Takes the window off the desktop in the destructor body, which runs before host and
            // slider are destroyed.
            host.removeFromDesktop();
        }

        // A point of the slider in the host's coordinates.
        juce::Point<float> at (float x, float y) const
        {
            // The slider is a direct child of host, so its position is its offset in host
            // coordinates. Events all go to host, and JUCE routes each one to the child under the
            // point.
            return slider.getPosition().toFloat() + juce::Point<float> (x, y);
        }

        juce::Point<float> centre() const
        {
            return at ((float) slider.getWidth() * 0.5f, (float) slider.getHeight() * 0.5f);
        }

        juce::Component host;
        InteractiveSlider slider;
    };

    // Everything the slider tells its owner, in order.
    struct SliderLog
    {
        // Overwrites any callbacks already set on the slider. A test that assigns one of them
        // afterwards takes that callback away from the log.
        explicit SliderLog (InteractiveSlider& s)
        {
            // Records the value at every change notification, so a re-send of an unchanged value
            // shows up as a repeated entry.
            s.onValueChange = [this, &s] { values.push_back (s.getValue()); };
            s.onDragStart = [this] { ++dragStarts; };
            s.onDragEnd = [this] { ++dragEnds; };
            s.onAltOrDoubleClick = [this] { ++altOrDoubleClicks; };
        }

        std::vector<double> values;
        int dragStarts = 0, dragEnds = 0, altOrDoubleClicks = 0;
    };
}

//==============================================================================
// Shift mid-drag: the rate changes from that point on, the value never steps back.

namespace
{
    // One drag geometry per slider style. Each press point and direction keeps the full 500 px of
    // drag inside the 700 px host: for example, a rotary centre at y = 610 moved 500 px up ends at
    // y = 110.
    struct ShiftCase
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Rectangle<int> bounds;
        juce::Point<float> press;        // in the slider
        juce::Point<float> direction;    // one pixel of drag that raises the value
        bool shiftFirst;                 // 400 px with Shift, then 100 px without
    };

    const ShiftCase shiftCases[] = {
        { "rotary both ways, upwards",   juce::Slider::RotaryHorizontalVerticalDrag, { 300, 560, 100, 100 }, { 50, 50 }, { 0, -1 }, false },
        { "rotary both ways, rightwards", juce::Slider::RotaryHorizontalVerticalDrag, { 20, 300, 100, 100 }, { 50, 50 }, { 1, 0 }, false },
        { "rotary vertical",             juce::Slider::RotaryVerticalDrag,           { 300, 560, 100, 100 }, { 50, 50 }, { 0, -1 }, false },
        { "rotary vertical, Shift first", juce::Slider::RotaryVerticalDrag,          { 300, 560, 100, 100 }, { 50, 50 }, { 0, -1 }, true },
        { "rotary horizontal",           juce::Slider::RotaryHorizontalDrag,         { 20, 300, 100, 100 }, { 50, 50 }, { 1, 0 }, false },
        { "linear vertical",             juce::Slider::LinearVertical,               { 300, 20, 40, 660 }, { 20, 640 }, { 0, -1 }, false },
        { "linear horizontal",           juce::Slider::LinearHorizontal,             { 20, 300, 660, 40 }, { 20, 20 }, { 1, 0 }, false },
        { "linear horizontal, Shift first", juce::Slider::LinearHorizontal,          { 20, 300, 660, 40 }, { 20, 20 }, { 1, 0 }, true },
        { "bar vertical",                juce::Slider::LinearBarVertical,            { 300, 20, 40, 660 }, { 20, 640 }, { 0, -1 }, false },
    };
}

TEST (InteractiveSlider, ShiftMidDragFinesTheRestOfTheDragWithoutAJumpBack)
{
    for (const auto& c : shiftCases)
    {
        SCOPED_TRACE (c.name);

        // A fresh window for each case, so no pointer or gesture state carries over between
        // styles.
        SliderOnDesktop ui (c.style, c.bounds);
        // Without this, a linear slider's press would move the value to the pointer, and the drag
        // would not start from 0.1.
        ui.slider.setSliderSnapsToMousePosition (false);
        // Starts low, so the whole drag of +0.3 ends at 0.4, well inside the range, where no clamp
        // can hide a wrong rate.
        ui.slider.setValue (0.1, juce::dontSendNotification);
        SliderLog log (ui.slider);

        auto position = ui.at (c.press.x, c.press.y);
        // The press itself is plain; Shift comes in only with later drag events.
        GuiTest::mouseDown (ui.host, position, plain);

        // Moves in steps of 10 px. For example, 400 px is 40 drag events; any pixels beyond a
        // multiple of 10 are dropped.
        auto dragBy = [&] (int pixels, const GuiTest::Mouse& mouse)
        {
            for (int i = 0; i < pixels / 10; ++i)
            {
                position += c.direction * 10.0f;
                GuiTest::mouseDrag (ui.host, position, mouse);
            }
        };

        // 500 px is the whole range, 4000 px with Shift.
        if (c.shiftFirst)
        {
            // Shift first: 400 / 4000 of the range is +0.1, so the value goes from 0.1 to 0.2
            // before Shift is let go. The plain 100 px then add 100 / 500 = 0.2.
            dragBy (400, withShift);
            EXPECT_NEAR (ui.slider.getValue(), 0.2, 1.0e-6);
            dragBy (100, plain);
        }
        else
        {
            // Plain first: 100 / 500 = +0.2, giving 0.3. Then 400 px under Shift add 0.1.
            dragBy (100, plain);
            EXPECT_NEAR (ui.slider.getValue(), 0.3, 1.0e-6);
            dragBy (400, withShift);
        }

        GuiTest::mouseUp (ui.host, position, plain);

        // Both orders end at 0.4 only if each stretch is measured from where the previous one left
        // off.
        EXPECT_NEAR (ui.slider.getValue(), 0.4, 1.0e-6);

        ASSERT_FALSE (log.values.empty());
        // The monotonic check starts from the value set before the press. The tolerance lets equal
        // repeats pass.
        auto previous = 0.1;

        for (auto v : log.values)
        {
            EXPECT_GE (v, previous - 1.0e-9) << "the value stepped back";
            previous = v;
        }

        // Changing Shift must not split the drag: there is one start and one end for the whole
        // press.
        EXPECT_EQ (log.dragStarts, 1);
        EXPECT_EQ (log.dragEnds, 1);
        EXPECT_EQ (log.altOrDoubleClicks, 0);
    }
}

TEST (InteractiveSlider, OwnDragDistancesAndEndStops)
{
    SliderOnDesktop ui (juce::Slider::RotaryVerticalDrag, { 300, 560, 100, 100 });
    // Sets 1200 px for the full range and 9600 px with Shift, instead of 500 and 4000.
    ui.slider.setDragPixels (1200, 9600);
    ui.slider.setValue (0.1, juce::dontSendNotification);

    auto position = ui.centre();
    GuiTest::mouseDown (ui.host, position);

    // 120 px up at 1200 px per range adds 0.1, so the value goes from 0.1 to 0.2.
    for (int i = 0; i < 12; ++i)
        GuiTest::mouseDrag (ui.host, position += { 0.0f, -10.0f });

    EXPECT_NEAR (ui.slider.getValue(), 0.2, 1.0e-6);

    // Far past the bottom end the value stops at the minimum; as in JUCE's own
    // drag, the way back first undoes the overshoot.
    for (int i = 0; i < 40; ++i)
        GuiTest::mouseDrag (ui.host, position += { 0.0f, 10.0f });

    // 400 px down is 0.333 of the range, so the unclamped value would be 0.2 - 0.333 ≈ -0.133. The
    // value stops at 0.0 instead.
    EXPECT_EQ (ui.slider.getValue(), 0.0);

    // 120 px back up covers only 120 of the roughly 160 px of overshoot (0.133 × 1200), so the
    // value stays at 0.0.
    GuiTest::mouseDrag (ui.host, position += { 0.0f, -120.0f });
    EXPECT_EQ (ui.slider.getValue(), 0.0);

    GuiTest::mouseUp (ui.host, position);
}

TEST (InteractiveSlider, CtrlDragIsJucesVelocityDrag)
{
    // Ctrl at the press swaps JUCE's drag to its velocity mode; the slider must
    // leave that drag to JUCE, so it moves exactly as a plain juce::Slider does.
    struct Case { const char* name; juce::Slider::SliderStyle style; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { "rotary vertical", juce::Slider::RotaryVerticalDrag, { 300, 500, 100, 100 } },
        { "bar vertical",    juce::Slider::LinearBarVertical,  { 300, 300, 40, 300 } },
    };

    // Ctrl is held on every event of the drag, not only on the press.
    const GuiTest::Mouse withCtrl { juce::ModifierKeys::ctrlModifier };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SliderOnDesktop ui (c.style, c.bounds);
        ui.slider.setSliderSnapsToMousePosition (false);

        // A stock juce::Slider with the same style, range and start value, placed 200 px to the
        // left in the same host, is the reference.
        juce::Slider plainSlider (c.style, juce::Slider::NoTextBox);
        plainSlider.setRange (0.0, 1.0);
        plainSlider.setValue (0.5, juce::dontSendNotification);
        plainSlider.setSliderSnapsToMousePosition (false);
        // 500 px matches the tested slider's own full-range distance. An ordinary drag of 100 px
        // would therefore give 0.7 on both sliders, and the check against 0.7 tells velocity mode
        // apart from the ordinary drag.
        plainSlider.setMouseDragSensitivity (500);
        plainSlider.setBounds (c.bounds.withX (c.bounds.getX() - 200));
        ui.host.addAndMakeVisible (plainSlider);

        // Ten 10 px moves up from the target's centre, 100 px in all. getBounds is in host
        // coordinates because both sliders are children of host.
        auto ctrlDrag = [&] (juce::Component& target)
        {
            auto position = target.getBounds().getCentre().toFloat();
            GuiTest::mouseDown (ui.host, position, withCtrl);

            for (int i = 0; i < 10; ++i)
                GuiTest::mouseDrag (ui.host, position += { 0.0f, -10.0f }, withCtrl);

            GuiTest::mouseUp (ui.host, position, withCtrl);
        };

        // Each drag ends before the next one starts, so the two sliders never share a gesture.
        ctrlDrag (plainSlider);
        ctrlDrag (ui.slider);

        // Guards the comparison: if Ctrl did nothing on the stock slider, equal values would prove
        // nothing.
        ASSERT_GT (plainSlider.getValue(), 0.5) << "JUCE's velocity drag moved";
        EXPECT_NEAR (ui.slider.getValue(), plainSlider.getValue(), 1.0e-9);
        EXPECT_GT (std::abs (ui.slider.getValue() - 0.7), 0.01) << "not the 500 px distance law";
    }
}

TEST (InteractiveSlider, DisabledSliderDoesNotDrag)
{
    SliderOnDesktop ui (juce::Slider::RotaryHorizontalVerticalDrag);
    SliderLog log (ui.slider);
    // Disabling the parent disables the slider too. The press and drag must leave 0.5 unchanged
    // and log no value.
    ui.host.setEnabled (false);

    auto position = ui.centre();
    GuiTest::mouseDown (ui.host, position);
    GuiTest::mouseDrag (ui.host, position += { 0.0f, -100.0f });
    GuiTest::mouseUp (ui.host, position);

    EXPECT_EQ (ui.slider.getValue(), 0.5);
    EXPECT_TRUE (log.values.empty());
}

//==============================================================================
// Alt-clicks and double-clicks on sliders without a bound parameter.

TEST (InteractiveSlider, AltClickKeepsTheValueAndReSendsIt)
{
    // Styles where JUCE's press alone would move the value to the pointer.
    struct Case { const char* name; juce::Slider::SliderStyle style; juce::Rectangle<int> bounds; juce::Point<float> click; };
    // Every click point is off centre, so a press handled as a normal press would move the value
    // away from 0.5. For example, x = 30 of 600 on the linear slider would jump to near 0.
    const Case cases[] = {
        { "rotary drag",            juce::Slider::RotaryHorizontalVerticalDrag, { 300, 300, 100, 100 }, { 80, 80 } },
        { "rotary follows pointer", juce::Slider::Rotary,                       { 300, 300, 100, 100 }, { 90, 80 } },
        { "linear jumps to pointer", juce::Slider::LinearHorizontal,            { 20, 300, 600, 40 },   { 30, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SliderOnDesktop ui (c.style, c.bounds);
        SliderLog log (ui.slider);

        // With no double-click default set, the Alt-click keeps 0.5 but still notifies once with
        // it, inside one start/end pair.
        GuiTest::click (ui.host, ui.at (c.click.x, c.click.y), withAlt);

        EXPECT_EQ (ui.slider.getValue(), 0.5);
        EXPECT_EQ (log.altOrDoubleClicks, 1);
        ASSERT_EQ (log.values.size(), 1u) << "the listeners hear the value once";
        EXPECT_EQ (log.values[0], 0.5);
        EXPECT_EQ (log.dragStarts, 1) << "the click is one gesture";
        EXPECT_EQ (log.dragEnds, 1);
    }
}

TEST (InteractiveSlider, AltDragIsADragNotAClick)
{
    SliderOnDesktop ui (juce::Slider::RotaryVerticalDrag);
    // A default is set so a drag can be told apart from an Alt-click: a click would jump the value
    // to 0.9.
    ui.slider.setDoubleClickReturnValue (true, 0.9);
    SliderLog log (ui.slider);

    auto position = ui.centre();
    GuiTest::mouseDown (ui.host, position, withAlt);
    EXPECT_EQ (log.dragStarts, 0) << "an Alt press is only a click until it moves";

    // Five moves of 10 px make 50 px, which at 500 px per range is +0.1 from 0.5.
    for (int i = 0; i < 5; ++i)
        GuiTest::mouseDrag (ui.host, position += { 0.0f, -10.0f }, withAlt);

    GuiTest::mouseUp (ui.host, position, withAlt);

    EXPECT_EQ (log.altOrDoubleClicks, 0);
    EXPECT_NEAR (ui.slider.getValue(), 0.6, 1.0e-6) << "50 px of 500 from the press point, no return to 0.9";
    EXPECT_EQ (log.dragStarts, 1);
    EXPECT_EQ (log.dragEnds, 1);
}

TEST (InteractiveSlider, AltHeldOnlyAtReleaseStillCounts)
{
    SliderOnDesktop ui (juce::Slider::RotaryVerticalDrag);
    SliderLog log (ui.slider);

    GuiTest::mouseDown (ui.host, ui.centre(), plain);
    // Alt appears only on the release, and the test expects that release state to decide the
    // Alt-click.
    GuiTest::mouseUp (ui.host, ui.centre(), withAlt);

    EXPECT_EQ (log.altOrDoubleClicks, 1);
    EXPECT_EQ (ui.slider.getValue(), 0.5);
    ASSERT_EQ (log.values.size(), 1u);
}

TEST (InteractiveSlider, ReSendReachesListenersAtEveryValueAndStep)
{
    struct Case { double minimum, maximum, interval, value; };
    // Ranges with and without an interval, at both ends and in between, including negative and
    // wide ranges.
    const Case cases[] = {
        { 0.0, 1.0, 0.0, 0.5 },  { 0.0, 1.0, 0.0, 1.0 },  { 0.0, 1.0, 0.0, 0.0 },
        { 0.0, 10.0, 1.0, 3.0 }, { 0.0, 10.0, 1.0, 10.0 },
        { 0.0, 1.0, 0.1, 0.3 },  { 0.0, 1.0, 0.1, 0.7 },  { 0.0, 1.0, 0.1, 1.0 },
        { 0.0, 1.0, 0.01, 0.37 }, { 0.0, 1.0, 0.01, 0.99 }, { -60.0, 12.0, 0.1, -3.5 },
        { -24.0, 24.0, 0.01, 0.0 }, { 20.0, 20000.0, 1.0, 440.0 },
    };

    // One slider serves all cases; its range and value are reset for each case.
    SliderOnDesktop ui (juce::Slider::RotaryVerticalDrag);
    SliderLog log (ui.slider);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minimum) + ".." + juce::String (c.maximum) + " step " + juce::String (c.interval)
                      + " at " + juce::String (c.value));

        ui.slider.setRange (c.minimum, c.maximum, c.interval);
        // setValue snaps to the interval, so the expected value is read back from the slider
        // rather than taken from the table.
        ui.slider.setValue (c.value, juce::dontSendNotification);
        const auto before = ui.slider.getValue();
        // Clears only the value list. The gesture counters keep growing across cases and are not
        // checked here.
        log.values.clear();

        GuiTest::click (ui.host, ui.centre(), withAlt);

        // Compared exactly, not within a tolerance, so even last-bit rounding in the re-send fails
        // the case.
        EXPECT_EQ (ui.slider.getValue(), before);
        ASSERT_EQ (log.values.size(), 1u);
        EXPECT_EQ (log.values[0], before);
    }
}

TEST (InteractiveSlider, EmptyRangeGetsNoSilentStepAndNotifiesNobody)
{
    // JUCE's range constructors refuse an empty range, its fields take one;
    // the mapping places the only value at the start of the arc.
    juce::NormalisableRange<double> empty (0.0, 1.0,
                                           [] (double start, double, double) { return start; },
                                           [] (double, double, double) { return 0.0; });
    // Setting start and end directly makes the range empty at 2.0. The lambdas map every
    // proportion to the range start and any value to 0.
    empty.start = empty.end = 2.0;

    SliderOnDesktop ui (juce::Slider::RotaryVerticalDrag);
    ui.slider.setNormalisableRange (empty);
    ui.slider.setValue (2.0, juce::dontSendNotification);
    ASSERT_EQ (ui.slider.getValue(), 2.0);
    // Lets anything the setup queued run before the log and the listener are attached.
    GuiTest::pump (30);

    SliderLog log (ui.slider);
    // Value listeners are called later from the message loop, so the clicks are followed by a pump
    // before counting.
    juce::Value watched;
    watched.referTo (ui.slider.getValueObject());
    int valueObjectChanges = 0;

    // Counts through a reference to a local, so the count can be read after the clicks.
    struct Counter : juce::Value::Listener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void valueChanged (juce::Value&) override { ++count; }
    } counter (valueObjectChanges);

    watched.addListener (&counter);

    // One Alt-click and one double-click each run the callback, hence 2. With a single possible
    // value, nothing may be sent.
    GuiTest::click (ui.host, ui.centre(), withAlt);
    GuiTest::doubleClick (ui.host, ui.centre());
    GuiTest::pump (30);

    EXPECT_EQ (log.altOrDoubleClicks, 2);
    EXPECT_TRUE (log.values.empty());
    EXPECT_EQ (valueObjectChanges, 0) << "the value was never stepped away and back";
    EXPECT_EQ (ui.slider.getValue(), 2.0);

    // Removed while watched still holds it, because counter is destroyed before watched.
    watched.removeListener (&counter);
}

TEST (InteractiveSlider, DoubleClickReturnsToTheDefaultAndRunsTheCallbackOnce)
{
    SliderOnDesktop ui (juce::Slider::RotaryHorizontalVerticalDrag);
    ui.slider.setDoubleClickReturnValue (true, 0.25);
    SliderLog log (ui.slider);

    std::vector<double> valuesSeenByCallback;
    // Replaces the log's callback, so log.altOrDoubleClicks stays 0 here. This callback records
    // the value the slider holds when it is called.
    ui.slider.onAltOrDoubleClick = [&] { valuesSeenByCallback.push_back (ui.slider.getValue()); };

    // Both presses of the double-click also pass through JUCE's own click handling. The checks
    // require only one callback and 0.25 as the last value heard.
    GuiTest::doubleClick (ui.host, ui.centre());

    EXPECT_EQ (ui.slider.getValue(), 0.25);
    ASSERT_EQ (valuesSeenByCallback.size(), 1u);
    ASSERT_FALSE (log.values.empty());
    EXPECT_EQ (log.values.back(), 0.25) << "the last thing the listeners hear is the default";
}

TEST (InteractiveSlider, AltClickReturnsToTheDefaultWhenOneIsSet)
{
    SliderOnDesktop ui (juce::Slider::RotaryHorizontalVerticalDrag);
    // With a default of 0.25 set, a plain Alt-click jumps there just as a double-click does.
    ui.slider.setDoubleClickReturnValue (true, 0.25);
    SliderLog log (ui.slider);

    GuiTest::click (ui.host, ui.centre(), withAlt);

    EXPECT_EQ (ui.slider.getValue(), 0.25);
    EXPECT_EQ (log.altOrDoubleClicks, 1);
    EXPECT_EQ (log.values.back(), 0.25);
    EXPECT_EQ (log.dragStarts, 1);
    EXPECT_EQ (log.dragEnds, 1);
}

TEST (InteractiveSlider, OnlyAltAloneReturnsToTheDefault)
{
    // As in JUCE: the click returns to the default only with Alt alone; Alt
    // with another key is still the Alt-click (callback and re-send), but the
    // value stays.
    struct Case { const char* name; int keys; double expected; };
    const Case cases[] = {
        { "alt",         juce::ModifierKeys::altModifier,                                 0.25 },
        { "alt + shift", juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier, 0.5 },
        { "alt + ctrl",  juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier,  0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SliderOnDesktop ui (juce::Slider::RotaryVerticalDrag);
        ui.slider.setDoubleClickReturnValue (true, 0.25);
        SliderLog log (ui.slider);

        // The int mask becomes the keys; Mouse's default still adds the left button.
        GuiTest::click (ui.host, ui.centre(), GuiTest::Mouse { juce::ModifierKeys (c.keys) });

        EXPECT_EQ (ui.slider.getValue(), c.expected);
        EXPECT_EQ (log.altOrDoubleClicks, 1);
        ASSERT_FALSE (log.values.empty());
        EXPECT_EQ (log.values.back(), c.expected);
        EXPECT_EQ (log.dragStarts, 1);
        EXPECT_EQ (log.dragEnds, 1);
    }
}

TEST (InteractiveSlider, AltDoubleClickRunsTheCallbackOncePerClick)
{
    SliderOnDesktop ui (juce::Slider::RotaryHorizontalVerticalDrag);
    SliderLog log (ui.slider);

    // The test expects 2: one for each Alt press, and none extra for the pair forming a
    // double-click. With no default set, the value stays 0.5.
    GuiTest::doubleClick (ui.host, ui.centre(), withAlt);

    EXPECT_EQ (log.altOrDoubleClicks, 2);
    EXPECT_EQ (ui.slider.getValue(), 0.5);
}

TEST (InteractiveSlider, DoubleClickOnADisabledSliderCallsBackButKeepsTheValue)
{
    SliderOnDesktop ui (juce::Slider::RotaryHorizontalVerticalDrag);
    ui.slider.setDoubleClickReturnValue (true, 0.25);
    SliderLog log (ui.slider);
    // The slider itself is disabled, after the log is attached. The double-click is expected to
    // reach the callback and a re-send of 0.5, but not to apply the default.
    ui.slider.setEnabled (false);

    GuiTest::doubleClick (ui.host, ui.centre());

    EXPECT_EQ (log.altOrDoubleClicks, 1);
    EXPECT_EQ (ui.slider.getValue(), 0.5);
    ASSERT_EQ (log.values.size(), 1u);
    EXPECT_EQ (log.values[0], 0.5);
}

//==============================================================================
// What a host sees through a parameter bound with JUCE's slider attachment.

namespace
{
    // A plug-in holding one float parameter "level", 0..10 in steps of 0.01.
    struct OneParameterProcessor : ParameterHost
    {
        // Hands the one-parameter layout to ParameterHost; the tests then reach the parameter
        // through processor.state.
        OneParameterProcessor() : ParameterHost (makeLayout()) {}

        static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout layout;
            // Range 0..10 in steps of 0.01 with a default of 5.0. JUCE's slider attachment sets
            // that default as the slider's double-click value.
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level",
                                                                     juce::NormalisableRange<float> (0.0f, 10.0f, 0.01f), 5.0f));
            return layout;
        }
    };

    // The host's side of the parameter: gestures and value changes in order.
    struct HostLog : juce::AudioProcessorParameter::Listener
    {
        // Stores the normalised value together with whether a gesture was open at that moment.
        void parameterValueChanged (int, float newValue) override
        {
            changes.push_back ({ newValue, inGesture });
        }

        void parameterGestureChanged (int, bool starting) override
        {
            // A begin while a gesture is already open marks nested. Begins and ends are counted
            // separately, so an unmatched one shows as a difference between the counts.
            if (starting)
            {
                nested = nested || inGesture;
                ++begins;
            }
            else
            {
                ++ends;
            }

            // An end closes the gesture whatever came before it, so after a nested pair inGesture
            // is false.
            inGesture = starting;
        }

        // Resets the counts and flags but not inGesture, so a clear inside a gesture keeps
        // tracking it.
        void clear() { changes.clear(); begins = ends = 0; nested = false; }

        struct Change { float value; bool inGesture; };
        std::vector<Change> changes;
        int begins = 0, ends = 0;
        bool inGesture = false, nested = false;
    };

    // Member order matters. The base builds host and slider first, and processor precedes
    // attachment so the attachment binds to a built state. Destruction runs in reverse order.
    struct BoundSlider : SliderOnDesktop
    {
        BoundSlider()
            : SliderOnDesktop (juce::Slider::RotaryHorizontalVerticalDrag),
              attachment (processor.state, "level", slider)
        {
            parameter = processor.state.getParameter ("level");
            // The log sees the parameter from the host's side. The slider's callback counts
            // Alt-clicks and double-clicks separately from it.
            parameter->addListener (&seen);
            slider.onAltOrDoubleClick = [this] { ++callbacks; };
        }

        // Unregisters the log before the members are destroyed, while the parameter still exists.
        ~BoundSlider() { parameter->removeListener (&seen); }

        // Moves the parameter inside its own gesture, then clears the log so a test sees only what
        // the slider does afterwards.
        void setLevel (float level)
        {
            parameter->beginChangeGesture();
            // setValueNotifyingHost takes a 0..1 value: a level of 2.0 in 0..10 becomes 0.2.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (level));
            parameter->endChangeGesture();
            seen.clear();
        }

        float level() const { return parameter->convertFrom0to1 (parameter->getValue()); }

        OneParameterProcessor processor;
        juce::AudioProcessorValueTreeState::SliderAttachment attachment;
        juce::RangedAudioParameter* parameter = nullptr;
        HostLog seen;
        int callbacks = 0;
    };
}

TEST (InteractiveSlider, BoundAltClickIsOneGestureWithOneChangeToTheDefault)
{
    BoundSlider ui;
    ui.setLevel (2.0f);
    // The attachment has already passed 2.0 to the slider, so the click starts away from the
    // default.
    ASSERT_EQ (ui.slider.getValue(), 2.0);

    // The press, the jump to 5.0 and the re-send must form a single gesture with a single change.
    GuiTest::click (ui.host, ui.centre(), withAlt);

    EXPECT_FLOAT_EQ (ui.level(), 5.0f);
    EXPECT_EQ (ui.callbacks, 1);
    ASSERT_EQ (ui.seen.changes.size(), 1u);
    EXPECT_TRUE (ui.seen.changes[0].inGesture);
    EXPECT_EQ (ui.seen.begins, 1);
    EXPECT_EQ (ui.seen.ends, 1);
    EXPECT_FALSE (ui.seen.nested);
}

TEST (InteractiveSlider, BoundDoubleClickChangesTheParameterOnceInsideOneGesture)
{
    BoundSlider ui;
    ui.setLevel (8.0f);

    GuiTest::doubleClick (ui.host, ui.centre());

    EXPECT_FLOAT_EQ (ui.level(), 5.0f);
    EXPECT_EQ (ui.callbacks, 1);
    ASSERT_EQ (ui.seen.changes.size(), 1u);
    EXPECT_TRUE (ui.seen.changes[0].inGesture);
    // 5.0 of 0..10 normalised is 0.5.
    EXPECT_FLOAT_EQ (ui.seen.changes[0].value, ui.parameter->convertTo0to1 (5.0f));

    // Each of the two presses opens and closes JUCE's drag gesture (nothing
    // changes in it); the double-click adds exactly one more.
    EXPECT_EQ (ui.seen.begins, 3);
    EXPECT_EQ (ui.seen.ends, 3);
    EXPECT_FALSE (ui.seen.nested);
}

TEST (InteractiveSlider, BoundDragWithShiftMidwayIsOneGesture)
{
    BoundSlider ui;
    ui.setLevel (1.0f);

    auto position = ui.centre();
    GuiTest::mouseDown (ui.host, position);

    // 100 px plain at 500 px per range is 0.2 of 10, which adds 2.0.
    for (int i = 0; i < 10; ++i)
        GuiTest::mouseDrag (ui.host, position += { 0.0f, -10.0f });

    // 400 px under Shift at 4000 px per range is 0.1 of 10, which adds 1.0. So the level ends at 1
    // + 2 + 1 = 4.0, within one 0.01 step.
    for (int i = 0; i < 40; ++i)
        GuiTest::mouseDrag (ui.host, position += { 0.0f, -10.0f }, withShift);

    GuiTest::mouseUp (ui.host, position);

    EXPECT_NEAR (ui.level(), 1.0f + 2.0f + 1.0f, 0.011f);
    EXPECT_EQ (ui.seen.begins, 1);
    EXPECT_EQ (ui.seen.ends, 1);
    ASSERT_FALSE (ui.seen.changes.empty());

    // Every change must fall inside the single gesture.
    for (const auto& change : ui.seen.changes)
        EXPECT_TRUE (change.inGesture);

    EXPECT_EQ (ui.callbacks, 0);
}

TEST (InteractiveSlider, BoundReSendReachesListenersButLeavesTheParameterAlone)
{
    // The attachment snaps in float steps of 0.01; the re-send must still get
    // through to the listeners at every value, ends included.
    for (auto level : { 0.0f, 3.33f, 5.0f, 9.99f, 10.0f })
    {
        SCOPED_TRACE (level);

        BoundSlider ui;
        // Turns off the default the attachment set, so the Alt-click only re-sends the value.
        ui.slider.setDoubleClickReturnValue (false, 0.0);
        ui.setLevel (level);

        int heard = 0;
        // Counts the onValueChange calls for this one click.
        ui.slider.onValueChange = [&] { ++heard; };

        GuiTest::click (ui.host, ui.centre(), withAlt);

        // The re-send reaches onValueChange, yet the parameter records no change, only the press's
        // begin/end pair.
        EXPECT_EQ (heard, 1);
        EXPECT_FLOAT_EQ (ui.level(), level);
        EXPECT_TRUE (ui.seen.changes.empty());
        EXPECT_EQ (ui.seen.begins, 1);
        EXPECT_EQ (ui.seen.ends, 1);
        EXPECT_EQ (ui.callbacks, 1);
    }
}
