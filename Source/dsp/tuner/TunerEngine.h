#pragma once

#include "TunerInputFifo.h"
#include "TunerReadingBuffer.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The chromatic tuner. A thread of its own ("TunerEngine") drains the input
// ring, keeps a 2560-sample analysis window that moves by 384 samples, finds the
// pitch of each window (a normalised difference function with octave checks,
// plus a spectral check for low notes in fast mode), decides which note is
// played with confirmation times, hysteresis and drift, smooths the cents and
// publishes a TunerReading into the reading buffer.
//
// Above 48 kHz the input is low-passed and decimated by a whole factor to an
// analysis rate of 24..48 kHz, so the window always spans at least 53 ms and the
// lag range reaches down to 41 Hz (a 7-string's B1 and drop tunings) at every
// sample rate, at the cost of 48 kHz. The DC blocker and the three filters run
// once over the continuous input as it arrives; the overlapping windows are cut
// from their output.
//
// Threads: prepare() on the message thread while the thread is stopped; it
// allocates every buffer. run() / processAvailableInput() on the engine's thread
// (or a test's, while the thread is stopped) allocate nothing and take no lock.
// referenceHz and fastMode are atomics that any thread may set; the engine reads
// them once per window. Latency: one window (about 53 ms at 48 kHz) plus a hop.
class TunerEngine : public juce::Thread
{
public:
    // A pitch estimate: frequency in Hz (0 = none) and confidence 0..1.
    struct PitchEstimate
    {
        float frequencyHz = 0.0f;
        float confidence = 0.0f;
    };

    static constexpr int windowSizeAtPrepare = 2560;
    static constexpr int hopSizeAtPrepare = 384;
    static constexpr double maximumAnalysisRate = 48000.0;
    static constexpr float defaultReferenceHz = 440.0f;
    static constexpr float minimumReferenceHz = 390.0f;
    static constexpr float maximumReferenceHz = 470.0f;
    static constexpr int stopTimeoutMs = 1000;

    // Neither pointer is owned; both must outlive the engine (the engine's
    // thread is stopped before either is destroyed).
    TunerEngine (TunerInputFifo* ring, TunerReadingBuffer* readings);

    // Stops the thread (signal, wake, wait for the loop to end) before anything
    // is freed.
    ~TunerEngine() override;

    // Message thread, thread stopped. Allocates every work buffer, designs the
    // filters and clears all analysis state; zeroes the ring's counters.
    void prepare (double newSampleRate);

    // The tuner's start operation (message thread): zeroes the ring's overflow
    // counters, clears the detection state and forgets the input of an earlier
    // session. While the thread runs the clearing is only a request, carried out
    // by the engine before its next window.
    void resetDetectionState() noexcept;

    // Any thread. The reference is clamped to 390..470 Hz (non-finite: 440).
    void setReferenceHz (float hz) noexcept;
    float getReferenceHz() const noexcept;
    void setFastMode (bool shouldBeFast) noexcept;
    bool isFastMode() const noexcept;

    // The thread body: processAvailableInput() until asked to exit, waiting 2 ms
    // (or until woken) whenever the ring is empty.
    void run() override;

    // Engine thread, or a caller of its own while the thread is stopped: moves
    // every waiting sample into the window and analyses each window that fills.
    // Returns the number of input samples taken from the ring.
    int processAvailableInput() noexcept;

    // Any thread: true from a reset request made while the thread runs until
    // the engine has carried it out.
    bool isResetPending() const noexcept { return resetRequested.load (std::memory_order_acquire); }

    // Any thread: the input samples fully processed since prepare (each window
    // they completed has been analysed and published).
    int64_t getInputSamplesTaken() const noexcept { return inputSamplesTaken.load (std::memory_order_acquire); }

    // The analysis geometry chosen at prepare.
    double getSampleRate() const noexcept { return sampleRate; }
    double getAnalysisRate() const noexcept { return analysisRate; }
    int getDecimationFactor() const noexcept { return decimationFactor; }
    int getWindowSize() const noexcept { return windowSize; }
    int getHopSize() const noexcept { return hopSize; }

    // Engine thread (or while it is stopped): the note being held, -1 for none.
    int getHeldNote() const noexcept { return heldNote; }

    // The estimators, on the engine's preallocated work buffers (engine thread
    // or while it is stopped; frames of at most the window size).
    // Time domain: the frame (already centre-clipped) at rate sr; frequencies up
    // to maxFrequencyHz; fast selects the fast mode's thresholds and checks.
    PitchEstimate estimatePitch (const float* frame, int n, double sr, float maxFrequencyHz, bool fast) noexcept;
    // Spectral low-note estimate (70..620 Hz) of a high-passed frame.
    PitchEstimate estimateLowNoteSpectrum (const float* frame, int n, double sr) noexcept;
    // In place: removes everything within a level that follows the frame's RMS.
    static void centreClip (float* frame, int n, bool fast) noexcept;

private:
    // Autocorrelation of a real frame through a double-precision FFT: the same
    // sums as the direct products, in N log N instead of n x lags.
    class Autocorrelator
    {
    public:
        void prepare (int sizeInSamples);   // a power of two; allocates
        int getSize() const noexcept { return size; }
        // r[lag] = sum over j of x[j] x[j + lag], lag = 0..maxLag (n + maxLag <= size).
        void compute (const float* x, int n, int maxLag, double* r) noexcept;

    private:
        void transform (double* re, double* im) noexcept;   // forward, half-size complex

        int size = 0, half = 0;
        std::vector<double> re, im, power, cosTable, sinTable;
        std::vector<int> bitReversed;
    };

    // A biquad in double precision for the decimator's anti-alias low-pass.
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        void designLowPass (double rate, double frequency, double q) noexcept;
        double process (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
        void reset() noexcept { z1 = z2 = 0.0; }
    };

    // Per-mode timing and limits for the current window (seconds unless stated).
    struct ModeSettings
    {
        double startConfirmSeconds, changeConfirmSeconds;
        float changeConfidenceMargin, hysteresisCents;
        double uncertaintySeconds, driftOnNoteSeconds, driftBeyondSeconds;
        float driftLimitCents;
        double driftHoldoffSeconds, startHoldoffSeconds, changeHoldoffSeconds, switchHoldoffAfterDriftSeconds;
        int holdLengthSamples;
        float trackCoeff, steadyCoeff;
        float uncertainCentsClamp;   // 0 = none
    };

    ModeSettings settingsFor (bool fast, float frequencyHz) const noexcept;

    int drain (bool checkForExit) noexcept;
    void applyDetectionReset() noexcept;
    void clearNoteState() noexcept;
    void clearChangeState() noexcept;
    void appendToWindow (const float* input, int count) noexcept;
    void filterNewSamples (int start, int count) noexcept;
    void analyseWindow() noexcept;
    void dropHop() noexcept;
    void publishNoPitch (float confidence, float level01) noexcept;
    void restartCentsRing (float value) noexcept;
    void pushCents (float value) noexcept;
    float medianOfNewestCents() const noexcept;
    float refineAround (int lag, int maxLag, float& best) const noexcept;
    int secondsToSamples (double seconds) const noexcept;
    float currentReference() const noexcept;

    static double nowSeconds() noexcept;

    // --- Bindings and geometry --------------------------------------------
    TunerInputFifo* inputFifo = nullptr;
    TunerReadingBuffer* readingBuffer = nullptr;
    double sampleRate = 44100.0;     // the input stream's rate
    double analysisRate = 44100.0;   // sampleRate / decimationFactor
    int decimationFactor = 1;
    int windowSize = 2048;
    int hopSize = 256;
    bool prepared = false;

    // --- Pre-processing, run on each sample as it arrives -----------------
    juce::dsp::IIR::Filter<float> highPassFilter, normalLowPass, fastLowPass;
    float dcOutput = 0.0f, dcInput = 0.0f;
    static constexpr float dcCoefficient = 0.995f;
    std::array<Biquad, 2> decimator;
    int decimationCounter = 0;

    // --- Smoothing -------------------------------------------------------
    bool smoothingStarted = false;
    float smoothedCents = 0.0f;
    float trackCoeffNormal = 0.0f, steadyCoeffNormal = 0.0f, trackCoeffFast = 0.0f, steadyCoeffFast = 0.0f;
    float displayCents = 0.0f;

    // --- Work buffers (all sized at prepare) ------------------------------
    std::vector<float> lagDifference, normalisedDifference;
    std::vector<double> correlation, energyPrefix;
    std::vector<float> clipFrame;       // the centre-clipped copy the estimate runs on
    std::vector<float> fftBuffer;       // 2 x fftSize
    std::vector<float> hannWindow;      // windowSize
    std::vector<float> spectralScores;  // fftSize / 2 + 1
    std::vector<float> inputScratch;    // one read from the ring
    std::unique_ptr<juce::dsp::FFT> fft;
    int fftOrder = 0, fftSize = 0;
    Autocorrelator autocorrelator;

    // --- Note logic --------------------------------------------------------
    int lowNoteCheckSamples = 0;
    int unpitchedSamples = 0;
    int holdLengthNormal = 0;
    int holdSamplesLeft = 0;
    TunerReading lastReading;

    // The window: the raw input (for the level) and the filtered streams, all
    // aligned; analysisFill samples of each are valid.
    std::vector<float> analysisBuffer, highPassedWindow, normalWindow, fastWindow;
    int analysisFill = 0;

    int silenceSamples = 0;

public:
    // Written by the processor on the message thread, read by the engine once
    // per window. Prefer the setters, which clamp.
    std::atomic<float> referenceHz { defaultReferenceHz };
    std::atomic<int> fastMode { 1 };

private:
    int heldNote = -1;
    int startCandidate = -1, startHistory = 0, startCandidateSamples = 0;
    int changeCandidate = -1, changeHistory = 0, changeCandidateSamples = 0;
    int noteSwitchHoldoff = 0, driftSamples = 0, driftHoldoff = 0, noteSamples = 0, uncertaintySamples = 0;

    std::array<float, 5> centsRing {};
    int centsRingIndex = 0, centsRingCount = 0;

    std::atomic<bool> resetRequested { false };
    std::atomic<int64_t> inputSamplesTaken { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerEngine)
};
