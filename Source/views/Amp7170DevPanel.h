#pragma once

#include "editor/InteractiveSlider.h"
#include "editor/QorvaneAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The 7170 developer card: sixteen rows that edit the processor's voicing
// record (eleven sliders, three switches, two multi-way buttons), shown by the
// editor over the amps page. An edit writes the record and publishes it to the
// audio thread; the cabinet page's text switch changes no sound and tells the
// editor through the processor's change message instead. The panel re-reads
// the record every 50 ms, visible or not, so that it always shows what the
// processor holds; that read writes nothing back.
// Message thread only.
class QorvaneAudioProcessorEditor::Amp7170DevPanel : public juce::Component,
                                                     private juce::Timer
{
public:
    explicit Amp7170DevPanel (QorvaneAudioProcessor&);
    ~Amp7170DevPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Copies every value from the processor's record into the rows.
    void refresh();

    static constexpr int refreshIntervalMs = 50;

    // Where the editor shows the panel: its full width, the top 60 % of its height.
    static juce::Rectangle<int> boundsIn (int editorWidth, int editorHeight)
    {
        return { 0, 0, editorWidth, juce::roundToInt (0.6 * editorHeight) };
    }

    // Row r's value text, rows counted down the panel (sliders, switches, choices).
    juce::String getValueText (int row) const;

private:
    struct SliderRow
    {
        juce::Label nameLabel;
        InteractiveSlider slider;
        juce::Label valueLabel;
        std::function<float()> getValue;
        std::function<void (float)> setValue;
        std::function<juce::String (float)> formatValue;
    };

    struct ToggleRow
    {
        juce::Label nameLabel;
        juce::TextButton button;
        juce::Label valueLabel;
        std::function<bool()> getValue;
        std::function<void (bool)> setValue;
        std::function<juce::String (bool)> formatValue;
        juce::String offText, onText;
    };

    struct ChoiceRow
    {
        juce::Label nameLabel;
        juce::TextButton button;
        juce::Label valueLabel;
        std::function<int()> getValue;
        std::function<void (int)> setValue;
        std::function<juce::String (int)> formatValue;
        juce::StringArray choices;
    };

    void timerCallback() override;
    void setUpNameAndValue (juce::Label& nameLabel, const juce::String& name, juce::Label& valueLabel);
    void setUpButton (juce::TextButton&);
    const juce::Label* valueLabelOf (int row) const;

    QorvaneAudioProcessor& processor;
    juce::Label titleLabel;
    std::vector<std::unique_ptr<SliderRow>> sliderRows;
    std::vector<std::unique_ptr<ToggleRow>> toggleRows;
    std::vector<std::unique_ptr<ChoiceRow>> choiceRows;
    bool syncing = false;       // true only inside refresh

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Amp7170DevPanel)
};
