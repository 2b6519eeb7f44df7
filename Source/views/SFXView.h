#pragma once

#include "editor/InteractiveSlider.h"
#include "editor/ParameterAttachments.h"
#include "editor/RackKnobValueOverlay.h"
#include "editor/TabView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QorvaneAudioProcessor;

// The effects page: three rack units over one picture, TIME (delay), FLOOD
// (reverb) and CIRCLE (chorus). Every control edits a parameter of the
// processor's tree; the page keeps no sound state of its own. Where the
// controls sit is SFXViewLayout.h, which the image tool also draws the
// background from.
//
// Two knobs are bound by hand rather than by an attachment: the delay time
// knob edits delayRackTime (milliseconds) or delayRackDivision (a note value)
// as delayRackSync says, and the decay knob follows its parameter from tick.
//
// Message thread only. The editor drives the refresh operations below.
class SFXView : public TabView
{
public:
    // The rack's three picture widgets (ImageKnobLookAndFeel.h, ImageSwitches.h).
    class ImageKnobLookAndFeel;
    class ImageToggleButton;
    class ImageStateButton;

    // The reverb developer card the `o` key opens over the page (ReverbDevCard.h).
    class ReverbDevCard;

    // Whether the page decodes its embedded pictures; without them every
    // control stays where it is and is drawn plainly.
    enum class Pictures { embedded, none };

    explicit SFXView (QorvaneAudioProcessor&, Pictures = Pictures::embedded);
    ~SFXView() override;

    void resized() override;

    // Also receives the delay time knob's mouse-ups: an Alt-click without a
    // drag resets the parameter the knob edits.
    void mouseUp (const juce::MouseEvent&) override;

    // Re-ranges and re-values the delay time knob from delayRackSync,
    // delayRackTime and delayRackDivision, without writing any of them; does
    // nothing while the knob is held.
    void updateDelayTimeKnob();

    // The stereo switch shows delayRackStereoMode, and is off and disabled on a
    // mono (one in, one out) layout.
    void updateStereoModeButton();

    // nowMs: juce::Time::getMillisecondCounter. The decay knob follows its
    // parameter, then the value overlays advance.
    void tick (juce::uint32 nowMs);

    // Opens the reverb developer card, or closes it when it is open.
    void toggleReverbDevCard();
    bool isReverbDevCardOpen() const noexcept { return reverbDevCard != nullptr; }
    juce::Component* getReverbDevCard() const noexcept;

    void repaintChorusPositionSwitch();

    //==============================================================================
    // The page's controls, in the layout table's order (SFXViewLayout.h).
    enum class Knob
    {
        delayTime, delayFeedback, delayModDepth, delayMix, delayLevel,
        reverbPredelay, reverbDecay, reverbHighPass, reverbLowPass, reverbMix, reverbShimmer,
        chorusRate, chorusDepth, chorusMix
    };

    enum class Switch
    {
        delayPower, delayModMode, delayStereoMode, delaySync,
        reverbPower,
        chorusPower, chorusPosition
    };

    static constexpr int numKnobs = 14;
    static constexpr int numSwitches = 7;

    InteractiveSlider& getKnob (Knob) noexcept;
    juce::Component& getSwitch (Switch) noexcept;
    juce::Button& getSwitchButton (Switch) noexcept;   // the inner button holding the state
    rackKnobValueOverlay& getOverlay (Knob) noexcept;

    // What a knob's overlay shows for the parameter's current value.
    juce::String getKnobText (Knob) const;

private:
    void setUpKnob (InteractiveSlider&, ImageKnobLookAndFeel&);
    void installDelayTimeHandlers();
    void installDecayHandlers();
    void followDecayParameter();
    void writeDelayTime (double knobValue);
    void resetDelayTime();
    bool isSynced() const;

    std::unique_ptr<SliderParameterAttachment> attach (int paramIndex, InteractiveSlider&);
    juce::RangedAudioParameter* parameter (int paramIndex) const;

    QorvaneAudioProcessor& processor;

    juce::Image reverbSwitchOnImage, delaySwitchOnImage, chorusSwitchOnImage, delayStereoModeImage,
                delaySyncLampImage, delayModChorusImage, delayModVibratoImage, chorusPositionLampImage,
                delayKnobImage, reverbKnobImage, chorusKnobImage;

    std::unique_ptr<ImageKnobLookAndFeel> delayKnobLook, reverbKnobLook, chorusKnobLook;

    InteractiveSlider delayTimeKnob, delayFeedbackKnob, delayModDepthKnob, delayMixKnob, delayLevelKnob;
    std::unique_ptr<ImageStateButton> delayModModeSwitch;
    std::unique_ptr<ImageToggleButton> delayStereoModeSwitch, delayPowerSwitch, delaySyncSwitch;

    std::array<std::unique_ptr<rackKnobValueOverlay>, (size_t) numKnobs> overlays;

    std::unique_ptr<SliderParameterAttachment> delayFeedbackAttachment, delayModDepthAttachment,
                                               delayMixAttachment, delayLevelAttachment;

    InteractiveSlider reverbPredelayKnob, reverbDecayKnob, reverbHighPassKnob, reverbLowPassKnob,
                      reverbMixKnob, reverbShimmerKnob;
    std::unique_ptr<ImageToggleButton> reverbPowerSwitch;
    std::unique_ptr<ReverbDevCard> reverbDevCard;

    // Predelay, decay, high-pass, low-pass, mix, shimmer; the decay knob is
    // bound by hand, so its slot stays empty.
    std::array<std::unique_ptr<SliderParameterAttachment>, 6> reverbAttachments;

    // Raised while the page itself moves the decay knob, so that the knob's
    // value change does not write the parameter back.
    bool decayGuard = false;

    InteractiveSlider chorusRateKnob, chorusDepthKnob, chorusMixKnob;
    std::unique_ptr<ImageStateButton> chorusPositionSwitch;
    std::unique_ptr<ImageToggleButton> chorusPowerSwitch;
    std::unique_ptr<SliderParameterAttachment> chorusRateAttachment, chorusDepthAttachment, chorusMixAttachment;

    // The delay time knob's gesture: the parameter it began on, and whether
    // delayRackSync was on then. Null while no gesture is open.
    juce::RangedAudioParameter* delayTimeGestureParameter = nullptr;
    bool delayTimeGestureSynced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SFXView)
};
