// The effects rack page in a real editor on a prepared processor, driven as a
// user and a host drive it: every knob and switch at its design place moves its
// own parameter and follows the host; the delay time knob's two ranges, its
// texts and its gestures when sync flips under a drag; the decay knob's
// seconds; the stereo switch on a mono layout; the pictures under every
// control, lit lamps, a page without pictures, and the developer card's key.

#include "EditorTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "parameters/ParameterTable.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/ImageKnobLookAndFeel.h"
#include "views/ImageSwitches.h"
#include "views/ReverbDevCard.h"
#include "views/SFXView.h"
#include "views/SFXViewLayout.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using EditorTest::EditorPtr;
    using EditorTest::HostLog;
    using EditorTest::letter;
    using Knob = SFXView::Knob;
    using Switch = SFXView::Switch;

    constexpr int pageTop = 144;      // the editor's y of the page's y = 0
    constexpr int sfxTab = 3;
    constexpr float dragPixels = 100.0f;  // a fifth of the knobs' 500-pixel travel

    using GuiTest::brightness;

    // Brightest minus darkest channel maximum over the area: a flat fill gives 0.
    int contrastIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int lo = 255, hi = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto b = brightness (image.getPixelAt (x, y));
                lo = juce::jmin (lo, b);
                hi = juce::jmax (hi, b);
            }
        }

        return hi - lo;
    }

    // How many pixels of the area differ between two images by more than the tolerance.
    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 24)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                     || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                    ++count;
            }
        }

        return count;
    }

    juce::Image embeddedImage (const char* resource)
    {
        const auto r = getEmbeddedResource (resource);
        return r.data != nullptr ? juce::ImageCache::getFromMemory (r.data, r.size) : juce::Image();
    }

    juce::Point<float> centreOf (SFXViewLayout::Box box)
    {
        return box.toFloat().getCentre();
    }
}

//==============================================================================
class RackViewTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = EditorTest::makePreparedProcessor (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()); }

    void TearDown() override { EditorTest::closeAsHost (editor, processor); }

    // The editor on the desktop, showing the effects page.
    void openEditor()
    {
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        editor->grabKeyboardFocus();
        editor->selectTab (sfxTab);
        GuiTest::pump (40);

        view = dynamic_cast<SFXView*> (editor->getPage (sfxTab));
        ASSERT_NE (view, nullptr);
    }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
    }

    float plain (Param p) { return param (p).convertFrom0to1 (param (p).getValue()); }

    // The host sets a knob's parameter, and the test goes on once the knob
    // shows it: a drag or a click that starts from a knob still showing the
    // old value would measure from the wrong place on a busy machine.
    void hostSetsKnob (Knob k, Param p, float normalised)
    {
        param (p).setValueNotifyingHost (normalised);
        auto& knob = view->getKnob (k);

        EXPECT_TRUE (GuiTest::pumpUntil ([&]
        {
            return std::abs (knob.valueToProportionOfLength (knob.getValue()) - (double) param (p).getValue()) < 1.0e-4;
        })) << "the knob shows " << knob.getValue() << " for " << param (p).getCurrentValueAsText();
    }

    // A point of the page in the editor's coordinates.
    static juce::Point<float> onEditor (juce::Point<float> pagePoint) { return pagePoint + juce::Point<float> (0.0f, (float) pageTop); }

    void drag (juce::Point<float> pageFrom, float dy, GuiTest::Mouse mouse = {})
    {
        const auto from = onEditor (pageFrom);
        GuiTest::mouseDown (*editor, from, mouse);

        for (int step = 1; step <= 5; ++step)
            GuiTest::mouseDrag (*editor, from + juce::Point<float> (0.0f, dy * (float) step / 5.0f), mouse);

        GuiTest::mouseUp (*editor, from + juce::Point<float> (0.0f, dy), mouse);
        GuiTest::pump (20);
    }

    void clickOnPage (juce::Point<float> pagePoint, GuiTest::Mouse mouse = {})
    {
        GuiTest::click (*editor, onEditor (pagePoint), mouse);
    }

    // The page as the user sees it, in page coordinates.
    juce::Image pagePixels() { return GuiTest::snapshot (*view); }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
    SFXView* view = nullptr;
};

//==============================================================================
// Every knob: where it sits, what a drag at its place does to its parameter,
// and that it follows the host. Knobs move by their parameter's own mapping,
// so 100 pixels up (a fifth of the travel) is a fifth of the parameter's
// normalised range.
struct KnobCase
{
    const char* name;
    Knob knob;
    Param param;
    juce::Rectangle<int> pageBounds;
};

class RackKnobTest : public RackViewTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P (RackKnobTest, SitsAtItsPlaceAndDragsItsOwnParameter)
{
    const auto& c = GetParam();
    openEditor();

    auto& knob = view->getKnob (c.knob);
    EXPECT_EQ (knob.getBounds(), c.pageBounds);
    EXPECT_EQ (editor->getLocalArea (&knob, knob.getLocalBounds()), c.pageBounds.translated (0, pageTop));

    auto& p = param (c.param);
    hostSetsKnob (c.knob, c.param, 0.3f);
    const auto before = p.getValue();

    HostLog log (p);
    const auto centre = c.pageBounds.getCentre().toFloat();

    drag (centre, -dragPixels);
    EXPECT_NEAR (p.getValue(), before + 0.2f, 0.02f) << "up";
    EXPECT_GT (log.changes.load(), 0);

    drag (centre, dragPixels * 0.5f);
    EXPECT_NEAR (p.getValue(), before + 0.1f, 0.02f) << "down";

    EXPECT_EQ (log.begins.load(), 2);
    EXPECT_EQ (log.ends.load(), 2);
}

TEST_P (RackKnobTest, FollowsTheHost)
{
    const auto& c = GetParam();
    openEditor();

    auto& knob = view->getKnob (c.knob);
    auto& p = param (c.param);

    for (auto normalised : { 0.85f, 0.1f })
    {
        p.setValueNotifyingHost (normalised);
        const auto expected = (double) p.convertFrom0to1 (p.getValue());

        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob.getValue() - expected) < 1.0e-3; }))
            << "knob " << knob.getValue() << " parameter " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P (Rack, RackKnobTest, ::testing::Values (
    KnobCase { "DelayTime",     Knob::delayTime,      Param::delayRackTime,      { 280, 88, 80, 80 } },
    KnobCase { "Feedback",      Knob::delayFeedback,  Param::delayRackFeedback,  { 360, 88, 80, 80 } },
    KnobCase { "ModDepth",      Knob::delayModDepth,  Param::delayRackModDepth,  { 520, 88, 80, 80 } },
    KnobCase { "DelayMix",      Knob::delayMix,       Param::delayRackMix,       { 664, 88, 80, 80 } },
    KnobCase { "DelayLevel",    Knob::delayLevel,     Param::delayRackLevel,     { 744, 88, 80, 80 } },
    KnobCase { "Predelay",      Knob::reverbPredelay, Param::reverbRackPredelay, { 248, 248, 80, 80 } },
    KnobCase { "Decay",         Knob::reverbDecay,    Param::reverbRackDecay,    { 344, 248, 80, 80 } },
    KnobCase { "Shimmer",       Knob::reverbShimmer,  Param::reverbRackShimmer,  { 440, 248, 80, 80 } },
    KnobCase { "HighPass",      Knob::reverbHighPass, Param::reverbRackHpf,      { 536, 248, 80, 80 } },
    KnobCase { "LowPass",       Knob::reverbLowPass,  Param::reverbRackLpf,      { 632, 248, 80, 80 } },
    KnobCase { "ReverbMix",     Knob::reverbMix,      Param::reverbRackMix,      { 728, 248, 80, 80 } },
    KnobCase { "ChorusRate",    Knob::chorusRate,     Param::chorusRackRate,     { 328, 408, 80, 80 } },
    KnobCase { "ChorusDepth",   Knob::chorusDepth,    Param::chorusRackDepth,    { 456, 408, 80, 80 } },
    KnobCase { "ChorusMix",     Knob::chorusMix,      Param::chorusRackMix,      { 584, 408, 80, 80 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Every switch: where it sits, a click at its place flips its parameter in one
// gesture, and the host's changes reach it without a click.
struct SwitchCase
{
    const char* name;
    Switch control;
    Param param;
    juce::Rectangle<int> pageBounds;
};

class RackSwitchTest : public RackViewTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P (RackSwitchTest, SitsAtItsPlaceAndAClickFlipsItsParameter)
{
    const auto& c = GetParam();
    openEditor();

    auto& control = view->getSwitch (c.control);
    EXPECT_EQ (control.getBounds(), c.pageBounds);

    auto& p = param (c.param);
    const bool before = p.getValue() > 0.5f;

    for (bool expected : { ! before, before })
    {
        HostLog log (p);
        clickOnPage (c.pageBounds.getCentre().toFloat());

        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return (p.getValue() > 0.5f) == expected; }));
        EXPECT_EQ (view->getSwitchButton (c.control).getToggleState(), expected);
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);
    }
}

TEST_P (RackSwitchTest, FollowsTheHostAndRedraws)
{
    const auto& c = GetParam();
    openEditor();

    auto& p = param (c.param);
    const auto area = c.pageBounds;

    for (bool on : { true, false, true })
    {
        p.setValueNotifyingHost (on ? 1.0f : 0.0f);
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return view->getSwitchButton (c.control).getToggleState() == on; }));
    }

    const auto onPixels = pagePixels();
    p.setValueNotifyingHost (0.0f);
    GuiTest::pumpUntil ([&] { return ! view->getSwitchButton (c.control).getToggleState(); });
    GuiTest::pump (40);
    const auto offPixels = pagePixels();

    // The lever, lamp or LED is drawn differently: a good part of the switch changes.
    EXPECT_GT (differingPixels (onPixels, offPixels, area), 40) << "the picture does not follow the parameter";
}

INSTANTIATE_TEST_SUITE_P (Rack, RackSwitchTest, ::testing::Values (
    SwitchCase { "DelayPower",     Switch::delayPower,      Param::delayRackOn,         { 848, 96, 64, 80 } },
    SwitchCase { "ModMode",        Switch::delayModMode,    Param::delayRackModMode,    { 448, 96, 64, 80 } },
    SwitchCase { "StereoMode",     Switch::delayStereoMode, Param::delayRackStereoMode, { 600, 96, 64, 80 } },
    SwitchCase { "Sync",           Switch::delaySync,       Param::delayRackSync,       { 208, 96, 64, 80 } },
    SwitchCase { "ReverbPower",    Switch::reverbPower,     Param::reverbRackOn,        { 848, 256, 64, 80 } },
    SwitchCase { "ChorusPower",    Switch::chorusPower,     Param::chorusRackOn,        { 848, 408, 64, 80 } },
    SwitchCase { "ChorusPosition", Switch::chorusPosition,  Param::chorusRackPrePost,   { 696, 408, 80, 80 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The delay time knob: milliseconds when free, the division's index when synced.
TEST_F (RackViewTest, DelayTimeKnobHasTwoRangesAndTextsAndSyncWritesNothing)
{
    openEditor();
    auto& knob = view->getKnob (Knob::delayTime);
    auto& time = param (Param::delayRackTime);
    auto& division = param (Param::delayRackDivision);

    // Free: the time parameter's range, 500 ms at mid travel.
    EXPECT_DOUBLE_EQ (knob.getMinimum(), 20.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 2000.0);
    EXPECT_DOUBLE_EQ (knob.getValue(), 250.0);
    EXPECT_NEAR (knob.proportionOfLengthToValue (0.5), 500.0, 1.0);
    EXPECT_EQ (view->getKnobText (Knob::delayTime), "250ms");

    const auto startAngle = knob.getRotaryParameters().startAngleRadians;
    EXPECT_NEAR (startAngle, 1.25f * juce::MathConstants<float>::pi, 1.0e-5f);
    EXPECT_NEAR (knob.getRotaryParameters().endAngleRadians, 2.75f * juce::MathConstants<float>::pi, 1.0e-5f);

    HostLog timeLog (time), divisionLog (division);

    // Synced by a click on the sync lamp: fourteen steps, at the division's index.
    clickOnPage (centreOf (SFXViewLayout::rowOf (Switch::delaySync).bounds));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knob.getMaximum() == 13.0; }));
    EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getInterval(), 1.0);
    EXPECT_DOUBLE_EQ (knob.getValue(), 5.0);
    EXPECT_EQ (view->getKnobText (Knob::delayTime), "1/4");

    // A drag steps through the divisions: a fifth of the travel, 2.6 steps.
    drag (knob.getBounds().getCentre().toFloat(), -dragPixels);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (division).getIndex(), 8);
    EXPECT_EQ (view->getKnobText (Knob::delayTime), "1/8");

    // The host moves the division: the knob follows.
    division.setValueNotifyingHost (division.convertTo0to1 (4.0f));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return knob.getValue() == 4.0; }));
    EXPECT_EQ (view->getKnobText (Knob::delayTime), "1/4D");

    // Free again: the milliseconds come back as they were.
    const int divisionChangesBefore = divisionLog.changes.load();
    clickOnPage (centreOf (SFXViewLayout::rowOf (Switch::delaySync).bounds));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knob.getMaximum() == 2000.0; }));
    EXPECT_DOUBLE_EQ (knob.getValue(), 250.0);
    EXPECT_EQ (view->getKnobText (Knob::delayTime), "250ms");

    // Flipping sync wrote neither the time nor the division.
    EXPECT_EQ (timeLog.changes.load(), 0);
    EXPECT_EQ (divisionLog.changes.load(), divisionChangesBefore);
    EXPECT_FLOAT_EQ (plain (Param::delayRackTime), 250.0f);
}

TEST_F (RackViewTest, SyncFlippingDuringATimeKnobDragLeavesNoGestureOpen)
{
    openEditor();
    auto& knob = view->getKnob (Knob::delayTime);
    auto& sync = param (Param::delayRackSync);
    HostLog timeLog (param (Param::delayRackTime)), divisionLog (param (Param::delayRackDivision));

    const auto from = onEditor (knob.getBounds().getCentre().toFloat());
    GuiTest::mouseDown (*editor, from);
    GuiTest::mouseDrag (*editor, from + juce::Point<float> (0.0f, -40.0f));
    const auto timeWhenFlipped = plain (Param::delayRackTime);
    EXPECT_GT (timeWhenFlipped, 250.0f);

    // The host turns sync on while the knob is held: the knob is not re-ranged
    // and its further moves write nothing.
    // (The editor's refresh for it has run, by hand, however late its timer.)
    sync.setValueNotifyingHost (1.0f);
    GuiTest::pump (60);
    editor->runTimerTickForTesting();
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 2000.0);

    GuiTest::mouseDrag (*editor, from + juce::Point<float> (0.0f, -90.0f));
    GuiTest::mouseDrag (*editor, from + juce::Point<float> (0.0f, -140.0f));
    EXPECT_EQ (plain (Param::delayRackTime), timeWhenFlipped);
    EXPECT_EQ (divisionLog.changes.load(), 0);

    GuiTest::mouseUp (*editor, from + juce::Point<float> (0.0f, -140.0f));
    GuiTest::pump (40);

    // One gesture, begun and ended on the time; none on the division.
    EXPECT_EQ (timeLog.begins.load(), 1);
    EXPECT_EQ (timeLog.ends.load(), 1);
    EXPECT_EQ (divisionLog.begins.load(), 0);
    EXPECT_EQ (divisionLog.ends.load(), 0);
    EXPECT_EQ (divisionLog.changes.load(), 0);

    // Released, the knob takes the synced range at once.
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 13.0);
    EXPECT_DOUBLE_EQ (knob.getValue(), 5.0);
}

struct ResetCase
{
    const char* name;
    bool synced;
    Param edited;
    float startPlain, defaultPlain;
    bool doubleClick;
};

class DelayTimeResetTest : public RackViewTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P (DelayTimeResetTest, AltClickOrDoubleClickReturnsTheEditedParameterToItsDefault)
{
    const auto& c = GetParam();
    param (Param::delayRackSync).setValueNotifyingHost (c.synced ? 1.0f : 0.0f);
    openEditor();

    auto& p = param (c.edited);
    hostSetsKnob (Knob::delayTime, c.edited, p.convertTo0to1 (c.startPlain));

    HostLog log (p);
    const auto centre = onEditor (view->getKnob (Knob::delayTime).getBounds().getCentre().toFloat());

    if (c.doubleClick)
        GuiTest::doubleClick (*editor, centre);
    else
        GuiTest::click (*editor, centre, { juce::ModifierKeys::altModifier });

    GuiTest::pump (40);
    juce::ModifierKeys::currentModifiers = {};

    EXPECT_FLOAT_EQ (plain (c.edited), c.defaultPlain);
    EXPECT_DOUBLE_EQ (view->getKnob (Knob::delayTime).getValue(), (double) c.defaultPlain);
    EXPECT_GE (log.begins.load(), 1);
    EXPECT_EQ (log.begins.load(), log.ends.load());
}

INSTANTIATE_TEST_SUITE_P (Rack, DelayTimeResetTest, ::testing::Values (
    ResetCase { "FreeAltClick",     false, Param::delayRackTime,     1200.0f, 250.0f, false },
    ResetCase { "FreeDoubleClick",  false, Param::delayRackTime,     40.0f,   250.0f, true },
    ResetCase { "SyncedAltClick",   true,  Param::delayRackDivision, 11.0f,   5.0f,   false },
    ResetCase { "SyncedDoubleClick", true, Param::delayRackDivision, 0.0f,    5.0f,   true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The decay knob shows the parameter's own seconds, as the host does.
TEST_F (RackViewTest, DecayKnobShowsTheParametersOwnSeconds)
{
    openEditor();
    auto& knob = view->getKnob (Knob::reverbDecay);
    auto& decay = param (Param::reverbRackDecay);

    struct Row { float normalised; const char* knobText; const char* overlayText; };

    for (const auto& row : { Row { 0.0f, "0.10 s", "0.10s" }, Row { 0.5f, "3.00 s", "3.00s" }, Row { 1.0f, "10.00 s", "10.00s" } })
    {
        decay.setValueNotifyingHost (row.normalised);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob.getValue() - row.normalised) < 1.0e-4; }));

        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), row.knobText);
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), decay.getCurrentValueAsText());
        EXPECT_EQ (view->getKnobText (Knob::reverbDecay), row.overlayText);
    }

    // Typed seconds are limited to the decay's 0.1 to 10 s.
    EXPECT_DOUBLE_EQ (knob.getValueFromText ("20"), 1.0);
    EXPECT_DOUBLE_EQ (knob.getValueFromText ("0"), 0.0);
    EXPECT_NEAR (knob.getValueFromText ("3.00 s"), 0.5, 0.005);
}

TEST_F (RackViewTest, DecayDoubleClickReturnsToTheDefaultInBalancedGestures)
{
    openEditor();
    auto& decay = param (Param::reverbRackDecay);
    hostSetsKnob (Knob::reverbDecay, Param::reverbRackDecay, 0.9f);

    HostLog log (decay);
    GuiTest::doubleClick (*editor, onEditor (view->getKnob (Knob::reverbDecay).getBounds().getCentre().toFloat()));
    GuiTest::pump (40);

    EXPECT_FLOAT_EQ (decay.getValue(), 0.5f);
    EXPECT_NEAR (view->getKnob (Knob::reverbDecay).getValue(), 0.5, 1.0e-6);
    EXPECT_GE (log.begins.load(), 1);
    EXPECT_EQ (log.begins.load(), log.ends.load());
}

//==============================================================================
TEST_F (RackViewTest, FeedbackRunsFromOneToOneHundredFiftyPercent)
{
    openEditor();
    auto& knob = view->getKnob (Knob::delayFeedback);
    auto& feedback = param (Param::delayRackFeedback);

    EXPECT_EQ (view->getKnobText (Knob::delayFeedback), "50%");

    drag (knob.getBounds().getCentre().toFloat(), -600.0f);
    EXPECT_FLOAT_EQ (plain (Param::delayRackFeedback), 1.5f);
    EXPECT_EQ (view->getKnobText (Knob::delayFeedback), "150%");

    drag (knob.getBounds().getCentre().toFloat(), 600.0f);
    EXPECT_FLOAT_EQ (plain (Param::delayRackFeedback), 0.01f);
    EXPECT_EQ (view->getKnobText (Knob::delayFeedback), "1%");
    EXPECT_EQ (feedback.getValue(), 0.0f);
}

TEST_F (RackViewTest, OverlaysShowTheParametersUnits)
{
    openEditor();

    struct Row { Knob knob; Param param; float plainValue; const char* text; };

    for (const auto& row : { Row { Knob::delayModDepth,  Param::delayRackModDepth,  0.37f,   "37%" },
                             Row { Knob::delayLevel,     Param::delayRackLevel,     -3.5f,   "-3.5dB" },
                             Row { Knob::reverbPredelay, Param::reverbRackPredelay, 22.0f,   "22ms" },
                             Row { Knob::reverbHighPass, Param::reverbRackHpf,      100.0f,  "100hz" },
                             Row { Knob::reverbLowPass,  Param::reverbRackLpf,      6000.0f, "6000hz" },
                             Row { Knob::chorusRate,     Param::chorusRackRate,     0.15f,   "0.15hz" } })
    {
        auto& p = param (row.param);
        p.setValueNotifyingHost (p.convertTo0to1 (row.plainValue));
        EXPECT_EQ (view->getKnobText (row.knob), row.text);
    }

    // A press shows the overlay over its knob; it fades after the release.
    auto& knob = view->getKnob (Knob::reverbMix);
    auto& overlay = view->getOverlay (Knob::reverbMix);
    const auto centre = onEditor (knob.getBounds().getCentre().toFloat());

    GuiTest::mouseDown (*editor, centre);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return overlay.isVisible() && overlay.getAlpha() > 0.99f; }, 10000));
    EXPECT_EQ (overlay.getBounds(), knob.getBounds());
    GuiTest::mouseUp (*editor, centre);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! overlay.isVisible(); }));
}

//==============================================================================
// One input and one output: the stereo switch is off and disabled whatever the
// parameter says, and comes back when the host adds channels.
TEST_F (RackViewTest, AMonoLayoutDisablesTheStereoSwitchAndShowsItOff)
{
    processor->releaseResources();
    processor = EditorTest::makePreparedProcessor (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
    param (Param::delayRackStereoMode).setValueNotifyingHost (1.0f);
    openEditor();

    auto& stereoSwitch = view->getSwitch (Switch::delayStereoMode);
    auto& button = view->getSwitchButton (Switch::delayStereoMode);
    const auto area = stereoSwitch.getBounds();

    EXPECT_FALSE (stereoSwitch.isEnabled());
    EXPECT_FALSE (button.isEnabled());
    EXPECT_FALSE (button.getToggleState());
    const auto monoPixels = pagePixels();

    // Clicks do nothing, and the host cannot turn it on either.
    HostLog log (param (Param::delayRackStereoMode));
    clickOnPage (area.getCentre().toFloat());
    GuiTest::pump (80);
    EXPECT_EQ (log.changes.load(), 0);
    EXPECT_EQ (log.begins.load(), 0);

    // Host automation arrives from the audio thread; the page's refresh and the
    // switch's binding hear of it on separate timers, in either order.
    for (int i = 0; i < 6; ++i)
    {
        std::thread automation ([this]
        {
            param (Param::delayRackStereoMode).setValueNotifyingHost (0.0f);
            param (Param::delayRackStereoMode).setValueNotifyingHost (1.0f);
        });
        automation.join();
        GuiTest::pump (40 + 7 * i);
        EXPECT_FALSE (button.getToggleState()) << "after automation " << i;
    }

    // The host makes it stereo: the next tick shows the parameter again.
    processor->releaseResources();
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (stereo));
    processor->prepareToPlay (48000.0, 256);

    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return stereoSwitch.isEnabled() && button.getToggleState(); }));
    GuiTest::pump (40);
    EXPECT_GT (differingPixels (monoPixels, pagePixels(), area), 40) << "the switch looks the same in mono and stereo";
}

//==============================================================================
// The pictures: painted content under every control, lit lamps unlike dark ones.
TEST_F (RackViewTest, TheBackgroundShowsEveryControlWhereThePageHasIt)
{
    const auto background = embeddedImage (SFXViewLayout::background.resource);
    ASSERT_TRUE (background.isValid());
    ASSERT_EQ (background.getWidth(), 1984);
    ASSERT_EQ (background.getHeight(), 1152);

    // Twice the page's coordinates. Under a knob: its scale and shadow (the
    // knob picture covers the middle); under a switch: its lever or lamp.
    for (const auto& row : SFXViewLayout::knobs)
        EXPECT_GT (contrastIn (background, row.bounds.toRectangle() * 2), 80) << row.label;

    for (const auto& row : SFXViewLayout::switches)
        EXPECT_GT (contrastIn (background, row.bounds.toRectangle() * 2), 80) << row.label;

    // While the bare brushed panel beside them is quiet.
    EXPECT_LT (contrastIn (background, juce::Rectangle<int> (220, 430, 60, 40) * 2), 60);
}

TEST_F (RackViewTest, ThePicturesHaveTheirSizes)
{
    using namespace SFXViewLayout;

    for (const auto& picture : { background, reverbSwitchOn, delaySwitchOn, chorusSwitchOn, delayStereoMode,
                                 delaySyncLampOn, delayModChorus, delayModVibrato, chorusPositionLampOn,
                                 delayKnob, reverbKnob, chorusKnob })
    {
        const auto image = embeddedImage (picture.resource);
        ASSERT_TRUE (image.isValid()) << picture.resource;
        EXPECT_EQ (image.getWidth(), picture.width) << picture.resource;
        EXPECT_EQ (image.getHeight(), picture.height) << picture.resource;
    }
}

TEST_F (RackViewTest, ALitLampDiffersFromAnUnlitOne)
{
    openEditor();

    struct Row { Switch control; Param param; juce::Point<int> lamp; };

    for (const auto& row : { Row { Switch::delaySync,      Param::delayRackSync,     { 240, 136 } },
                             Row { Switch::chorusPosition, Param::chorusRackPrePost, { 736, 448 } },
                             Row { Switch::delayPower,     Param::delayRackOn,       { 880, 113 } },
                             Row { Switch::reverbPower,    Param::reverbRackOn,      { 880, 273 } },
                             Row { Switch::chorusPower,    Param::chorusRackOn,      { 880, 425 } } })
    {
        auto& p = param (row.param);
        p.setValueNotifyingHost (0.0f);
        GuiTest::pumpUntil ([&] { return ! view->getSwitchButton (row.control).getToggleState(); });
        GuiTest::pump (30);
        const auto unlit = pagePixels().getPixelAt (row.lamp.x, row.lamp.y);

        p.setValueNotifyingHost (1.0f);
        GuiTest::pumpUntil ([&] { return view->getSwitchButton (row.control).getToggleState(); });
        GuiTest::pump (30);
        const auto lit = pagePixels().getPixelAt (row.lamp.x, row.lamp.y);

        EXPECT_GT (brightness (lit), brightness (unlit) + 60) << "lamp at " << row.lamp.toString();
    }
}

//==============================================================================
// Without its pictures the page keeps every control where it belongs, drawn
// plainly and working.
TEST_F (RackViewTest, WithoutPicturesEveryControlIsDrawnAndWorks)
{
    SFXView plainView (*processor, SFXView::Pictures::none);
    plainView.setSize (SFXViewLayout::pageWidth, SFXViewLayout::pageHeight);
    GuiTest::showOnDesktop (plainView);

    const auto pixels = GuiTest::snapshot (plainView);

    for (const auto& row : SFXViewLayout::knobs)
    {
        auto& knob = plainView.getKnob (row.knob);
        EXPECT_EQ (knob.getBounds(), row.bounds.toRectangle()) << row.label;
        EXPECT_GT (contrastIn (pixels, row.bounds.toRectangle()), 80) << row.label << ": nothing drawn";
    }

    for (const auto& row : SFXViewLayout::switches)
    {
        EXPECT_EQ (plainView.getSwitch (row.control).getBounds(), row.bounds.toRectangle()) << row.label;
        EXPECT_GT (contrastIn (pixels, row.bounds.toRectangle()), 80) << row.label << ": nothing drawn";
    }

    // A knob drags and a switch clicks as with its pictures.
    auto& mix = param (Param::reverbRackMix);
    mix.setValueNotifyingHost (0.3f);
    const auto knobCentre = SFXViewLayout::rowOf (Knob::reverbMix).bounds.toFloat().getCentre();
    GuiTest::mouseDown (plainView, knobCentre);
    GuiTest::mouseDrag (plainView, knobCentre + juce::Point<float> (0.0f, -dragPixels));
    GuiTest::mouseUp (plainView, knobCentre + juce::Point<float> (0.0f, -dragPixels));
    EXPECT_NEAR (mix.getValue(), 0.5f, 0.02f);

    auto& power = param (Param::chorusRackOn);
    const bool before = power.getValue() > 0.5f;
    GuiTest::click (plainView, SFXViewLayout::rowOf (Switch::chorusPower).bounds.toFloat().getCentre());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return (power.getValue() > 0.5f) != before; }));

    // The switch's state shows in its plain drawing too.
    GuiTest::pump (30);
    EXPECT_GT (differingPixels (pixels, GuiTest::snapshot (plainView), SFXViewLayout::rowOf (Switch::chorusPower).bounds.toRectangle()), 20);
}

//==============================================================================
TEST_F (RackViewTest, TheOKeyOpensAndClosesTheDeveloperCardAndItsCloseButtonClosesIt)
{
    openEditor();
    EXPECT_FALSE (view->isReverbDevCardOpen());

    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('o')));
    ASSERT_TRUE (view->isReverbDevCardOpen());
    EXPECT_EQ (view->getReverbDevCard()->getBounds(), juce::Rectangle<int> (32, 64, 928, 480));

    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('o')));
    EXPECT_FALSE (view->isReverbDevCardOpen());

    // The card's own Close button.
    GuiTest::pressKey (*editor, letter ('o'));
    ASSERT_TRUE (view->isReverbDevCardOpen());
    auto& close = dynamic_cast<SFXView::ReverbDevCard&> (*view->getReverbDevCard()).getCloseButton();
    GuiTest::click (close, close.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! view->isReverbDevCardOpen(); }));

    // The key works on any page.
    editor->selectTab (1);
    GuiTest::pressKey (*editor, letter ('o'));
    EXPECT_TRUE (view->isReverbDevCardOpen());
}

//==============================================================================
// The picture widgets on their own: one switch of each kind bound to a real
// parameter, with pictures of plain colours so that pixels say which shows.
class ImageWidgetTest : public RackViewTest
{
protected:
    static juce::Image solid (juce::Colour colour, int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics (image).fillAll (colour);
        return image;
    }

    static juce::Colour centrePixel (juce::Component& c)
    {
        return GuiTest::snapshot (c).getPixelAt (c.getWidth() / 2, c.getHeight() / 2);
    }

    // The switch in a window of its own, as the page holds it.
    template <typename Widget>
    void show (Widget& widget, juce::Component& window)
    {
        window.setSize (64, 80);
        widget.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (widget);
        GuiTest::showOnDesktop (window);
    }
};

TEST_F (ImageWidgetTest, AnInvertedToggleShowsItsPictureWhileOffAndHidesItWhileOn)
{
    auto& power = param (Param::delayRackOn);
    power.setValueNotifyingHost (0.0f);

    SFXView::ImageToggleButton toggle (processor->getValueTreeState(), ParameterSpec::idOf (Param::delayRackOn),
                                       solid (juce::Colours::red, 32, 40), true);
    toggle.invertDrawing = true;
    juce::Component window;
    show (toggle, window);

    EXPECT_TRUE (GuiTest::coloursNear (centrePixel (window), juce::Colours::red));

    // A change made elsewhere reaches the picture without a click.
    power.setValueNotifyingHost (1.0f);
    GuiTest::pump (30);
    EXPECT_TRUE (toggle.button.getToggleState());
    EXPECT_EQ (centrePixel (window).getAlpha(), 0);

    // A click turns it off again, in one gesture.
    HostLog log (power);
    GuiTest::click (window, { 32.0f, 40.0f });
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return power.getValue() < 0.5f; }));
    GuiTest::pump (30);
    EXPECT_TRUE (GuiTest::coloursNear (centrePixel (window), juce::Colours::red));
    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_EQ (log.ends.load(), 1);
}

TEST_F (ImageWidgetTest, ADisabledToggleIgnoresClicksWhileItsPictureFollowsTheParameter)
{
    auto& power = param (Param::delayRackOn);
    power.setValueNotifyingHost (0.0f);

    SFXView::ImageToggleButton toggle (processor->getValueTreeState(), ParameterSpec::idOf (Param::delayRackOn),
                                       solid (juce::Colours::red, 32, 40), true);
    juce::Component window;
    show (toggle, window);
    toggle.setEnabled (false);

    HostLog log (power);
    GuiTest::click (window, { 32.0f, 40.0f });
    GuiTest::pump (60);
    EXPECT_EQ (log.changes.load(), 0);
    EXPECT_EQ (centrePixel (window).getAlpha(), 0);

    power.setValueNotifyingHost (1.0f);
    GuiTest::pump (30);
    EXPECT_TRUE (GuiTest::coloursNear (centrePixel (window), juce::Colours::red));
}

TEST_F (ImageWidgetTest, AStateSwitchShowsOnePictureForEachStateAndItsInnerButtonDecidesClicks)
{
    auto& mode = param (Param::delayRackModMode);
    mode.setValueNotifyingHost (0.0f);

    SFXView::ImageStateButton stateSwitch (processor->getValueTreeState(), ParameterSpec::idOf (Param::delayRackModMode),
                                           solid (juce::Colours::blue, 80, 80), solid (juce::Colours::red, 80, 80));
    juce::Component window;
    show (stateSwitch, window);

    EXPECT_TRUE (GuiTest::coloursNear (centrePixel (window), juce::Colours::blue));

    GuiTest::click (window, { 32.0f, 40.0f });
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return mode.getValue() > 0.5f; }));
    GuiTest::pump (30);
    EXPECT_TRUE (GuiTest::coloursNear (centrePixel (window), juce::Colours::red));

    stateSwitch.button.setEnabled (false);
    GuiTest::click (window, { 32.0f, 40.0f });
    GuiTest::pump (60);
    EXPECT_GT (mode.getValue(), 0.5f);
}

TEST_F (ImageWidgetTest, TheKnobLookTurnsItsPictureOverTheArc)
{
    // A picture with its pointer at twelve o'clock: a white bar from the top
    // edge towards the middle.
    juce::Image picture (juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g (picture);
        g.setColour (juce::Colours::white);
        g.fillRect (56, 4, 8, 40);
    }

    SFXView::ImageKnobLookAndFeel look (picture);
    juce::Slider knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (0.0, 1.0);
    knob.setLookAndFeel (&look);
    knob.setSize (80, 80);
    GuiTest::showOnDesktop (knob);

    // The toolkit's default arc, 1.2 pi to 2.8 pi: the pointer sits where the
    // angle points, 30 pixels from the middle.
    for (double value : { 0.0, 0.5, 1.0 })
    {
        knob.setValue (value);
        GuiTest::pump (20);
        const auto angle = 1.2f * juce::MathConstants<float>::pi + (float) value * 1.6f * juce::MathConstants<float>::pi;
        const auto tip = juce::Point<float> (40.0f, 40.0f) + juce::Point<float> (std::sin (angle), -std::cos (angle)) * 20.0f;
        const auto opposite = juce::Point<float> (80.0f, 80.0f) - tip;

        const auto pixels = GuiTest::snapshot (knob);
        EXPECT_GT (pixels.getPixelAt ((int) tip.x, (int) tip.y).getAlpha(), 200) << "value " << value;
        EXPECT_EQ (pixels.getPixelAt ((int) opposite.x, (int) opposite.y).getAlpha(), 0) << "value " << value;
    }

    knob.setLookAndFeel (nullptr);
}
