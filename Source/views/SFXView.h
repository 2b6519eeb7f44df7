#pragma once

#include "editor/InteractiveSlider.h"
#include "editor/ParameterAttachments.h"
#include "editor/RackKnobValueOverlay.h"
#include "editor/TabView.h"
#include "SFXViewLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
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
    using Knob = SFXViewLayout::Knob;
    using Switch = SFXViewLayout::Switch;
    static constexpr int numKnobs = (int) SFXViewLayout::knobs.size();
    static constexpr int numSwitches = (int) SFXViewLayout::switches.size();

    InteractiveSlider& getKnob (Knob) noexcept;
    juce::Component& getSwitch (Switch) noexcept;
    juce::Button& getSwitchButton (Switch) noexcept;   // the inner button holding the state
    rackKnobValueOverlay& getOverlay (Knob) noexcept;

    // What a knob's overlay shows for the parameter's current value.
    juce::String getKnobText (Knob) const;

private:
    void setUpKnob (InteractiveSlider&, ImageKnobLookAndFeel&);
    std::unique_ptr<SliderParameterAttachment> attach (Param, InteractiveSlider&) const;
    juce::RangedAudioParameter* findParameter (Param) const;
    std::unique_ptr<ImageToggleButton> makeToggle (Param, juce::Image, bool invert = false);
    std::unique_ptr<ImageStateButton> makeStateSwitch (Param, juce::Image offImage, juce::Image onImage);

    void installDelayTimeHandlers();
    bool isSynced() const;
    juce::RangedAudioParameter* delayTimeTarget (bool synced) const;
    void writeDelayTime (double knobValue);
    void resetDelayTime();

    void installDecayHandlers();
    void writeDecay (double knobValue);
    void followDecayParameter();

    std::function<juce::String()> makeKnobFormatter (Knob) const;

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

    // Looked up once: the delay time knob's parameters and the decay's.
    juce::RangedAudioParameter* delaySyncParameter = nullptr;
    juce::AudioParameterFloat* delayTimeParameter = nullptr;
    juce::AudioParameterChoice* delayDivisionParameter = nullptr;
    juce::RangedAudioParameter* decayParameter = nullptr;

    // The mode the delay time knob is ranged for (division index or
    // milliseconds), and the parameter whose gesture it has open (null: none).
    bool delayTimeKnobSynced = false;
    juce::RangedAudioParameter* delayTimeGestureParameter = nullptr;

    bool decayGestureOpen = false;

    // The controls by their layout rows.
    std::array<InteractiveSlider*, (size_t) numKnobs> knobByRow {};
    std::array<juce::Component*, (size_t) numSwitches> switchByRow {};
    std::array<juce::Button*, (size_t) numSwitches> switchButtonByRow {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SFXView)
};
