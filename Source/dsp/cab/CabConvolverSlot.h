#pragma once

#include "UserIRBank.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <mutex>
#include <vector>

// A zero-latency convolution engine for cabinet responses: non-uniformly
// partitioned overlap-save.
//
// The head of the response runs in partitions of the prepared block size B (a
// power of two, at least 16) with a real FFT of 2B: every call re-transforms
// the current partial window, so nothing is delayed whatever the call's length,
// and the older head partitions are accumulated once per B samples. The rest
// runs in tail levels of partitions P = 8B, 64B, ... (at most 4,096): level P
// holds the response from offset P up to the next level's P. Since a level
// starts at offset P, its share of the next P output samples needs only input
// already received: it is computed in the call that completes each P samples of
// input (calls are split at every B boundary, so at every P boundary too) and
// read out over the next P samples. A level is used only for a response longer
// than four of its partitions; with none (B of 1,024 or more, or a response too
// short) this is one uniform level with partitions of B.
//
// Threads and memory: prepare and load allocate (loading threads); reset and
// process neither allocate nor lock. A loaded response is in use from the next
// process call on: there is no background loader and no hidden crossfade. No
// latency. A tail level's work (two transforms of 2P and a multiply-add per
// partition) falls in the call that completes its block.
class CabConvolutionEngine
{
public:
    static constexpr int tailGrowth = 8;                     // partition size ratio between levels
    static constexpr int largestTailPartitionSize = 4096;    // samples
    static constexpr int minimumTailPartitions = 4;          // level P: only for responses longer than this many P

    // Calls may be of any length up to maximumBlockSize (longer ones are split too).
    void prepare (int maximumBlockSize);

    // Takes a response already trimmed, resampled and normalised; clears the state.
    void load (const float* response, int length);
    void unload() noexcept   { loaded = false; }

    void reset() noexcept;
    void process (float* samples, int numSamples) noexcept;

    int getPartitionSize() const noexcept { return head.partitionSize; }   // B

    // How many tail levels the loaded response uses.
    int getNumTailLevels() const noexcept { return numTails; }

    // The tail levels' partition sizes for a head of this size (empty: one uniform level).
    static std::vector<int> tailPartitionSizesFor (int headPartitionSize);

private:
    // Real FFT of 2 x halfSize samples through a complex FFT of halfSize.
    class RealTransform
    {
    public:
        void prepare (int newHalfSize);
        void forward (const float* timeDomain, float* re, float* im) noexcept;        // re, im: halfSize + 1 bins
        void inverse (const float* re, const float* im, float* timeDomain) noexcept;  // unscaled: x halfSize

    private:
        void laterStages (float* re, float* im, bool inverseDirection) noexcept;   // in place: sizes 8 .. M

        int halfSize = 0;                          // M
        std::vector<int> bitReverse;
        std::vector<float> stageTwiddleRe, stageTwiddleIm, stageTwiddleImInverse;   // per stage of size 8 .. M, contiguous
        std::vector<float> splitRe, splitIm, splitImInverse;    // e^{-2 pi i k / 2M}, k <= M (and the conjugate)
        std::vector<float> workRe, workIm;         // M
        std::vector<float> spectrumRe, spectrumIm; // M: the inverse transform's scratch
    };

    // One uniformly partitioned overlap-save convolver with a frequency-domain delay line.
    struct Level
    {
        void prepare (int newPartitionSize, bool isHead);
        void load (const float* response, int length, int start, int end);   // the response in [start, end)
        void reset() noexcept;

        void processHead (float* samples, int numSamples) noexcept;         // within one block, in place
        void takeTailInput (const float* samples, int numSamples) noexcept;  // within one block
        void addTailOutput (float* samples, int numSamples) noexcept;        // then this, same samples
        void computeNextTailBlock() noexcept;
        void mirrorNewestWindow() noexcept;   // the row just written, copied to its place in the ring's second copy
        void accumulateHistory (float* accRe, float* accIm, int firstPartition) noexcept;   // partitions from firstPartition on

        bool head = true;
        int partitionSize = 0;   // P
        int numBins = 0;         // P + 1
        int binStride = 0;       // numBins rounded up: a spectrum's row in the filters, the history and the sums
        int numPartitions = 0;
        int historySlots = 1;    // head: the windows before the current one; tail: one per partition
        RealTransform transform;

        std::vector<float> filterRe, filterIm;     // partitions x binStride, scaled by 1/P; the padding 0
        std::vector<float> historyRe, historyIm;   // 2 x slots x binStride: spectra of the last full windows, the
                                                   // ring twice over (row r + slots repeats row r); the padding 0
        std::vector<float> accumulatedRe, accumulatedIm;
        std::vector<float> inputRe, inputIm, outputRe, outputIm;   // this window's spectrum and the filtered one
        std::vector<float> input;    // 2P: the last full block, then the current one
        std::vector<float> window;   // 2P: the last inverse transform; a tail level plays its second half

        int position = 0;        // samples of the current block already in
        int historyWrite = 0;
    };

    Level head;
    std::vector<Level> tails;    // prepared for every size; the first numTails in use
    int numTails = 0;
    bool loaded = false;         // false: silence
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
