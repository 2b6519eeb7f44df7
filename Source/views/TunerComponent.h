#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QorvaneAudioProcessor;

// The chromatic tuner card the editor shows over its pages while the tuner
// runs: the note in large type, the frequency, the cents offset and a 51-bar
// meter with a needle, fading to a neutral idle state when no pitch has been
// heard for a moment. The card carries the "TUNER" title (a click flips the
// engine's fast mode), the A reference control (390 to 470 Hz, dragged
// vertically) and the MUTE switch.
//
// It never touches the processor itself: the editor hands it callbacks for the
// reading, the reference, the fast mode, the mute state and closing, each of
// which may be left empty.
//
// All times below are seconds of juce::Time::getMillisecondCounterHiRes() / 1000.
// Message thread only.
class TunerComponent : public juce::Component,
                       public juce::Timer,
                       public juce::Button::Listener
{
public:
    // The snapshot the card draws from.
    struct Reading
    {
        float frequencyHz = 0.0f;        // 0 or less: none
        float cents = 0.0f;              // offset from the nearest note
        juce::String noteName;           // name and octave, "A4"
        float analysisValue1 = 0.0f;     // the engine's confidence, carried only
        float analysisValue2 = 0.0f;     // the engine's level, carried only
        bool hasPitch = false;
        int midiNote = 0;
        double timestampSeconds = 0.0;   // 0 or less: not set (taken as "now")
    };

    // The A reference in Hz: dragged vertically (8 pixels per Hz), turned by the
    // wheel, reset to 440 by a double-click.
    class ReferenceControl : public juce::Component
    {
    public:
        std::function<float()> getter;
        std::function<void (float)> setter;

        float getValue() const noexcept  { return value; }
        bool isDragging() const noexcept { return dragging; }

        bool hitTest (int x, int y) override;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    private:
        float readClamped() const;
        void pass (float hz);

        bool dragging = false;
        float dragStartY = 0.0f;
        float dragStartValue = 440.0f;
        float value = 440.0f;
    };

    // The MUTE switch's look: a red face while on, grey while off, lightened by
    // the hover amount and flashed by a click.
    class MuteLNF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    static constexpr int cardWidth = 608;
    static constexpr int cardHeight = 400;

    TunerComponent (std::function<Reading()> readingProvider, std::function<void()> closeCallback);
    ~TunerComponent() override;

    // Stores both; a set getter replaces the fast-mode flag and recolours the title.
    void setFastModeCallbacks (std::function<bool()> getter, std::function<void (bool)> setter);

    // Called with MUTE's new state when the user flips it.
    std::function<void (bool muted)> muteCallback;

    // The reference pitch in Hz; the getter answers 440 when empty.
    std::function<float()> referenceGetter;
    std::function<void (float)> referenceSetter;

    // Its toggle state is MUTE: on while the tuner silences the output.
    juce::TextButton& getMuteButton() noexcept             { return muteButton; }
    ReferenceControl& getReferenceControl() noexcept       { return referenceControl; }

    // Runs the close callback; safe when the callback deletes this card.
    void requestClose();

    // One step of the display at the given time: the timer's work, callable
    // with a clock of the caller's own.
    void tick (double nowSeconds);

    // What the card shows.
    bool isFastMode() const noexcept                       { return fastMode; }
    bool isIdle() const noexcept                           { return idle; }
    float getNeedle() const noexcept                       { return needle; }
    float getDisplayedCents() const noexcept               { return displayedCents; }
    float getMeterAlpha() const noexcept                   { return meterAlpha; }
    juce::String getNoteText() const                       { return noteLabel.getText(); }
    juce::String getFrequencyText() const                  { return frequencyLabel.getText(); }
    juce::String getCentsText() const                      { return centsLabel.getText(); }
    juce::Colour getTitleColour() const                    { return titleLabel.findColour (juce::Label::textColourId); }
    juce::Colour getReadoutColour() const                  { return centsLabel.findColour (juce::Label::textColourId); }
    juce::Colour getNoteColour() const                     { return noteLabel.findColour (juce::Label::textColourId); }
    juce::Rectangle<int> getMeterArea() const noexcept     { return meterArea; }

    // The note's name without octave, for MIDI note numbers clamped to 0..127.
    static juce::String noteNameOf (int midiNote);

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

private:
    // A 0.15 s smoothstep ease of a hover amount towards 1 (over) or 0.
    struct HoverEase
    {
        float current = 0.0f, start = 0.0f, target = 0.0f;
        double startTime = 0.0, duration = 0.15;
        bool running = false, lastOver = false;

        void follow (bool over, double now);
    };

    struct ClickFlash
    {
        float value = 0.0f;
        double startTime = 0.0, duration = 0.15;
        bool running = false;
    };

    void recolourTitle();
    void flipFastMode();
    void paintMeter (juce::Graphics&, juce::Rectangle<float> area) const;
    void startLiveMixEase (float target, double duration, double now);

    std::function<Reading()> readingProvider;
    std::function<void()> closeCallback;
    Reading currentReading;

    juce::Label titleLabel, noteLabel, frequencyLabel, centsLabel;
    juce::TextButton muteButton { "MUTE" };

    std::function<bool()> fastModeGetter;
    std::function<void (bool)> fastModeSetter;
    bool fastMode = true;   // until the getter is read

    ReferenceControl referenceControl;
    MuteLNF muteLnf;

    // Animation state.
    HoverEase muteHover, referenceHover;
    ClickFlash muteFlash;
    bool inTune = false;
    double inTuneStart = -1.0;
    static constexpr float barWidth = 3.0f;
    const juce::Colour meterBlue { 0xFF3399FF }, meterGreen { 0xFF00E676 }, meterRed { 0xFFFF4040 };
    float needle = 0.0f, displayedCents = 0.0f;
    double lastLiveTime = 0.0;
    float meterAlpha = 0.0f;
    bool idle = true, idleFading = true;
    double idleFadeStart = 0.0;
    float idleFadeStartAlpha = 1.0f;
    float liveMix = 0.0f, liveMixFrom = 0.0f, liveMixTarget = 0.0f;
    double liveMixStart = 0.0, liveMixDuration = 0.1;
    juce::String shownNote { "-" }, pendingNote { "-" };
    float noteAlpha = 1.0f, shownBrightness = 0.35f, pendingBrightness = 0.35f;
    int noteCrossfadeState = 0;
    double noteCrossfadeStart = 0.0;

    juce::Rectangle<int> meterArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerComponent)
};

// The reading provider's body: the processor's newest tuner result as the card
// reads it, with the note's name and octave ("A4" for note 69).
TunerComponent::Reading makeTunerReading (QorvaneAudioProcessor&);
