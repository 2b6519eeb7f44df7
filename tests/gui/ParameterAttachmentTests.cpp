// The editor's parameter attachments on a real parameter tree, as a user and a
// host drive them: the first sync, drags, typed text, clicks and key choices as
// host gestures, changes made on the message thread and on another thread (which
// must cost that thread no allocation and no lock), and controls deleted while
// another thread keeps changing their parameters.

#include "GuiTestSupport.h"
#include "RealtimeGuard.h"

#include "editor/ParameterAttachments.h"
#include "support/ParameterHost.h"

#include <atomic>
#include <thread>

namespace
{
    // 0 .. 100 in steps of 0.5, skewed so that the middle of the travel is
    // about 10: a slider without the parameter's skew puts 50 there.
    const juce::NormalisableRange<float> driveRange { 0.0f, 100.0f, 0.5f, 0.3f };
    constexpr float driveDefault = 20.0f;

    const juce::StringArray voices { "Clean", "Crunch", "Lead", "Solo" };

    std::unique_ptr<ParameterHost> makeHost()
    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction ([] (float v, int) { return juce::String (v, 1) + " %"; })
                              .withValueFromStringFunction ([] (const juce::String& text)
                                                            { return text.retainCharacters ("0123456789.-").getFloatValue(); });

        return std::make_unique<ParameterHost> (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drive", 1 }, "Drive", driveRange, driveDefault, attributes),
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bright", 1 }, "Bright", false),
            std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "voice", 1 }, "Voice", voices, 1));
    }

    // The order in which a host hears of one parameter's gestures and values:
    // 'B' begin, 'V' value, 'E' end. Message thread only.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureLog() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override            { events += "V"; }
        void parameterGestureChanged (int, bool starting) override  { events += starting ? "B" : "E"; }

        juce::AudioProcessorParameter& parameter;
        std::string events;
    };

    // A key as a keyboard types it.
    juce::KeyPress typed (char c)
    {
        return { (int) c, {}, (juce::juce_wchar) c };
    }

    // The slider's text box.
    juce::Label* textBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    // A window with one control of each kind.
    struct Panel : juce::Component
    {
        Panel()
        {
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
            button.setClickingTogglesState (true);
            combo.addItemList (voices, 1);

            for (auto* c : std::initializer_list<juce::Component*> { &slider, &button, &combo })
                addAndMakeVisible (c);

            setSize (300, 160);
        }

        void resized() override
        {
            slider.setBounds (10, 10, 280, 60);
            button.setBounds (10, 80, 120, 30);
            combo.setBounds (140, 80, 150, 30);
        }

        juce::Slider slider;
        juce::ToggleButton button { "Bright" };
        juce::ComboBox combo;
    };
}

//==============================================================================
class ParameterAttachmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiTest::showOnDesktop (panel);
    }

    void attach()
    {
        sliderAttachment = std::make_unique<SliderParameterAttachment> (drive, panel.slider);
        buttonAttachment = std::make_unique<ButtonParameterAttachment> (bright, panel.button);
        comboAttachment = std::make_unique<ComboBoxParameterAttachment> (voice, panel.combo);
    }

    static juce::RangedAudioParameter& parameter (ParameterHost& h, const char* id) { return *h.state.getParameter (id); }

    std::unique_ptr<ParameterHost> host = makeHost();
    juce::RangedAudioParameter& drive = parameter (*host, "drive");
    juce::RangedAudioParameter& bright = parameter (*host, "bright");
    juce::RangedAudioParameter& voice = parameter (*host, "voice");

    Panel panel;
    std::unique_ptr<SliderParameterAttachment> sliderAttachment;
    std::unique_ptr<ButtonParameterAttachment> buttonAttachment;
    std::unique_ptr<ComboBoxParameterAttachment> comboAttachment;
};

TEST_F (ParameterAttachmentTest, NewAttachmentsShowTheParametersAndTakeTheSliderRangeAndTexts)
{
    drive.setValueNotifyingHost (drive.convertTo0to1 (63.5f));
    bright.setValueNotifyingHost (1.0f);
    voice.setValueNotifyingHost (voice.convertTo0to1 (3.0f));
    attach();

    auto& slider = panel.slider;
    EXPECT_EQ (slider.getValue(), 63.5);
    EXPECT_TRUE (panel.button.getToggleState());
    EXPECT_EQ (panel.combo.getSelectedItemIndex(), 3);
    EXPECT_EQ (panel.combo.getText(), "Solo");

    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 100.0);
    EXPECT_EQ (slider.getInterval(), 0.5);
    EXPECT_NEAR (slider.getSkewFactor(), 0.3, 1e-6);

    // The slider's travel is the parameter's normalised value.
    for (const double plain : { 0.0, 1.5, 10.0, 20.0, 50.0, 99.5, 100.0 })
        EXPECT_NEAR (slider.valueToProportionOfLength (plain), drive.convertTo0to1 ((float) plain), 1e-6) << plain;

    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (slider.getDoubleClickReturnValue(), (double) driveDefault);

    auto* textBox = textBoxOf (slider);
    ASSERT_NE (textBox, nullptr);
    EXPECT_EQ (textBox->getText(), "63.5 %");
}

TEST_F (ParameterAttachmentTest, ADragIsOneGestureWithItsValuesInside)
{
    attach();
    GestureLog log (drive);

    // Linear-horizontal: the value jumps to the press, then follows the mouse.
    auto& slider = panel.slider;
    const float y = 15.0f, width = (float) slider.getWidth();
    GuiTest::mouseDown (slider, { width * 0.25f, y });
    GuiTest::mouseDrag (slider, { width * 0.75f, y });
    GuiTest::mouseDrag (slider, { width * 0.6f, y });
    GuiTest::mouseDrag (slider, { width * 0.5f, y });
    GuiTest::mouseUp (slider, { width * 0.5f, y });

    ASSERT_GE (log.events.size(), 4u) << log.events;
    EXPECT_EQ (log.events.front(), 'B') << log.events;
    EXPECT_EQ (log.events.back(), 'E') << log.events;
    EXPECT_EQ (std::count (log.events.begin(), log.events.end(), 'B'), 1) << log.events;
    EXPECT_EQ (std::count (log.events.begin(), log.events.end(), 'E'), 1) << log.events;
    EXPECT_GE (std::count (log.events.begin(), log.events.end(), 'V'), 3) << log.events;

    // Released at the middle of the track: the middle of the parameter's
    // normalised range (about 10, not 50), on its 0.5 grid.
    const auto plain = drive.convertFrom0to1 (drive.getValue());
    EXPECT_NEAR (drive.getValue(), 0.5f, 0.03f) << plain;
    EXPECT_LT (plain, 20.0f);
    EXPECT_FLOAT_EQ (plain * 2.0f, std::round (plain * 2.0f));
    EXPECT_EQ (slider.getValue(), (double) plain);
}

TEST_F (ParameterAttachmentTest, TheTextBoxShowsTheParameterTextAndTypedTextSetsItInOneGesture)
{
    attach();
    auto* textBox = textBoxOf (panel.slider);
    ASSERT_NE (textBox, nullptr);
    EXPECT_EQ (textBox->getText(), "20.0 %");

    GestureLog log (drive);
    GuiTest::click (*textBox, textBox->getLocalBounds().getCentre().toFloat());
    auto* editor = textBox->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->selectAll();

    for (const char c : std::string ("42.3"))
        EXPECT_TRUE (GuiTest::pressKey (*editor, typed (c)));

    EXPECT_TRUE (GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    GuiTest::pump (20);

    // Read through the parameter's own parser, put on its 0.5 grid.
    EXPECT_FLOAT_EQ (drive.convertFrom0to1 (drive.getValue()), 42.5f);
    EXPECT_EQ (textBox->getText(), "42.5 %");
    EXPECT_EQ (log.events, "BVE");

    // A value from elsewhere shows in the parameter's words too.
    drive.setValueNotifyingHost (drive.convertTo0to1 (7.0f));
    EXPECT_EQ (textBox->getText(), "7.0 %");
}

TEST_F (ParameterAttachmentTest, AButtonClickIsOneGesture)
{
    attach();
    GestureLog log (bright);
    const auto centre = panel.button.getLocalBounds().getCentre().toFloat();

    GuiTest::click (panel.button, centre);
    EXPECT_EQ (bright.getValue(), 1.0f);
    EXPECT_TRUE (panel.button.getToggleState());
    EXPECT_EQ (log.events, "BVE");

    GuiTest::click (panel.button, centre);
    EXPECT_EQ (bright.getValue(), 0.0f);
    EXPECT_FALSE (panel.button.getToggleState());
    EXPECT_EQ (log.events, "BVEBVE");
}

TEST_F (ParameterAttachmentTest, ComboItemsMapToTheChoicesBothWays)
{
    attach();

    for (int index = 0; index < voices.size(); ++index)
    {
        voice.setValueNotifyingHost (voice.convertTo0to1 ((float) index));
        EXPECT_EQ (panel.combo.getSelectedItemIndex(), index);
        EXPECT_EQ (panel.combo.getText(), voices[index]);
    }

    // The user steps back with the arrow keys (the combo box tells its
    // listeners asynchronously): one gesture per step.
    GestureLog log (voice);
    panel.combo.grabKeyboardFocus();
    GuiTest::pump (20);

    const auto chosenIndex = [this] { return juce::roundToInt (voice.convertFrom0to1 (voice.getValue())); };

    for (int expected : { 2, 1, 0 })
    {
        EXPECT_TRUE (GuiTest::pressKey (panel.combo, juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return chosenIndex() == expected; }, 10000)) << chosenIndex();
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (voice).getCurrentChoiceName(), voices[expected]);
    }

    EXPECT_EQ (log.events, "BVEBVEBVE");
}

//==============================================================================
// What a change looks like on each control, and a value that differs from the
// one a new attachment starts with.
struct ControlCase
{
    const char* name;
    const char* parameterID;
    float normalised;
    std::function<bool (Panel&, juce::RangedAudioParameter&)> shows;
};

void PrintTo (const ControlCase& c, std::ostream* os) { *os << c.name; }

class AttachmentChangeTest : public ParameterAttachmentTest, public ::testing::WithParamInterface<ControlCase>
{
protected:
    juce::RangedAudioParameter& changed() { return parameter (*host, GetParam().parameterID); }
    bool shown() { return GetParam().shows (panel, changed()); }

    // Counts what setting the value costs the calling thread, on a thread of
    // its own.
    RealtimeGuard::Counts setOnAnotherThread (float normalised)
    {
        RealtimeGuard::Counts counts;
        auto& p = changed();

        std::thread other ([&]
        {
            RealtimeGuard::Scope guard;
            p.setValueNotifyingHost (normalised);
            counts = guard.counts();
        });

        other.join();
        return counts;
    }
};

// Within 50 ms: the poll runs about every 17 ms, and the change shows at the
// first poll after it. The poll is run by hand here; no message loop runs
// between the change and that poll, so the timer has not run it before.
TEST_P (AttachmentChangeTest, AChangeOnAnotherThreadCostsItNothingAndShowsAtTheNextPoll)
{
    // What JUCE's own listener machinery costs that thread without any attachment.
    const auto bare = setOnAnotherThread (0.0f);

    attach();
    ASSERT_FALSE (shown());

    const auto counts = setOnAnotherThread (GetParam().normalised);

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.locks, bare.locks);
    }

    // The other thread did not touch the control; the message thread's poll shows it.
    EXPECT_FALSE (shown());
    PolledParameterAttachment::pollForTesting();
    EXPECT_TRUE (shown());

    // The poll's own timer shows a change too (the limit only ends a wait for one that never comes).
    setOnAnotherThread (0.0f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! shown(); }, 10000));
}

TEST_P (AttachmentChangeTest, AChangeOnTheMessageThreadShowsAtOnce)
{
    attach();
    ASSERT_FALSE (shown());

    changed().setValueNotifyingHost (GetParam().normalised);
    EXPECT_TRUE (shown());
}

INSTANTIATE_TEST_SUITE_P (Controls, AttachmentChangeTest,
                          ::testing::Values (
                              ControlCase { "Slider", "drive", 0.9f,
                                            [] (Panel& p, juce::RangedAudioParameter& d)
                                            { return p.slider.getValue() == (double) d.convertFrom0to1 (0.9f)
                                                  && textBoxOf (p.slider)->getText() == d.getCurrentValueAsText(); } },
                              ControlCase { "Button", "bright", 1.0f,
                                            [] (Panel& p, juce::RangedAudioParameter&) { return p.button.getToggleState(); } },
                              ControlCase { "ComboBox", "voice", 1.0f,
                                            [] (Panel& p, juce::RangedAudioParameter&) { return p.combo.getText() == "Solo"; } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Editors close while a host keeps automating: controls and their attachments
// go away (in either order) while another thread changes every parameter, some
// with a change still waiting for the poll.
TEST_F (ParameterAttachmentTest, ControlsDeletedWhileAnotherThreadChangesTheirParametersAreSafe)
{
    std::atomic<bool> running { true };
    std::atomic<int> changes { 0 };

    std::thread automation ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            const auto value = (float) (i % 101) / 100.0f;

            for (auto* p : { &drive, &bright, &voice })
                p->setValueNotifyingHost (value);

            ++changes;
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        auto controls = std::make_unique<Panel>();
        auto slider = std::make_unique<SliderParameterAttachment> (drive, controls->slider);
        auto button = std::make_unique<ButtonParameterAttachment> (bright, controls->button);
        auto combo = std::make_unique<ComboBoxParameterAttachment> (voice, controls->combo);

        if (round % 3 == 0)
            GuiTest::showOnDesktop (*controls, 400, 40);

        GuiTest::pump (round % 2 == 0 ? 20 : 2);

        // Odd rounds lose the controls first; the attachments must then stay quiet.
        if (round % 2 == 1)
        {
            controls.reset();
            GuiTest::pump (20);
        }

        slider.reset();
        button.reset();
        combo.reset();
    }

    running = false;
    automation.join();
    EXPECT_GT (changes.load(), 60);

    // Whatever the last change was, a new attachment shows it.
    attach();
    EXPECT_EQ (panel.slider.getValue(), (double) drive.convertFrom0to1 (drive.getValue()));
    EXPECT_EQ (panel.button.getToggleState(), bright.getValue() >= 0.5f);
    EXPECT_EQ (panel.combo.getSelectedItemIndex(), juce::roundToInt (voice.convertFrom0to1 (voice.getValue())));
}
