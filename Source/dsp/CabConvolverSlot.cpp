/*
 * Convolves a mono signal with a cabinet impulse response and switches responses without clicks.
 * Loading threads trim, resample and normalise a response, split it into partition spectra inside
 * the idle engine, and then raise a pending flag. The audio thread takes the flag and runs both
 * engines through a raised-cosine crossfade of crossfadeLength samples. It then flips activeIsA,
 * so the idle engine becomes the audible one. Indices, request counts and hand-over flags are
 * atomics shared between the two sides, while loadLock serialises prepare, reset, initialise and
 * updateImpulseResponse. Loads wait for a prepare, because specReady gates them and each engine
 * must be sized before it accepts a response.
 */
#include "CabConvolverSlot.h"

#include "processor/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace
{
    // Used by usableRate whenever the host reports a rate that is zero, negative or not finite.
    constexpr double fallbackSampleRate = 48000.0;
    // The ramp table is never smaller than this, even when crossfadeLength is only a few samples.
    constexpr int minimumRampTableSize = 2048;
    constexpr int rampTableHeadroom = 8;
    constexpr float singlePrecisionPi = 3.1415927f;
    // Keeps halfSize at 16 or more, so the hard-coded size-4 stage and the tabled stages from size
    // 8 always have room to run.
    constexpr int smallestPartition = 16;
    // Converts to a gain of 1e-4; samples below it count as inaudible when trimming the ends.
    constexpr float trimThresholdDb = -80.0f;
    // After scaling, the square root of the response's sum of squares equals this value. A unit
    // Dirac (energy 1) gets factor 0.125, and a Dirac of 0.5 (energy 0.25, root 0.5) gets factor
    // 0.25, so it also ends at 0.125.
    constexpr float normalisedLevel = 0.125f;         // over the response's energy root
    constexpr float silentEnergy = 1e-8f;             // below this a response is left unscaled

    // Sanitises any rate before it sizes a ramp or a fade. For example, NaN or 0 becomes 48000.
    double usableRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate) ? rate : fallbackSampleRate; }

    // The catalogue's size, read once on a loading thread so that the audio
    // thread's index requests never run the catalogue's first-use construction.
    std::atomic<int> factoryCabCount { -1 };

    // Returns 0 until some slot or getNumFactoryCabs has stored the size. clampFactoryIndex then
    // maps every index to 1.
    int readFactoryCabCount() noexcept
    {
        const int known = factoryCabCount.load (std::memory_order_relaxed);
        return known >= 0 ? known : 0;
    }
}

//==============================================================================
void CabConvolutionEngine::prepare (int maximumBlockSize)
{
    // Rounds the block size up to a power of two, with 16 as the floor. A block of 480 gives B =
    // 512, N = 1024, M = 512 and 513 bins. A block of 0 is treated as 1, which gives 16.
    partitionSize = juce::jmax (smallestPartition, juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize)));
    fftSize = 2 * partitionSize;
    halfSize = partitionSize;
    numBins = halfSize + 1;

    // bits = log2(M), for example 9 when M is 512.
    int bits = 0;
    while ((1 << bits) < halfSize)
        ++bits;

    // Entry i is i with its low `bits` bits reversed. With bits = 4, index 1 maps to 8 and index 3
    // maps to 12.
    bitReverse.assign ((size_t) halfSize, 0);
    for (int i = 0; i < halfSize; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                r |= 1 << (bits - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    // Stage tables for sizes 8 .. M: twiddle j of a stage of size S is e^{-2 pi i j / S}.
    stageTwiddleRe.clear();
    stageTwiddleIm.clear();
    // Stage sizes 8, 16, … M each append size/2 twiddles back to back, M - 4 entries in all (508
    // for M = 512). complexTransform walks them with a matching stageOffset.
    for (int size = 8; size <= halfSize; size <<= 1)
    {
        for (int j = 0; j < size / 2; ++j)
        {
            const double angle = -juce::MathConstants<double>::twoPi * (double) j / (double) size;
            stageTwiddleRe.push_back ((float) std::cos (angle));
            stageTwiddleIm.push_back ((float) std::sin (angle));
        }
    }

    splitRe.resize ((size_t) numBins);
    splitIm.resize ((size_t) numBins);
    // Builds W^k for k = 0..M over the full length N. forward and inverse use these to split the
    // packed half-size transform into a real spectrum, and to pack it back.
    for (int k = 0; k < numBins; ++k)
    {
        const double angle = -juce::MathConstants<double>::twoPi * (double) k / (double) fftSize;
        splitRe[(size_t) k] = (float) std::cos (angle);
        splitIm[(size_t) k] = (float) std::sin (angle);
    }

    // All scratch is sized here, so process and reset never allocate. window holds N samples and
    // serves both as the FFT input and as the inverse output.
    workRe.assign ((size_t) halfSize, 0.0f);
    workIm.assign ((size_t) halfSize, 0.0f);
    accumulatedRe.assign ((size_t) numBins, 0.0f);
    accumulatedIm.assign ((size_t) numBins, 0.0f);
    spectrumRe.assign ((size_t) numBins, 0.0f);
    spectrumIm.assign ((size_t) numBins, 0.0f);
    inputRe.assign ((size_t) numBins, 0.0f);
    inputIm.assign ((size_t) numBins, 0.0f);
    outputRe.assign ((size_t) numBins, 0.0f);
    outputIm.assign ((size_t) numBins, 0.0f);
    previousBlock.assign ((size_t) partitionSize, 0.0f);
    currentBlock.assign ((size_t) partitionSize, 0.0f);
    window.assign ((size_t) fftSize, 0.0f);

    // With no partitions, process outputs silence until load is called.
    numPartitions = 0;
    filterRe.clear();
    filterIm.clear();
    historyRe.clear();
    historyIm.clear();
    reset();
}

void CabConvolutionEngine::load (const float* response, int length)
{
    jassert (partitionSize > 0);

    // Rounds the number of partitions up. A 1300-sample response with B = 512 gives 3 partitions.
    // Length 0 still gives one all-zero partition.
    const int partitions = juce::jmax (1, (length + partitionSize - 1) / partitionSize);
    filterRe.assign ((size_t) (partitions * numBins), 0.0f);
    filterIm.assign ((size_t) (partitions * numBins), 0.0f);
    // Keeps one history slot for each older partition, with at least one slot so the index
    // arithmetic in process never divides by zero.
    historyRe.assign ((size_t) (juce::jmax (1, partitions - 1) * numBins), 0.0f);
    historyIm.assign (historyRe.size(), 0.0f);

    // The inverse transform is unscaled (x M): the filters carry the 1 / M.
    const float scale = 1.0f / (float) halfSize;

    for (int p = 0; p < partitions; ++p)
    {
        // Each partition fills only the first half of the window and zeros the second. This zero
        // padding to N keeps the overlap-save product a linear convolution rather than a circular
        // one.
        std::fill (window.begin(), window.end(), 0.0f);
        const int offset = p * partitionSize;
        const int count = juce::jlimit (0, partitionSize, length - offset);

        if (response != nullptr && count > 0)
            std::copy (response + offset, response + offset + count, window.begin());

        auto* re = filterRe.data() + p * numBins;
        auto* im = filterIm.data() + p * numBins;
        // Writes the spectrum straight into partition p's slice of the filter arrays.
        forward (window.data(), re, im);

        for (int k = 0; k < numBins; ++k)
        {
            re[k] *= scale;
            im[k] *= scale;
        }
    }

    // Set only after every spectrum has been filled. reset then drops any history that belonged to
    // the previous response.
    numPartitions = partitions;
    reset();
}

void CabConvolutionEngine::reset() noexcept
{
    std::fill (previousBlock.begin(), previousBlock.end(), 0.0f);
    std::fill (currentBlock.begin(), currentBlock.end(), 0.0f);
    std::fill (historyRe.begin(), historyRe.end(), 0.0f);
    std::fill (historyIm.begin(), historyIm.end(), 0.0f);
    std::fill (accumulatedRe.begin(), accumulatedRe.end(), 0.0f);
    std::fill (accumulatedIm.begin(), accumulatedIm.end(), 0.0f);
    position = 0;
    historyWrite = 0;
}

// Performs an in-place iterative radix-2 FFT of size M over the work buffers and copies the result
// back. The inverse direction conjugates the twiddles and applies no 1/M scaling.
void CabConvolutionEngine::complexTransform (float* re, float* im, bool inverseDirection) noexcept
{
    float* __restrict xr = workRe.data();
    float* __restrict xi = workIm.data();

    // Scatters the input into bit-reversed order, so that each butterfly stage below pairs
    // elements in place.
    for (int i = 0; i < halfSize; ++i)
    {
        xr[bitReverse[(size_t) i]] = re[i];
        xi[bitReverse[(size_t) i]] = im[i];
    }

    // The first two stages need no multiplications (twiddles 1 and -i, or +i inverse).
    for (int i = 0; i + 1 < halfSize; i += 2)
    {
        // Size-2 butterflies: sum and difference of neighbours, using twiddle 1.
        const float br = xr[i + 1], bi = xi[i + 1];
        xr[i + 1] = xr[i] - br;
        xi[i + 1] = xi[i] - bi;
        xr[i] += br;
        xi[i] += bi;
    }

    // In the size-4 stage, the second butterfly multiplies by -i when going forward, mapping (cr,
    // ci) to (ci, -cr). With turn = -1 it multiplies by +i instead, mapping to (-ci, cr).
    if (halfSize >= 4)
    {
        const float turn = inverseDirection ? -1.0f : 1.0f;

        for (int start = 0; start < halfSize; start += 4)
        {
            const float br = xr[start + 2], bi = xi[start + 2];
            xr[start + 2] = xr[start] - br;
            xi[start + 2] = xi[start] - bi;
            xr[start] += br;
            xi[start] += bi;

            const float cr = xr[start + 3], ci = xi[start + 3];
            const float tr = turn * ci, ti = -turn * cr;
            xr[start + 3] = xr[start + 1] - tr;
            xi[start + 3] = xi[start + 1] - ti;
            xr[start + 1] += tr;
            xi[start + 1] += ti;
        }
    }

    // The rest with contiguous per-stage twiddles, so the inner loop vectorises.
    const float sign = inverseDirection ? -1.0f : 1.0f;
    int stageOffset = 0;

    // Each stage of size S combines pairs of S/2-point results. Its twiddles start at stageOffset,
    // which grows by S/2 per stage to match the table built in prepare.
    for (int size = 8; size <= halfSize; size <<= 1)
    {
        const int half = size >> 1;
        const float* __restrict wr = stageTwiddleRe.data() + stageOffset;
        const float* __restrict wiBase = stageTwiddleIm.data() + stageOffset;

        for (int start = 0; start < halfSize; start += size)
        {
            float* __restrict ar = xr + start;
            float* __restrict ai = xi + start;
            float* __restrict br = xr + start + half;
            float* __restrict bi = xi + start + half;

            for (int j = 0; j < half; ++j)
            {
                // Negating the table's imaginary part gives the conjugate twiddle that the inverse
                // transform needs.
                const float wi = sign * wiBase[j];
                const float tr = wr[j] * br[j] - wi * bi[j];
                const float ti = wr[j] * bi[j] + wi * br[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }

        stageOffset += half;
    }

    // The transform works out of place in the work buffers, so the caller's arrays are only
    // overwritten here.
    std::copy (workRe.begin(), workRe.end(), re);
    std::copy (workIm.begin(), workIm.end(), im);
}

// Computes a real FFT of N samples through one complex FFT of M points. For example, 1024 samples
// become 512 complex points and then 513 bins. re and im must each hold M + 1 entries.
void CabConvolutionEngine::forward (const float* x, float* re, float* im) noexcept
{
    // Even samples as the real part, odd ones as the imaginary part.
    for (int n = 0; n < halfSize; ++n)
    {
        re[n] = x[2 * n];
        im[n] = x[2 * n + 1];
    }

    complexTransform (re, im, false);

    // Untangle: X[k] = E[k] + W^k O[k], from Z[k] and conj (Z[M - k]).
    const float z0r = re[0], z0i = im[0];

    // Each pass fixes bin k and its mirror M - k together. E is the even-sample spectrum and O the
    // odd-sample spectrum, both taken from Z[k] and conj(Z[M - k]). Neither index reaches 0 or M.
    for (int k = 1; k <= halfSize / 2; ++k)
    {
        const int c = halfSize - k;
        const float zr = re[k], zi = im[k];
        const float cr = re[c], ci = -im[c];

        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
        const float wr = splitRe[(size_t) k], wi = splitIm[(size_t) k];

        // The mirror bin: E[c] = conj (E[k]), O[c] = conj (O[k]).
        const float wcr = splitRe[(size_t) c], wci = splitIm[(size_t) c];

        re[k] = er + wr * orr - wi * oi;
        im[k] = ei + wr * oi + wi * orr;
        re[c] = er + wcr * orr + wci * oi;
        im[c] = -ei + wcr * (-oi) + wci * orr;
    }

    // The DC and Nyquist bins are both real: E[0] + O[0] and E[0] - O[0], recovered from Z[0]
    // saved before the loop.
    re[0] = z0r + z0i;
    im[0] = 0.0f;
    re[halfSize] = z0r - z0i;
    im[halfSize] = 0.0f;
}

// Rebuilds the packed M-point spectrum from the M + 1 real-FFT bins, runs the inverse transform,
// and interleaves the result into N samples. The output is M times too large; the filters' 1/M
// scale absorbs this.
void CabConvolutionEngine::inverse (const float* re, const float* im, float* x) noexcept
{
    auto* zr = spectrumRe.data();
    auto* zi = spectrumIm.data();

    // Z[k] = E[k] + i O[k], with E and O the halves' spectra recovered from X.
    for (int k = 0; k < halfSize; ++k)
    {
        // At k = 0 the mirror is bin M, so the Nyquist bin enters here.
        const int c = halfSize - k;
        const float ar = re[k], ai = im[k];
        const float br = re[c], bi = -im[c];

        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float wr = splitRe[(size_t) k], wi = -splitIm[(size_t) k];   // W^-k
        const float orr = dr * wr - di * wi;
        const float oi = dr * wi + di * wr;

        zr[k] = er - oi;
        zi[k] = ei + orr;
    }

    complexTransform (zr, zi, true);

    for (int n = 0; n < halfSize; ++n)
    {
        x[2 * n] = zr[n];
        x[2 * n + 1] = zi[n];
    }
}

void CabConvolutionEngine::process (float* samples, int numSamples) noexcept
{
    // With nothing loaded, the engine outputs silence instead of the input.
    if (numPartitions <= 0)
    {
        juce::FloatVectorOperations::clear (samples, numSamples);
        return;
    }

    const int historySlots = juce::jmax (1, numPartitions - 1);
    int done = 0;

    while (done < numSamples)
    {
        // Processes up to the end of the current block. With B = 512, position 500 and a call of
        // 64 samples, the first piece is 12 samples and the next is 52.
        const int m = juce::jmin (numSamples - done, partitionSize - position);

        // The older partitions' share of this block, once per block.
        if (position == 0)
        {
            // At each block start, sums the history spectra multiplied by partitions 1..P-1. Later
            // pieces of the same block only add the newest window multiplied by partition 0.
            std::fill (accumulatedRe.begin(), accumulatedRe.end(), 0.0f);
            std::fill (accumulatedIm.begin(), accumulatedIm.end(), 0.0f);

            for (int p = 1; p < numPartitions; ++p)
            {
                // historyWrite is the next slot to fill, so p = 1 reads the most recent window.
                // With P = 3 there are 2 slots, and p = 2 reads the oldest window from slot
                // historyWrite itself. That slot is overwritten only after this sum, once the
                // block completes.
                const int slot = ((historyWrite - p) % historySlots + historySlots) % historySlots;
                const float* xr = historyRe.data() + slot * numBins;
                const float* xi = historyIm.data() + slot * numBins;
                const float* hr = filterRe.data() + p * numBins;
                const float* hi = filterIm.data() + p * numBins;
                float* ar = accumulatedRe.data();
                float* ai = accumulatedIm.data();

                for (int k = 0; k < numBins; ++k)
                {
                    ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
                    ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
                }
            }
        }

        // Appends the arriving samples. The tail of currentBlock stays zero until later calls fill
        // it.
        std::copy (samples + done, samples + done + m, currentBlock.begin() + position);

        // Overlap-save window: the last block, then this one (zeros past what has arrived).
        std::copy (previousBlock.begin(), previousBlock.end(), window.begin());
        std::copy (currentBlock.begin(), currentBlock.end(), window.begin() + partitionSize);

        float* xr = inputRe.data();
        float* xi = inputIm.data();
        // The window's spectrum is recomputed on every call, even in the middle of a block. This
        // lets a partial block produce output at once, with no added latency.
        forward (window.data(), xr, xi);

        // A finished window's spectrum joins the history for the blocks to come.
        const bool blockComplete = position + m == partitionSize;

        // Only a finished window is stored, because a partial one is incomplete. With a single
        // partition, the history is never used.
        if (blockComplete && numPartitions > 1)
        {
            std::copy (xr, xr + numBins, historyRe.begin() + historyWrite * numBins);
            std::copy (xi, xi + numBins, historyIm.begin() + historyWrite * numBins);
        }

        const float* hr = filterRe.data();
        const float* hi = filterIm.data();
        const float* ar = accumulatedRe.data();
        const float* ai = accumulatedIm.data();
        float* yr = outputRe.data();
        float* yi = outputIm.data();

        // Output spectrum = older partitions' sum + this window × partition 0.
        for (int k = 0; k < numBins; ++k)
        {
            yr[k] = ar[k] + xr[k] * hr[k] - xi[k] * hi[k];
            yi[k] = ai[k] + xr[k] * hi[k] + xi[k] * hr[k];
        }

        // Reuses window as the time-domain output. Its first half carries the circular wrap-around
        // that overlap-save discards.
        inverse (yr, yi, window.data());

        // Takes exactly the new samples' outputs from the second half, at the same offsets they
        // occupy in currentBlock.
        std::copy (window.begin() + partitionSize + position, window.begin() + partitionSize + position + m, samples + done);

        position += m;
        done += m;

        // The finished block becomes the overlap half of the next window. The new current block
        // starts zeroed, and the history ring advances by one slot.
        if (blockComplete)
        {
            std::swap (previousBlock, currentBlock);
            std::fill (currentBlock.begin(), currentBlock.end(), 0.0f);
            position = 0;

            if (numPartitions > 1)
                historyWrite = (historyWrite + 1) % historySlots;
        }
    }
}

//==============================================================================
std::vector<float> CabConvolverSlot::conditionResponse (const float* samples, int length, double sourceRate, double hostRate)
{
    // Works out to 1e-4 linear.
    const float threshold = juce::Decibels::decibelsToGain (trimThresholdDb);

    // Scans inward from both ends past samples below the threshold. For [0, 0.5, 0.00001], first =
    // 1 and last = 1.
    int first = 0, last = length - 1;
    while (first < length && std::abs (samples[first]) < threshold)
        ++first;
    while (last >= first && std::abs (samples[last]) < threshold)
        --last;

    // Also covers length 0, where last starts at -1.
    if (first > last)
        return std::vector<float> (1, 0.0f); // nothing audible: silence, never a unit impulse

    juce::AudioBuffer<float> trimmed (1, last - first + 1);
    trimmed.copyFrom (0, 0, samples + first, last - first + 1);

    juce::AudioBuffer<float> resampled;

    // ratio = source / host. A 1000-sample response at 44100 Hz played at 48000 Hz gives ratio
    // 0.91875 and 1088 output samples, with at least 1 sample.
    if (sourceRate != hostRate)
    {
        const double ratio = sourceRate / hostRate;
        // Neither source owns the other or loops. A single-channel resampler pulls the trimmed
        // buffer once to fill finalSize samples.
        juce::MemoryAudioSource memory (trimmed, false);
        juce::ResamplingAudioSource resampler (&memory, false, 1);
        const int finalSize = juce::roundToInt (juce::jmax (1.0, trimmed.getNumSamples() / ratio));
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (finalSize, sourceRate);
        resampled.setSize (1, finalSize);
        resampler.getNextAudioBlock ({ &resampled, 0, finalSize });
    }
    else
    {
        resampled.makeCopyOf (trimmed);
    }

    const auto* r = resampled.getReadPointer (0);
    const int n = resampled.getNumSamples();
    // Sum of squares; its root is the level that normalisedLevel targets.
    const float energy = std::accumulate (r, r + n, 0.0f, [] (float sum, float v) { return sum + v * v; });
    // Near-silent results keep their level, so a tiny energy never produces a huge gain.
    const float factor = energy < silentEnergy ? 1.0f : normalisedLevel / std::sqrt (energy);

    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = r[i] * factor;

    return out;
}

//==============================================================================
CabConvolverSlot::CabConvolverSlot()
{
    // Reading the size here runs the catalogue's first use on the constructing thread, so later
    // clampFactoryIndex calls only load an atomic.
    factoryCabCount.store (getNumFactoryCabIRs(), std::memory_order_relaxed);
}

// Taking loadLock waits for any loading call still running on another thread before the engines
// are destroyed.
CabConvolverSlot::~CabConvolverSlot()
{
    // Nothing may be half-way through this slot's engines while they go.
    const std::lock_guard<std::mutex> guard (loadLock);
}

int CabConvolverSlot::getNumFactoryCabs()
{
    // Fills the cached count if no slot has been constructed yet.
    if (factoryCabCount.load (std::memory_order_relaxed) < 0)
        factoryCabCount.store (getNumFactoryCabIRs(), std::memory_order_relaxed);

    return readFactoryCabCount();
}

int CabConvolverSlot::clampFactoryIndex (int index) noexcept
{
    // With 5 cabinets, 0 maps to 1 and 9 maps to 5. With an unknown or empty catalogue, every
    // index maps to 1.
    return juce::jlimit (1, juce::jmax (1, readFactoryCabCount()), index);
}

int CabConvolverSlot::getFadeInSamples() const noexcept
{
    // 48000 Hz × 0.05 s = 2400 samples, and never fewer than 1.
    return juce::jmax (1, (int) (usableRate (spec.sampleRate) * fadeInSeconds));
}

//==============================================================================
void CabConvolverSlot::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // Excludes initialise and updateImpulseResponse while the engines and tables are resized.
    const std::lock_guard<std::mutex> guard (loadLock);

    spec = newSpec;
    // Block size and rate are sanitised before they size the engines and the crossfade.
    spec.maximumBlockSize = juce::jmax ((juce::uint32) 1, newSpec.maximumBlockSize);
    spec.sampleRate = usableRate (newSpec.sampleRate);

    const int maxBlock = (int) spec.maximumBlockSize;

    // Both engines start empty (silent) until initialise loads them.
    convolutionA.prepare (maxBlock);
    convolutionB.prepare (maxBlock);

    // Reallocates the scratch buffer only when its shape changes.
    if (crossfadeScratch.getNumChannels() != 1 || crossfadeScratch.getNumSamples() != maxBlock)
        crossfadeScratch.setSize (1, maxBlock);

    crossfadeScratch.clear();

    // At 48 kHz, 0.005 s gives 240 samples.
    crossfadeLength = juce::jmax (1, (int) std::round (crossfadeSeconds * spec.sampleRate));

    // The table starts at 0 and stays below 1; the crossfade reads 1 past its end.
    crossfadeRampSize = juce::jmax (minimumRampTableSize, crossfadeLength + rampTableHeadroom);
    // Entries at and past crossfadeLength stay zero. At 240 samples the table has 2048 entries.
    crossfadeRamp.assign ((size_t) crossfadeRampSize, 0.0f);

    // Raised cosine: 0 at i = 0, 0.5 at i = L/2 (120 for L = 240), rising towards 1 without
    // reaching it.
    for (int i = 0; i < crossfadeLength; ++i)
        crossfadeRamp[(size_t) i] = 0.5f - 0.5f * std::cos (singlePrecisionPi * (float) i / (float) crossfadeLength);

    // From here on, loads are allowed. resetLocked clears prepared, so the slot outputs silence
    // until initialise or updateImpulseResponse loads it.
    specReady = true;
    resetLocked();
}

void CabConvolverSlot::reset()
{
    const std::lock_guard<std::mutex> guard (loadLock);
    resetLocked();
}

// Clears the engines' signal state but keeps their loaded responses. All hand-over flags, the
// fade-in and the load bookkeeping return to their defaults, and factoryIndex goes back to 1.
void CabConvolverSlot::resetLocked()
{
    convolutionA.reset();
    convolutionB.reset();

    prepared.store (false);
    activeIsA.store (true);
    factoryIndexChanged.store (false);
    factoryIndex.store (1);

    factorySwapPending.store (false);
    userSwapPending.store (false);
    swapRunning.store (false);
    fadeInRequested.store (false);
    fadeInRemaining = fadeInLength = 0;
    fadeInGain = 0.0f;
    swapLength = swapPosition = 0;
    crossfadeScratch.clear();

    usingUserIR = false;
    usingUserLoad.store (false);
    loadedUserIndex = loadedUserRequest = loadedBankGeneration = loadedFactoryIndex = 0;
}

//==============================================================================
void CabConvolverSlot::setFactoryIndex (int index) noexcept
{
    // A repeated index raises no flag and so triggers no reload.
    const int clamped = clampFactoryIndex (index);

    // The index is stored before the flag; the service takes the flag before it
    // reads the index, so no request falls between the two.
    if (factoryIndex.load() != clamped)
    {
        factoryIndex.store (clamped);
        factoryIndexChanged.store (true);
    }
}

void CabConvolverSlot::selectUserIR (int index) noexcept
{
    // Negative indices become 0, which means no user response. Every call bumps the count, so
    // reselecting the same index makes updateImpulseResponse load it again.
    userIndex.store (juce::jmax (0, index));
    userRequestCount.fetch_add (1);
}

//==============================================================================
void CabConvolverSlot::initialise (int factoryIndexToLoad)
{
    const std::lock_guard<std::mutex> guard (loadLock);
    initialiseLocked (factoryIndexToLoad);
}

void CabConvolverSlot::initialiseLocked (int factoryIndexToLoad)
{
    // Before the first prepare, the engines have no size and no rate, so nothing is loaded.
    if (! specReady)
        return;

    const int f = clampFactoryIndex (factoryIndexToLoad);

    // Taken before the loads: an index requested while they run raises the
    // flag again and is serviced afterwards instead of being overwritten.
    factoryIndexChanged.store (false);
    factoryIndex.store (f);

    // The request count and bank generation are taken before loading. A newer selection arriving
    // during the load then compares unequal and is loaded on the next service.
    const int u = userIndex.load();
    const int r = userRequestCount.load();
    auto* bank = userIRBank.load();
    const int g = bank != nullptr ? bank->getGeneration() : 0;

    // Both engines must load the user response. If either load fails, both are loaded with the
    // factory index instead.
    if (u > 0 && bank != nullptr && loadUserIR (convolutionA, u) && loadUserIR (convolutionB, u))
    {
        usingUserIR = true;
        loadedUserIndex = u;
        loadedUserRequest = r;
        loadedBankGeneration = g;
    }
    else
    {
        loadFactoryIR (convolutionA, f);
        loadFactoryIR (convolutionB, f);
        loadedFactoryIndex = f;
        usingUserIR = false;
    }

    usingUserLoad.store (usingUserIR);

    // No swap is left armed, so both engines hold the same response and A is audible. The fade-in
    // is requested before prepared is raised, so the first processed block already fades.
    swapLength = swapPosition = 0;
    activeIsA.store (true);
    swapRunning.store (false);
    factorySwapPending.store (false);
    userSwapPending.store (false);
    fadeInRequested.store (true);
    fadeInRemaining = fadeInLength = 0;
    fadeInGain = 0.0f;
    prepared.store (true);
}

void CabConvolverSlot::updateImpulseResponse()
{
    const std::lock_guard<std::mutex> guard (loadLock);

    if (! specReady)
        return;

    // Read in this order: the audio thread sets swapRunning before it clears a
    // pending flag, and flips activeIsA before it clears swapRunning.
    if (swapRunning.load())
        return;

    // After a reset, the current factory index is loaded straight into both engines rather than
    // crossfaded.
    if (! prepared.load())
    {
        initialiseLocked (factoryIndex.load());
        return;
    }

    // A swap the audio thread has not yet taken still needs the idle engine, so it is left as it
    // is.
    if (factorySwapPending.load() || userSwapPending.load())
        return;

    const int u = userIndex.load();
    const int r = userRequestCount.load();
    auto* bank = userIRBank.load();
    const int g = bank != nullptr ? bank->getGeneration() : 0;
    // The audio thread processes this engine only during a crossfade, and the checks above have
    // ruled one out.
    auto& idle = activeIsA.load() ? convolutionB : convolutionA;

    if (u > 0 && bank != nullptr)
    {
        // The same index, request and bank generation are already playing, so there is nothing to
        // load.
        if (usingUserIR && u == loadedUserIndex && r == loadedUserRequest && g == loadedBankGeneration)
            return;

        if (! loadUserIR (idle, u))
            return; // past the end of the list: keep what plays, try again next time

        usingUserIR = true;
        loadedUserIndex = u;
        loadedUserRequest = r;
        loadedBankGeneration = g;
        // The user response takes priority, so a factory change pending at the same time is
        // dropped. The current factoryIndex is read again when the user response is cleared.
        factoryIndexChanged.store (false);
        usingUserLoad.store (true);
        userSwapPending.store (true);
        return;
    }

    // The user selection was cleared, or the bank was removed, so playback returns to the current
    // factory index.
    if (usingUserIR)
    {
        const int f = factoryIndex.load();
        loadFactoryIR (idle, f);
        usingUserIR = false;
        loadedFactoryIndex = f;
        usingUserLoad.store (false);
        factorySwapPending.store (true);
        return;
    }

    // exchange consumes the flag in one step. A request arriving after this point raises it again.
    if (! factoryIndexChanged.exchange (false))
        return;

    const int f = factoryIndex.load();

    // An index that went away and came back before this service is already audible.
    if (f != loadedFactoryIndex)
    {
        loadFactoryIR (idle, f);
        loadedFactoryIndex = f;
        factorySwapPending.store (true);
    }
}

//==============================================================================
bool CabConvolverSlot::loadUserIR (CabConvolutionEngine& engine, int index)
{
    auto* bank = userIRBank.load();

    if (bank == nullptr)
        return false;

    const auto list = bank->getList(); // keeps the list alive until the load is done

    // User indices are 1-based. 0 or anything past the list's end fails, and the caller keeps its
    // current engine.
    if (index < 1 || index > (int) list->size())
        return false;

    const auto& ir = (*list)[(size_t) index - 1];

    // A response that is empty, or has no finite positive rate, is rejected before any
    // conditioning.
    if (ir.samples.getNumChannels() < 1 || ir.samples.getNumSamples() < 1
        || ! std::isfinite (ir.sampleRate) || ir.sampleRate <= 0.0)
        return false;

    // Uses channel 0 only, conditioned to the slot's host rate.
    const auto response = conditionResponse (ir.samples.getReadPointer (0), ir.samples.getNumSamples(),
                                             ir.sampleRate, spec.sampleRate);
    engine.load (response.data(), (int) response.size());
    primeEngine (engine);
    return true;
}

void CabConvolverSlot::loadFactoryIR (CabConvolutionEngine& engine, int index)
{
    const auto& catalogue = getFactoryCabIRs();

    if (catalogue.empty())
    {
        engine.unload(); // silence rather than the raw amplifier
        return;
    }

    // Clamps again against the actual catalogue, then converts the 1-based index to an offset.
    const auto& entry = catalogue[(size_t) juce::jlimit (1, (int) catalogue.size(), index) - 1];

    juce::WavAudioFormat wav;
    // The memory stream does not copy the embedded data. The final true lets the format delete the
    // stream if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (entry.data, entry.size, false), true));

    // An unreadable entry also leaves the engine silent.
    if (reader == nullptr || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0)
    {
        engine.unload();
        return;
    }

    // Lengths are limited to what an int can count.
    const int length = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), reader->lengthInSamples);
    juce::AudioBuffer<float> decoded ((int) juce::jmax (1u, reader->numChannels), length);
    // The reader's left channel is always read, and its right channel only when the file has more
    // than one.
    reader->read (&decoded, 0, length, 0, true, reader->numChannels > 1);

    // The first channel only, as a mono cabinet.
    const auto response = conditionResponse (decoded.getReadPointer (0), length, reader->sampleRate, spec.sampleRate);
    engine.load (response.data(), (int) response.size());
    primeEngine (engine);
}

void CabConvolverSlot::primeEngine (CabConvolutionEngine& engine)
{
    // The engine does no first-use work on the audio thread; a load starts it
    // from silence.
    engine.reset();
}

//==============================================================================
void CabConvolverSlot::applyFadeIn (juce::dsp::AudioBlock<float>& block) noexcept
{
    // With no fade-in running, the block passes through untouched.
    if (fadeInRemaining <= 0)
        return;

    const int numSamples = (int) block.getNumSamples();
    // A fade may span several blocks. At 2400 samples the step is 1/2400, so a 512-sample block
    // ends with a gain of about 0.213 and the next block carries on from there.
    const int n = juce::jmin (fadeInRemaining, numSamples);
    const float step = 1.0f / (float) juce::jmax (1, fadeInLength);
    const auto numChannels = block.getNumChannels();

    for (int i = 0; i < n; ++i)
    {
        // The gain is applied before it steps, so the first faded sample is exactly 0.
        const float g = juce::jlimit (0.0f, 1.0f, fadeInGain);

        for (size_t ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer (ch)[i] *= g;

        fadeInGain = juce::jmin (1.0f, fadeInGain + step);
    }

    fadeInRemaining -= n;

    // Returns to the idle state that the first check tests for.
    if (fadeInRemaining <= 0)
    {
        fadeInRemaining = fadeInLength = 0;
        fadeInGain = 0.0f;
    }
}

void CabConvolverSlot::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const int numSamples = (int) block.getNumSamples();
    const auto numChannels = block.getNumChannels();

    // An unloaded slot outputs silence and never passes the dry signal on. The acquire pairs with
    // the prepared store in initialiseLocked.
    if (! prepared.load (std::memory_order_acquire))
    {
        block.clear();
        return;
    }

    // Empty or bypassed blocks are left exactly as they came in.
    if (numSamples <= 0 || context.isBypassed)
        return;

    // Take an armed load. swapRunning goes up before the pending flag comes
    // down, so the message thread never sees neither.
    if (swapLength <= 0 && (userSwapPending.load() || factorySwapPending.load()))
    {
        // A new swap starts only when none is running, and it lasts crossfadeLength samples, which
        // is never longer than the ramp table.
        swapLength = crossfadeLength;
        swapPosition = 0;
        swapRunning.store (true);
        userSwapPending.store (false);
        factorySwapPending.store (false);
    }

    if (fadeInRequested.exchange (false))
    {
        fadeInGain = 0.0f;
        // At 48 kHz this gives 2400 samples, fading from silence after each initialise.
        fadeInLength = fadeInRemaining = juce::jmax (1, (int) (spec.sampleRate * fadeInSeconds));
    }

    // Relaxed is enough because only this thread ever writes activeIsA.
    const bool aIsActive = activeIsA.load (std::memory_order_relaxed);
    auto& audible = aIsActive ? convolutionA : convolutionB;

    if (swapLength <= 0)
    {
        // Only channel 0 is convolved; every other channel is overwritten with its result.
        audible.process (block.getChannelPointer (0), numSamples);

        for (size_t ch = 1; ch < numChannels; ++ch)
            block.getSingleChannelBlock (ch).copyFrom (block.getSingleChannelBlock (0));

        applyFadeIn (block);
        return;
    }

    // Stereo blocks, or blocks larger than the scratch buffer, are cleared during a crossfade.
    // swapPosition does not advance, so the crossfade resumes on the next block that fits.
    if (numChannels != 1 || numSamples > crossfadeScratch.getNumSamples())
    {
        block.clear();
        return;
    }

    auto& incoming = aIsActive ? convolutionB : convolutionA;
    auto* x = block.getChannelPointer (0);
    auto* fresh = crossfadeScratch.getWritePointer (0);
    // The incoming engine needs the same dry input that the audible engine is about to overwrite
    // in place.
    juce::FloatVectorOperations::copy (fresh, x, numSamples);

    audible.process (x, numSamples);
    incoming.process (fresh, numSamples);

    // With L = 240, p = 120 gives r = 0.5, an equal mix. Samples past the end of the swap within
    // this block take the new response fully.
    for (int i = 0; i < numSamples; ++i)
    {
        const int p = swapPosition + i;
        const float r = p < swapLength ? crossfadeRamp[(size_t) p] : 1.0f;
        x[i] = r * fresh[i] + (1.0f - r) * x[i];
    }

    // A fade-in still running goes on through the crossfade: skipping it here
    // would jump to full level for 5 ms and drop back.
    applyFadeIn (block);

    swapPosition += numSamples;

    // activeIsA flips before swapRunning drops. updateImpulseResponse relies on this order, so it
    // never loads into the engine that has just become audible.
    if (swapPosition >= swapLength)
    {
        swapLength = swapPosition = 0;
        activeIsA.store (! aIsActive);
        crossfadeScratch.clear();
        swapRunning.store (false);
    }
}
