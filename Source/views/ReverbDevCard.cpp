/*
 * Builds a scrolling card of developer controls: one labelled horizontal slider per entry in a
 * fixed table of reverb parameters, plus a debug toggle, a Close button and two estimate labels.
 * The constructor builds a row for each spec inside a Content component shown by a viewport.
 * resized lays out the top strip, the estimate band and the viewport, then sizes the content,
 * whose own resized places the rows by index. updateEstimates reads raw parameter values, derives
 * a core RT60 and an audible-tail estimate, and writes both labels. It runs once at construction
 * and then on a timer until the destructor stops it.
 */
#include "ReverbDevCard.h"

#include "editor/ControlCallbacks.h"
#include "editor/EmbeddedFonts.h"
#include "parameters/DecayKnobMapping.h"
#include "processor/QorvaneAudioProcessor.h"

#include <array>
#include <iterator>

namespace
{
    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    // The colours are ARGB hex strings, the form juce::Colour::fromString reads.
    const juce::Colour cardFill      = juce::Colour::fromString ("#EE141414");
    const juce::Colour cardOutline   = juce::Colour::fromString ("#2EFFFFFF");
    const juce::Colour buttonColour  = juce::Colour::fromString ("#FF2C2C2C");
    const juce::Colour rowTextColour = juce::Colour::fromString ("#EBFFFFFF");
    const juce::Colour tailTextColour = juce::Colour::fromString ("#C7FFFFFF");
    const juce::Colour scrollThumb   = juce::Colour::fromString ("#59FFFFFF");

    constexpr float cornerRadius = 16.0f;
    constexpr int margin = 18, topStripHeight = 42, titleWidth = 320, closeWidth = 110, debugWidth = 380;
    constexpr int stripGap = 6, estimateBand = 46, coreLineHeight = 22, tailLineHeight = 24, viewportGap = 8;

    // Rows inside the scrolling content.
    constexpr int rowPitch = 42, rowTop = 20, rowHeight = 34, contentBottomMargin = 36;
    // The slider starts 10 px past the label's right edge (20 + 320 = 340).
    constexpr int labelX = 20, labelWidth = 320, sliderX = 350, sliderRightMargin = 40, minimumSliderWidth = 220;
    constexpr int textBoxWidth = 110, textBoxHeight = 24;

    // The developer values move slowly: 1200 pixels for the whole range, 9600 with Shift.
    constexpr int dragPixels = 1200, fineDragPixels = 9600;

    // A 66 ms interval refreshes the estimates about fifteen times a second.
    constexpr int estimateIntervalMs = 66;
}

const std::vector<SFXView::ReverbDevCard::RowSpec>& SFXView::ReverbDevCard::getRowSpecs()
{
    // The table is built once, on first call. Its order is the order of rows on screen: row i sits
    // at y = 20 + 42 * i.
    static const std::vector<RowSpec> specs {
        { Param::reverbRackDecay,                   "Main Decay" },
        { Param::reverbRackDevLiteFeedbackCeiling,  "Lite Feedback Ceiling" },
        { Param::reverbRackDevLiteTailExtSend,      "Tail Ext Send" },
        { Param::reverbRackDevLiteTailExtMix,       "Tail Ext Mix" },
        { Param::reverbRackDevLiteTailExtDelayMs,   "Tail Ext Delay (ms)" },
        { Param::reverbRackDevLiteLoopAp2Ms,        "Lite Loop AP2 (ms)" },
        { Param::reverbRackDevLiteLoopAp2Gain,      "Lite Loop AP2 Gain" },
        { Param::reverbRackDevLiteLoopAp3Ms,        "Lite Loop AP3 (ms)" },
        { Param::reverbRackDevLiteLoopAp3Gain,      "Lite Loop AP3 Gain" },
        { Param::reverbRackDevLiteSideApMs,         "Lite Side AP (ms)" },
        { Param::reverbRackDevLiteTapLMs,           "Lite Tap L (ms)" },
        { Param::reverbRackDevLiteInputDrive,       "Lite Input Drive" },
        { Param::reverbRackDevLiteHadamardFlavor,   "Lite Hadamard Flavor" },
        { Param::reverbRackDevLiteInputAp3Ms,       "Lite Input AP3 (ms)" },
        { Param::reverbRackDevLiteInputAp3Gain,     "Lite Input AP3 Gain" },
        { Param::reverbRackDevLiteDecayMinSeconds,  "Lite Decay Min Seconds" },
        { Param::reverbRackDevLiteDecayMidSeconds,  "Lite Decay Mid Seconds" },
        { Param::reverbRackDevLiteDecayMaxSeconds,  "Lite Decay Max Seconds" },
        { Param::reverbRackDevLiteBassMult,         "Lite LF Decay Mult" },
        { Param::reverbRackDevLiteBassXover,        "Lite LF Xover" },
        { Param::reverbRackDevLiteTailExtRt60,      "Tail Ext RT60 (s)" },
        { Param::reverbRackDevLiteTailExtDamping,   "Tail Ext Damping" },
        { Param::reverbRackDevLiteTailExtDiffusion, "Tail Ext Diffusion" },
        { Param::reverbRackPredelay,                "Main Predelay (ms)" },
        { Param::reverbRackHpf,                     "Main HPF (Hz)" },
        { Param::reverbRackLpf,                     "Main LPF (Hz)" },
        { Param::reverbRackShimmer,                 "Main Tail" },
        { Param::reverbRackMix,                     "Main Mix (%)" },
        { Param::reverbRackDevLiteFeedbackFloor,    "Lite Feedback Floor" },
        { Param::reverbRackDevLiteLoopMs,           "Lite Loop Length (ms)" },
        { Param::reverbRackDevLiteBandwidth,        "Lite Bandwidth" },
        { Param::reverbRackDevLiteDamping,          "Lite Damping" },
        { Param::reverbRackDevLiteInputTone,        "Lite Input Tone" },
        { Param::reverbRackDevLiteTailTone,         "Lite Tail Tone" },
        { Param::reverbRackDevLiteOutputTone,       "Lite Output Tone" },
        { Param::reverbRackDevLiteSideTone,         "Lite Side Tone" },
        { Param::reverbRackDevLiteVoicing,          "Lite Voicing" },
        { Param::reverbRackDevLiteEarlyMix,         "Lite Early Mix" },
        { Param::reverbRackDevLiteEarlyDiffusion,   "Lite Early Diffusion" },
        { Param::reverbRackDevLiteLateDiffusion,    "Lite Late Diffusion" },
        { Param::reverbRackDevLiteModRate,          "Lite Mod Rate" },
        { Param::reverbRackDevLiteModDepth,         "Lite Mod Depth" },
        { Param::reverbRackDevLiteLfoDepthMs,       "Lite LFO Depth (ms)" },
        { Param::reverbRackDevLiteWet,              "Lite Wet Level" },
        { Param::reverbRackDevLiteDry,              "Lite Dry Level" },
        { Param::reverbRackDevLiteWidth,            "Lite Width" },
        { Param::reverbRackDevLiteAttack,           "Lite Attack" },
        { Param::reverbRackDevLiteLayoutSeed,       "Lite Layout Seed" },
        { Param::reverbRackDevLiteAperture,         "Lite Aperture" },
        { Param::reverbRackDevLiteInputAp1Ms,       "Lite Input AP1 (ms)" },
        { Param::reverbRackDevLiteInputAp1Gain,     "Lite Input AP1 Gain" },
        { Param::reverbRackDevLiteInputAp2Ms,       "Lite Input AP2 (ms)" },
        { Param::reverbRackDevLiteInputAp2Gain,     "Lite Input AP2 Gain" },
        { Param::reverbRackDevLiteTapRMs,           "Lite Tap R (ms)" },
        { Param::reverbRackDevLiteLoopAp1Ms,        "Lite Loop AP1 (ms)" },
        { Param::reverbRackDevLiteLoopAp1Gain,      "Lite Loop AP1 Gain" },
        { Param::reverbRackDevLiteSideApGain,       "Lite Side AP Gain" },
        { Param::reverbRackDevLiteEarlyTap1Ms,      "Lite Early Tap1 (ms)" },
        { Param::reverbRackDevLiteEarlyTap2Ms,      "Lite Early Tap2 (ms)" },
        { Param::reverbRackDevLiteEarlyTap3Ms,      "Lite Early Tap3 (ms)" },
        { Param::reverbRackDevLiteEarlyTap4Ms,      "Lite Early Tap4 (ms)" },
        { Param::reverbRackDevLiteEarlyGainA,       "Lite Early Gain A" },
        { Param::reverbRackDevLiteEarlyGainB,       "Lite Early Gain B" },
        { Param::reverbRackDevLiteEarlyGainC,       "Lite Early Gain C" },
        { Param::reverbRackDevLiteEarlyGainD,       "Lite Early Gain D" },
        { Param::reverbRackDevLiteEarlyPolarity,    "Lite Early Polarity" },
        { Param::reverbRackDevLiteSeasonTapMs,      "Lite Season Tap1 (ms)" },
        { Param::reverbRackDevLiteSeasonMix,        "Lite Season Mix1" },
        { Param::reverbRackDevLiteSeasonTap2Ms,     "Lite Season Tap2 (ms)" },
        { Param::reverbRackDevLiteSeasonMix2,       "Lite Season Mix2" },
        { Param::reverbRackDevLiteSeasonPolarity,   "Lite Season Polarity" },
        { Param::reverbRackDevLiteOutputPolarity,   "Lite Output Polarity" },
    };

    return specs;
}

//==============================================================================
SFXView::ReverbDevCard::ReverbDevCard (QorvaneAudioProcessor& p, std::function<void()> closeCallback)
    : processor (p), onClose (std::move (closeCallback))
{
    titleLabel.setText ("REVERB DEV LAB", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (makeMontserratBoldFont (22.0f));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    coreEstimateLabel.setJustificationType (juce::Justification::centredLeft);
    coreEstimateLabel.setFont (makeMontserratMediumFont (14.0f));
    coreEstimateLabel.setColour (juce::Label::textColourId, rowTextColour);
    addAndMakeVisible (coreEstimateLabel);

    tailEstimateLabel.setJustificationType (juce::Justification::centredLeft);
    tailEstimateLabel.setFont (makeMontserratMediumFont (14.0f));
    tailEstimateLabel.setColour (juce::Label::textColourId, tailTextColour);
    addAndMakeVisible (tailEstimateLabel);

    auto& tree = processor.getValueTreeState();

    debugSwitch.setColour (juce::ToggleButton::textColourId, rowTextColour);
    addAndMakeVisible (debugSwitch);

    // Without this parameter, the debug switch stays visible but is bound to nothing.
    if (auto* debug = tree.getParameter (idOf (Param::reverbRackDevAudibleLengthDebug)))
        debugAttachment = std::make_unique<ButtonParameterAttachment> (*debug, debugSwitch, tree.undoManager);

    addAndMakeVisible (closeButton);
    closeButton.onClick = [this]
    {
        // An empty close callback makes Close do nothing.
        if (onClose != nullptr)
            onClose();
    };

    // false: the viewport shows the content but does not own it; the content is a member of the
    // card.
    viewport.setViewedComponent (&content, false);
    // Only a vertical scroll bar is shown; rows are laid out to the content's width.
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, scrollThumb);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (viewport);

    for (const auto& spec : getRowSpecs())
        addRow (spec);

    closeButton.setColour (juce::TextButton::buttonColourId, buttonColour);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    // A click leaves the keys where they were: Return is the host's, not a
    // second press of the switch last clicked.
    for (auto* button : std::initializer_list<juce::Button*> { &debugSwitch, &closeButton })
    {
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    // Filling the labels now keeps them from staying empty until the first timer tick.
    updateEstimates();
    startTimer (estimateIntervalMs);
}

SFXView::ReverbDevCard::~ReverbDevCard()
{
    // A control held now ends its drag as it dies, with nothing of this
    // component left to run.
    clearControlCallbacks (*this);

    // Stops the timer so that no further updateEstimates call can reach a card being destroyed.
    stopTimer();
}

void SFXView::ReverbDevCard::addRow (const RowSpec& spec)
{
    // A row is added even when its parameter is missing, so rows always matches the spec table in
    // length and order.
    auto row = std::make_unique<Row>();
    auto& tree = processor.getValueTreeState();

    row->label.setText (spec.name, juce::dontSendNotification);
    row->label.setFont (makeMontserratMediumFont (16.0f));
    row->label.setColour (juce::Label::textColourId, rowTextColour);
    content.addAndMakeVisible (row->label);

    auto& slider = row->slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, textBoxHeight);
    // With the wheel disabled, wheel events go on up to the viewport, which scrolls instead of
    // moving a slider under the pointer.
    slider.setScrollWheelEnabled (false);
    slider.setDragPixels (dragPixels, fineDragPixels);

    auto* parameter = tree.getParameter (idOf (spec.parameter));

    // Only float parameters get the reset action; other kinds keep the slider's plain behaviour.
    if (auto* floating = dynamic_cast<juce::AudioParameterFloat*> (parameter))
    {
        slider.onAltOrDoubleClick = [floating]
        {
            floating->beginChangeGesture();
            // The cast reaches getDefaultValue through the base class, which yields the normalised
            // default that setValueNotifyingHost expects. The reset is written as one gesture.
            floating->setValueNotifyingHost (static_cast<juce::AudioProcessorParameter*> (floating)->getDefaultValue());
            floating->endChangeGesture();
        };
    }

    // A missing parameter leaves the slider unbound but still shown in its row.
    if (parameter != nullptr)
        row->attachment = std::make_unique<SliderParameterAttachment> (*parameter, slider, tree.undoManager);

    content.addAndMakeVisible (slider);
    rows.push_back (std::move (row));
}

//==============================================================================
void SFXView::ReverbDevCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (cardFill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    // The outline is shrunk by 1 px on each side so its 1 px stroke stays inside the card. jmax
    // keeps the size from going negative on a tiny card.
    const auto outline = bounds.withSizeKeepingCentre (juce::jmax (bounds.getWidth() - 2.0f, 0.0f),
                                                       juce::jmax (bounds.getHeight() - 2.0f, 0.0f));
    g.setColour (cardOutline);
    g.drawRoundedRectangle (outline, cornerRadius, 1.0f);
}

void SFXView::ReverbDevCard::resized()
{
    // Each band below takes at most what is left, so no bounds go negative. For 1000 x 600 the
    // inner area is 964 x 564, and the viewport gets 564 - 42 - 6 - 46 - 8 = 462.
    const int innerWidth = juce::jmax (getWidth() - 2 * margin, 0);
    const int innerHeight = juce::jmax (getHeight() - 2 * margin, 0);
    int y = margin;
    int heightLeft = innerHeight;

    // Title, then Close at the right with the debug switch just left of it.
    const int strip = juce::jmin (heightLeft, topStripHeight);
    // Widths are handed out in turn, title first. With an inner width of 400, the title gets 320,
    // Close gets 80 and the debug switch gets 0.
    const int title = juce::jmin (innerWidth, titleWidth);
    const int close = juce::jmin (innerWidth - title, closeWidth);
    const int debug = juce::jmin (innerWidth - title - close, debugWidth);
    const int closeX = margin + innerWidth - close;

    titleLabel.setBounds (margin, y, title, strip);
    closeButton.setBounds (closeX, y, close, strip);
    debugSwitch.setBounds (closeX - debug, y, debug, strip);
    y += strip;
    heightLeft -= strip;

    const int gap = juce::jmin (heightLeft, stripGap);
    y += gap;
    heightLeft -= gap;

    const int band = juce::jmin (heightLeft, estimateBand);
    const int coreHeight = juce::jmin (band, coreLineHeight);
    // The tail line gets what the band leaves after the core line: 46 - 22 = 24.
    const int tailHeight = juce::jmin (band - coreHeight, tailLineHeight);
    coreEstimateLabel.setBounds (margin, y, innerWidth, coreHeight);
    tailEstimateLabel.setBounds (margin, y + coreHeight, innerWidth, tailHeight);
    y += band;
    heightLeft -= band;

    const int lowerGap = juce::jmin (heightLeft, viewportGap);
    y += lowerGap;
    heightLeft -= lowerGap;

    viewport.setBounds (margin, y, innerWidth, heightLeft);

    // Twice: the first size may bring the scroll bar, which narrows the visible width.
    const int contentHeight = (int) rows.size() * rowPitch + contentBottomMargin;
    content.setSize (viewport.getMaximumVisibleWidth(), contentHeight);
    content.setSize (viewport.getMaximumVisibleWidth(), contentHeight);
}

void SFXView::ReverbDevCard::Content::resized()
{
    // Sliders fill the width left after the label column and the right margin, but never fall
    // below 220 px: a content width of 946 gives 556.
    const int sliderWidth = juce::jmax (getWidth() - sliderX - sliderRightMargin, minimumSliderWidth);

    for (size_t i = 0; i < card.rows.size(); ++i)
    {
        const int y = rowTop + rowPitch * (int) i;
        card.rows[i]->label.setBounds (labelX, y, labelWidth, rowHeight);
        card.rows[i]->slider.setBounds (sliderX, y, sliderWidth, rowHeight);
    }
}

//==============================================================================
void SFXView::ReverbDevCard::timerCallback()
{
    updateEstimates();
}

void SFXView::ReverbDevCard::updateEstimates()
{
    auto& tree = processor.getValueTreeState();
    // These are the values the estimate needs, in the order the structured binding below unpacks
    // them.
    const Param needed[] = { Param::reverbRackDecay, Param::reverbRackPredelay,
                             Param::reverbRackDevLiteDecayMinSeconds, Param::reverbRackDevLiteDecayMidSeconds,
                             Param::reverbRackDevLiteDecayMaxSeconds, Param::reverbRackDevLiteTailExtSend,
                             Param::reverbRackDevLiteTailExtMix, Param::reverbRackDevLiteTailExtRt60 };

    std::array<float, std::size (needed)> values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* raw = tree.getRawParameterValue (idOf (needed[i]));

        // If any parameter is missing, the update is abandoned and the labels keep their last
        // text.
        if (raw == nullptr)
            return;

        values[i] = raw->load();
    }

    const auto [decay, predelayMs, minSeconds, midSeconds, maxSeconds, send, mix, rt60] = values;

    const float x = juce::jlimit (0.0f, 1.0f, decay);
    // The three decay points are kept in order: lo lies in 0.05 to 4 s, mid is at least lo + 0.01
    // and at most 9.5, and hi is at most 10 but at least mid + 0.01. For example, min 1 s and mid
    // 0.5 s make mid 1.01 s.
    const float lo = juce::jlimit (0.05f, 4.0f, minSeconds);
    const float mid = midSeconds < lo + 0.01f ? lo + 0.01f : juce::jmin (midSeconds, 9.5f);
    const float hi = juce::jmax (juce::jmin (maxSeconds, 10.0f), mid + 0.01f);
    const float core = mapDecayKnobToSeconds (x, lo, mid, hi);

    // The tail extender only joins in above 35 % of the decay travel.
    const float w = juce::jlimit (0.0f, 1.0f, (x - 0.35f) / 0.65f);
    // A smoothstep of w weights the extender. At decay 0.675, w is 0.5 and the weight is 0.5; with
    // send and mix at 1 and an RT60 of 4 s, that gives 0.5 * 0.225 * 4 = 0.45 s. The result is
    // clamped to 0 to 6 s.
    const float extender = juce::jlimit (0.0f, 6.0f, w * w * (3.0f - 2.0f * w)
                                                         * juce::jlimit (0.0f, 1.0f, send)
                                                         * juce::jlimit (0.0f, 1.0f, mix)
                                                         * 0.225f * juce::jlimit (0.4f, 10.0f, rt60));
    // Predelay converts from milliseconds to seconds and is capped at 0.3 s: 50 ms becomes 0.05 s.
    const float predelaySeconds = juce::jlimit (0.0f, 0.3f, predelayMs * 0.001f);
    const float tail = juce::jmax (predelaySeconds + core + extender, 0.0f);

    // Core is shown to two decimals and decay as a percentage to one: x = 0.675 reads "67.5%".
    coreEstimateLabel.setText ("Core RT60 target: " + juce::String (core, 2) + " s"
                                   + "  (Decay=" + juce::String (x * 100.0f, 1) + "%)",
                               juce::dontSendNotification);
    tailEstimateLabel.setText ("Estimated audible tail: " + juce::String (tail, 2) + " s"
                                   + "  (Predelay + core + extender estimate)",
                               juce::dontSendNotification);
}
