/*
 * Draws the tuner card: a note name, frequency and cents readouts, a 51-bar meter with a soft
 * needle, a reference-pitch control and a mute button. A 16 ms timer calls tick, which pulls a
 * Reading from readingProvider (makeTunerReading builds one from the processor's published
 * snapshot), decides whether it is live or idle, smooths the needle, advances every ease and
 * crossfade, writes the labels and repaints. paint and paintMeter only draw the state tick left
 * behind. Hover and click-flash amounts reach MuteLNF and ReferenceControl through component
 * properties that tick sets each frame. Fast mode, reference pitch, mute and close go out through
 * callbacks the owner installs, and tick re-reads fast mode each frame so the getter's value wins.
 */
#include "TunerComponent.h"

#include "editor/CardPainter.h"
#include "editor/ControlCallbacks.h"
#include "editor/EmbeddedFonts.h"
#include "processor/QorvaneAudioProcessor.h"

#include <cmath>

namespace
{
    // The needle coefficients and the 0.93 idle decay are applied once per tick, so changing this
    // interval changes how fast the needle moves in real time.
    constexpr int timerIntervalMs = 16;

    // The clamp range for every path that sets the reference: drag, wheel and readClamped. The
    // default is used when there is no getter, on a double-click, and when the getter returns a
    // non-finite value.
    constexpr float minimumReferenceHz = 390.0f, maximumReferenceHz = 470.0f, defaultReferenceHz = 440.0f;
    // Drag sensitivity: 16 pixels upwards is +2 Hz.
    constexpr float pixelsPerHz = 8.0f;

    // A reading older than this is not live; seconds.
    constexpr double liveReadingAge = 0.35;

    // Needle smoothing per 16 ms tick, near the centre (|cents| < 4) and elsewhere.
    struct ModeTiming
    {
        // Each tick the needle moves this fraction of its remaining distance. For example, with
        // the needle at 0 and the reading at 10 cents, the normal far coefficient moves it by 1.2
        // cents.
        float nearCoefficient, farCoefficient;
        // idleDelay is how long without a live reading before the card goes idle, idleFade is how
        // long the meter takes to fade after that, and noteCrossfadeHalf is the length of each of
        // the note's fade-out and fade-in.
        double idleDelay, idleFade, noteCrossfadeHalf;   // seconds
    };

    // Fast mode follows the pitch more sharply and swaps notes sooner, but it waits and fades
    // longer before going idle.
    constexpr ModeTiming normalTiming { 0.07f, 0.12f, 0.25, 0.30, 0.13 };
    constexpr ModeTiming fastTiming   { 0.10f, 0.18f, 0.32, 0.38, 0.10 };

    const juce::Colour titleFastColour    = juce::Colour::fromString ("#FFE6E7E8");
    const juce::Colour titleNormalColour  = juce::Colour::fromString ("#FF669CBD");
    const juce::Colour noteColour         = juce::Colour::fromString ("#FFE6E7E8");
    const juce::Colour readoutColour      = juce::Colour::fromString ("#FF669bbc");
    const juce::Colour inTuneColour       = juce::Colour::fromString ("#FF00E676");
    const juce::Colour idleBarColour      = juce::Colour::fromString ("#FFBABCBE");
    const juce::Colour referenceColour    = juce::Colour::fromString ("#FF669CBD");
    const juce::Colour flashColour        = juce::Colour::fromString ("#FF7A7A7A");

    // Keys shared between tick, which writes them, and the looks, which read them through
    // propertyOr.
    const juce::Identifier muteHoverProperty { "vyr_muteHoverMix" };
    const juce::Identifier muteFlashProperty { "vyr_muteClickFlashMix" };
    const juce::Identifier referenceHoverProperty { "vyr_refHoverMix" };

    float smoothstep (float t) noexcept
    {
        // Clamps, then applies 3t² - 2t³: 0.25 gives 0.15625 and 0.5 gives 0.5, with zero slope at
        // both ends.
        t = juce::jlimit (0.0f, 1.0f, t);
        return t * t * (3.0f - 2.0f * t);
    }

    float progress (double now, double start, double duration) noexcept
    {
        // The elapsed fraction of an animation, clamped to 0..1. A zero or negative duration
        // counts as already finished, so the division is never by zero.
        return duration > 0.0 ? (float) juce::jlimit (0.0, 1.0, (now - start) / duration) : 1.0f;
    }

    // Halves away from zero (roundToInt rounds them to even).
    int roundHalfAway (double value) noexcept
    {
        // For example, 440.5 Hz shows as 441 and -2.5 cents shows as -3.
        return (int) std::lround (value);
    }

    double nowSecondsFromClock()
    {
        // The one clock for animation starts, so a start time saved in buttonClicked compares
        // directly with tick's now.
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
    }

    CardStyle makeTunerCardStyle()
    {
        // Built once, through the static in paint.
        CardStyle style;
        style.keyShadowOffsetY = 15.0f;
        style.ambientShadowOffsetY = 4.0f;
        style.cornerRadius = 16.0f;
        return style;
    }

    float propertyOr (const juce::Component& c, const juce::Identifier& name, float fallback)
    {
        // Falls back when the property has not been set yet, for example when the card paints
        // before its first tick.
        if (const auto* v = c.getProperties().getVarPointer (name))
            return (float) *v;

        return fallback;
    }
}

//==============================================================================
juce::String TunerComponent::noteNameOf (int midiNote)
{
    static const char* const names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    // Clamps to 0..127 and takes the pitch class: MIDI 69 gives index 9, which is "A". Flats are
    // used throughout.
    return names[juce::jlimit (0, 127, midiNote) % 12];
}

TunerComponent::Reading makeTunerReading (QorvaneAudioProcessor& processor)
{
    const auto published = processor.tunerReading.read();
    // The clamp only feeds the name. reading.midiNote keeps the published value unclamped.
    const int note = juce::jlimit (0, 127, (int) published.midiNote);

    TunerComponent::Reading reading;
    reading.hasPitch = published.hasPitch;
    reading.frequencyHz = published.frequencyHz;
    reading.midiNote = (int) published.midiNote;
    reading.cents = published.cents;
    reading.analysisValue1 = published.confidence;
    reading.analysisValue2 = published.level;
    reading.timestampSeconds = published.timeSeconds;
    // The octave comes from note / 12 - 1, so 69 gives "A4". tick shows noteNameOf (midiNote)
    // instead, without the octave.
    reading.noteName = TunerComponent::noteNameOf (note) + juce::String (note / 12 - 1);
    return reading;
}

//==============================================================================
TunerComponent::TunerComponent (std::function<Reading()> provider, std::function<void()> close)
    : readingProvider (std::move (provider)), closeCallback (std::move (close))
{
    titleLabel.setText ("TUNER", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (makeMontserratMediumFont (50.0f));
    // The title lets clicks fall through to the card, whose mouseUp flips fast mode when the
    // release is over the title.
    titleLabel.setInterceptsMouseClicks (false, false);
    recolourTitle();
    addAndMakeVisible (titleLabel);

    // These forward to referenceGetter and referenceSetter, so the owner can install those after
    // construction. Until then the control reads 440 and its edits go nowhere.
    referenceControl.getter = [this] { return referenceGetter ? referenceGetter() : defaultReferenceHz; };
    referenceControl.setter = [this] (float hz)
    {
        if (referenceSetter)
            referenceSetter (hz);
    };
    addAndMakeVisible (referenceControl);

    noteLabel.setJustificationType (juce::Justification::centred);
    noteLabel.setFont (makeMontserratBoldFont (96.0f));
    noteLabel.setInterceptsMouseClicks (false, false);
    noteLabel.setText ("-", juce::dontSendNotification);
    // The placeholder is shown dimmed until the first tick restyles the label.
    noteLabel.setColour (juce::Label::textColourId, juce::Colour::fromString ("#66E6E7E8"));
    addAndMakeVisible (noteLabel);

    for (auto* label : { &frequencyLabel, &centsLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (makeMontserratMediumFont (20.0f));
        label->setColour (juce::Label::textColourId, readoutColour);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    muteButton.setWantsKeyboardFocus (false);
    muteButton.setLookAndFeel (&muteLnf);
    // The click toggles the state before buttonClicked runs. The button starts on.
    muteButton.setClickingTogglesState (true);
    muteButton.setToggleState (true, juce::dontSendNotification);
    muteButton.addListener (this);
    addAndMakeVisible (muteButton);

    setSize (cardWidth, cardHeight);
    // Ticks begin at once. With no readingProvider, currentReading keeps its default, which is not
    // live.
    startTimer (timerIntervalMs);
}

TunerComponent::~TunerComponent()
{
    // A control held now ends its drag as it dies, with nothing of this
    // component left to run.
    clearControlCallbacks (*this);

    // The button drops muteLnf before members are torn down, so it never draws with a destroyed
    // look.
    stopTimer();
    muteButton.removeListener (this);
    muteButton.setLookAndFeel (nullptr);
}

void TunerComponent::setFastModeCallbacks (std::function<bool()> getter, std::function<void (bool)> setter)
{
    fastModeGetter = std::move (getter);
    fastModeSetter = std::move (setter);

    // Pulled at once so the title colour is right before the first tick.
    if (fastModeGetter)
        fastMode = fastModeGetter();

    recolourTitle();
}

void TunerComponent::requestClose()
{
    // The editor deletes this card from inside the call, callback included.
    if (auto close = closeCallback)
        close();
}

void TunerComponent::recolourTitle()
{
    titleLabel.setColour (juce::Label::textColourId, fastMode ? titleFastColour : titleNormalColour);
}

void TunerComponent::flipFastMode()
{
    // If the setter does not change what fastModeGetter returns, step 1 of the next tick puts the
    // old mode back.
    fastMode = ! fastMode;

    if (fastModeSetter)
        fastModeSetter (fastMode);

    recolourTitle();
    repaint (titleLabel.getBounds());
}

//==============================================================================
void TunerComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The content area is inset 8 pixels on each side and never negative.
    const int innerWidth = juce::jmax (w - 16, 0), innerHeight = juce::jmax (h - 16, 0);

    titleLabel.setBounds (18, 40, 192, 40);
    referenceControl.setBounds ((w - 96) / 2, 40, 96, 40);
    muteButton.setBounds (w - 128, 40, 96, 40);

    // Bands from the top: the title row, the note, the frequency, the meter and the cents.
    const int a = juce::jmin (innerHeight, 40);
    const int b = juce::jmin (innerHeight - a, 160);
    const int c = juce::jmin (innerHeight - a - b, 30);
    const int rest = innerHeight - a - b - c;
    const int d = juce::jmin (rest, 128);
    const int e = juce::jmin (rest - d, 24);

    // The note and frequency labels overlap by 16 pixels, and the meter starts 2 pixels above the
    // end of the frequency band.
    noteLabel.setBounds (8, a + 8, innerWidth, b);
    frequencyLabel.setBounds (8, a + b - 8, innerWidth, c);
    centsLabel.setBounds (8, a + b + c + d - 8, innerWidth, e);
    meterArea = { 28, a + b + c - 2, juce::jmax (innerWidth - 40, 0), juce::jmax (d - 12, 0) };
}

void TunerComponent::paint (juce::Graphics& g)
{
    static const auto style = makeTunerCardStyle();
    // The card goes first. The labels are child components and paint over it.
    drawCard (g, getLocalBounds().toFloat(), style);
    paintMeter (g, meterArea.toFloat());
}

void TunerComponent::paintMeter (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // Bar 25 sits at 0 cents, and each bar is two cents wide across the range -50..+50.
    constexpr int numBars = 51, centreBar = 25;

    const float top = area.getY() + 6.0f, bottom = area.getBottom() - 6.0f;
    const float left = area.getX() + 20.0f;
    const float step = juce::jmax (area.getWidth() - 40.0f, 1.0f) / 50.0f;
    const float height = juce::jmax (bottom - top, 1.0f);

    auto bar = [&] (int i, float width, juce::Colour colour)
    {
        // Centres are snapped to pixel centres, so thin bars stay crisp.
        const float centre = std::floor (left + (float) i * step) + 0.5f;
        g.setColour (colour);
        g.fillRoundedRectangle (centre - width * 0.5f, top, width, height,
                                juce::jmin (width * 0.5f, height * 0.5f));
    };

    const float baseWidth = 2.0f * barWidth;
    const float live = juce::jlimit (0.0f, 1.0f, liveMix);

    // The idle layer: faint bars with a centre mark, fading out as liveMix rises.
    if (1.0f - live > 0.0005f)
    {
        for (int i = 0; i < numBars; ++i)
            bar (i, juce::jmax (baseWidth, 1.0f), idleBarColour.withMultipliedAlpha ((1.0f - live) * 0.3f));

        bar (centreBar, baseWidth * 1.2f, meterRed.withMultipliedAlpha (1.0f - live));
    }

    // While not idle, the live layer is drawn at no less than 0.18, even while liveMix is still
    // easing in.
    const float liveLayer = idle ? live : juce::jmax (live, 0.18f);

    if (liveLayer > 0.0005f)
    {
        for (int i = 0; i < numBars; ++i)
            bar (i, baseWidth, meterBlue.withMultipliedAlpha (liveLayer * 0.05f));

        bar (centreBar, baseWidth, meterGreen.withMultipliedAlpha (liveLayer * 0.05f));
    }

    const float n = std::isfinite (needle) ? needle : 0.0f;
    const float visibility = liveLayer * (idle ? meterAlpha : 1.0f);

    if (visibility <= 0.0f)
        return;

    // Maps cents to bar positions: +10 cents gives position 30, and -50 gives bar 0.
    const float position = juce::jlimit (0.0f, 50.0f, (n + 50.0f) * 0.5f);
    const int nearest = juce::jlimit (0, 50, (int) std::floor (position + 0.5f));
    // This is 1 at 0 cents and 0 at 4 cents or more, so the needle only turns green close to
    // pitch.
    const float closeness = smoothstep (juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (n) * 0.25f));

    for (int i = 0; i < numBars; ++i)
    {
        // A Gaussian spread with a sigma of 0.65 bars. At 10 cents, bar 30 has weight 1, bars 29
        // and 31 have about 0.31 (halved again below), and bars 28 and 32 are skipped at about
        // 0.009.
        const float z = ((float) i - position) / 0.65f;
        const float weight = std::exp (-0.5f * z * z);

        if (weight < 0.01f)
            continue;

        float alpha = weight * visibility;

        if (i == nearest - 1 || i == nearest + 1)
            alpha *= 0.5f;

        const auto colour = meterBlue.interpolatedWith (meterGreen, juce::jlimit (0.0f, 1.0f, weight * 1.25f * closeness));
        bar (i, baseWidth * (1.0f + 0.3f * weight), colour.withMultipliedAlpha (alpha));
    }

    // Within 3 cents the centre bar and its two neighbours light up as an in-tune mark.
    if (std::abs (n) <= 3.0f)
    {
        bar (centreBar - 1, baseWidth * 1.2f, meterGreen.withMultipliedAlpha (visibility * 0.25f));
        bar (centreBar,     baseWidth * 1.2f, meterGreen.withMultipliedAlpha (visibility));
        bar (centreBar + 1, baseWidth * 1.2f, meterGreen.withMultipliedAlpha (visibility * 0.25f));
    }
}

//==============================================================================
void TunerComponent::HoverEase::follow (bool over, double now)
{
    // A change of hover restarts the ease from the current value, so leaving halfway fades back
    // smoothly instead of jumping.
    if (over != lastOver)
    {
        lastOver = over;
        start = current;
        target = over ? 1.0f : 0.0f;
        startTime = now;
        running = true;
    }

    if (running)
    {
        const float t = progress (now, startTime, duration);
        current = start + (target - start) * smoothstep (t);
        running = t < 1.0f;
    }
}

void TunerComponent::startLiveMixEase (float target, double duration, double now)
{
    // The ease starts from the present liveMix, so a reversal midway stays continuous.
    liveMixFrom = liveMix;
    liveMixTarget = target;
    liveMixStart = now;
    liveMixDuration = duration;
}

void TunerComponent::timerCallback()
{
    tick (nowSecondsFromClock());
}

void TunerComponent::tick (double now)
{
    // 1. The processor's fast mode may have changed elsewhere.
    if (fastModeGetter)
    {
        if (const bool fast = fastModeGetter(); fast != fastMode)
        {
            fastMode = fast;
            recolourTitle();
        }
    }

    const auto& timing = fastMode ? fastTiming : normalTiming;

    // 2. Hover eases and the MUTE click flash, handed to the looks as properties.
    muteHover.follow (muteButton.isMouseOver(), now);
    // These values are read back by MuteLNF and ReferenceControl::paint.
    muteButton.getProperties().set (muteHoverProperty, muteHover.current);
    referenceHover.follow (referenceControl.isMouseOver(), now);
    referenceControl.getProperties().set (referenceHoverProperty, referenceHover.current);

    if (muteFlash.running)
    {
        // The flash set by buttonClicked decays from 1 to 0 over muteFlash.duration.
        const float t = progress (now, muteFlash.startTime, muteFlash.duration);
        muteFlash.running = t < 1.0f;
        muteFlash.value = muteFlash.running ? 1.0f - smoothstep (t) : 0.0f;
    }

    muteButton.getProperties().set (muteFlashProperty, muteFlash.value);

    // 3-4. The reading, and whether it is live.
    if (readingProvider)
    {
        currentReading = readingProvider();

        // A reading without a timestamp is taken as fresh on every tick.
        if (currentReading.timestampSeconds <= 0.0)
            currentReading.timestampSeconds = now;
    }

    // For example, a reading stamped at 10.0 is live at 10.3 and stale at 10.4.
    const bool live = currentReading.hasPitch && now - currentReading.timestampSeconds <= liveReadingAge;

    if (live)
        lastLiveTime = now;

    // 5-6. Idle after the grace period: the needle sinks and the meter fades out.
    const bool idleNow = ! live && now - lastLiveTime >= timing.idleDelay;

    if (idleNow)
    {
        // The needle decays geometrically: after 10 ticks it is at about 0.48 of where it started.
        needle *= 0.93f;
        displayedCents = needle;

        if (! idleFading)
        {
            idleFading = true;
            idleFadeStart = now;
            // The fade runs from the alpha the meter has now, and a zero alpha starts it from 1.
            idleFadeStartAlpha = meterAlpha > 0.0f ? meterAlpha : 1.0f;
        }

        meterAlpha = (1.0f - smoothstep (progress (now, idleFadeStart, timing.idleFade))) * idleFadeStartAlpha;
    }
    else
    {
        float c = currentReading.cents;

        // A soft limit that approaches 50 cents without reaching it.
        if (std::abs (c) > 45.0f)
        {
            const float d = std::abs (c) - 45.0f;
            // For example, 60 cents gives 48.75, and -100 gives about -49.58.
            c = std::copysign (45.0f + 5.0f * d / (d + 5.0f), c);
        }

        needle += (c - needle) * (std::abs (c) < 4.0f ? timing.nearCoefficient : timing.farCoefficient);
        displayedCents = juce::jlimit (-50.0f, 50.0f, needle);
        meterAlpha = 1.0f;
        idleFading = false;
    }

    // 7.
    if (! std::isfinite (displayedCents))
        displayedCents = 0.0f;

    if (! std::isfinite (needle))
        needle = displayedCents;

    // 8. The live layer eases in quickly and out slowly.
    if (idleNow != idle)
    {
        idle = idleNow;

        // This runs only when the idle state changes. The live layer fades out over 0.3 s and
        // comes back in 0.1 s.
        if (idle)
            startLiveMixEase (0.0f, 0.3, now);
        else
            startLiveMixEase (1.0f, 0.1, now);
    }

    liveMix = liveMixFrom + (liveMixTarget - liveMixFrom) * smoothstep (progress (now, liveMixStart, liveMixDuration));

    // 9-10. The note crossfades out and in whenever its text or brightness changes.
    if (live)
    {
        pendingNote = noteNameOf (currentReading.midiNote);
        pendingBrightness = 1.0f;
    }
    else if (idle)
    {
        pendingNote = "-";
        pendingBrightness = 0.4f;
    }

    // The states are 0 steady, 1 fading out and 2 fading in. The text swaps at the midpoint,
    // taking whatever is pending then. Changes made during the fade-in wait for state 0.
    if (noteCrossfadeState == 0)
    {
        noteAlpha = 1.0f;

        if (pendingNote != shownNote || pendingBrightness != shownBrightness)
        {
            noteCrossfadeState = 1;
            noteCrossfadeStart = now;
        }
    }

    if (noteCrossfadeState == 1)
    {
        const float t = progress (now, noteCrossfadeStart, timing.noteCrossfadeHalf);
        noteAlpha = 1.0f - smoothstep (t);

        if (t >= 1.0f)
        {
            shownNote = pendingNote;
            shownBrightness = pendingBrightness;
            noteCrossfadeState = 2;
            noteCrossfadeStart = now;
        }
    }
    else if (noteCrossfadeState == 2)
    {
        const float t = progress (now, noteCrossfadeStart, timing.noteCrossfadeHalf);
        noteAlpha = smoothstep (t);

        if (t >= 1.0f)
        {
            noteCrossfadeState = 0;
            noteAlpha = 1.0f;
        }
    }

    noteLabel.setText (shownNote, juce::dontSendNotification);
    // Idle shows "-" at 0.4 brightness, multiplied by the crossfade alpha.
    noteLabel.setColour (juce::Label::textColourId, noteColour.withAlpha (juce::jlimit (0.0f, 1.0f, shownBrightness * noteAlpha)));

    // 11. The readouts flash green for a moment when the note comes in tune.
    const bool inTuneNow = live && std::abs (needle) <= 1.0f;

    if (inTuneNow && ! inTune)
        inTuneStart = now;

    inTune = inTuneNow;

    // A negative inTuneStart means the note has never come in tune. The green flash lasts 0.15 s
    // from the moment the note enters ±1 cent.
    const bool flashGreen = inTuneStart >= 0.0 && now - inTuneStart <= 0.15;
    auto readout = flashGreen ? inTuneColour : readoutColour;

    // 12.
    if (live)
    {
        const auto hz = currentReading.frequencyHz;
        // Zero or negative frequencies show no text.
        frequencyLabel.setText (hz > 0.0f ? juce::String (roundHalfAway (hz)) + " Hz" : juce::String(),
                                juce::dontSendNotification);
        // The sign is chosen for the rounded value, so a needle settling on 0
        // from below reads "+0" like one settling from above.
        const auto cents = roundHalfAway (displayedCents);
        // juce::String already prints the minus sign, so only positive values and zero get a "+".
        // For example, -0.4 gives "+0 Cents" and -0.6 gives "-1 Cents".
        centsLabel.setText ((cents >= 0 ? "+" : "") + juce::String (cents) + " Cents", juce::dontSendNotification);
    }
    else if (idle)
    {
        frequencyLabel.setText ({}, juce::dontSendNotification);
        centsLabel.setText ({}, juce::dontSendNotification);
        // In the grace period the last texts stay on screen, and idle clears them.
        readout = readoutColour;
    }

    frequencyLabel.setColour (juce::Label::textColourId, readout);
    centsLabel.setColour (juce::Label::textColourId, readout);

    // 13.
    repaint();
}

//==============================================================================
void TunerComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only a press outside the card's own bounds asks to close it.
    if (! getLocalBounds().contains (e.getPosition()))
        requestClose();
}

void TunerComponent::mouseUp (const juce::MouseEvent& e)
{
    // This tests where the mouse is released, not where it was pressed.
    if (titleLabel.getBounds().contains (e.getPosition()))
        flipFastMode();
}

void TunerComponent::buttonClicked (juce::Button* button)
{
    if (button != &muteButton)
        return;

    if (muteCallback)
        muteCallback (muteButton.getToggleState());

    muteFlash.running = true;
    muteFlash.startTime = nowSecondsFromClock();
    // The value is set here as well as in tick, so this repaint already shows the flash.
    muteFlash.value = 1.0f;
    muteButton.getProperties().set (muteFlashProperty, muteFlash.value);
    repaint();
}

//==============================================================================
bool TunerComponent::ReferenceControl::hitTest (int x, int y)
{
    return getLocalBounds().contains (x, y);
}

float TunerComponent::ReferenceControl::readClamped() const
{
    const float hz = getter ? getter() : defaultReferenceHz;
    // For example, a NaN gives 440 and 500 gives 470.
    return std::isfinite (hz) ? juce::jlimit (minimumReferenceHz, maximumReferenceHz, hz) : defaultReferenceHz;
}

void TunerComponent::ReferenceControl::pass (float hz)
{
    if (setter)
        setter (hz);

    repaint();
}

void TunerComponent::ReferenceControl::paint (juce::Graphics& g)
{
    // During a drag, the drag value is shown instead of the getter's, so a slow setter cannot make
    // the text jump.
    if (! dragging)
        value = readClamped();

    const float hover = propertyOr (*this, referenceHoverProperty, isMouseOver() ? 1.0f : 0.0f);
    const auto bounds = getLocalBounds().toFloat();
    auto textColour = referenceColour;

    if (dragging)
    {
        g.setColour (referenceColour);
        g.fillRoundedRectangle (bounds, 12.0f);
        textColour = juce::Colours::white;
    }
    else if (hover > 0.0005f)
    {
        g.setColour (referenceColour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, hover) * 0.5f));
        g.fillRoundedRectangle (bounds, 12.0f);
    }

    g.setColour (textColour);
    g.setFont (makeMontserratMediumFont (18.0f));
    // The text reads, for example, "A: 440 Hz".
    g.drawText ("A: " + juce::String (roundHalfAway (value)) + " Hz", getLocalBounds().reduced (10),
                juce::Justification::centred, false);
}

void TunerComponent::ReferenceControl::mouseDown (const juce::MouseEvent& e)
{
    // The drag starts from the clamped current value.
    value = readClamped();
    dragging = true;
    dragStartY = e.position.y;
    dragStartValue = value;
    repaint();
}

void TunerComponent::ReferenceControl::mouseDrag (const juce::MouseEvent& e)
{
    // Upwards raises the pitch, one hertz per eight pixels.
    const auto steps = roundHalfAway (-(e.position.y - dragStartY) / pixelsPerHz);
    value = juce::jlimit (minimumReferenceHz, maximumReferenceHz, dragStartValue + (float) steps);
    pass (value);
}

void TunerComponent::ReferenceControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    // The final value is sent once more on release.
    pass (value);
}

void TunerComponent::ReferenceControl::mouseDoubleClick (const juce::MouseEvent&)
{
    value = defaultReferenceHz;
    pass (value);
}

void TunerComponent::ReferenceControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each wheel event moves one hertz, whatever its size. Events with zero deltaY are ignored.
    if (wheel.deltaY == 0.0f)
        return;

    const float from = dragging ? value : readClamped();
    value = juce::jlimit (minimumReferenceHz, maximumReferenceHz, from + (wheel.deltaY > 0.0f ? 1.0f : -1.0f));
    pass (value);
}

//==============================================================================
void TunerComponent::MuteLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Uses the hover eased by tick, or the button's instant highlight before the property exists.
    const float hover = juce::jlimit (0.0f, 1.0f, propertyOr (button, muteHoverProperty,
                                                              shouldDrawButtonAsHighlighted ? 1.0f : 0.0f));
    const bool on = button.getToggleState();
    // On and off each have a base colour and a lit colour, blended by the hover amount.
    const auto base = on ? juce::Colour (0xFFC1131F) : juce::Colour (0xFF383838);
    const auto lit  = on ? juce::Colour (0xFFD6361F) : juce::Colour (0xFF484848);
    const auto bounds = button.getLocalBounds().toFloat();

    g.setColour (base.interpolatedWith (lit, hover));
    g.fillRoundedRectangle (bounds, 12.0f);

    // Holding the button down counts as a full flash. Otherwise the decaying click flash is used,
    // drawn as an overlay at up to 30% alpha.
    const float flash = juce::jmax (shouldDrawButtonAsDown ? 1.0f : 0.0f, propertyOr (button, muteFlashProperty, 0.0f));

    if (flash > 0.0005f)
    {
        g.setColour (flashColour.withAlpha (juce::jlimit (0.0f, 1.0f, flash * 0.3f)));
        g.fillRoundedRectangle (bounds, 12.0f);
    }
}

void TunerComponent::MuteLNF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (makeMontserratMediumFont (18.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds().reduced (10), juce::Justification::centred, false);
}
