#include "ParameterAttachments.h"

#include <algorithm>
#include <utility>
#include <vector>

//==============================================================================
// One timer for every attachment of the process, running only while there is
// at least one. Message thread only, so the list needs no lock.
class PolledParameterAttachment::Poller : private juce::Timer
{
public:
    static constexpr int pollsPerSecond = 60;

    // Made on first use and never destroyed before the program ends; it is
    // stopped whenever the list is empty, so its destruction at exit does
    // nothing.
    static Poller& getInstance()
    {
        static Poller instance;
        return instance;
    }

    void add (PolledParameterAttachment& attachment)
    {
        attachments.push_back (&attachment);

        if (! isTimerRunning())
            startTimerHz (pollsPerSecond);
    }

    void remove (PolledParameterAttachment& attachment)
    {
        attachments.erase (std::remove (attachments.begin(), attachments.end(), &attachment), attachments.end());

        if (attachments.empty())
            stopTimer();
    }

    // One tick: each attachment whose parameter changed on another thread shows it.
    void poll()
    {
        // A control's listeners may add or delete attachments while this runs:
        // indexing stays valid, and one passed over keeps its flag for the next
        // tick.
        for (size_t i = 0; i < attachments.size(); ++i)
            attachments[i]->showIfChangedElsewhere();
    }

private:
    void timerCallback() override { poll(); }

    std::vector<PolledParameterAttachment*> attachments;
};

void PolledParameterAttachment::pollForTesting()
{
    JUCE_ASSERT_MESSAGE_THREAD
    Poller::getInstance().poll();
}

//==============================================================================
PolledParameterAttachment::PolledParameterAttachment (juce::RangedAudioParameter& p,
                                                      std::function<void (float)> show,
                                                      juce::UndoManager* um)
    : parameter (p), undoManager (um), showPlainValue (std::move (show))
{
    // A VST3 host on Linux builds the editor on its own thread under the
    // message manager's lock, before that thread becomes the message thread.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    Poller::getInstance().add (*this);
    parameter.addListener (this);
}

PolledParameterAttachment::~PolledParameterAttachment()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    // Takes the parameter's listener lock, so no other thread is inside
    // parameterValueChanged once this returns.
    parameter.removeListener (this);
    Poller::getInstance().remove (*this);

    // Deleted in the middle of a drag (its editor closed while a control was
    // held): the host must not be left with a gesture that never ends.
    if (gestureOpen)
        parameter.endChangeGesture();
}

void PolledParameterAttachment::sendInitialUpdate()
{
    changedElsewhere.store (false);
    showCurrentValue();
}

void PolledParameterAttachment::setValueAsCompleteGesture (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);

    if (parameter.getValue() == normalised)
        return;

    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    endGesture();
}

void PolledParameterAttachment::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
    gestureOpen = true;
}

void PolledParameterAttachment::setValueAsPartOfGesture (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);

    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void PolledParameterAttachment::endGesture()
{
    if (std::exchange (gestureOpen, false))
        parameter.endChangeGesture();
}

void PolledParameterAttachment::parameterValueChanged (int, float)
{
    // Any thread. Off the message thread: one lock-free store and nothing else.
    if (! isOnMessageThread())
    {
        changedElsewhere.store (true, std::memory_order_release);
        return;
    }

    // A change still waiting from another thread is covered by this one: the
    // value shown is the parameter's current one.
    changedElsewhere.store (false, std::memory_order_relaxed);
    showCurrentValue();
}

bool PolledParameterAttachment::isOnMessageThread()
{
    // MessageManager::isThisTheMessageThread takes a mutex in JUCE 7, so the
    // message thread's ID is read as it stands, without one. It changes only
    // when a VST3 host's run loop attaches (the host's thread becomes the
    // message thread, and the thread that was one stops); read on every call,
    // it is right from that moment. A reader sees the old ID or the new one
    // (one aligned machine word), and neither is the audio thread's.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

void PolledParameterAttachment::showIfChangedElsewhere()
{
    if (changedElsewhere.exchange (false, std::memory_order_acquire))
        showCurrentValue();
}

void PolledParameterAttachment::showCurrentValue()
{
    if (showPlainValue != nullptr)
        showPlainValue (parameter.convertFrom0to1 (parameter.getValue()));
}

//==============================================================================
SliderParameterAttachment::SliderParameterAttachment (juce::RangedAudioParameter& param,
                                                      juce::Slider& s,
                                                      juce::UndoManager* um)
    : slider (&s),
      attachment (param, [this] (float f) { setValue (f); }, um)
{
    s.valueFromTextFunction = [&param] (const juce::String& text)
    {
        return (double) param.convertFrom0to1 (param.getValueForText (text));
    };

    s.textFromValueFunction = [&param] (double value)
    {
        return param.getText (param.convertTo0to1 ((float) value), 0);
    };

    s.setDoubleClickReturnValue (true, (double) param.convertFrom0to1 (param.getDefaultValue()));

    // The parameter's own mapping, so that a parameter with a custom one (not
    // just a skew) moves the slider as the host sees it. The slider passes its
    // current ends to every call (an owner may narrow them later), so each call
    // works on a copy with those ends.
    auto range = param.getNormalisableRange();

    auto from0To1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };

    auto to0To1 = [range] (double start, double end, double plain) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) plain);
    };

    auto snapToLegalValue = [range] (double start, double end, double plain) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) plain);
    };

    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end,
                                                  std::move (from0To1), std::move (to0To1), std::move (snapToLegalValue) };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;

    s.setNormalisableRange (sliderRange);

    sendInitialUpdate();
    s.valueChanged();
    s.addListener (this);
}

SliderParameterAttachment::~SliderParameterAttachment()
{
    if (slider != nullptr)
        slider->removeListener (this);
}

void SliderParameterAttachment::sendInitialUpdate()
{
    attachment.sendInitialUpdate();
}

void SliderParameterAttachment::setValue (float plainValue)
{
    if (slider == nullptr)
        return;

    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    slider->setValue (plainValue, juce::sendNotificationSync);
}

void SliderParameterAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks && slider != nullptr)
        attachment.setValueAsPartOfGesture ((float) slider->getValue());
}

//==============================================================================
ComboBoxParameterAttachment::ComboBoxParameterAttachment (juce::RangedAudioParameter& param,
                                                          juce::ComboBox& c,
                                                          juce::UndoManager* um)
    : comboBox (&c),
      attachment (param, [this] (float f) { setValue (f); }, um)
{
    sendInitialUpdate();
    c.addListener (this);
}

ComboBoxParameterAttachment::~ComboBoxParameterAttachment()
{
    if (comboBox != nullptr)
        comboBox->removeListener (this);
}

void ComboBoxParameterAttachment::sendInitialUpdate()
{
    attachment.sendInitialUpdate();
}

void ComboBoxParameterAttachment::setValue (float plainValue)
{
    if (comboBox == nullptr)
        return;

    const auto normalised = attachment.getParameter().convertTo0to1 (plainValue);
    const auto index = juce::roundToInt (normalised * (float) (comboBox->getNumItems() - 1));

    if (index == comboBox->getSelectedItemIndex())
        return;

    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    comboBox->setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxParameterAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks || comboBox == nullptr)
        return;

    const auto numItems = comboBox->getNumItems();
    const auto selected = (float) comboBox->getSelectedItemIndex();
    const auto normalised = numItems > 1 ? selected / (float) (numItems - 1) : 0.0f;

    attachment.setValueAsCompleteGesture (attachment.getParameter().convertFrom0to1 (normalised));
}

//==============================================================================
ButtonParameterAttachment::ButtonParameterAttachment (juce::RangedAudioParameter& param,
                                                      juce::Button& b,
                                                      juce::UndoManager* um)
    : button (&b),
      attachment (param, [this] (float f) { setValue (f); }, um)
{
    sendInitialUpdate();
    b.addListener (this);
}

ButtonParameterAttachment::~ButtonParameterAttachment()
{
    if (button != nullptr)
        button->removeListener (this);
}

void ButtonParameterAttachment::sendInitialUpdate()
{
    attachment.sendInitialUpdate();
}

void ButtonParameterAttachment::setValue (float plainValue)
{
    if (button == nullptr)
        return;

    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    button->setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterAttachment::buttonClicked (juce::Button*)
{
    if (ignoreCallbacks || button == nullptr)
        return;

    attachment.setValueAsCompleteGesture (button->getToggleState() ? 1.0f : 0.0f);
}
