#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

// The editor's bindings of sliders, buttons and combo boxes to parameters.
// They behave for the user as JUCE's AudioProcessorValueTreeState attachments
// do (ranges, texts, gestures, the first sync), but a parameter changed on a
// thread other than the message thread costs that thread one atomic store:
// no message is posted, nothing is allocated and no lock is taken. Under host
// automation that thread is the audio thread.
//
// Threads: construction and destruction run on the message thread or on a
// thread holding the message manager's lock (a VST3 host's own thread on
// Linux, before its run loop makes it the message thread); every control
// callback runs on the message thread. A change made on the message thread
// shows at once; a change made on any other thread raises a flag that one poll
// timer per process (about 60 Hz, message thread) reads, and the control then
// shows the parameter's current value. A control is touched only when its parameter
// changed, so an idle editor repaints nothing.
//
// The attachment may outlive its control (it holds a SafePointer and then does
// nothing), but not its parameter.

//==============================================================================
// The parameter half shared by the three control attachments: listens to the
// parameter, hands its plain value to the control's callback on the message
// thread, and wraps the control's changes in the host's gestures.
class PolledParameterAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    // showPlainValue receives the parameter's plain (denormalised) value, on the
    // message thread only.
    PolledParameterAttachment (juce::RangedAudioParameter&,
                               std::function<void (float)> showPlainValue,
                               juce::UndoManager* = nullptr);
    ~PolledParameterAttachment() override;

    // Shows the parameter's current value on the control now.
    void sendInitialUpdate();

    // Begins a gesture, sets the plain value and ends the gesture, unless the
    // parameter already holds that value.
    void setValueAsCompleteGesture (float plainValue);

    // A gesture is ended only if one was begun; one still open when the
    // attachment is deleted ends then.
    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    // Runs one tick of the poll timer now (message thread), so that tests can
    // drive the poll by hand instead of waiting for it.
    static void pollForTesting();

private:
    class Poller;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void showCurrentValue();
    void showIfChangedElsewhere();
    static bool isOnMessageThread();

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* const undoManager;
    std::function<void (float)> showPlainValue;

    bool gestureOpen = false;

    // Raised by a change on another thread, cleared by the message thread
    // before it reads the parameter.
    std::atomic<bool> changedElsewhere { false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledParameterAttachment)
};

//==============================================================================
// A slider takes the parameter's range (start, end, interval, skew, symmetric
// skew and the parameter's own mapping), its value-to-text and text-to-value
// functions, and its default as the double-click return value. A drag is one
// gesture.
class SliderParameterAttachment : private juce::Slider::Listener
{
public:
    SliderParameterAttachment (juce::RangedAudioParameter&, juce::Slider&, juce::UndoManager* = nullptr);
    ~SliderParameterAttachment() override;

    void sendInitialUpdate();

private:
    void setValue (float plainValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override  { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override    { attachment.endGesture(); }

    juce::Component::SafePointer<juce::Slider> slider;
    PolledParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderParameterAttachment)
};

//==============================================================================
// A combo box's items are spread evenly over the parameter's normalised range:
// with n items, item i stands for i / (n - 1). A choice is one gesture.
class ComboBoxParameterAttachment : private juce::ComboBox::Listener
{
public:
    ComboBoxParameterAttachment (juce::RangedAudioParameter&, juce::ComboBox&, juce::UndoManager* = nullptr);
    ~ComboBoxParameterAttachment() override;

    void sendInitialUpdate();

private:
    void setValue (float plainValue);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::Component::SafePointer<juce::ComboBox> comboBox;
    PolledParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxParameterAttachment)
};

//==============================================================================
// A button is on while the plain value is 0.5 or more; a click sets 1 or 0
// from the button's toggle state in one gesture. The button toggles itself only
// if its owner lets clicks toggle it.
class ButtonParameterAttachment : private juce::Button::Listener
{
public:
    ButtonParameterAttachment (juce::RangedAudioParameter&, juce::Button&, juce::UndoManager* = nullptr);
    ~ButtonParameterAttachment() override;

    void sendInitialUpdate();

private:
    void setValue (float plainValue);
    void buttonClicked (juce::Button*) override;

    juce::Component::SafePointer<juce::Button> button;
    PolledParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonParameterAttachment)
};

//==============================================================================
// Binds a control to the tree's parameter of that ID, with the tree's undo
// manager; null (and an assertion) when the tree has no such parameter.
template <typename Attachment, typename Control>
std::unique_ptr<Attachment> makeParameterAttachment (const juce::AudioProcessorValueTreeState& tree,
                                                     const juce::String& parameterID,
                                                     Control& control)
{
    if (auto* parameter = tree.getParameter (parameterID))
        return std::make_unique<Attachment> (*parameter, control, tree.undoManager);

    jassertfalse;
    return nullptr;
}
