#pragma once

#include "CabView.h"

#include <array>
#include <memory>
#include <vector>

// The cabs page's EQ card: eleven vertical faders (high-pass, eight bells from
// 60 Hz to 8 kHz, low-pass, and UNMUD's threshold) that draw nothing
// themselves; the card draws each one's thumb picture at its value, lit while
// its section is on and in the off picture while it is not, crossfading over
// 150 ms. Touching a fader of a switched-off section switches the section on.
// Each fader's label shows the value while it moves, then its name again; the
// labels of a switched-off section dim, and vanish when the processor's voicing
// hides the card's text.
//
// The animation starts with the first tick; before it, a section's state shows
// at once. Message thread only.
class CabView::EqCard : public juce::Component
{
public:
    // The thumb pictures, by CabViewLayout::Thumb (green, white, pink, off); an
    // invalid one is drawn as a plain thumb.
    using ThumbPictures = std::array<juce::Image, 4>;

    EqCard (QorvaneAudioProcessor&, ThumbPictures thumbs);
    ~EqCard() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // nowMs: juce::Time::getMillisecondCounter.
    void tick (juce::uint32 nowMs);

    void setEqEnabled (bool on);
    void setUnmudEnabled (bool on);

    // How lit each section's thumbs are, 0..1.
    float getEqAmount() const noexcept        { return eqAmount; }
    float getUnmudAmount() const noexcept     { return unmudAmount; }

    InteractiveSlider& getFader (int index)   { return *faderSliders[(size_t) index]; }
    juce::Label& getLabel (int index)         { return *faderLabels[(size_t) index]; }

private:
    bool hideCabEqText() const;
    void switchSectionOn (int faderIndex);
    void showSectionLabels (int first, int last, float amount, bool target);
    static void drawPlainThumb (juce::Graphics&, juce::Rectangle<float> square, juce::Colour);

    std::array<std::unique_ptr<InteractiveSlider>, CabViewLayout::numFaders> faderSliders;
    std::array<std::unique_ptr<juce::Label>, CabViewLayout::numFaders> faderLabels;
    std::array<std::unique_ptr<SliderParameterAttachment>, CabViewLayout::numFaders> attachments;
    std::vector<std::unique_ptr<SliderValueLabel>> valueLabels;

    QorvaneAudioProcessor& processor;
    ThumbPictures thumbPictures;

    bool eqTarget = true, unmudTarget = true;
    float eqAmount = 1.0f, unmudAmount = 1.0f;
    juce::uint32 lastTickMs = 0;      // 0: not ticking yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCard)
};
