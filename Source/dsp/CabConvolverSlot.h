#pragma once

#include "UserIRBank.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <mutex>
#include <vector>

// A zero-latency convolution engine for cabinet responses: uniformly
// partitioned overlap-save with a partition of the prepared block size (a
// power of two), a real FFT of twice that, and a frequency-domain delay line.
// Every call, whatever its length, costs one forward and one inverse FFT per
// partition-sized piece; the older partitions are accumulated once per block.
//
// Threads and memory: prepare and load allocate (loading threads); reset and
// process neither allocate nor lock. A loaded response is in use from the next
// process call on: there is no background loader and no hidden crossfade.
class CabConvolutionEngine
{
public:
    void prepare (int maximumBlockSize);

    // Takes a response already trimmed, resampled and normalised; clears the state.
    void load (const float* response, int length);
    void unload() noexcept   { numPartitions = 0; }

    void reset() noexcept;
    void process (float* samples, int numSamples) noexcept;

    int getPartitionSize() const noexcept { return partitionSize; }
    int getNumPartitions() const noexcept { return numPartitions; }

private:
    // Real FFT of size 2 x partition through a complex FFT of half that size.
    void forward (const float* timeDomain, float* re, float* im) noexcept;
    void inverse (const float* re, const float* im, float* timeDomain) noexcept;   // unscaled: x M
    void complexTransform (float* re, float* im, bool inverseDirection) noexcept;

    int partitionSize = 0;   // B
    int fftSize = 0;         // N = 2B
    int halfSize = 0;        // M = B, the complex transform's size
    int numBins = 0;         // M + 1
    int numPartitions = 0;   // P; 0 = nothing loaded (silence)

    std::vector<int> bitReverse;
    std::vector<float> stageTwiddleRe, stageTwiddleIm;   // per stage of size 8 .. M, contiguous
    std::vector<float> splitRe, splitIm;       // e^{-2 pi i k / N}, k <= M
    std::vector<float> workRe, workIm;         // M

    std::vector<float> filterRe, filterIm;     // P x bins, scaled by 1/M
    std::vector<float> historyRe, historyIm;   // (P - 1) x bins: spectra of the last full windows
    std::vector<float> accumulatedRe, accumulatedIm;
    std::vector<float> inputRe, inputIm, outputRe, outputIm;   // this window's spectrum and the filtered one
    std::vector<float> spectrumRe, spectrumIm;                 // the inverse transform's scratch
    std::vector<float> previousBlock, currentBlock, window;

    int position = 0;        // samples of the current block already in
    int historyWrite = 0;
};

//==============================================================================
// One cabinet: the mono amplifier signal convolved with a factory impulse
// response (1-based index into the factory cabinet catalogue) or a user one
// (1-based index into the UserIRBank; a user selection that resolves wins).
//
// Two engines: the loading side prepares a new response in the idle engine
// completely before it arms a swap; the audio thread then runs both for a 5 ms
// raised-cosine crossfade and makes the idle engine the audible one, so every
// change fades into exactly the response just chosen. After every prepare the
// slot fades in over 50 ms; until it is initialised it outputs silence, and it
// never passes the raw amplifier signal on.
//
// Responses are trimmed below -80 dB at both ends, resampled to the host rate
// and normalised to 0.125 over their energy root (a Dirac plays at -18.06 dB).
//
// Threads and memory:
//  - prepare, reset, initialise and updateImpulseResponse allocate and may
//    block; they run on the host's prepare/release thread or the message
//    thread, never the audio thread, and exclude each other through the slot's
//    own lock.
//  - process runs on the audio thread: no allocation, no lock, no waiting.
//  - setFactoryIndex, selectUserIR, clearUserIR, setUserIRBank and the
//    getters touch atomics only and may run on any thread.
// No latency.
class CabConvolverSlot
{
public:
    static constexpr double crossfadeSeconds = 0.005;
    static constexpr double fadeInSeconds = 0.05;

    CabConvolverSlot();
    ~CabConvolverSlot();

    CabConvolverSlot (const CabConvolverSlot&) = delete;
    CabConvolverSlot& operator= (const CabConvolverSlot&) = delete;

    void prepare (const juce::dsp::ProcessSpec& newSpec);
    void reset();

    // The slot reads the bank only on the loading threads; the bank must
    // outlive the slot or be replaced by another pointer first.
    void setUserIRBank (AmpCore::UserIRBank* bank) noexcept { userIRBank.store (bank); }

    // Clamps to 1..catalogue size (below 1 gives 1); a new value raises the change flag.
    void setFactoryIndex (int index) noexcept;

    void selectUserIR (int index) noexcept;
    void clearUserIR() noexcept { selectUserIR (0); }
    int getUserIRIndex() const noexcept { return userIndex.load(); }

    // Loads both engines (the user selection when it resolves, else the factory
    // index) and starts the fade-in. Does nothing before the first prepare.
    void initialise (int factoryIndexToLoad);

    // Message thread: loads what was selected since the last service into the
    // idle engine and arms the crossfade.
    void updateImpulseResponse();

    // Audio thread, in place. Mono or stereo outside a crossfade (every channel
    // through the audible engine's response, run on channel 0's state: the slot
    // is meant for mono), mono and at most the prepared block size during one.
    // A bypassed context passes its block unchanged.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // Observers for the owner's tests and displays.
    bool isPrepared() const noexcept            { return prepared.load(); }
    bool isSwapArmed() const noexcept           { return factorySwapPending.load() || userSwapPending.load(); }
    bool isCrossfading() const noexcept         { return swapRunning.load(); }
    bool isUsingUserIR() const noexcept         { return usingUserLoad.load(); }   // the last load was a user response
    int getCrossfadeLength() const noexcept     { return crossfadeLength; }
    int getFadeInSamples() const noexcept;

    // The catalogue's size (its first use builds the catalogue: not the audio thread).
    static int getNumFactoryCabs();

    // 1..catalogue size, below 1 giving 1; lock- and allocation-free once any
    // slot exists (a slot reads the catalogue's size when it is constructed).
    static int clampFactoryIndex (int index) noexcept;

    // The response as an engine plays it: channel 0, trimmed at -80 dB,
    // resampled from sourceRate to hostRate, normalised. Loading threads only.
    static std::vector<float> conditionResponse (const float* samples, int length, double sourceRate, double hostRate);

private:
    void resetLocked();
    void initialiseLocked (int factoryIndexToLoad);
    bool loadUserIR (CabConvolutionEngine& engine, int index);
    void loadFactoryIR (CabConvolutionEngine& engine, int index);
    void primeEngine (CabConvolutionEngine& engine);
    void applyFadeIn (juce::dsp::AudioBlock<float>& block) noexcept;

    std::mutex loadLock;

    CabConvolutionEngine convolutionA, convolutionB;
    std::atomic<bool> activeIsA { true };      // flipped only by the audio thread, at the end of a crossfade

    std::atomic<AmpCore::UserIRBank*> userIRBank { nullptr };
    std::atomic<bool> prepared { false };

    std::atomic<int> factoryIndex { 1 };
    std::atomic<bool> factoryIndexChanged { false };
    std::atomic<int> userIndex { 0 };
    std::atomic<int> userRequestCount { 0 };

    // Loading side (under loadLock).
    bool usingUserIR = false;
    int loadedUserIndex = 0, loadedUserRequest = 0, loadedBankGeneration = 0;
    int loadedFactoryIndex = 0;
    bool specReady = false;                     // prepared at least once: the engines have a size and a rate
    std::atomic<bool> usingUserLoad { false };  // usingUserIR for other threads

    // Hand-over.
    std::atomic<bool> factorySwapPending { false }, userSwapPending { false };
    std::atomic<bool> swapRunning { false };
    std::atomic<bool> fadeInRequested { false };

    // Audio-thread state.
    int fadeInRemaining = 0, fadeInLength = 0;
    float fadeInGain = 0.0f;
    int crossfadeLength = 1;
    int swapLength = 0, swapPosition = 0;

    std::vector<float> crossfadeRamp;           // raised-cosine table, crossfadeRampSize entries
    int crossfadeRampSize = 0;
    juce::AudioBuffer<float> crossfadeScratch;

    juce::dsp::ProcessSpec spec { 48000.0, 0, 1 };
};
