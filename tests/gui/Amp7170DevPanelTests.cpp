// The 7170 developer card in a real editor over a real, prepared processor: the
// g key, where and when the card shows, every row driven with the mouse (the
// record, its value text, what the audio thread takes), the card following
// the record, and the audio thread playing on beside it while rows are edited.

#include "EditorTestSupport.h"
#include "RealtimeGuard.h"

#include "parameters/ParameterTable.h"
#include "views/Amp7170DevPanel.h"
#include "views/TunerComponent.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using EditorTest::EditorPtr;
    using EditorTest::letter;
    using Panel = QorvaneAudioProcessorEditor::Amp7170DevPanel;

    // The card at 992 x 720: its area, and its rows 24 px apart from y = 30,
    // sliders from x = 170 to 872, buttons from 170 to 300.
    const juce::Rectangle<int> panelArea { 0, 0, 992, 432 };

    juce::Point<float> sliderPoint (int row)  { return { 500.0f, 40.0f + 24.0f * (float) row }; }
    juce::Point<float> buttonPoint (int row)  { return { 235.0f, 40.0f + 24.0f * (float) row }; }

    // A listener that counts the processor's change messages.
    struct ChangeCounter : juce::ChangeListener
    {
        explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
        ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }

        juce::ChangeBroadcaster& broadcaster;
        int messages = 0;
    };
}

//==============================================================================
class Amp7170DevPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = EditorTest::makePreparedProcessor();
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        GuiTest::takeKeyboardFocus (*editor);
    }

    void TearDown() override { EditorTest::closeAsHost (editor, processor); }

    Panel& panel() { return *editor->getDevPanel(); }

    bool panelShown() { return panel().isVisible() && panel().getBounds() == panelArea; }

    void openPanel()
    {
        ASSERT_EQ (editor->getCurrentTab(), 1);
        ASSERT_TRUE (GuiTest::pressKey (*editor, letter ('g')));
        ASSERT_TRUE (panelShown());
    }

    void setModel (bool is7170)
    {
        auto* model = processor->getValueTreeState().getParameter (ParameterSpec::idOf (Param::channelSwitch));
        model->beginChangeGesture();
        model->setValueNotifyingHost (is7170 ? 1.0f : 0.0f);
        model->endChangeGesture();
    }

    void drag (int row, float dx, juce::ModifierKeys keys = {})
    {
        const auto from = sliderPoint (row);
        GuiTest::mouseDown (*editor, from, { keys });
        GuiTest::mouseDrag (*editor, from + juce::Point<float> (dx * 0.5f, 0.0f), { keys });
        GuiTest::mouseDrag (*editor, from + juce::Point<float> (dx, 0.0f), { keys });
        GuiTest::mouseUp (*editor, from + juce::Point<float> (dx, 0.0f), { keys });
    }

    template <typename Type>
    Type* componentAt (juce::Point<float> p)
    {
        return dynamic_cast<Type*> (editor->getComponentAt (p.roundToInt()));
    }

    juce::String buttonText (int row)
    {
        auto* button = componentAt<juce::TextButton> (buttonPoint (row));
        return button != nullptr ? button->getButtonText() : juce::String ("(no button)");
    }

    // One block on this thread, as the audio thread plays it; the snapshot
    // then holds what that block took.
    const ParameterSnapshot& playBlock()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        processor->processBlock (buffer, midi);
        return processor->getSnapshot();
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
};

//==============================================================================
TEST_F (Amp7170DevPanelTest, GKeyShowsTheCardOverTheAmpsPageWithThe7170Only)
{
    ASSERT_NE (editor->getDevPanel(), nullptr);
    EXPECT_FALSE (panel().isVisible()) << "hidden until asked for";
    EXPECT_TRUE (panel().getBounds().isEmpty());

    openPanel();

    // Black, with a faint white rule along its bottom edge (#26FFFFFF over
    // black, the 1 px line centred on the last row's centre line).
    const auto image = GuiTest::snapshot (*editor);
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (400, 40 + 24 * 11), juce::Colours::black));
    const auto rule = image.getPixelAt (500, 431);
    EXPECT_TRUE (rule.getRed() > 8 && rule.getRed() < 0x30 && rule.getRed() == rule.getBlue()) << rule.toDisplayString (true);

    // Upper case too; closed it shrinks to nothing.
    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('G')));
    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (panel().getBounds().isEmpty());

    // Toggled on another page: shown when the amps page comes back.
    editor->selectTab (2);
    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('g')));
    EXPECT_TRUE (editor->isDevPanelToggled());
    EXPECT_FALSE (panel().isVisible());
    editor->selectTab (1);
    EXPECT_TRUE (panelShown());

    // The 777 hides it, the 7170 brings it back (through the editor's refresh).
    setModel (false);
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return ! panel().isVisible(); }));
    EXPECT_TRUE (panel().getBounds().isEmpty());
    setModel (true);
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return panelShown(); }));

    // A click on one of its buttons keeps the letters working.
    GuiTest::click (*editor, buttonPoint (11));
    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('g')));
    EXPECT_FALSE (panel().isVisible());
}

//==============================================================================
// The card lies over the amps page, never over the tuner: however the card
// comes to the front (the g key, the amps tab, the 7170 chosen) the tuner and
// the layer behind it stay above it, so a click on the card's part of the
// editor closes the tuner and edits nothing.
TEST_F (Amp7170DevPanelTest, TheTunerStaysAboveTheCardWhicheverWayTheCardComesToTheFront)
{
    openPanel();
    ASSERT_TRUE (GuiTest::pressKey (*editor, letter ('t')));
    ASSERT_TRUE (editor->isTunerOpen());

    // S1's track (above the tuner) and S4 Stage's button (under the tuner).
    const auto outsideTuner = sliderPoint (0), underTuner = buttonPoint (11);
    ASSERT_FALSE (editor->getTunerCard()->getBounds().contains (outsideTuner.roundToInt()));
    ASSERT_TRUE (editor->getTunerCard()->getBounds().contains (underTuner.roundToInt()));

    const std::pair<const char*, std::function<void()>> bringsTheCardForward[] = {
        { "opened with the tuner already open", [] {} },
        { "g pressed twice",                    [this] { GuiTest::pressKey (*editor, letter ('g'));
                                                         GuiTest::pressKey (*editor, letter ('g')); } },
        { "the amps tab chosen again",          [this] { editor->selectTab (2); editor->selectTab (1); } },
        { "the 7170 chosen again",              [this] { setModel (false);
                                                         GuiTest::pumpUntil ([this] { return ! panel().isVisible(); });
                                                         setModel (true);
                                                         GuiTest::pumpUntil ([this] { return panelShown(); }); } },
    };

    for (const auto& [what, action] : bringsTheCardForward)
    {
        SCOPED_TRACE (what);
        action();
        ASSERT_TRUE (panelShown());
        ASSERT_TRUE (editor->isTunerOpen());

        juce::Component* tuner = editor->getTunerCard();
        auto* hitUnder = editor->getComponentAt (underTuner.roundToInt());
        EXPECT_TRUE (hitUnder == tuner || tuner->isParentOf (hitUnder)) << "the tuner is covered by the card";

        auto* hitOutside = editor->getComponentAt (outsideTuner.roundToInt());
        EXPECT_FALSE (hitOutside == &panel() || panel().isParentOf (hitOutside)) << "the card is above the tuner's catcher";
    }

    // The click on the card's part closes the tuner; S1 keeps its value.
    const auto s1 = processor->ampVoicing.s1Gain;
    GuiTest::click (*editor, outsideTuner);
    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_EQ (processor->ampVoicing.s1Gain, s1);
    EXPECT_TRUE (panelShown()) << "the card stays";
}

//==============================================================================
struct SliderCase
{
    const char* name;
    int row;
    float AmpVoicingValues::* field;
    float ParameterSnapshot::* played;     // where the audio thread's block puts it
    float dx;                              // pixels dragged to the right
    bool fine;                             // Shift held
    float expected;
    const char* text;
};

void PrintTo (const SliderCase& c, std::ostream* out) { *out << c.name; }

class Amp7170DevPanelSliderTest : public Amp7170DevPanelTest, public ::testing::WithParamInterface<SliderCase> {};

// 950 px drag the whole range, 7600 px with Shift; every value lands on its
// row's step.
TEST_P (Amp7170DevPanelSliderTest, DragWritesTheStepPublishesItAndShowsItsText)
{
    const auto& c = GetParam();
    openPanel();
    processor->voicingDirty = false;

    drag (c.row, c.dx, c.fine ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());

    EXPECT_NEAR (processor->ampVoicing.*c.field, c.expected, 1.0e-4f);
    EXPECT_EQ (panel().getValueText (c.row), juce::String (c.text));
    EXPECT_TRUE (processor->voicingDirty.load()) << "the audio thread is told";
    EXPECT_NEAR (playBlock().*c.played, c.expected, 1.0e-4f) << "the audio thread takes the published value";

    // The card's poll writes nothing back.
    processor->voicingDirty = false;
    GuiTest::pump (2 * Panel::refreshIntervalMs);
    EXPECT_FALSE (processor->voicingDirty.load());
    EXPECT_NEAR (processor->ampVoicing.*c.field, c.expected, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Rows, Amp7170DevPanelSliderTest, ::testing::Values (
    SliderCase { "S1",              0,  &AmpVoicingValues::s1Gain,        &ParameterSnapshot::s1Gain,             95.0f, false, 2.65f,  "2.65" },
    SliderCase { "S2",              1,  &AmpVoicingValues::s2Gain,        &ParameterSnapshot::s2Gain,            -95.0f, false, 0.95f,  "0.95" },
    SliderCase { "S3",              2,  &AmpVoicingValues::s3Gain,        &ParameterSnapshot::s3Gain,            190.0f, false, 2.7f,   "2.70" },
    SliderCase { "S4Gain",          3,  &AmpVoicingValues::s4Gain,        &ParameterSnapshot::s4Gain,           -950.0f, false, 0.5f,   "0.50" },
    SliderCase { "S4Sat",           4,  &AmpVoicingValues::s4Sat,         &ParameterSnapshot::s4Sat,             95.0f,  false, 2.99f,  "2.99" },
    SliderCase { "S0Gain",          5,  &AmpVoicingValues::s0Gain,        &ParameterSnapshot::s0Gain,            95.0f,  false, 10.0f,  "10.0%" },
    SliderCase { "HpfAfterS1",      6,  &AmpVoicingValues::hpfAfterS1,    &ParameterSnapshot::preampHighPassFreq, 40.0f, false, 165.0f, "165 Hz" },
    SliderCase { "LpfAfterS1",      7,  &AmpVoicingValues::lpfAfterS1,    &ParameterSnapshot::preampLowPassFreq, -95.0f, false, 6500.0f, "6500 Hz" },
    SliderCase { "InverterGain",    8,  &AmpVoicingValues::inverterGain,  &ParameterSnapshot::inverterGain,      190.0f, false, 1.85f,  "1.85" },
    SliderCase { "PreBloomMult",    9,  &AmpVoicingValues::preBloomMult,  &ParameterSnapshot::preBloomMult,      950.0f, false, 1.0f,   "1.00" },
    SliderCase { "PostBloomMultFine", 10, &AmpVoicingValues::postBloomMult, &ParameterSnapshot::postBloomMult,   760.0f, true,  0.39f,  "0.39" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct ButtonCase
{
    const char* name;
    int row;
    std::function<int (const AmpVoicingValues&)> field;
    std::function<int (const ParameterSnapshot&)> played;   // null: the audio thread has no use for it
    std::vector<const char*> texts;                         // shown now, then after each click
    std::vector<int> values;                                // the field's value at each of those
};

void PrintTo (const ButtonCase& c, std::ostream* out) { *out << c.name; }

class Amp7170DevPanelButtonTest : public Amp7170DevPanelTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P (Amp7170DevPanelButtonTest, ClicksStepThroughTheStatesAndWrap)
{
    const auto& c = GetParam();
    openPanel();
    ChangeCounter changes (*processor);

    for (size_t step = 0; step < c.texts.size(); ++step)
    {
        SCOPED_TRACE ("after " + std::to_string (step) + " click(s)");

        if (step > 0)
        {
            processor->voicingDirty = false;
            const int before = changes.messages;
            GuiTest::click (*editor, buttonPoint (c.row));

            // A switch with no sound in it tells the editor, not the audio
            // thread. Its message is waited for; none is looked for a moment.
            if (c.played == nullptr)
                EXPECT_TRUE (GuiTest::pumpUntil ([&] { return changes.messages > before; })) << "no change message";
            else
                GuiTest::pump (20);

            EXPECT_EQ (processor->voicingDirty.load(), c.played != nullptr);
            EXPECT_EQ (changes.messages > before, c.played == nullptr);
        }

        EXPECT_EQ (c.field (processor->ampVoicing), c.values[step]);
        EXPECT_EQ (buttonText (c.row), juce::String (c.texts[step]));
        EXPECT_EQ (panel().getValueText (c.row), juce::String (c.texts[step]));

        if (c.played != nullptr)
        {
            EXPECT_EQ (c.played (playBlock()), c.values[step]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, Amp7170DevPanelButtonTest, ::testing::Values (
    ButtonCase { "S4Stage", 11, [] (const AmpVoicingValues& v) { return (int) v.s4StageOn; },
                 [] (const ParameterSnapshot& s) { return (int) s.s4StageOn; },
                 { "ON", "OFF", "ON" }, { 1, 0, 1 } },
    ButtonCase { "Triode", 12, [] (const AmpVoicingValues& v) { return (int) v.newTriode; },
                 [] (const ParameterSnapshot& s) { return (int) s.newTriode; },
                 { "NEWtriode", "OLDtriode", "NEWtriode" }, { 1, 0, 1 } },
    ButtonCase { "CabEqText", 13, [] (const AmpVoicingValues& v) { return (int) v.cabEqTextVisible; }, nullptr,
                 { "SHOW", "HIDE", "SHOW" }, { 1, 0, 1 } },
    ButtonCase { "MidPosition", 14, [] (const AmpVoicingValues& v) { return (int) v.midPosition; },
                 [] (const ParameterSnapshot& s) { return (int) s.midPosition; },
                 { "POST PA", "PRE S3", "POST S3", "POST BLOOM", "POST PI", "POST PA" }, { 4, 0, 1, 2, 3, 4 } },
    ButtonCase { "TrebleMode", 15, [] (const AmpVoicingValues& v) { return (int) v.trebleMode; },
                 [] (const ParameterSnapshot& s) { return (int) s.trebleMode; },
                 { "BELL", "SHELF", "BELL" }, { 0, 1, 0 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Values changed behind the card's back show within its poll, are not written
// back, and do not tell the audio thread; values outside a row's range show as
// they are and stay until the row is used.
TEST_F (Amp7170DevPanelTest, FollowsTheRecordWithoutWritingItBack)
{
    openPanel();
    processor->voicingDirty = false;

    auto& v = processor->ampVoicing;
    v.s3Gain = 3.33f;
    v.hpfAfterS1 = 212.4f;
    v.s1Gain = 4.5f;            // above the row's 4.0
    v.lpfAfterS1 = 1500.0f;     // below the row's 2000
    v.newTriode = false;
    v.midPosition = 1;
    v.trebleMode = 7;           // no such choice

    // The card's own 50 ms poll shows them (the limit only ends a wait for one that never comes).
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return panel().getValueText (2) == "3.33"; }, 10000));

    const std::pair<int, const char*> shown[] = {
        { 0, "4.50" }, { 2, "3.33" }, { 6, "212 Hz" }, { 7, "1500 Hz" }, { 12, "OLDtriode" }, { 14, "POST S3" }, { 15, "SHELF" },
    };

    for (const auto& [row, text] : shown)
        EXPECT_EQ (panel().getValueText (row), juce::String (text)) << "row " << row;

    EXPECT_EQ (buttonText (15), "SHELF");

    // Its sliders sit at the ends of their ranges.
    auto* s1 = componentAt<juce::Slider> (sliderPoint (0));
    auto* lpf = componentAt<juce::Slider> (sliderPoint (7));
    ASSERT_TRUE (s1 != nullptr && lpf != nullptr);
    EXPECT_DOUBLE_EQ (s1->getValue(), 4.0);
    EXPECT_DOUBLE_EQ (lpf->getValue(), 2000.0);

    GuiTest::pump (3 * Panel::refreshIntervalMs);
    EXPECT_FALSE (processor->voicingDirty.load());
    EXPECT_FLOAT_EQ (v.s1Gain, 4.5f);
    EXPECT_FLOAT_EQ (v.lpfAfterS1, 1500.0f);
    EXPECT_FLOAT_EQ (v.hpfAfterS1, 212.4f);
    EXPECT_EQ (v.trebleMode, 7);

    // Used, the row moves on from what it shows.
    drag (0, -95.0f);
    EXPECT_NEAR (v.s1Gain, 3.65f, 1.0e-4f);

    GuiTest::click (*editor, buttonPoint (15));
    EXPECT_EQ (v.trebleMode, 0);
    EXPECT_EQ (buttonText (15), "BELL");

    // Below the first choice: shown as the first, stepped on to the second.
    v.midPosition = -3;
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return buttonText (14) == "PRE S3"; }, 10000));
    GuiTest::click (*editor, buttonPoint (14));
    EXPECT_EQ (v.midPosition, 1);
    EXPECT_EQ (buttonText (14), "POST S3");
}

//==============================================================================
// The audio thread plays on its own thread while the rows are dragged and
// clicked: it never allocates or locks, every block takes a whole record, and
// once the edits stop it plays the last of them.
TEST_F (Amp7170DevPanelTest, AudioThreadStaysRealtimeSafeWhileTheCardWrites)
{
    openPanel();

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, allocations { 0 }, locks { 0 }, unexpected { 0 };

    // Each edit below changes one field; a torn block would show a field from
    // before an edit with one from after a later edit: with S1 and S2 moved
    // in turn, S1 leads S2 by at most one step.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (! stop.load())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = 0.3f * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 110.0 / 48000.0;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            {
                RealtimeGuard::Scope guard;
                processor->processBlock (buffer, midi);
                const auto c = guard.counts();
                allocations += c.allocations;
                locks += c.locks;
            }

            const auto& s = processor->getSnapshot();
            const int s1Steps = juce::roundToInt ((s.s1Gain - 2.3f) / 0.05f);
            const int s2Steps = juce::roundToInt ((s.s2Gain - 1.3f) / 0.05f);

            if (s1Steps - s2Steps < 0 || s1Steps - s2Steps > 1 || ! std::isfinite (buffer.getMagnitude (0, 64)))
                ++unexpected;

            ++blocks;
        }
    });

    // After each edit the audio thread plays on: a whole block begun after the
    // edit (the one under way when it landed may have read the record before
    // it). How many blocks fit between two edits depends on the machine's
    // load; that blocks play between every two edits does not.
    int edits = 0, editsPlayedAfter = 0;
    const auto playsAfterTheEdit = [&]
    {
        const long blocksAtTheEdit = blocks.load();
        ++edits;

        if (GuiTest::pumpUntil ([&] { return blocks.load() >= blocksAtTheEdit + 2; }))
            ++editsPlayedAfter;
    };

    // S1 and S2 up in turn by 0.05 (a 950 px drag over 3.5 is 271.43 px per
    // unit); then every switch and choice clicked.
    constexpr float pixelsPerStep = 950.0f * 0.05f / 3.5f;

    for (int step = 0; step < 12; ++step)
    {
        drag (0, pixelsPerStep);
        playsAfterTheEdit();
        drag (1, pixelsPerStep);
        playsAfterTheEdit();
    }

    for (int row = 11; row <= 15; ++row)
    {
        GuiTest::click (*editor, buttonPoint (row));
        playsAfterTheEdit();
    }

    stop = true;
    audio.join();

    EXPECT_EQ (edits, 29);
    EXPECT_EQ (editsPlayedAfter, edits) << "the audio thread played beside the edits";
    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);
    }
    EXPECT_EQ (unexpected.load(), 0) << "blocks with a torn record or a non-finite output";

    const auto& v = processor->ampVoicing;
    EXPECT_NEAR (v.s1Gain, 2.9f, 1.0e-4f);
    EXPECT_NEAR (v.s2Gain, 1.9f, 1.0e-4f);

    const auto& played = playBlock();
    EXPECT_FLOAT_EQ (played.s1Gain, v.s1Gain);
    EXPECT_FLOAT_EQ (played.s2Gain, v.s2Gain);
    EXPECT_EQ (played.s4StageOn, v.s4StageOn);
    EXPECT_EQ (played.newTriode, v.newTriode);
    EXPECT_EQ (played.midPosition, v.midPosition);
    EXPECT_EQ (played.trebleMode, v.trebleMode);
    EXPECT_FALSE (v.s4StageOn);
    EXPECT_EQ (v.midPosition, 0);
}
