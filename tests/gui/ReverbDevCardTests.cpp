// The reverb developer card in a real editor on a prepared processor, opened
// with the `o` key over the effects page: every row's slider moves its own
// parameter (and no other) as the user clicks along it, in one gesture per
// click; a double-click returns a row to its default; the decay row shows the
// parameter's own text; the debug switch; the two estimate lines from the
// parameters' values; and the card's opening and closing.

#include "EditorTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/ReverbDevCard.h"
#include "views/SFXView.h"

#include <map>

namespace
{
    using EditorTest::EditorPtr;
    using EditorTest::HostLog;
    using EditorTest::letter;
    using Card = SFXView::ReverbDevCard;

    // Page index of the effects page; SetUp selects it and reads the SFXView back from the editor
    // at the same index.
    constexpr int sfxTab = 3;
    // Width taken off the right end of each row slider for its text box, so alongRow's proportion
    // falls on the track: a 400-pixel slider gives a 290-pixel track, and 0.2 lands at x 58.
    constexpr int textBoxWidth = 110;

    // Each test gets a fresh prepared processor and a shown editor on the effects page, with the
    // editor holding the keyboard focus so the `o` key reaches it.
    class ReverbDevCardTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            processor = EditorTest::makePreparedProcessor();
            editor = EditorTest::showEditor (*processor);
            ASSERT_NE (editor, nullptr);
            GuiTest::hoverAway (*editor);
            GuiTest::takeKeyboardFocus (*editor);
            editor->selectTab (sfxTab);
            // dynamic_cast gives null if the page at that index is not an SFXView, and the
            // ASSERT_NE then ends the test before anything dereferences it.
            view = dynamic_cast<SFXView*> (editor->getPage (sfxTab));
            ASSERT_NE (view, nullptr);
        }

        void TearDown() override { EditorTest::closeAsHost (editor, processor); }

        // Presses `o` only when the card is closed, because the key toggles it: pressing on an
        // open card would close it, as the last test shows. Returns null if no card of this type
        // is there.
        Card* openCard()
        {
            if (! view->isReverbDevCardOpen())
                EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('o')));

            return dynamic_cast<Card*> (view->getReverbDevCard());
        }

        juce::RangedAudioParameter& param (Param p)
        {
            return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
        }

        // The parameter's value in its own units, e.g. a normalised 0.5 on a linear 0 to 300 range
        // gives 150, the units the row slider shows.
        float plain (Param p) { return param (p).convertFrom0to1 (param (p).getValue()); }

        // Sets a value the way host automation does, converting plain units to 0..1 first, so
        // listeners such as the card's slider are told of the change.
        void setFromHost (Param p, float plainValue)
        {
            auto& parameter = param (p);
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
        }

        // A point along row's track, 0 at its left end and 1 at its right, in
        // the editor's coordinates, with the row scrolled into view.
        juce::Point<float> alongRow (Card& card, int row, float proportion)
        {
            auto& slider = card.getRowSlider (row);
            // Scrolls so the slider sits 20 pixels below the viewport's top, or to 0 for the first
            // rows where that would be negative, so the click lands on a visible slider.
            card.getViewport().setViewPosition (0, juce::jmax (0, slider.getY() - 20));
            const auto track = (float) (slider.getWidth() - textBoxWidth);
            const juce::Point<float> local { track * proportion, slider.getHeight() * 0.5f };
            // GuiTest::click is given the editor, so the point is converted from the slider's
            // coordinates into the editor's.
            return editor->getLocalPoint (&slider, local);
        }

        std::unique_ptr<QorvaneAudioProcessor> processor;
        EditorPtr editor;
        SFXView* view = nullptr;
    };

    //==============================================================================
    TEST_F (ReverbDevCardTest, EveryRowMovesItsOwnParameterAndNoOther)
    {
        auto* card = openCard();
        ASSERT_NE (card, nullptr);
        const auto& specs = Card::getRowSpecs();
        // The card and the static spec table must both have 72 rows, since the loop indexes the
        // specs by row number.
        ASSERT_EQ (card->getNumRows(), 72);
        ASSERT_EQ ((int) specs.size(), 72);

        for (int row = 0; row < card->getNumRows(); ++row)
        {
            const auto rowParam = specs[(size_t) row].parameter;
            SCOPED_TRACE (juce::String (specs[(size_t) row].name) + " (" + ParameterSpec::idOf (rowParam) + ")");
            EXPECT_EQ (card->getRowLabel (row).getText(), specs[(size_t) row].name);

            // Each other row's normalised value before the clicks, keyed by the enum's integer
            // value, to prove afterwards that nothing else moved.
            std::map<int, float> others;
            for (const auto& spec : specs)
                if (spec.parameter != rowParam)
                    others[(int) spec.parameter] = param (spec.parameter).getValue();

            // Counts gesture begins and ends on this row's parameter only; two clicks must give
            // exactly two of each.
            HostLog log (param (rowParam));

            GuiTest::click (*editor, alongRow (*card, row, 0.2f));
            const float low = param (rowParam).getValue();
            GuiTest::click (*editor, alongRow (*card, row, 0.8f));
            const float high = param (rowParam).getValue();

            // Loose bounds: clicks at 0.2 and 0.8 of the track would be 0.6 apart, and the first
            // must land within 0.12 of 0.2.
            EXPECT_GT (high - low, 0.45f) << low << " -> " << high;
            EXPECT_NEAR (low, 0.2f, 0.12f);
            // Compared in plain units, since the slider runs over the parameter's own range.
            EXPECT_NEAR ((float) card->getRowSlider (row).getValue(), plain (rowParam), 1e-3f)
                << "the slider shows the parameter";
            EXPECT_EQ (log.begins.load(), 2);
            EXPECT_EQ (log.ends.load(), 2);

            // Exact equality on purpose: a parameter no click touched keeps its stored value
            // unchanged.
            for (const auto& [index, before] : others)
                EXPECT_EQ (param ((Param) index).getValue(), before) << ParameterSpec::idOf ((Param) index);
        }
    }

    // A parameter and the plain value the host sets on it before the double-click is to reset it.
    struct ResetCase { Param parameter; float moved; };

    TEST_F (ReverbDevCardTest, ADoubleClickReturnsARowToItsDefaultInOneGesture)
    {
        const ResetCase cases[] = {
            { Param::reverbRackDecay,                0.9f },
            { Param::reverbRackDevLiteLoopMs,        300.0f },
            { Param::reverbRackDevLiteEarlyPolarity, 0.8f },
            { Param::reverbRackPredelay,             150.0f },
        };

        auto* card = openCard();
        ASSERT_NE (card, nullptr);
        const auto& specs = Card::getRowSpecs();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (ParameterSpec::idOf (c.parameter));
            // Finds the row by its parameter rather than a fixed index; if none matches, the
            // distance equals specs.size() and the ASSERT_LT stops the case.
            const auto row = (int) std::distance (specs.begin(), std::find_if (specs.begin(), specs.end(),
                                                                                [&] (auto& s) { return s.parameter == c.parameter; }));
            ASSERT_LT (row, (int) specs.size());

            setFromHost (c.parameter, c.moved);
            // Pumping the message loop lets the slider follow the host's change before it is
            // checked.
            GuiTest::pump (40);
            EXPECT_NEAR ((float) card->getRowSlider (row).getValue(), c.moved, 0.01f) << "the row follows the host";

            // Double-clicked at 0.9 of the track; whatever the clicks set, the row must end at the
            // parameter's default, checked in normalised units.
            GuiTest::doubleClick (*editor, alongRow (*card, row, 0.9f));
            GuiTest::pump (20);

            auto& parameter = param (c.parameter);
            EXPECT_NEAR (parameter.getValue(), parameter.getDefaultValue(), 1e-6f);
            EXPECT_NEAR ((float) card->getRowSlider (row).getValue(), plain (c.parameter), 1e-3f);
        }
    }

    TEST_F (ReverbDevCardTest, TheDecayRowRunsOverTheRawRangeWithTheParametersOwnText)
    {
        auto* card = openCard();
        ASSERT_NE (card, nullptr);
        auto& decay = card->getRowSlider (0);

        // The decay row runs over the normalised 0..1 itself, with the wheel off and long drags:
        // 1200 pixels for the full range, 9600 for a fine drag.
        EXPECT_EQ (decay.getMinimum(), 0.0);
        EXPECT_EQ (decay.getMaximum(), 1.0);
        EXPECT_FALSE (decay.isScrollWheelEnabled());
        EXPECT_EQ (decay.getNormalDragPixels(), 1200);
        EXPECT_EQ (decay.getFineDragPixels(), 9600);

        // At each position the slider's text must match the parameter's own text, so the row
        // displays what the parameter formats.
        for (const float position : { 0.0f, 0.37f, 1.0f })
        {
            setFromHost (Param::reverbRackDecay, position);
            GuiTest::pump (40);
            EXPECT_EQ (decay.getTextFromValue (decay.getValue()), param (Param::reverbRackDecay).getCurrentValueAsText());
        }
    }

    TEST_F (ReverbDevCardTest, TheDebugSwitchFlipsTheAudibleLengthDebugParameter)
    {
        auto* card = openCard();
        ASSERT_NE (card, nullptr);
        auto& debug = card->getDebugSwitch();
        EXPECT_EQ (debug.getButtonText(), "Audible Length Debug (bypass wet HP/LP)");

        // The switch's centre in the editor's coordinates, used for both clicks.
        const auto centre = editor->getLocalPoint (&debug, debug.getLocalBounds().getCentre()).toFloat();
        // Precondition that the switch starts off; above 0.5 normalised counts as on.
        ASSERT_FALSE (param (Param::reverbRackDevAudibleLengthDebug).getValue() > 0.5f);

        GuiTest::click (*editor, centre);
        EXPECT_TRUE (param (Param::reverbRackDevAudibleLengthDebug).getValue() > 0.5f);
        EXPECT_TRUE (debug.getToggleState());

        GuiTest::click (*editor, centre);
        EXPECT_FALSE (param (Param::reverbRackDevAudibleLengthDebug).getValue() > 0.5f);
    }

    //==============================================================================
    struct EstimateCase
    {
        const char* what;
        // Decay is the normalised 0..1 value the lines show as a percentage; the curve times are
        // in seconds and predelay in milliseconds.
        float decay, minSeconds, midSeconds, maxSeconds, send, mix, rt60, predelayMs;
        // The exact texts the core and tail lines must reach for these values.
        const char* core;
        const char* tail;
    };

    TEST_F (ReverbDevCardTest, TheEstimateLinesFollowTheDecayCurveAndTheExtender)
    {
        // Worked numbers: decay 0.5 gives the middle time, 3.00 s. At 30 % the tail is the core
        // plus the 200 ms predelay, 1.52 + 0.20 = 1.72, so no extender. At 0 the core is the 0.10
        // s minimum and the tail equals it. At 75 % the core 5.80 plus 22 ms is 5.82, so the
        // half-sent extender adds 0.16. With the minimum above the middle time, the times are
        // spread before use.
        const EstimateCase cases[] = {
            { "the middle of the curve", 0.5f,  0.1f, 3.0f, 10.0f, 1.0f, 1.0f, 10.0f, 0.0f,
              "Core RT60 target: 3.00 s  (Decay=50.0%)", "Estimated audible tail: 3.30 s  (Predelay + core + extender estimate)" },
            { "no extender at or below 35 %", 0.3f, 0.1f, 3.0f, 10.0f, 1.0f, 1.0f, 10.0f, 200.0f,
              "Core RT60 target: 1.52 s  (Decay=30.0%)", "Estimated audible tail: 1.72 s  (Predelay + core + extender estimate)" },
            { "times too close together are spread", 1.0f, 3.0f, 0.2f, 1.0f, 1.0f, 1.0f, 10.0f, 0.0f,
              "Core RT60 target: 3.05 s  (Decay=100.0%)", "Estimated audible tail: 5.30 s  (Predelay + core + extender estimate)" },
            { "the bottom of the curve", 0.0f, 0.1f, 3.0f, 10.0f, 1.0f, 1.0f, 10.0f, 0.0f,
              "Core RT60 target: 0.10 s  (Decay=0.0%)", "Estimated audible tail: 0.10 s  (Predelay + core + extender estimate)" },
            { "part of the extender", 0.75f, 0.1f, 3.0f, 10.0f, 0.5f, 0.5f, 4.0f, 22.0f,
              "Core RT60 target: 5.80 s  (Decay=75.0%)", "Estimated audible tail: 5.98 s  (Predelay + core + extender estimate)" },
        };

        auto* card = openCard();
        ASSERT_NE (card, nullptr);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            setFromHost (Param::reverbRackDecay, c.decay);
            setFromHost (Param::reverbRackDevLiteDecayMinSeconds, c.minSeconds);
            setFromHost (Param::reverbRackDevLiteDecayMidSeconds, c.midSeconds);
            setFromHost (Param::reverbRackDevLiteDecayMaxSeconds, c.maxSeconds);
            setFromHost (Param::reverbRackDevLiteTailExtSend, c.send);
            setFromHost (Param::reverbRackDevLiteTailExtMix, c.mix);
            setFromHost (Param::reverbRackDevLiteTailExtRt60, c.rt60);
            setFromHost (Param::reverbRackPredelay, c.predelayMs);

            // The card's 66 ms timer picks the values up.
            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return card->getCoreEstimateText() == c.core
                                                          && card->getTailEstimateText() == c.tail; }, 10000))
                << card->getCoreEstimateText() << " / " << card->getTailEstimateText();
        }
    }

    //==============================================================================
    TEST_F (ReverbDevCardTest, TheOKeyAndCloseOpenAndDeleteTheCardAndANewCardShowsCurrentValues)
    {
        auto* card = openCard();
        ASSERT_NE (card, nullptr);
        // Fixed bounds in its parent's coordinates; the core line is already filled before any
        // timer tick.
        EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (32, 64, 928, 480));
        EXPECT_TRUE (card->getCoreEstimateText().startsWith ("Core RT60 target: ")) << "estimated at once";

        // SafePointer turns null once the component is deleted, which is how the test tells
        // closing from hiding.
        juce::Component::SafePointer<juce::Component> first (card);
        EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('o')));
        EXPECT_FALSE (view->isReverbDevCardOpen());
        EXPECT_EQ (first.getComponent(), nullptr) << "closing deletes the card";

        // Changed while closed: the next card starts from the current values.
        setFromHost (Param::reverbRackDevLiteLoopMs, 123.4f);
        // Both changes happen while no card exists, so the new card must read the values when it
        // is created.
        setFromHost (Param::reverbRackDecay, 0.81f);
        card = openCard();
        ASSERT_NE (card, nullptr);
        const auto& specs = Card::getRowSpecs();

        // Every row is compared in plain units with its parameter, the loop-time and decay rows
        // included.
        for (int row = 0; row < card->getNumRows(); ++row)
            EXPECT_NEAR ((float) card->getRowSlider (row).getValue(), plain (specs[(size_t) row].parameter), 1e-3f)
                << specs[(size_t) row].name;

        auto& close = card->getCloseButton();
        GuiTest::click (*editor, editor->getLocalPoint (&close, close.getLocalBounds().getCentre()).toFloat());
        // Closing by the button is waited for with pumpUntil, whereas the `o` key above closes the
        // card at once.
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! view->isReverbDevCardOpen(); }));
    }
}
