// The editor closed while a control is held: the host closes its window (or
// the standalone program quits) before the mouse button comes up, perhaps after
// a model switch or a state restore. Every gesture begun must end, and no
// callback a view gave its controls may run once the editor is being deleted
// (a freed view often stays readable, so "no crash" alone proves little).

#include "EditorTestSupport.h"

#include "parameters/ParameterTable.h"
#include "views/AmpView.h"
#include "views/CabEqCard.h"
#include "views/CabView.h"
#include "views/SFXView.h"

#include <functional>
#include <vector>

namespace
{
    using namespace EditorTest;

    // Begins and ends of gestures over every parameter the host sees.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        // The parameter list is copied once, so the destructor removes the listener from exactly
        // the set it was added to. As a test-body local, the log is destroyed before the fixture's
        // processor.
        explicit GestureLog (juce::AudioProcessor& p) : parameters (p.getParameters())
        {
            for (auto* parameter : parameters)
                parameter->addListener (this);
        }

        ~GestureLog() override
        {
            for (auto* parameter : parameters)
                parameter->removeListener (this);
        }

        void parameterValueChanged (int, float) override {}
        // Value changes are ignored. A gesture left open shows as begins exceeding ends.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::Array<juce::AudioProcessorParameter*> parameters;
        int begins = 0, ends = 0;
    };

    // Wraps every callback the controls under a component hold, so that a call
    // made once deleting has begun is counted.
    struct LateCallbackCounter
    {
        // Only callbacks already assigned at construction are wrapped; assigning a callback later
        // replaces the wrapper and goes uncounted.
        explicit LateCallbackCounter (juce::Component& root) { wrapBelow (root); }

        void wrap (std::function<void()>& callback)
        {
            // An empty callback stays empty, so a control that checks for a missing callback still
            // finds none.
            if (callback == nullptr)
                return;

            // The wrapper captures this, so the counter must outlive every call; the test keeps it
            // alive through the pump after the editor is gone. The inner callback still runs, so a
            // late call is counted, not suppressed.
            callback = [this, inner = std::move (callback)]
            {
                if (deleting)
                    ++lateCalls;

                inner();
            };
        }

        void wrapBelow (juce::Component& parent)
        {
            // The walk is depth first over every descendant, including the children of controls. A
            // component that is both a slider and a button would get only the slider wrapping,
            // because the checks form an else-if chain.
            for (auto* child : parent.getChildren())
            {
                if (auto* slider = dynamic_cast<juce::Slider*> (child))
                {
                    wrap (slider->onValueChange);
                    wrap (slider->onDragStart);
                    wrap (slider->onDragEnd);
                }
                else if (auto* button = dynamic_cast<juce::Button*> (child))
                {
                    wrap (button->onClick);
                    wrap (button->onStateChange);
                }
                else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (child))
                {
                    wrap (comboBox->onChange);
                }

                wrapBelow (*child);
            }
        }

        // The test sets this just before resetting the editor, so calls made while the editor is
        // still alive are not counted.
        bool deleting = false;
        int lateCalls = 0;
    };

    // name labels the case, tab is selected before find runs, and find returns the control in the
    // shown editor.
    struct HeldControl
    {
        const char* name;
        int tab;
        std::function<juce::Component& (Editor&)> find;
    };

    // This lets GoogleTest print the control's name in failure messages instead of raw bytes.
    void PrintTo (const HeldControl& c, std::ostream* os) { *os << c.name; }

    // Page indices 1, 2 and 3 must agree with the tab numbers given in heldControls.
    AmpView& ampPage (Editor& e)  { return *dynamic_cast<AmpView*> (e.getPage (1)); }
    CabView& cabPage (Editor& e)  { return *dynamic_cast<CabView*> (e.getPage (2)); }
    SFXView& sfxPage (Editor& e)  { return *dynamic_cast<SFXView*> (e.getPage (3)); }

    // Sliders are dragged and everything else is only pressed. PedalKnob is whichever slider shows
    // first on page 0 after its tab is selected.
    const HeldControl heldControls[] =
    {
        { "InputKnob",     1, [] (Editor& e) -> juce::Slider& { return e.getInputKnob(); } },
        { "AmpKnob",       1, [] (Editor& e) -> juce::Slider& { return ampPage (e).getKnob (0); } },
        { "PedalKnob",     0, [] (Editor& e) -> juce::Slider& { return *firstShowingSlider (*e.getPage (0)); } },
        { "CabVolumeKnob", 2, [] (Editor& e) -> juce::Slider& { return cabPage (e).getVolumeKnob (1); } },
        { "CabBlend",      2, [] (Editor& e) -> juce::Slider& { return cabPage (e).getBlendSlider(); } },
        { "EqFader",       2, [] (Editor& e) -> juce::Slider& { return cabPage (e).getEqCard().getFader (1); } },
        { "DelayTimeKnob", 3, [] (Editor& e) -> juce::Slider& { return sfxPage (e).getKnob (SFXView::Knob::delayTime); } },
        { "DecayKnob",     3, [] (Editor& e) -> juce::Slider& { return sfxPage (e).getKnob (SFXView::Knob::reverbDecay); } },
        { "CabCombo",      2, [] (Editor& e) -> juce::Component& { return cabPage (e).getSelector (1)->getComboBox(); } },
        { "CabOnSwitch",   2, [] (Editor& e) -> juce::Component& { return cabPage (e).getOnButton (1); } },
        { "AmpModelSwitch", 1, [] (Editor& e) -> juce::Component& { return ampPage (e).getModelSwitch(); } },
        { "MonoStereo",    1, [] (Editor& e) -> juce::Component& { return e.getMonoStereoButton(); } },
    };

    enum class Meanwhile { nothing, modelSwitch, stateRestore };

    void PrintTo (Meanwhile m, std::ostream* os)
    {
        // The names are indexed by the enum's value, so their order must follow its declaration.
        static const char* const names[] = { "nothing", "a model switch", "a state restore" };
        *os << names[(int) m];
    }

    std::string caseName (const std::tuple<HeldControl, Meanwhile>& c)
    {
        static const char* const after[] = { "", "AfterAModelSwitch", "AfterAStateRestore" };
        // "CabBlend" with a model switch becomes "CabBlendAfterAModelSwitch"; nothing adds an
        // empty suffix. Each name must be unique and valid as a GoogleTest parameter name.
        return std::string (std::get<0> (c).name) + after[(int) std::get<1> (c)];
    }

    class EditorClosedWhileHeld : public ::testing::TestWithParam<std::tuple<HeldControl, Meanwhile>>
    {
    protected:
        juce::RangedAudioParameter& param (Param p) { return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p)); }

        // The processor is declared first, so it is created first and destroyed last. The editor's
        // HostClose deleter calls into the processor, which must still exist then.
        std::unique_ptr<QorvaneAudioProcessor> processor = makePreparedProcessor();
        EditorPtr editor = showEditor (*processor);
    };
}

TEST_P (EditorClosedWhileHeld, EndsEveryGestureBegunAndRunsNoCallbackOfAViewBeingDeleted)
{
    const auto& [control, meanwhile] = GetParam();
    ASSERT_NE (editor, nullptr);

    // The state a restore brings back has the other amp model.
    param (Param::channelSwitch).setValueNotifyingHost (1.0f);
    // The state is saved with the channel switch at 1 and the switch then reset to 0, so a later
    // restore flips the amp model while the control is held.
    juce::MemoryBlock otherModel;
    processor->getStateInformation (otherModel);
    param (Param::channelSwitch).setValueNotifyingHost (0.0f);

    editor->selectTab (control.tab);
    // Selecting the tab and pumping lets the page show and lay out before isShowing is checked.
    GuiTest::pump (100);

    auto& held = control.find (*editor);
    auto* slider = dynamic_cast<juce::Slider*> (&held);
    ASSERT_TRUE (held.isShowing());
    // The centre is mapped into the editor's coordinates because the events go to the editor; a 40
    // by 40 control at (100, 50) gives (120, 70).
    const auto centre = editor->getLocalPoint (&held, held.getLocalBounds().getCentre().toFloat());

    // The log starts just before the press, so only gestures from the press onwards are counted.
    GestureLog gestures (*processor);
    GuiTest::mouseDown (*editor, centre);

    // A knob or fader is dragged; a switch or a box is only pressed.
    if (slider != nullptr)
    {
        // The pointer moves 30 px and then 60 px up, and getThumbBeingDragged must confirm that
        // the slider is in a drag.
        GuiTest::mouseDrag (*editor, centre.translated (6.0f, -30.0f));
        GuiTest::mouseDrag (*editor, centre.translated (12.0f, -60.0f));
        ASSERT_GE (slider->getThumbBeingDragged(), 0);
        EXPECT_GT (gestures.begins, gestures.ends);
    }

    switch (meanwhile)
    {
        case Meanwhile::nothing:
            break;

        case Meanwhile::modelSwitch:
            param (Param::channelSwitch).setValueNotifyingHost (1.0f);
            GuiTest::pump (200);
            break;

        case Meanwhile::stateRestore:
            processor->setStateInformation (otherModel.getData(), (int) otherModel.getSize());
            GuiTest::pump (200);
            break;
    }

    // After the switch or restore the slider must still be in its drag, or the close would no
    // longer happen while the control is held.
    if (slider != nullptr)
        ASSERT_GE (slider->getThumbBeingDragged(), 0);

    // The counter is built after the model switch or restore, so controls those steps created are
    // wrapped too.
    LateCallbackCounter callbacks (*editor);
    callbacks.deleting = true;
    // HostClose tells the processor first and then deletes the editor, as a host closes it.
    editor.reset();

    // A box's list or anything else left waiting on the message loop runs now.
    GuiTest::pump (100);

    EXPECT_EQ (callbacks.lateCalls, 0);
    EXPECT_EQ (gestures.ends, gestures.begins);
}

// The 12 controls times the 3 Meanwhile values give 36 cases, each named by caseName.
INSTANTIATE_TEST_SUITE_P (Controls, EditorClosedWhileHeld,
                          ::testing::Combine (::testing::ValuesIn (heldControls),
                                              ::testing::Values (Meanwhile::nothing, Meanwhile::modelSwitch,
                                                                 Meanwhile::stateRestore)),
                          [] (const auto& testInfo) { return caseName (testInfo.param); });
