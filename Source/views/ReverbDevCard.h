#pragma once

#include "SFXView.h"

#include <functional>
#include <memory>
#include <vector>

// The reverb developer card over the effects page: every tuning value of the
// FLOOD reverb as a labelled horizontal slider (the six main reverb controls
// and the core's developer parameters), the audible-length debug switch, and
// two lines that estimate the decay time and the audible tail from the current
// values, refreshed every 66 ms.
//
// The values are ordinary parameters of the tree, bound by attachments; the
// audio thread reads them from the parameters' own atomics once per block, so
// nothing here hands anything to it directly. The developer parameters stay
// out of saved states and presets.
//
// Exists only while open (SFXView::toggleReverbDevCard); message thread only.
class SFXView::ReverbDevCard : public juce::Component,
                               private juce::Timer
{
public:
    // onClose runs when the card's Close button is clicked.
    ReverbDevCard (QorvaneAudioProcessor&, std::function<void()> onClose);
    ~ReverbDevCard() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Recomputes the two estimate lines from the parameters' current values;
    // leaves them as they are when one of the parameters is missing.
    void updateEstimates();

    // One row per value, in the card's order.
    struct RowSpec
    {
        Param parameter;
        const char* name;
    };

    static const std::vector<RowSpec>& getRowSpecs();

    int getNumRows() const noexcept                        { return (int) rows.size(); }
    InteractiveSlider& getRowSlider (int index) noexcept   { return rows[(size_t) index]->slider; }
    juce::Label& getRowLabel (int index) noexcept          { return rows[(size_t) index]->label; }
    juce::TextButton& getCloseButton() noexcept            { return closeButton; }
    juce::ToggleButton& getDebugSwitch() noexcept          { return debugSwitch; }
    juce::Viewport& getViewport() noexcept                 { return viewport; }
    juce::String getCoreEstimateText() const               { return coreEstimateLabel.getText(); }
    juce::String getTailEstimateText() const               { return tailEstimateLabel.getText(); }

private:
    // Holds the rows' labels and sliders inside the viewport and lays them out.
    class Content : public juce::Component
    {
    public:
        explicit Content (ReverbDevCard& c) : card (c) {}
        void resized() override;

    private:
        ReverbDevCard& card;
    };

    // Declared label, slider, attachment: the attachment goes first.
    struct Row
    {
        juce::Label label;
        InteractiveSlider slider;
        std::unique_ptr<SliderParameterAttachment> attachment;   // null when the tree lacks the ID
    };

    void timerCallback() override;
    void addRow (const RowSpec&);

    QorvaneAudioProcessor& processor;
    std::function<void()> onClose;
    juce::Label titleLabel, coreEstimateLabel, tailEstimateLabel;
    juce::ToggleButton debugSwitch { "Audible Length Debug (bypass wet HP/LP)" };
    juce::TextButton closeButton { "Close" };
    std::unique_ptr<ButtonParameterAttachment> debugAttachment;
    juce::Viewport viewport;
    std::vector<std::unique_ptr<Row>> rows;
    Content content { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbDevCard)
};
