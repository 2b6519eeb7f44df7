/*
 * Estimates the pitch of a played note on its own thread and publishes readings. Samples from the
 * input ring are clamped and decimated to the analysis rate. They are then DC-blocked, high-passed
 * and split into two low-passed streams, and each full window is analysed and shifted by one hop.
 * Analysis measures level and silence. It estimates pitch with a normalised difference function
 * built on an FFT autocorrelation, plus a spectral check for low notes in fast mode. The estimate
 * becomes a MIDI note through confirmation, hysteresis and drift rules, and the cents shown are
 * smoothed. prepare sizes every buffer and asserts that the thread is stopped; resetDetectionState
 * passes the reset to a running thread through an atomic flag.
 */
#include "TunerEngine.h"

#include "dsp/common/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Input and pre-processing.
    constexpr float maximumInputMagnitude = 1000.0f;      // +60 dBFS; beyond is a fault, not a string
    // Keeps the anti-alias cutoff well below the analysis Nyquist at 0.5, so content folded by
    // downsampling stays attenuated.
    constexpr double decimatorCutoffFraction = 0.2;       // of the analysis rate: 9.6 kHz at 48 kHz
    constexpr double butterworthQ1 = 0.54119610014619701; // the two sections of a 4th-order Butterworth
    constexpr double butterworthQ2 = 1.3065629648763766;
    constexpr float highPassHz = 23.0f;
    constexpr float normalLowPassHz = 3000.0f;
    constexpr float fastLowPassHz = 2800.0f;
    // Filter states smaller than this are set to zero, so they do not decay into denormals.
    constexpr float denormalSnap = 1.0e-8f;
    constexpr int idleWaitMs = 2;

    // Level and silence.
    constexpr double minimumRms = 1.0e-7;
    // The level scale: -69 dB maps to 0 and 0 dB to 1 in level01.
    constexpr double silenceFloorDb = -69.0;
    // After 0.25 s of silence empty readings are published, and after 0.4 s the note is forgotten;
    // unpitched windows forget it after 0.2 s.
    constexpr double silencePublishSeconds = 0.25;
    constexpr double silenceForgetSeconds = 0.4;
    constexpr double unpitchedForgetSeconds = 0.2;

    // Time-domain estimate.
    constexpr double lowestDetectableHz = 41.0;
    constexpr float normalMaxFrequencyHz = 3000.0f;
    constexpr float fastMaxFrequencyHz = 2200.0f;
    // The normalised-difference depth the first dip must fall below to be taken without searching
    // further.
    constexpr float normalDifferenceThreshold = 0.1f;
    // A lag at a multiple or fraction of the first dip replaces it only if its value lies this
    // much lower.
    constexpr float octaveCheckMargin = 0.04f;
    constexpr double normalisationFloor = 1.0e-12;
    constexpr double refinementFloor = 1.0e-9;

    // Spectral low-note estimate (fast mode).
    constexpr double spectralLowestHz = 70.0;
    constexpr double spectralSearchTopHz = 520.0;
    constexpr double spectralHighestHz = 620.0;
    constexpr double spectralHarmonicTopHz = 2600.0;
    constexpr int spectralLowestBin = 3;
    constexpr int spectralMinimumBins = 4;
    constexpr int spectralHighestHarmonic = 4;
    constexpr float logFloor = 1.0e-8f;
    constexpr float spectralPeakScale = 0.55f;
    constexpr float spectralMarginScale = 0.3f;
    constexpr float spectralPeakWeight = 0.6f;
    constexpr float spectralMarginWeight = 0.4f;
    constexpr float spectralValidConfidence = 0.24f;
    constexpr float spectralCheckBelowHz = 280.0f;
    constexpr float spectralAgreementFromHz = 240.0f;
    constexpr float spectralAgreementCents = 25.0f;
    constexpr float timeDomainTrustedConfidence = 0.18f;

    // Note logic.
    constexpr float thresholdWithoutNote = 0.45f;
    constexpr float thresholdWithNote = 0.4f;
    constexpr float gateWithoutNote = 0.09f;
    constexpr float gateWithNote = 0.05f;
    // Confidence must clear the threshold by this much for a window to count towards confirmation
    // or drift.
    constexpr float confidentMargin = 0.05f;
    constexpr double lowNoteCheckSeconds = 0.07;
    constexpr double fastHoldSeconds = 0.03;
    constexpr double normalHoldSeconds = 0.055;

    // Cents display.
    constexpr float foldDistanceCents = 75.0f;
    constexpr float stabilityScaleCents = 12.0f;
    constexpr float maximumTrackingBlend = 0.9f;
    constexpr float uncertainFollow = 0.24f;
    constexpr float uncertainShrink = 0.069f;
    constexpr float fineHoldFromHz = 280.0f;
    constexpr float fineHoldCents = 0.35f;
    constexpr float fineHoldFollow = 0.94f;
    constexpr float driftEntryCents = 49.5f;
    constexpr float maximumCentsShown = 80.0f;

    // Smoothing time constants.
    constexpr double trackTauNormal = 0.127, steadyTauNormal = 0.288;
    constexpr double trackTauFast = 0.14, steadyTauFast = 0.317;

    // Counters saturate well below int overflow (hours of one held note).
    constexpr int counterCeiling = 1 << 30;

    // Saturating add: once counter + by would pass the ceiling, the counter stays at the ceiling.
    void advance (int& counter, int by) noexcept
    {
        counter = counter > counterCeiling - by ? counterCeiling : counter + by;
    }

    // Bit 0 is the newest window, because callers shift left and OR in the new result.
    bool isConfirmedHistory (int history) noexcept
    {
        // Three of the last four windows: 0111, 1011, 1101, 1110, 1111.
        return history == 7 || history == 11 || history == 13 || history == 14 || history == 15;
    }

    // For example, 445 Hz against note 69 with a 440 Hz reference gives 1200 log2 (445/440), about
    // +19.6 cents.
    double centsAgainst (double frequencyHz, int note, double referenceHz) noexcept
    {
        return 1200.0 * std::log2 (frequencyHz / (referenceHz * std::pow (2.0, (note - 69) / 12.0)));
    }

    // At a 48 kHz analysis rate and 3000 Hz, minLag = 16 and the lowest lag is 1170; with n = 2048
    // this returns min (1170, 1024) = 1024. When the lowest lag lies below minLag + 2, minLag + 2
    // is returned so the range holds at least a few lags.
    int lagRange (double sr, float maxFrequencyHz, int n, int& minLag) noexcept
    {
        minLag = (int) std::floor (sr / maxFrequencyHz);
        const int lowestLag = (int) std::floor (sr / lowestDetectableHz);
        return lowestLag < minLag + 2 ? minLag + 2 : std::min (lowestLag, n / 2);
    }

    // Vertex of the parabola through (-1, a), (0, b), (1, c), as an offset in
    // -0.5..0.5 from the middle point.
    double vertexOffset (double a, double b, double c) noexcept
    {
        // For example, a = 0.3, b = 0.1, c = 0.2 gives a curvature of 0.3 and an offset of 0.1 /
        // 0.6, about +0.167, towards the lower side c. A flat curve gives no offset.
        const double curvature = a - 2.0 * b + c;
        if (std::abs (2.0 * curvature) <= refinementFloor)
            return 0.0;
        return juce::jlimit (-0.5, 0.5, (a - c) / (2.0 * curvature));
    }

    // nextPowerOfTwo (1000) is 1024, and any n of 1 or less gives 1.
    int nextPowerOfTwo (int n) noexcept
    {
        int p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }
}

//==============================================================================
void TunerEngine::Autocorrelator::prepare (int sizeInSamples)
{
    // At least 4 samples, so the half-size transform has at least two points.
    size = std::max (4, nextPowerOfTwo (sizeInSamples));
    half = size / 2;
    // A real signal of size samples is transformed as half as many complex points.
    re.assign ((size_t) half, 0.0);
    im.assign ((size_t) half, 0.0);
    power.assign ((size_t) half + 1, 0.0);
    // The tables cover angles 2 pi k / size for k = 0..half, since the split step reads entry
    // half.
    cosTable.resize ((size_t) half + 1);
    sinTable.resize ((size_t) half + 1);

    for (int k = 0; k <= half; ++k)
    {
        const double angle = 2.0 * pi * k / size;
        cosTable[(size_t) k] = std::cos (angle);
        sinTable[(size_t) k] = std::sin (angle);
    }

    // bits = log2 (half), which sets the width of the bit-reversal permutation of the in-place
    // radix-2 transform.
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;

    bitReversed.resize ((size_t) half);
    for (int i = 0; i < half; ++i)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                reversed |= 1 << (bits - 1 - b);
        bitReversed[(size_t) i] = reversed;
    }
}

void TunerEngine::Autocorrelator::transform (double* xr, double* xi) noexcept
{
    // Reorders the inputs by bit reversal and swaps each pair once, where j > i.
    for (int i = 0; i < half; ++i)
    {
        const int j = bitReversed[(size_t) i];
        if (j > i)
        {
            std::swap (xr[i], xr[j]);
            std::swap (xi[i], xi[j]);
        }
    }

    // The radix-2 butterflies, growing from length 2 up to half.
    for (int length = 2; length <= half; length <<= 1)
    {
        const int halfLength = length / 2;
        const int step = size / length;   // e^(-2 pi i j / length) is entry j x step of the table

        for (int start = 0; start < half; start += length)
        {
            for (int j = 0; j < halfLength; ++j)
            {
                const double wr = cosTable[(size_t) (j * step)];
                const double wi = -sinTable[(size_t) (j * step)];
                const int a = start + j;
                const int b = a + halfLength;
                const double tr = xr[b] * wr - xi[b] * wi;
                const double ti = xr[b] * wi + xi[b] * wr;
                xr[b] = xr[a] - tr;
                xi[b] = xi[a] - ti;
                xr[a] += tr;
                xi[a] += ti;
            }
        }
    }
}

// Circular autocorrelation of the first n samples, zero-padded to size. Lags 0..maxLag are free of
// wrap-around only while n + maxLag stays within size, which estimatePitch checks.
void TunerEngine::Autocorrelator::compute (const float* x, int n, int maxLag, double* r) noexcept
{
    // Real input of `size` samples packed as half as many complex ones.
    for (int m = 0; m < half; ++m)
    {
        // Samples from n onward are zero padding.
        re[(size_t) m] = 2 * m < n ? (double) x[2 * m] : 0.0;
        im[(size_t) m] = 2 * m + 1 < n ? (double) x[2 * m + 1] : 0.0;
    }

    transform (re.data(), im.data());

    // Split into the real signal's spectrum and take its power, bins 0..size/2.
    for (int k = 0; k <= half; ++k)
    {
        // k % half makes bin half reuse packed bin 0, which carries both the DC and the Nyquist
        // parts.
        const int a = k % half;
        const int b = (half - k) % half;
        const double zr = re[(size_t) a], zi = im[(size_t) a];
        const double cr = re[(size_t) b], ci = -im[(size_t) b];
        // The even- and odd-sample spectra are recovered from the packed transform and its
        // mirrored conjugate, then joined with the twiddle for bin k.
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
        const double wr = cosTable[(size_t) k], wi = -sinTable[(size_t) k];
        const double xr = er + wr * orr - wi * oi;
        const double xi = ei + wr * oi + wi * orr;
        power[(size_t) k] = xr * xr + xi * xi;
    }

    // The power spectrum is real and even: pack it so that one half-size
    // inverse transform yields the even lags in the real and the odd lags in
    // the imaginary parts.
    for (int k = 0; k < half; ++k)
    {
        const double p = power[(size_t) k];
        // q is the mirrored bin, so the sum and difference split the power into the parts that
        // feed even and odd lags.
        const double q = power[(size_t) (half - k)];
        const double evenPart = 0.5 * (p + q);
        const double difference = 0.5 * (p - q);
        const double opr = difference * cosTable[(size_t) k];
        const double opi = difference * sinTable[(size_t) k];
        re[(size_t) k] = evenPart - opi;
        im[(size_t) k] = -opr;   // conjugated for the inverse through the forward transform
    }

    transform (re.data(), im.data());

    // The inverse, done through the forward transform, carries no 1/half factor, so it is applied
    // here.
    const double scale = 1.0 / half;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        const int m = lag / 2;
        // Lag 2m is read from the real part, and lag 2m + 1 from the negated imaginary part, which
        // undoes the conjugation above.
        r[lag] = (lag % 2 == 0 ? re[(size_t) m] : -im[(size_t) m]) * scale;
    }
}

//==============================================================================
void TunerEngine::Biquad::designLowPass (double rate, double frequency, double q) noexcept
{
    // Held below half the rate, as every design is.
    const double w0 = 2.0 * pi * std::min (frequency, (double) FilterDesign::highestFraction * rate) / rate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = 0.5 * (1.0 - cosW) / a0;
    b1 = (1.0 - cosW) / a0;
    b2 = b0;
    a1 = -2.0 * cosW / a0;
    a2 = (1.0 - alpha) / a0;
    reset();
}

//==============================================================================
TunerEngine::TunerEngine (TunerInputFifo* ring, TunerReadingBuffer* readings)
    : juce::Thread ("TunerEngine"),
      inputFifo (ring),
      readingBuffer (readings)
{
}

TunerEngine::~TunerEngine()
{
    // Signals, wakes and waits without a time-out: the loop checks for exit
    // after every window and every 2 ms while idle.
    stopThread (-1);
}

void TunerEngine::prepare (double newSampleRate)
{
    // prepare reallocates every buffer the thread reads, so it must not run while the thread does.
    jassert (! isThreadRunning());

    // A missing or invalid rate falls back to 44100 Hz.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;
    // The smallest whole factor that brings the rate to the analysis maximum or below. The -1e-9
    // stops an exact multiple, such as a ratio of exactly 2, from rounding up to 3.
    decimationFactor = std::max (1, (int) std::ceil (sampleRate / maximumAnalysisRate - 1.0e-9));
    analysisRate = sampleRate / decimationFactor;
    windowSize = windowSizeAtPrepare;
    hopSize = hopSizeAtPrepare;

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using FilterDesign::butterworthQ;
    // These run after decimation, so they are designed at the analysis rate.
    highPassFilter.coefficients = new Coefficients (FilterDesign::makeHighPass (analysisRate, highPassHz, butterworthQ));
    normalLowPass.coefficients = new Coefficients (FilterDesign::makeLowPass (analysisRate, normalLowPassHz, butterworthQ));
    fastLowPass.coefficients = new Coefficients (FilterDesign::makeLowPass (analysisRate, fastLowPassHz, butterworthQ));
    highPassFilter.reset();
    normalLowPass.reset();
    fastLowPass.reset();
    dcOutput = dcInput = 0.0f;

    // The two sections run before downsampling, at the input rate, and together form a 4th-order
    // Butterworth.
    decimator[0].designLowPass (sampleRate, decimatorCutoffFraction * analysisRate, butterworthQ1);
    decimator[1].designLowPass (sampleRate, decimatorCutoffFraction * analysisRate, butterworthQ2);
    decimationCounter = 0;

    // Work buffers, sized for the larger lag range of the two modes, so the
    // analysis never allocates.
    int minLag = 0;
    // Both calls overwrite minLag; only the larger maxLag is used. The two extra slots let isDip
    // and refineAround read tau + 1.
    const int maxLag = std::max (lagRange (analysisRate, normalMaxFrequencyHz, windowSize, minLag),
                                 lagRange (analysisRate, fastMaxFrequencyHz, windowSize, minLag));
    lagDifference.assign ((size_t) maxLag + 2, 0.0f);
    normalisedDifference.assign ((size_t) maxLag + 2, 0.0f);
    correlation.assign ((size_t) maxLag + 2, 0.0);
    energyPrefix.assign ((size_t) windowSize + 1, 0.0);
    // Covers the window plus the longest lag, so the circular correlation does not alias the lags
    // used.
    autocorrelator.prepare (windowSize + maxLag + 1);
    clipFrame.assign ((size_t) windowSize, 0.0f);

    fftOrder = 0;
    // The smallest power-of-two FFT that holds the window; the buffer is twice that length for the
    // real-only transform's output.
    while ((1 << fftOrder) < windowSize)
        ++fftOrder;
    fftSize = 1 << fftOrder;
    fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    fftBuffer.assign ((size_t) (2 * fftSize), 0.0f);
    spectralScores.assign ((size_t) (fftSize / 2 + 1), 0.0f);

    hannWindow.resize ((size_t) windowSize);
    // A symmetric Hann window, or 1 for a single-sample window.
    for (int i = 0; i < windowSize; ++i)
        hannWindow[(size_t) i] = windowSize == 1 ? 1.0f
                                                 : (float) (0.5 * (1.0 - std::cos (2.0 * pi * i / (windowSize - 1))));

    // Room for one whole window of input samples before decimation.
    inputScratch.assign ((size_t) (windowSize * decimationFactor), 0.0f);
    analysisBuffer.assign ((size_t) windowSize, 0.0f);
    highPassedWindow.assign ((size_t) windowSize, 0.0f);
    normalWindow.assign ((size_t) windowSize, 0.0f);
    fastWindow.assign ((size_t) windowSize, 0.0f);
    analysisFill = 0;

    if (inputFifo != nullptr)
        inputFifo->resetCounters();

    // exp (-hop / (rate x tau)): for example, with a hop of 512 at 48 kHz and tau = 0.127, this
    // gives exp (-0.084), about 0.919 per hop.
    const auto perHop = [this] (double tau) { return (float) std::exp (-hopSize / (analysisRate * tau)); };
    trackCoeffNormal = perHop (trackTauNormal);
    steadyCoeffNormal = perHop (steadyTauNormal);
    trackCoeffFast = perHop (trackTauFast);
    steadyCoeffFast = perHop (steadyTauFast);

    smoothingStarted = false;
    smoothedCents = displayCents = 0.0f;
    // Cached here because settingsFor is const and normal mode uses it for every pitched window.
    holdLengthNormal = secondsToSamples (normalHoldSeconds);
    holdSamplesLeft = lowNoteCheckSamples = unpitchedSamples = 0;
    silenceSamples = 0;
    lastReading = {};
    centsRingIndex = centsRingCount = 0;
    clearNoteState();

    // prepared is set last, so drain does nothing until every buffer and state is ready.
    resetRequested.store (false, std::memory_order_relaxed);
    inputSamplesTaken.store (0, std::memory_order_release);
    prepared = true;
}

void TunerEngine::resetDetectionState() noexcept
{
    if (inputFifo != nullptr)
        inputFifo->resetCounters();

    // While the thread runs its state belongs to it: leave a request.
    if (isThreadRunning())
    {
        // The thread consumes this flag at the start of its next drain and resets there, so no
        // state is changed from two threads.
        resetRequested.store (true, std::memory_order_release);
        return;
    }

    resetRequested.store (false, std::memory_order_relaxed);
    applyDetectionReset();
}

void TunerEngine::applyDetectionReset() noexcept
{
    smoothingStarted = false;
    smoothedCents = 0.0f;
    silenceSamples = lowNoteCheckSamples = unpitchedSamples = holdSamplesLeft = 0;
    lastReading = {};
    clearNoteState();

    // What the window and the ring hold is from an earlier session: start
    // from the present, with settled filters.
    displayCents = 0.0f;
    centsRingIndex = centsRingCount = 0;
    analysisFill = 0;
    decimationCounter = 0;
    highPassFilter.reset();
    normalLowPass.reset();
    fastLowPass.reset();
    dcOutput = dcInput = 0.0f;
    for (auto& section : decimator)
        section.reset();

    // Waiting input is discarded only once prepared.
    if (inputFifo != nullptr && prepared)
        inputFifo->discardWaitingSamples();
}

void TunerEngine::clearNoteState() noexcept
{
    // -1 means no note held and no candidate.
    heldNote = -1;
    startCandidate = -1;
    startHistory = startCandidateSamples = 0;
    clearChangeState();
    noteSwitchHoldoff = driftSamples = driftHoldoff = noteSamples = uncertaintySamples = 0;
}

void TunerEngine::clearChangeState() noexcept
{
    changeCandidate = -1;
    changeHistory = changeCandidateSamples = 0;
}

void TunerEngine::setReferenceHz (float hz) noexcept
{
    // A non-finite reference falls back to the default, and any other is clamped to the allowed
    // range.
    referenceHz.store (std::isfinite (hz) ? juce::jlimit (minimumReferenceHz, maximumReferenceHz, hz) : defaultReferenceHz,
                       std::memory_order_relaxed);
}

float TunerEngine::getReferenceHz() const noexcept
{
    return referenceHz.load (std::memory_order_relaxed);
}

float TunerEngine::currentReference() const noexcept
{
    // Checked again on read, so analysis always uses a finite reference in range.
    const float hz = referenceHz.load (std::memory_order_relaxed);
    return std::isfinite (hz) ? juce::jlimit (minimumReferenceHz, maximumReferenceHz, hz) : defaultReferenceHz;
}

void TunerEngine::setFastMode (bool shouldBeFast) noexcept
{
    fastMode.store (shouldBeFast ? 1 : 0, std::memory_order_relaxed);
}

bool TunerEngine::isFastMode() const noexcept
{
    return fastMode.load (std::memory_order_relaxed) != 0;
}

int TunerEngine::secondsToSamples (double seconds) const noexcept
{
    // At the analysis rate: 0.055 s at 48 kHz is 2640 samples.
    return (int) std::round (seconds * analysisRate);
}

double TunerEngine::nowSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

//==============================================================================
void TunerEngine::run()
{
    // Waits 2 ms only when a drain took nothing, so a busy ring is drained without pauses.
    while (! threadShouldExit())
        if (drain (true) == 0)
            wait (idleWaitMs);   // notify() from a stop wakes it at once
}

int TunerEngine::processAvailableInput() noexcept
{
    // Drains on the caller's thread without the exit check, since threadShouldExit applies only to
    // the engine's own thread.
    return drain (false);
}

int TunerEngine::drain (bool checkForExit) noexcept
{
    if (! prepared || inputFifo == nullptr || readingBuffer == nullptr)
        return 0;

    juce::ScopedNoDenormals noDenormals;

    // exchange consumes a pending reset exactly once, before any sample of this drain is used.
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        applyDetectionReset();

    int taken = 0;

    while (! (checkForExit && threadShouldExit()))
    {
        // Exactly what completes the window, so the ring is never drained
        // further ahead than the analysis.
        const int needed = (windowSize - analysisFill) * decimationFactor - decimationCounter;
        // Also capped by the scratch size.
        const int got = inputFifo->read (inputScratch.data(), std::min (needed, (int) inputScratch.size()));

        if (got <= 0)
            break;

        appendToWindow (inputScratch.data(), got);

        // A full window is analysed, then shifted by one hop so filling resumes after the kept
        // overlap.
        if (analysisFill >= windowSize)
        {
            analyseWindow();
            dropHop();
        }

        taken += got;
        // Counts every input sample consumed, for readers on other threads.
        inputSamplesTaken.fetch_add (got, std::memory_order_acq_rel);
    }

    return taken;
}

void TunerEngine::appendToWindow (const float* input, int count) noexcept
{
    const int start = analysisFill;

    for (int i = 0; i < count && analysisFill < windowSize; ++i)
    {
        float x = input[i];
        // Non-finite samples become 0, and others are clamped to +-1000 (+60 dBFS).
        x = std::isfinite (x) ? juce::jlimit (-maximumInputMagnitude, maximumInputMagnitude, x) : 0.0f;

        if (decimationFactor == 1)
        {
            analysisBuffer[(size_t) analysisFill++] = x;
            continue;
        }

        // Every input sample passes the anti-alias filter, so its state stays continuous; only
        // every factor-th output enters the window.
        const double filtered = decimator[1].process (decimator[0].process ((double) x));

        // With a factor of 2, every second filtered sample is kept.
        if (++decimationCounter >= decimationFactor)
        {
            decimationCounter = 0;
            analysisBuffer[(size_t) analysisFill++] = (float) filtered;
        }
    }

    for (auto& section : decimator)
    {
        if (std::abs (section.z1) < denormalSnap) section.z1 = 0.0;
        if (std::abs (section.z2) < denormalSnap) section.z2 = 0.0;
    }

    // Only the samples added in this call are filtered.
    filterNewSamples (start, analysisFill - start);
}

void TunerEngine::filterNewSamples (int start, int count) noexcept
{
    // Each sample is filtered once, in order, as it arrives: the filters see
    // one continuous stream, and the overlapping windows are cut from it.
    for (int i = start; i < start + count; ++i)
    {
        const float x = analysisBuffer[(size_t) i];
        // A one-pole DC blocker: y = x - previous x + coefficient x previous y.
        const float blocked = x - dcInput + dcCoefficient * dcOutput;
        dcInput = x;
        dcOutput = blocked;

        const float highPassed = highPassFilter.processSample (blocked);
        // Written at the same index as analysisBuffer, so all four streams line up sample for
        // sample.
        highPassedWindow[(size_t) i] = highPassed;
        normalWindow[(size_t) i] = normalLowPass.processSample (highPassed);
        fastWindow[(size_t) i] = fastLowPass.processSample (highPassed);
    }

    if (std::abs (dcOutput) < denormalSnap)
        dcOutput = 0.0f;

    highPassFilter.snapToZero();
    normalLowPass.snapToZero();
    fastLowPass.snapToZero();
}

void TunerEngine::dropHop() noexcept
{
    // A hop of a whole window or more leaves no overlap, and filling restarts from empty.
    if (hopSize >= windowSize)
    {
        analysisFill = 0;
        return;
    }

    // For example, a window of 2048 and a hop of 512 keep the newest 1536 samples.
    const auto keep = (size_t) (windowSize - hopSize);

    // All four streams shift together, so their indices stay aligned.
    for (auto* buffer : { &analysisBuffer, &highPassedWindow, &normalWindow, &fastWindow })
        std::memmove (buffer->data(), buffer->data() + hopSize, keep * sizeof (float));

    analysisFill = windowSize - hopSize;
}

//==============================================================================
void TunerEngine::centreClip (float* frame, int n, bool fast) noexcept
{
    // Centre clipping: the peak and RMS of the frame set a level, and samples within that level of
    // zero are removed.
    if (frame == nullptr || n <= 0)
        return;

    float peak = 0.0f;
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        peak = std::max (peak, std::abs (frame[i]));
        sumSquares += (double) frame[i] * frame[i];
    }

    // The clip level, a fraction of the RMS, rises with the crest factor from
    // a sine's (1.41) upwards: a spiky wave loses more of its small ripples.
    constexpr float crestKnee = 1.5f, crestSpan = 2.0f;
    constexpr float fastFraction = 0.05f, fastFractionRise = 0.03f, fastFloor = 1.0e-5f;
    constexpr float normalFraction = 0.12f, normalFractionRise = 0.06f, normalFloor = 2.0e-5f;

    // For example, a sine with peak 1 has an RMS of 0.707 and a crest of 1.414; t clamps to 0, and
    // the normal level is 0.12 x 0.707, about 0.085.
    const float rms = (float) std::sqrt (sumSquares / std::max (1, n));
    const float crest = peak / (rms + 1.0e-9f);
    const float t = juce::jlimit (0.0f, 1.0f, (crest - crestKnee) / crestSpan);

    const float level = fast ? std::max (fastFloor, (fastFraction + fastFractionRise * t) * rms)
                             : std::max (normalFloor, (normalFraction + normalFractionRise * t) * rms);

    for (int i = 0; i < n; ++i)
    {
        const float x = frame[i];
        // Samples within +-level become 0, and the others move towards zero by level.
        frame[i] = x > level ? x - level : (x < -level ? x + level : 0.0f);
    }
}

float TunerEngine::refineAround (int lag, int maxLag, float& best) const noexcept
{
    // The lag is clamped to 1..maxLag - 2, so both neighbours exist. best returns the value at the
    // dip, and the lag gains the parabola's sub-sample offset.
    const int e = std::max (1, std::min (maxLag - 2, lag));
    const auto& d = normalisedDifference;
    best = d[(size_t) e];
    return (float) (e + vertexOffset (d[(size_t) e - 1], d[(size_t) e], d[(size_t) e + 1]));
}

TunerEngine::PitchEstimate TunerEngine::estimatePitch (const float* x, int n, double sr, float maxFrequencyHz, bool fast) noexcept
{
    // Rejects an unprepared engine, missing data, windows under 8 samples or longer than prepared,
    // and invalid rates.
    if (! prepared || x == nullptr || n < 8 || n > windowSize || ! (sr > 0.0) || ! (maxFrequencyHz > 0.0f))
        return {};

    int minLag = 0;
    const int maxLag = lagRange (sr, maxFrequencyHz, n, minLag);

    // The lag range must fit the work buffers, and n + maxLag must fit the autocorrelation size.
    if (maxLag < 4 || maxLag + 1 >= (int) lagDifference.size() || n + maxLag > autocorrelator.getSize())
        return {};

    // d(tau) = sum of (x[j + tau] - x[j])^2 over the overlap, from the energies
    // of the two overlapping parts and the autocorrelation.
    autocorrelator.compute (x, n, maxLag, correlation.data());

    energyPrefix[0] = 0.0;
    for (int j = 0; j < n; ++j)
        energyPrefix[(size_t) j + 1] = energyPrefix[(size_t) j] + (double) x[j] * x[j];

    const double totalEnergy = energyPrefix[(size_t) n];
    auto& d = lagDifference;
    auto& dn = normalisedDifference;

    double running = 0.0;
    dn[0] = 1.0f;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        // head is the energy of the first n - tau samples, and tail the energy from sample tau on.
        // Clamping at zero absorbs rounding that would make the difference negative.
        const double head = energyPrefix[(size_t) (n - tau)];
        const double tail = totalEnergy - energyPrefix[(size_t) tau];
        d[(size_t) tau] = (float) std::max (0.0, head + tail - 2.0 * correlation[(size_t) tau]);
        running += d[(size_t) tau];
        // Each difference is divided by the running mean of the differences so far, so dn stays
        // near 1 for noise and falls towards 0 at a period; dn[0] is 1.
        dn[(size_t) tau] = (float) (tau * (double) d[(size_t) tau] / (running + normalisationFloor));
    }

    // Fast mode accepts a shallower first dip when the highest note's period
    // spans few samples: there the dips are coarser.
    float threshold = normalDifferenceThreshold;
    if (fast)
        threshold = minLag < 24 ? 0.15f : minLag < 30 ? 0.14f : minLag < 40 ? 0.12f : normalDifferenceThreshold;

    const auto isDip = [&dn] (int tau)
    {
        return dn[(size_t) tau] <= dn[(size_t) tau - 1] && dn[(size_t) tau] <= dn[(size_t) tau + 1];
    };

    const int firstLag = std::max (2, minLag);
    int found = -1;

    // The search stops at maxLag - 2, so isDip and refineAround can read the next lag.
    for (int tau = firstLag; tau <= maxLag - 2; ++tau)
    {
        if (dn[(size_t) tau] < threshold && isDip (tau))
        {
            found = tau;
            break;
        }
    }

    if (found < 0)
    {
        // With no dip below the threshold, the deepest local dip under 1 is used instead.
        float smallest = 1.0f;
        for (int tau = firstLag; tau <= maxLag - 2; ++tau)
        {
            if (dn[(size_t) tau] < smallest && isDip (tau))
            {
                smallest = dn[(size_t) tau];
                found = tau;
            }
        }
    }

    if (found < 0)
        return {};

    const int e = std::min (found, maxLag - 2);
    float best = 1.0f;
    float lag = refineAround (e, maxLag, best);

    // A lag at a multiple or fraction of the dip replaces it when its value lies at least the
    // margin lower. best is updated, so later checks compare against the new choice.
    const auto octaveCheck = [&] (int k)
    {
        if (k < 1 || k + 1 > maxLag)
            return;
        if (best > dn[(size_t) k] + octaveCheckMargin)
            lag = refineAround (k, maxLag, best);
    };

    if (fast)
    {
        // Fast mode tries a third, a half, double and triple the dip; normal mode only double and
        // half.
        octaveCheck (e / 3);
        octaveCheck (e / 2);
        octaveCheck (2 * e);
        octaveCheck (3 * e);
    }
    else
    {
        octaveCheck (std::min (maxLag, 2 * e));
        octaveCheck (std::max (1, e / 2));
    }

    PitchEstimate result;
    // For example, a refined lag of 109.09 at 48 kHz gives 440 Hz.
    result.frequencyHz = (float) (sr / lag);
    // A dip of 0 gives confidence 1, and a dip of 1 or more gives 0.
    result.confidence = juce::jlimit (0.0f, 1.0f, 1.0f - best);
    return result;
}

// A spectral pitch estimate for low notes. Each candidate bin is scored by its log magnitude and
// those of its harmonics, the best score is refined by a parabola, and the confidence combines the
// peak's prominence with its lead over the runner-up.
TunerEngine::PitchEstimate TunerEngine::estimateLowNoteSpectrum (const float* x, int n, double sr) noexcept
{
    if (! prepared || fft == nullptr || x == nullptr || n <= 0 || ! (sr > 0.0))
        return {};

    const int half = fftSize / 2;
    const double binWidth = sr / fftSize;
    // For example, with a 2048-point FFT at 48 kHz, bins are 23.44 Hz wide: kMin = max (3, ceil
    // (2.99)) = 3 and kMax = max (7, min (1023, floor (22.19))) = 22.
    const int kMin = std::max (spectralLowestBin, (int) std::ceil (spectralLowestHz / binWidth));
    const int kMax = std::max (kMin + spectralMinimumBins, std::min (half - 1, (int) std::floor (spectralSearchTopHz / binWidth)));

    // An FFT too short to hold the minimum search range gives no estimate.
    if (kMax > half - 1)
        return {};

    auto* buffer = fftBuffer.data();
    // Zero-filled, so samples beyond the window act as padding.
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);

    const int m = std::min ({ fftSize, n, (int) hannWindow.size() });
    for (int i = 0; i < m; ++i)
        buffer[i] = x[i] * hannWindow[(size_t) i];

    fft->performRealOnlyForwardTransform (buffer, true);

    // Magnitudes of bins 0..size/2 in place (bin k's pair sits at 2k, 2k + 1,
    // never below k, so reading ahead of the writes is safe).
    for (int k = 0; k <= half; ++k)
        buffer[k] = std::hypot (buffer[2 * k], buffer[2 * k + 1]);
    // Everything past bin half is zeroed.
    std::fill (buffer + half + 1, buffer + 2 * fftSize, 0.0f);

    float best = -std::numeric_limits<float>::infinity();
    float runnerUp = -std::numeric_limits<float>::infinity();
    int bestBin = -1;

    for (int k = kMin; k <= kMax; ++k)
    {
        // A note's score: its bin and its harmonics, the upper ones weighted less.
        float sum = std::log (buffer[k] + logFloor);
        // Harmonic h adds its log magnitude at weight 1/h; with harmonics 2 to 4 the weights sum
        // to 1 + 0.5 + 0.333 + 0.25, about 2.083.
        float weights = 1.0f;

        for (int h = 2; h <= spectralHighestHarmonic; ++h)
        {
            // Harmonics stop at the FFT's top bin or above 2600 Hz, whichever comes first.
            if (h * k >= half || k * binWidth * h > spectralHarmonicTopHz)
                break;
            sum += std::log (buffer[h * k] + logFloor) / (float) h;
            weights += 1.0f / (float) h;
        }

        const float score = sum / weights;
        spectralScores[(size_t) k] = score;

        if (score > best)
        {
            runnerUp = best;
            best = score;
            bestBin = k;
        }
        else if (score > runnerUp)
        {
            runnerUp = score;
        }
    }

    // A best bin at either end of the search is rejected, since the parabola needs a neighbour on
    // each side.
    if (bestBin <= kMin || bestBin >= kMax)
        return {};

    const float left = spectralScores[(size_t) bestBin - 1];
    const float right = spectralScores[(size_t) bestBin + 1];
    const double frequency = (bestBin + vertexOffset (left, best, right)) * binWidth;

    // The refined frequency must lie within 70..620 Hz.
    if (frequency < spectralLowestHz || frequency > spectralHighestHz)
        return {};

    // For example, a best of -2.0 between neighbours of -2.3 and -2.4, with a runner-up of -2.3,
    // gives a peak of 0.35 / 0.55, about 0.636, and a margin of 0.3 / 0.3 = 1. The confidence is
    // then 0.6 x 0.636 + 0.4 x 1, about 0.78.
    const float peak = juce::jlimit (0.0f, 1.0f, std::max (best - 0.5f * (left + right), 0.0f) / spectralPeakScale);
    const float margin = juce::jlimit (0.0f, 1.0f, std::max (best - runnerUp, 0.0f) / spectralMarginScale);

    PitchEstimate result;
    result.frequencyHz = (float) frequency;
    result.confidence = juce::jlimit (0.0f, 1.0f, spectralPeakWeight * peak + spectralMarginWeight * margin);
    return result;
}

//==============================================================================
TunerEngine::ModeSettings TunerEngine::settingsFor (bool fast, float f) const noexcept
{
    // Fast mode picks its values by band: 180..320 Hz is the middle band, 320 Hz and up the high
    // band, and lower frequencies the low band. Normal mode uses one fixed set with the hold
    // length cached in prepare.
    if (fast)
    {
        const bool middle = f >= 180.0f && f < 320.0f;
        const bool high = f >= 320.0f;

        return { middle ? 0.0451 : 0.055,
                 middle ? 0.0504 : (high ? 0.055 : 0.06),
                 0.045f, 3.0f,
                 0.0,
                 middle ? 0.063 : (high ? 0.06 : 0.07),
                 middle ? 0.0836 : (high ? 0.08 : 0.095),
                 50.8f,
                 0.14, 0.06, 0.06, 0.075,
                 secondsToSamples (fastHoldSeconds),
                 trackCoeffFast, steadyCoeffFast,
                 0.0f };
    }

    return { 0.126, 0.184,
             0.075f, 8.6f,
             0.115,
             0.095, 0.125,
             51.5f,
             0.207, 0.12, 0.16, 0.12,
             holdLengthNormal,
             trackCoeffNormal, steadyCoeffNormal,
             35.0f };
}

void TunerEngine::publishNoPitch (float confidence, float level01) noexcept
{
    TunerReading reading;
    reading.confidence = confidence;
    reading.level = level01;
    reading.timeSeconds = nowSeconds();
    readingBuffer->publish (reading);
}

void TunerEngine::restartCentsRing (float value) noexcept
{
    // Restarts the ring with a single value, so the median starts from the new note's cents.
    centsRing[0] = value;
    centsRingIndex = 1;
    centsRingCount = 1;
}

void TunerEngine::pushCents (float value) noexcept
{
    centsRing[(size_t) centsRingIndex] = value;
    centsRingIndex = (centsRingIndex + 1) % (int) centsRing.size();
    centsRingCount = std::min (centsRingCount + 1, (int) centsRing.size());
}

float TunerEngine::medianOfNewestCents() const noexcept
{
    const int count = std::min (centsRingCount, 3);
    const int size = (int) centsRing.size();
    std::array<float, 3> newest {};

    for (int i = 0; i < count; ++i)
        newest[(size_t) i] = centsRing[(size_t) ((centsRingIndex - 1 - i + 2 * size) % size)];

    // The median of three: for 5, -3 and 2 it gives max (min (5, -3), min (5, 2)) = max (-3, 2) =
    // 2.
    if (count == 3)
        return std::max (std::min (newest[0], newest[1]), std::min (std::max (newest[0], newest[1]), newest[2]));

    if (count == 2)
        return std::max (newest[0], newest[1]);   // of two, the larger

    return newest[0];
}

void TunerEngine::analyseWindow() noexcept
{
    const int n = windowSize;
    const int hop = hopSize;
    const double rate = analysisRate;
    const bool fast = fastMode.load (std::memory_order_relaxed) != 0;
    const double reference = currentReference();

    // Level of the raw window.
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
        sumSquares += (double) analysisBuffer[(size_t) i] * analysisBuffer[(size_t) i];

    const double rms = std::sqrt (sumSquares / std::max (1, n));
    // minimumRms floors the level at -140 dB, so log10 never sees zero.
    const double levelDb = 20.0 * std::log10 (std::max (minimumRms, rms));

    if (levelDb < silenceFloorDb)
        advance (silenceSamples, hop);
    else
        silenceSamples = 0;

    // For example, -34.5 dB maps to 0.5, and anything below -69 dB maps to 0.
    const float level01 = (float) ((juce::jlimit (silenceFloorDb, 0.0, levelDb) - silenceFloorDb) / -silenceFloorDb);
    lowNoteCheckSamples = std::max (0, lowNoteCheckSamples - hop);

    // Silence: nothing to analyse.
    if (silenceSamples / rate >= silencePublishSeconds)
    {
        // After 0.25 s below the floor, each window publishes a default reading and drops the
        // pending change and drift. After 0.4 s the held note and the start state are forgotten as
        // well.
        TunerReading silent;
        silent.timeSeconds = nowSeconds();
        readingBuffer->publish (silent);

        clearChangeState();
        driftSamples = driftHoldoff = noteSamples = uncertaintySamples = 0;

        if (silenceSamples / rate >= silenceForgetSeconds)
        {
            heldNote = startCandidate = -1;
            centsRingCount = 0;
            lowNoteCheckSamples = unpitchedSamples = 0;
            startHistory = startCandidateSamples = 0;
            noteSwitchHoldoff = 0;
        }
        return;
    }

    // Pitch estimate on the mode's low-passed stream.
    std::memcpy (clipFrame.data(), (fast ? fastWindow : normalWindow).data(), (size_t) n * sizeof (float));
    centreClip (clipFrame.data(), n, fast);

    PitchEstimate estimate = estimatePitch (clipFrame.data(), n, rate, fast ? fastMaxFrequencyHz : normalMaxFrequencyHz, fast);

    // In fast mode, an estimate below 280 Hz is checked against the spectrum while no note is held
    // or during the low-note check after a note begins.
    if (fast && (heldNote < 0 || lowNoteCheckSamples > 0)
        && estimate.frequencyHz > 0.0f && estimate.frequencyHz < spectralCheckBelowHz)
    {
        const PitchEstimate spectral = estimateLowNoteSpectrum (highPassedWindow.data(), n, rate);
        const bool valid = spectral.frequencyHz > 0.0f && spectral.confidence > spectralValidConfidence;

        // A trusted time-domain estimate from 240 Hz up is replaced only by a surer spectral one
        // within 25 cents of it. An untrusted estimate is replaced by any valid spectral one.
        if (estimate.confidence > timeDomainTrustedConfidence)
        {
            if (valid && estimate.frequencyHz >= spectralAgreementFromHz
                && std::abs (1200.0 * std::log2 (spectral.frequencyHz / estimate.frequencyHz)) <= spectralAgreementCents
                && spectral.confidence > estimate.confidence)
                estimate = spectral;
        }
        else if (valid)
        {
            estimate = spectral;
        }
    }

    const float f = estimate.frequencyHz;
    const float c = estimate.confidence;
    const bool wasHeld = heldNote >= 0;
    const float threshold = wasHeld ? thresholdWithNote : thresholdWithoutNote;
    const float gate = wasHeld ? gateWithNote : gateWithoutNote;
    const ModeSettings mode = settingsFor (fast, f);

    // A window is unpitched when it has no frequency, its confidence does not clear the threshold,
    // or its level is under the gate.
    if (! (f > 0.0f && c > threshold && level01 >= gate))
    {
        // An unpitched window: hold the last reading briefly, then let go.
        TunerReading reading;
        const int holdLength = mode.holdLengthSamples;

        // The last reading is held while hold time remains, with confidence falling in proportion
        // to it: with half the hold left, the reading shows half the last confidence.
        if (heldNote >= 0 && holdSamplesLeft >= 1)
        {
            holdSamplesLeft = std::max (0, holdSamplesLeft - hop);
            reading = lastReading;
            reading.level = level01;
            reading.confidence = holdLength < 1 ? 0.0f
                                                : juce::jlimit (0.0f, 1.0f, (float) holdSamplesLeft / (float) holdLength * lastReading.confidence);
        }
        else
        {
            reading.confidence = c;
            reading.level = level01;
        }

        advance (unpitchedSamples, hop);
        clearChangeState();
        driftSamples = driftHoldoff = noteSamples = uncertaintySamples = 0;

        // After 0.2 s of unpitched windows the note and the last reading are dropped, and an empty
        // reading with only the level is published.
        if (unpitchedSamples / rate >= unpitchedForgetSeconds)
        {
            heldNote = startCandidate = -1;
            centsRingCount = 0;
            holdSamplesLeft = 0;
            lastReading = {};
            startHistory = 0;
            noteSwitchHoldoff = 0;

            reading = {};
            reading.level = level01;
        }

        reading.timeSeconds = nowSeconds();
        readingBuffer->publish (reading);
        return;
    }

    unpitchedSamples = 0;

    // Nearest MIDI note: 445 Hz at a 440 Hz reference gives 69.197 + 0.5, floored to 69.
    int note = juce::jlimit (0, 127, (int) std::floor (12.0 * std::log2 (f / reference) + 69.0 + 0.5));
    const double offset = centsAgainst (f, note, reference);
    // Corrects rounding at the half-semitone edge, so the offset lies within -50..50 cents.
    if (offset < -50.0)
        note = std::max (0, note - 1);
    else if (offset >= 50.0)
        note = std::min (127, note + 1);

    bool switched = false;

    // Makes newNote the held note: it clears the change, drift and cents history and sets the
    // display to the note's cents. switched is set so the folding below restarts the ring.
    const auto beginNote = [&] (int newNote, double holdoffSeconds)
    {
        heldNote = newNote;
        clearChangeState();
        noteSwitchHoldoff = secondsToSamples (holdoffSeconds);
        driftSamples = driftHoldoff = noteSamples = uncertaintySamples = 0;
        centsRingIndex = centsRingCount = 0;
        smoothingStarted = false;
        smoothedCents = 0.0f;
        displayCents = (float) centsAgainst (f, heldNote, reference);
        if (fast)
            lowNoteCheckSamples = secondsToSamples (lowNoteCheckSeconds);
        switched = true;
    };

    if (! wasHeld)
    {
        if (note != startCandidate)
        {
            startCandidate = note;
            startHistory = startCandidateSamples = 0;
        }

        // A 4-bit history of the candidate's windows, with a 1 when confidence cleared the margin.
        startHistory = ((startHistory << 1) & 15) | (c > threshold + confidentMargin ? 1 : 0);
        advance (startCandidateSamples, hop);

        // A start needs three of the last four windows confident and enough time on the same
        // candidate.
        if (! (isConfirmedHistory (startHistory) && startCandidateSamples / rate >= mode.startConfirmSeconds))
        {
            publishNoPitch (c, level01);
            return;
        }

        const int candidate = startCandidate;
        startCandidate = -1;
        startHistory = startCandidateSamples = 0;
        beginNote (candidate, mode.startHoldoffSeconds);
    }
    else
    {
        const int held = heldNote;

        // A neighbouring note is taken only when the pitch lies beyond 50 cents plus the mode's
        // hysteresis from the held note; closer pitches stay on the held note.
        if (std::abs (held - note) == 1)
        {
            const double fromHeld = centsAgainst (f, held, reference);
            if (note == held - 1 && fromHeld > -50.0 - mode.hysteresisCents)
                note = held;
            else if (note == held + 1 && fromHeld < 50.0 + mode.hysteresisCents)
                note = held;
        }

        noteSwitchHoldoff = std::max (0, noteSwitchHoldoff - hop);
        driftHoldoff = std::max (0, driftHoldoff - hop);
        uncertaintySamples = std::max (0, uncertaintySamples - hop);

        if (note != held)
            uncertaintySamples = std::max (uncertaintySamples, secondsToSamples (mode.uncertaintySeconds));

        if (note == held)
        {
            clearChangeState();
            advance (noteSamples, hop);
        }
        else
        {
            noteSamples = 0;

            if (note != changeCandidate)
            {
                changeCandidate = note;
                changeHistory = changeCandidateSamples = 0;
            }

            changeHistory = ((changeHistory << 1) & 15) | (c > mode.changeConfidenceMargin + threshold ? 1 : 0);
            advance (changeCandidateSamples, hop);

            // A change needs the same confirmation as a start, its own minimum time, and the
            // switch hold-off run out.
            if (isConfirmedHistory (changeHistory)
                && changeCandidateSamples / rate >= mode.changeConfirmSeconds
                && noteSwitchHoldoff == 0)
            {
                beginNote (changeCandidate, mode.changeHoldoffSeconds);
            }
        }
    }

    // Cents against the held note, with jumps of whole semitones folded back
    // towards what is shown while the note logic decides.
    const float y = (float) centsAgainst (f, heldNote, reference);
    float value = y;
    const bool hasHistory = centsRingCount > 0 || smoothingStarted;

    // A jump of more than 75 cents from the display is folded by whole semitones: with the display
    // at 10 and y = 105, the candidate 5 is nearest and is used.
    if (switched || (hasHistory && std::abs (y - displayCents) > foldDistanceCents))
    {
        if (hasHistory)
            for (const float candidate : { y - 200.0f, y - 100.0f, y + 100.0f, y + 200.0f })
                if (std::abs (candidate - displayCents) < std::abs (value - displayCents))
                    value = candidate;

        if (switched)
        {
            centsRingIndex = centsRingCount = 0;
            smoothingStarted = false;
            displayCents = value;
        }
    }

    pushCents (value);
    const float median = medianOfNewestCents();

    // Fast tracking while the pitch moves or the estimate is sure, steady
    // smoothing while it holds still.
    const float moving = std::min (std::abs (median - displayCents) / stabilityScaleCents, 1.0f);
    const float sure = juce::jlimit (0.0f, 1.0f, (c - threshold) / (1.0f - threshold));
    const float blend = maximumTrackingBlend * juce::jlimit (0.0f, 1.0f, 0.5f * moving + 0.5f * sure);
    const float k = (1.0f - blend) * mode.steadyCoeff + blend * mode.trackCoeff;

    if (! smoothingStarted)
    {
        // The first value seeds the smoother, so it starts on the measurement rather than rising
        // from 0.
        smoothedCents = median;
        smoothingStarted = true;
    }

    smoothedCents = (1.0f - k) * median + k * smoothedCents;
    float v = smoothedCents;
    float centsLimit = maximumCentsShown;

    if (! fast && uncertaintySamples > 0)
    {
        // In normal mode during uncertainty, the display follows only 24% of the move, shrinks
        // 6.9% towards zero, and is clamped to the mode's smaller range.
        v = ((v - displayCents) * uncertainFollow + displayCents) * (1.0f - uncertainShrink);
        centsLimit = mode.uncertainCentsClamp;
    }

    // From 280 Hz, steps within 0.35 cents are damped to 94% of their size.
    if (f >= fineHoldFromHz && std::abs (v - displayCents) <= fineHoldCents)
        v = displayCents + fineHoldFollow * (v - displayCents);

    displayCents = v;

    // Drift: a pitch that stays beyond the limit moves the note to its neighbour.
    if (std::abs (v) >= driftEntryCents && c > threshold + confidentMargin)
        advance (driftSamples, hop);
    else
        driftSamples = 0;

    // The note moves to its neighbour only when every hold-off is over, no start or change is
    // pending, the note has lasted long enough, and the pitch has stayed beyond the drift limit
    // long enough.
    if (heldNote >= 0 && noteSwitchHoldoff == 0 && driftHoldoff == 0 && uncertaintySamples == 0
        && startCandidate < 0 && changeCandidate < 0
        && noteSamples / rate >= mode.driftOnNoteSeconds
        && driftSamples / rate >= mode.driftBeyondSeconds
        && std::abs (v) >= mode.driftLimitCents)
    {
        const int neighbour = juce::jlimit (0, 127, heldNote + (v > 0.0f ? 1 : -1));

        if (neighbour != heldNote)
        {
            heldNote = neighbour;
            clearChangeState();
            noteSwitchHoldoff = secondsToSamples (mode.switchHoldoffAfterDriftSeconds);
            driftHoldoff = secondsToSamples (mode.driftHoldoffSeconds);
            noteSamples = uncertaintySamples = 0;

            // The cents ring, smoother and display restart on the new note's cents, so the display
            // does not slide over from the old note.
            const float restart = (float) centsAgainst (f, heldNote, reference);
            restartCentsRing (restart);
            smoothedCents = displayCents = restart;

            if (fast)
                lowNoteCheckSamples = secondsToSamples (lowNoteCheckSeconds);
        }

        driftSamples = 0;
    }

    TunerReading reading;
    reading.hasPitch = true;
    reading.frequencyHz = f;
    reading.midiNote = heldNote;
    // Cents shown are clamped to +-80, or to the smaller uncertain range.
    reading.cents = juce::jlimit (-centsLimit, centsLimit, displayCents);
    reading.confidence = c;
    reading.level = level01;
    reading.timeSeconds = nowSeconds();
    readingBuffer->publish (reading);

    lastReading = reading;
    // A pitched window restores the full hold length, so the next unpitched windows can show this
    // reading while it fades.
    holdSamplesLeft = mode.holdLengthSamples;
}
