#include "CabConvolverSlot.h"

#include "dsp/common/Avx2Clones.h"
#include "processor/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace
{
    constexpr double fallbackSampleRate = 48000.0;
    constexpr int minimumRampTableSize = 2048;
    constexpr int rampTableHeadroom = 8;
    constexpr float singlePrecisionPi = 3.1415927f;
    constexpr int smallestPartition = 16;
    constexpr float trimThresholdDb = -80.0f;
    constexpr float normalisedLevel = 0.125f;         // over the response's energy root
    constexpr float silentEnergy = 1e-8f;             // below this a response is left unscaled

    double usableRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate) ? rate : fallbackSampleRate; }

    // The catalogue's size, read once on a loading thread so that the audio
    // thread's index requests never run the catalogue's first-use construction.
    std::atomic<int> factoryCabCount { -1 };

    int readFactoryCabCount() noexcept
    {
        const int known = factoryCabCount.load (std::memory_order_relaxed);
        return known >= 0 ? known : 0;
    }
}

//==============================================================================
// The transforms' and the convolution's inner loops. Each takes restrict
// pointers so that the compiler vectorises it.
namespace
{
    // The partition sums run over the bins in steps of this many floats, one
    // AVX register (two SSE ones in the plain build), the running sums staying
    // in registers while every partition passes; spectra are stored with their
    // rows padded to a whole number of steps.
    constexpr int sumStep = 8;
    typedef float SumStep __attribute__ ((vector_size (sumStep * sizeof (float))));

    // y = acc + x h.
    inline void multiplyAdd (float* __restrict yRe, float* __restrict yIm,
                             const float* __restrict accRe, const float* __restrict accIm,
                             const float* __restrict xRe, const float* __restrict xIm,
                             const float* __restrict hRe, const float* __restrict hIm, int numBins) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            yRe[k] = accRe[k] + xRe[k] * hRe[k] - xIm[k] * hIm[k];
            yIm[k] = accIm[k] + xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }

    // One group of a radix-2 stage: a' = a + w b, b' = a - w b.
    inline void butterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                             const float* __restrict wr, const float* __restrict wi, int half) noexcept
    {
        for (int j = 0; j < half; ++j)
        {
            const float tr = wr[j] * br[j] - wi[j] * bi[j];
            const float ti = wr[j] * bi[j] + wi[j] * br[j];
            br[j] = ar[j] - tr;
            bi[j] = ai[j] - ti;
            ar[j] += tr;
            ai[j] += ti;
        }
    }

    // Two radix-2 stages (sizes S/2 and S) over one block of S in one pass: q0..q3
    // are its quarters, u = W_{S/2}^j, v = W_S^j; the second stage's upper half
    // uses W_S^{j + S/4} = -i v (+i v inverse: turn = -1).
    inline void doubleButterflies (float* __restrict q0r, float* __restrict q0i, float* __restrict q1r, float* __restrict q1i,
                                   float* __restrict q2r, float* __restrict q2i, float* __restrict q3r, float* __restrict q3i,
                                   const float* __restrict ur, const float* __restrict ui,
                                   const float* __restrict vr, const float* __restrict vi, float turn, int quarter) noexcept
    {
        for (int j = 0; j < quarter; ++j)
        {
            const float t1r = ur[j] * q1r[j] - ui[j] * q1i[j], t1i = ur[j] * q1i[j] + ui[j] * q1r[j];
            const float t3r = ur[j] * q3r[j] - ui[j] * q3i[j], t3i = ur[j] * q3i[j] + ui[j] * q3r[j];
            const float e0r = q0r[j] + t1r, e0i = q0i[j] + t1i;
            const float e1r = q0r[j] - t1r, e1i = q0i[j] - t1i;
            const float o0r = q2r[j] + t3r, o0i = q2i[j] + t3i;
            const float o1r = q2r[j] - t3r, o1i = q2i[j] - t3i;
            const float s0r = vr[j] * o0r - vi[j] * o0i, s0i = vr[j] * o0i + vi[j] * o0r;
            const float wr = vr[j] * o1r - vi[j] * o1i, wi = vr[j] * o1i + vi[j] * o1r;
            const float s1r = turn * wi, s1i = -turn * wr;
            q0r[j] = e0r + s0r;  q0i[j] = e0i + s0i;
            q2r[j] = e0r - s0r;  q2i[j] = e0i - s0i;
            q1r[j] = e1r + s1r;  q1i[j] = e1i + s1i;
            q3r[j] = e1r - s1r;  q3i[j] = e1i - s1i;
        }
    }


    // The first two stages (twiddles 1, then 1 and -i, +i inverse) straight from
    // the input in bit-reversed order: element n of z is input element order[n].
    // re and im are read at re[stride * index] and im[stride * index].
    inline void firstStages (const float* re, const float* im, int stride, const int* order,
                             float* __restrict zr, float* __restrict zi, float turn, int halfSize) noexcept
    {
        for (int start = 0; start < halfSize; start += 4)
        {
            const int a = stride * order[start], b = stride * order[start + 1];
            const int c = stride * order[start + 2], d = stride * order[start + 3];

            const float s0r = re[a] + re[b], s0i = im[a] + im[b];
            const float s1r = re[a] - re[b], s1i = im[a] - im[b];
            const float s2r = re[c] + re[d], s2i = im[c] + im[d];
            const float s3r = re[c] - re[d], s3i = im[c] - im[d];
            const float tr = turn * s3i, ti = -turn * s3r;

            zr[start] = s0r + s2r;      zi[start] = s0i + s2i;
            zr[start + 2] = s0r - s2r;  zi[start + 2] = s0i - s2i;
            zr[start + 1] = s1r + tr;   zi[start + 1] = s1i + ti;
            zr[start + 3] = s1r - tr;   zi[start + 3] = s1i - ti;
        }
    }

    // A real signal's spectrum X[k], 0 < k < M, from the complex transform Z of
    // its even (real part) and odd (imaginary part) samples:
    // X[k] = E[k] + W^k O[k], E and O from Z[k] and conj (Z[M - k]); w = W^k.
    inline void splitSpectrum (const float* __restrict zr, const float* __restrict zi,
                               float* __restrict re, float* __restrict im,
                               const float* __restrict wr, const float* __restrict wi, int halfSize) noexcept
    {
        for (int k = 1; k < halfSize; ++k)
        {
            const int c = halfSize - k;
            const float ar = zr[k], ai = zi[k];
            const float cr = zr[c], ci = -zi[c];
            const float er = 0.5f * (ar + cr), ei = 0.5f * (ai + ci);
            const float orr = 0.5f * (ai - ci), oi = -0.5f * (ar - cr);
            re[k] = er + wr[k] * orr - wi[k] * oi;
            im[k] = ei + wr[k] * oi + wi[k] * orr;
        }
    }

    // The way back, 0 <= k < M: Z[k] = E[k] + i O[k], with E and O recovered
    // from X[k] and conj (X[M - k]); w = W^-k.
    inline void joinSpectrum (const float* __restrict re, const float* __restrict im,
                              float* __restrict zr, float* __restrict zi,
                              const float* __restrict wr, const float* __restrict wi, int halfSize) noexcept
    {
        for (int k = 0; k < halfSize; ++k)
        {
            const int c = halfSize - k;
            const float ar = re[k], ai = im[k];
            const float br = re[c], bi = -im[c];
            const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
            const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
            const float orr = dr * wr[k] - di * wi[k];
            const float oi = dr * wi[k] + di * wr[k];
            zr[k] = er - oi;
            zi[k] = ei + orr;
        }
    }

    inline void interleave (const float* __restrict zr, const float* __restrict zi, float* __restrict x, int halfSize) noexcept
    {
        for (int n = 0; n < halfSize; ++n)
        {
            x[2 * n] = zr[n];
            x[2 * n + 1] = zi[n];
        }
    }
}

//==============================================================================
void CabConvolutionEngine::RealTransform::prepare (int newHalfSize)
{
    halfSize = newHalfSize;
    jassert (juce::isPowerOfTwo (halfSize) && halfSize >= 4);

    const int fftSize = 2 * halfSize;
    const int numBins = halfSize + 1;

    int bits = 0;
    while ((1 << bits) < halfSize)
        ++bits;

    bitReverse.assign ((size_t) halfSize, 0);
    for (int i = 0; i < halfSize; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                r |= 1 << (bits - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    // Stage tables for sizes 8 .. M: twiddle j of a stage of size S is e^{-2 pi i j / S}
    // (its conjugate for the inverse).
    stageTwiddleRe.clear();
    stageTwiddleIm.clear();
    stageTwiddleImInverse.clear();
    for (int size = 8; size <= halfSize; size <<= 1)
    {
        for (int j = 0; j < size / 2; ++j)
        {
            const double angle = -juce::MathConstants<double>::twoPi * (double) j / (double) size;
            stageTwiddleRe.push_back ((float) std::cos (angle));
            stageTwiddleIm.push_back ((float) std::sin (angle));
            stageTwiddleImInverse.push_back ((float) -std::sin (angle));
        }
    }

    splitRe.resize ((size_t) numBins);
    splitIm.resize ((size_t) numBins);
    splitImInverse.resize ((size_t) numBins);
    for (int k = 0; k < numBins; ++k)
    {
        const double angle = -juce::MathConstants<double>::twoPi * (double) k / (double) fftSize;
        splitRe[(size_t) k] = (float) std::cos (angle);
        splitIm[(size_t) k] = (float) std::sin (angle);
        splitImInverse[(size_t) k] = (float) -std::sin (angle);
    }

    workRe.assign ((size_t) halfSize, 0.0f);
    workIm.assign ((size_t) halfSize, 0.0f);
    spectrumRe.assign ((size_t) halfSize, 0.0f);
    spectrumIm.assign ((size_t) halfSize, 0.0f);
}

QORVANE_AVX2_CLONE void CabConvolutionEngine::RealTransform::laterStages (float* zr, float* zi, bool inverseDirection) noexcept
{
    const float turn = inverseDirection ? -1.0f : 1.0f;
    const float* twiddleIm = inverseDirection ? stageTwiddleImInverse.data() : stageTwiddleIm.data();
    const float* twiddleRe = stageTwiddleRe.data();
    int stageOffset = 0;
    int size = 8;

    // Stages of sizes s and 2s in one pass over each block of 2s; a stage of
    // size s has s / 2 twiddles in the tables.
    for (; size * 2 <= halfSize; size <<= 2)
    {
        const int quarter = size / 2;
        const int nextStageOffset = stageOffset + size / 2;

        for (int start = 0; start < halfSize; start += 2 * size)
            doubleButterflies (zr + start, zi + start, zr + start + quarter, zi + start + quarter,
                               zr + start + 2 * quarter, zi + start + 2 * quarter, zr + start + 3 * quarter, zi + start + 3 * quarter,
                               twiddleRe + stageOffset, twiddleIm + stageOffset,
                               twiddleRe + nextStageOffset, twiddleIm + nextStageOffset, turn, quarter);

        stageOffset = nextStageOffset + size;
    }

    // One stage left over when their number is odd.
    for (; size <= halfSize; size <<= 1)
    {
        const int half = size >> 1;

        for (int start = 0; start < halfSize; start += size)
            butterflies (zr + start, zi + start, zr + start + half, zi + start + half,
                         twiddleRe + stageOffset, twiddleIm + stageOffset, half);

        stageOffset += half;
    }
}

QORVANE_AVX2_CLONE void CabConvolutionEngine::RealTransform::forward (const float* x, float* re, float* im) noexcept
{
    float* zr = workRe.data();
    float* zi = workIm.data();
    const int* order = bitReverse.data();

    // Even samples as the real part, odd ones as the imaginary part.
    firstStages (x, x + 1, 2, order, zr, zi, 1.0f, halfSize);
    laterStages (zr, zi, false);
    splitSpectrum (zr, zi, re, im, splitRe.data(), splitIm.data(), halfSize);

    re[0] = zr[0] + zi[0];
    im[0] = 0.0f;
    re[halfSize] = zr[0] - zi[0];
    im[halfSize] = 0.0f;
}

QORVANE_AVX2_CLONE void CabConvolutionEngine::RealTransform::inverse (const float* re, const float* im, float* x) noexcept
{
    float* zr = workRe.data();
    float* zi = workIm.data();
    const float* sr = spectrumRe.data();
    const float* si = spectrumIm.data();
    const int* order = bitReverse.data();

    joinSpectrum (re, im, spectrumRe.data(), spectrumIm.data(), splitRe.data(), splitImInverse.data(), halfSize);

    firstStages (sr, si, 1, order, zr, zi, -1.0f, halfSize);
    laterStages (zr, zi, true);
    interleave (zr, zi, x, halfSize);
}

//==============================================================================
void CabConvolutionEngine::Level::prepare (int newPartitionSize, bool isHead)
{
    head = isHead;
    partitionSize = newPartitionSize;
    numBins = partitionSize + 1;
    binStride = (numBins + sumStep - 1) / sumStep * sumStep;
    transform.prepare (partitionSize);

    accumulatedRe.assign ((size_t) binStride, 0.0f);
    accumulatedIm.assign ((size_t) binStride, 0.0f);
    inputRe.assign ((size_t) numBins, 0.0f);
    inputIm.assign ((size_t) numBins, 0.0f);
    outputRe.assign ((size_t) binStride, 0.0f);
    outputIm.assign ((size_t) binStride, 0.0f);
    input.assign ((size_t) (2 * partitionSize), 0.0f);
    window.assign ((size_t) (2 * partitionSize), 0.0f);

    numPartitions = 0;
    filterRe.clear();
    filterIm.clear();
    historyRe.clear();
    historyIm.clear();
    reset();
}

void CabConvolutionEngine::Level::load (const float* response, int length, int start, int end)
{
    const int stop = juce::jmin (end, length);
    numPartitions = juce::jmax (1, (stop - start + partitionSize - 1) / partitionSize);

    // The head keeps the windows before the current one, a tail level one per partition.
    historySlots = head ? juce::jmax (1, numPartitions - 1) : numPartitions;

    filterRe.assign ((size_t) (numPartitions * binStride), 0.0f);
    filterIm.assign ((size_t) (numPartitions * binStride), 0.0f);
    historyRe.assign ((size_t) (2 * historySlots * binStride), 0.0f);
    historyIm.assign (historyRe.size(), 0.0f);

    // The inverse transform is unscaled (x P): the filters carry the 1 / P.
    const float scale = 1.0f / (float) partitionSize;

    for (int p = 0; p < numPartitions; ++p)
    {
        std::fill (window.begin(), window.end(), 0.0f);
        const int offset = start + p * partitionSize;
        const int count = juce::jlimit (0, partitionSize, stop - offset);

        if (response != nullptr && count > 0)
            std::copy (response + offset, response + offset + count, window.begin());

        auto* re = filterRe.data() + p * binStride;
        auto* im = filterIm.data() + p * binStride;
        transform.forward (window.data(), re, im);

        for (int k = 0; k < numBins; ++k)
        {
            re[k] *= scale;
            im[k] *= scale;
        }
    }

    reset();
}

void CabConvolutionEngine::Level::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (window.begin(), window.end(), 0.0f);
    std::fill (historyRe.begin(), historyRe.end(), 0.0f);
    std::fill (historyIm.begin(), historyIm.end(), 0.0f);
    std::fill (accumulatedRe.begin(), accumulatedRe.end(), 0.0f);
    std::fill (accumulatedIm.begin(), accumulatedIm.end(), 0.0f);
    position = 0;
    historyWrite = 0;
}

void CabConvolutionEngine::Level::mirrorNewestWindow() noexcept
{
    const auto row = (size_t) (historyWrite * binStride);
    const auto mirror = row + (size_t) (historySlots * binStride);
    std::copy_n (historyRe.begin() + (std::ptrdiff_t) row, numBins, historyRe.begin() + (std::ptrdiff_t) mirror);
    std::copy_n (historyIm.begin() + (std::ptrdiff_t) row, numBins, historyIm.begin() + (std::ptrdiff_t) mirror);
}

QORVANE_AVX2_CLONE void CabConvolutionEngine::Level::accumulateHistory (float* accRe, float* accIm, int firstPartition) noexcept
{
    const int count = numPartitions - firstPartition;

    if (count <= 0)
        return;

    // Partition p meets the window p blocks back (0 back: the head's next
    // window, a tail level's newest one). In the mirrored ring the window p
    // blocks back lies in row historyWrite + slots - p, so the windows the
    // partitions meet are rows one after another, going back.
    const int stride = binStride;
    const int newestRow = historyWrite + historySlots - firstPartition;
    const float* xRe = historyRe.data() + newestRow * stride;
    const float* xIm = historyIm.data() + newestRow * stride;
    const float* hRe = filterRe.data() + firstPartition * stride;
    const float* hIm = filterIm.data() + firstPartition * stride;

    // Loads by memcpy: the arrays promise no more alignment than a float's.
    const auto get = [] (SumStep& v, const float* from) __attribute__ ((always_inline)) { std::memcpy (&v, from, sizeof (v)); };

    // Every bin takes acc + (x1 h1 + x2 h2) partition pair by pair, then
    // acc + x h for an odd one left: the order of the sums is fixed, whatever
    // the step.
    for (int k = 0; k < stride; k += sumStep)
    {
        SumStep re, im;
        get (re, accRe + k);
        get (im, accIm + k);
        const float* x1r = xRe + k;
        const float* x1i = xIm + k;
        const float* h1r = hRe + k;
        const float* h1i = hIm + k;
        int j = 0;

        for (; j + 1 < count; j += 2, x1r -= 2 * stride, x1i -= 2 * stride, h1r += 2 * stride, h1i += 2 * stride)
        {
            SumStep ar, ai, fr, fi, br, bi, gr, gi;
            get (ar, x1r); get (ai, x1i); get (fr, h1r); get (fi, h1i);
            get (br, x1r - stride); get (bi, x1i - stride); get (gr, h1r + stride); get (gi, h1i + stride);
            re += (ar * fr - ai * fi) + (br * gr - bi * gi);
            im += (ar * fi + ai * fr) + (br * gi + bi * gr);
        }

        if (j < count)
        {
            SumStep ar, ai, fr, fi;
            get (ar, x1r); get (ai, x1i); get (fr, h1r); get (fi, h1i);
            re += ar * fr - ai * fi;
            im += ar * fi + ai * fr;
        }

        std::memcpy (accRe + k, &re, sizeof (re));
        std::memcpy (accIm + k, &im, sizeof (im));
    }
}

QORVANE_AVX2_CLONE void CabConvolutionEngine::Level::processHead (float* samples, int numSamples) noexcept
{
    // The older partitions' share of this block, once per block.
    if (position == 0)
    {
        std::fill (accumulatedRe.begin(), accumulatedRe.end(), 0.0f);
        std::fill (accumulatedIm.begin(), accumulatedIm.end(), 0.0f);

        accumulateHistory (accumulatedRe.data(), accumulatedIm.data(), 1);
    }

    // The overlap-save window: the last block, then this one (zeros past what has arrived).
    std::copy (samples, samples + numSamples, input.begin() + partitionSize + position);

    // A finished window's spectrum goes straight into the history for the blocks to come.
    const bool blockComplete = position + numSamples == partitionSize;
    const bool keep = blockComplete && numPartitions > 1;
    float* xr = keep ? historyRe.data() + historyWrite * binStride : inputRe.data();
    float* xi = keep ? historyIm.data() + historyWrite * binStride : inputIm.data();
    transform.forward (input.data(), xr, xi);

    if (keep)
        mirrorNewestWindow();

    multiplyAdd (outputRe.data(), outputIm.data(), accumulatedRe.data(), accumulatedIm.data(),
                 xr, xi, filterRe.data(), filterIm.data(), numBins);

    transform.inverse (outputRe.data(), outputIm.data(), window.data());

    const auto from = window.begin() + partitionSize + position;
    std::copy (from, from + numSamples, samples);

    position += numSamples;

    if (blockComplete)
    {
        std::copy (input.begin() + partitionSize, input.end(), input.begin());
        std::fill (input.begin() + partitionSize, input.end(), 0.0f);
        position = 0;

        if (keep)
            historyWrite = (historyWrite + 1) % historySlots;
    }
}

void CabConvolutionEngine::Level::takeTailInput (const float* samples, int numSamples) noexcept
{
    std::copy (samples, samples + numSamples, input.begin() + partitionSize + position);
}

void CabConvolutionEngine::Level::addTailOutput (float* samples, int numSamples) noexcept
{
    // The second half of the last inverse transform is this block's share.
    juce::FloatVectorOperations::add (samples, window.data() + partitionSize + position, numSamples);
    position += numSamples;

    if (position == partitionSize)
    {
        computeNextTailBlock();
        position = 0;
    }
}

void CabConvolutionEngine::Level::computeNextTailBlock() noexcept
{
    float* xr = historyRe.data() + historyWrite * binStride;
    float* xi = historyIm.data() + historyWrite * binStride;
    transform.forward (input.data(), xr, xi);
    mirrorNewestWindow();
    std::copy (input.begin() + partitionSize, input.end(), input.begin());

    // Partition p holds the response from (p + 1) P on: it meets the window p blocks back.
    std::fill (outputRe.begin(), outputRe.end(), 0.0f);
    std::fill (outputIm.begin(), outputIm.end(), 0.0f);

    accumulateHistory (outputRe.data(), outputIm.data(), 0);

    transform.inverse (outputRe.data(), outputIm.data(), window.data());
    historyWrite = (historyWrite + 1) % historySlots;
}

//==============================================================================
std::vector<int> CabConvolutionEngine::tailPartitionSizesFor (int headPartitionSize)
{
    std::vector<int> sizes;

    for (int size = headPartitionSize * tailGrowth; size <= largestTailPartitionSize; size *= tailGrowth)
        sizes.push_back (size);

    return sizes;
}

void CabConvolutionEngine::prepare (int maximumBlockSize)
{
    const int headSize = juce::jmax (smallestPartition, juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize)));
    head.prepare (headSize, true);

    const auto tailSizes = tailPartitionSizesFor (headSize);
    tails.resize (tailSizes.size());
    for (size_t i = 0; i < tailSizes.size(); ++i)
        tails[i].prepare (tailSizes[i], false);

    numTails = 0;
    loaded = false;
    reset();
}

void CabConvolutionEngine::load (const float* response, int length)
{
    jassert (head.partitionSize > 0);
    length = juce::jmax (0, length);

    // A tail level costs two transforms of 2P per P samples whatever it holds:
    // it is used only where it takes over enough partitions from the level below.
    numTails = 0;
    while (numTails < (int) tails.size() && length > minimumTailPartitions * tails[(size_t) numTails].partitionSize)
        ++numTails;

    head.load (response, length, 0, numTails > 0 ? tails[0].partitionSize : length);

    for (int i = 0; i < numTails; ++i)
    {
        auto& level = tails[(size_t) i];
        const int end = i + 1 < numTails ? tails[(size_t) i + 1].partitionSize : length;
        level.load (response, length, level.partitionSize, end);
    }

    loaded = true;
    reset();
}

void CabConvolutionEngine::reset() noexcept
{
    head.reset();
    for (auto& level : tails)
        level.reset();
}

void CabConvolutionEngine::process (float* samples, int numSamples) noexcept
{
    if (! loaded)
    {
        juce::FloatVectorOperations::clear (samples, numSamples);
        return;
    }

    int done = 0;

    while (done < numSamples)
    {
        // Pieces end at the head's block boundaries, and so at every tail level's too.
        const int m = juce::jmin (numSamples - done, head.partitionSize - head.position);
        float* piece = samples + done;

        for (int i = 0; i < numTails; ++i)
            tails[(size_t) i].takeTailInput (piece, m);

        head.processHead (piece, m);

        for (int i = 0; i < numTails; ++i)
            tails[(size_t) i].addTailOutput (piece, m);

        done += m;
    }
}

//==============================================================================
std::vector<float> CabConvolverSlot::conditionResponse (const float* samples, int length, double sourceRate, double hostRate)
{
    const float threshold = juce::Decibels::decibelsToGain (trimThresholdDb);

    int first = 0, last = length - 1;
    while (first < length && std::abs (samples[first]) < threshold)
        ++first;
    while (last >= first && std::abs (samples[last]) < threshold)
        --last;

    if (first > last)
        return std::vector<float> (1, 0.0f); // nothing audible: silence, never a unit impulse

    juce::AudioBuffer<float> trimmed (1, last - first + 1);
    trimmed.copyFrom (0, 0, samples + first, last - first + 1);

    juce::AudioBuffer<float> resampled;

    if (sourceRate != hostRate)
    {
        const double ratio = sourceRate / hostRate;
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

    // The energy is taken at the file's own rate. A response resampled to a
    // higher rate has more taps of the same height, so its own energy grows
    // with the rate; scaled by the rate ratio instead, it passes a guitar at
    // the level it has at its own rate, whatever the session's rate.
    const auto* t = trimmed.getReadPointer (0);
    const float energy = std::accumulate (t, t + trimmed.getNumSamples(), 0.0f, [] (float sum, float v) { return sum + v * v; });
    float factor = energy < silentEnergy ? 1.0f : normalisedLevel / std::sqrt (energy);

    if (sourceRate != hostRate)
        factor *= (float) (sourceRate / hostRate);

    const auto* r = resampled.getReadPointer (0);
    const int n = resampled.getNumSamples();

    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = r[i] * factor;

    return out;
}

//==============================================================================
CabConvolverSlot::CabConvolverSlot()
{
    factoryCabCount.store (getNumFactoryCabIRs(), std::memory_order_relaxed);
}

CabConvolverSlot::~CabConvolverSlot()
{
    // Nothing may be half-way through this slot's engines while they go.
    const std::lock_guard<std::mutex> guard (loadLock);
}

int CabConvolverSlot::getNumFactoryCabs()
{
    if (factoryCabCount.load (std::memory_order_relaxed) < 0)
        factoryCabCount.store (getNumFactoryCabIRs(), std::memory_order_relaxed);

    return readFactoryCabCount();
}

int CabConvolverSlot::clampFactoryIndex (int index) noexcept
{
    return juce::jlimit (1, juce::jmax (1, readFactoryCabCount()), index);
}

int CabConvolverSlot::getFadeInSamples() const noexcept
{
    return juce::jmax (1, (int) (usableRate (spec.sampleRate) * fadeInSeconds));
}

//==============================================================================
void CabConvolverSlot::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    const std::lock_guard<std::mutex> guard (loadLock);

    spec = newSpec;
    spec.maximumBlockSize = juce::jmax ((juce::uint32) 1, newSpec.maximumBlockSize);
    spec.sampleRate = usableRate (newSpec.sampleRate);

    const int maxBlock = (int) spec.maximumBlockSize;

    // Both engines start empty (silent) until initialise loads them.
    convolutionA.prepare (maxBlock);
    convolutionB.prepare (maxBlock);

    if (crossfadeScratch.getNumChannels() != 1 || crossfadeScratch.getNumSamples() != maxBlock)
        crossfadeScratch.setSize (1, maxBlock);

    crossfadeScratch.clear();

    crossfadeLength = juce::jmax (1, (int) std::round (crossfadeSeconds * spec.sampleRate));

    // The table starts at 0 and stays below 1; the crossfade reads 1 past its end.
    crossfadeRampSize = juce::jmax (minimumRampTableSize, crossfadeLength + rampTableHeadroom);
    crossfadeRamp.assign ((size_t) crossfadeRampSize, 0.0f);

    for (int i = 0; i < crossfadeLength; ++i)
        crossfadeRamp[(size_t) i] = 0.5f - 0.5f * std::cos (singlePrecisionPi * (float) i / (float) crossfadeLength);

    specReady = true;
    resetLocked();
}

void CabConvolverSlot::reset()
{
    const std::lock_guard<std::mutex> guard (loadLock);
    resetLocked();
}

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
    if (! specReady)
        return;

    const int f = clampFactoryIndex (factoryIndexToLoad);

    // Taken before the loads: an index requested while they run raises the
    // flag again and is serviced afterwards instead of being overwritten.
    factoryIndexChanged.store (false);
    factoryIndex.store (f);

    const int u = userIndex.load();
    const int r = userRequestCount.load();
    auto* bank = userIRBank.load();
    const int g = bank != nullptr ? bank->getGeneration() : 0;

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

    if (! prepared.load())
    {
        initialiseLocked (factoryIndex.load());
        return;
    }

    if (factorySwapPending.load() || userSwapPending.load())
        return;

    const int u = userIndex.load();
    const int r = userRequestCount.load();
    auto* bank = userIRBank.load();
    const int g = bank != nullptr ? bank->getGeneration() : 0;
    auto& idle = activeIsA.load() ? convolutionB : convolutionA;

    if (u > 0 && bank != nullptr)
    {
        if (usingUserIR && u == loadedUserIndex && r == loadedUserRequest && g == loadedBankGeneration)
            return;

        if (! loadUserIR (idle, u))
            return; // past the end of the list: keep what plays, try again next time

        usingUserIR = true;
        loadedUserIndex = u;
        loadedUserRequest = r;
        loadedBankGeneration = g;
        factoryIndexChanged.store (false);
        usingUserLoad.store (true);
        userSwapPending.store (true);
        return;
    }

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

    if (index < 1 || index > (int) list->size())
        return false;

    const auto& ir = (*list)[(size_t) index - 1];

    if (ir.samples.getNumChannels() < 1 || ir.samples.getNumSamples() < 1
        || ! std::isfinite (ir.sampleRate) || ir.sampleRate <= 0.0)
        return false;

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

    const auto& entry = catalogue[(size_t) juce::jlimit (1, (int) catalogue.size(), index) - 1];

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (entry.data, entry.size, false), true));

    if (reader == nullptr || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0)
    {
        engine.unload();
        return;
    }

    const int length = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), reader->lengthInSamples);
    juce::AudioBuffer<float> decoded ((int) juce::jmax (1u, reader->numChannels), length);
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
    if (fadeInRemaining <= 0)
        return;

    const int numSamples = (int) block.getNumSamples();
    const int n = juce::jmin (fadeInRemaining, numSamples);
    const float step = 1.0f / (float) juce::jmax (1, fadeInLength);
    const auto numChannels = block.getNumChannels();

    for (int i = 0; i < n; ++i)
    {
        const float g = juce::jlimit (0.0f, 1.0f, fadeInGain);

        for (size_t ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer (ch)[i] *= g;

        fadeInGain = juce::jmin (1.0f, fadeInGain + step);
    }

    fadeInRemaining -= n;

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

    if (! prepared.load (std::memory_order_acquire))
    {
        block.clear();
        return;
    }

    if (numSamples <= 0 || context.isBypassed)
        return;

    // Take an armed load. swapRunning goes up before the pending flag comes
    // down, so the message thread never sees neither.
    if (swapLength <= 0 && (userSwapPending.load() || factorySwapPending.load()))
    {
        swapLength = crossfadeLength;
        swapPosition = 0;
        swapRunning.store (true);
        userSwapPending.store (false);
        factorySwapPending.store (false);
    }

    // A plain load first: the locked exchange only when a fade-in was asked for.
    if (fadeInRequested.load (std::memory_order_relaxed) && fadeInRequested.exchange (false))
    {
        fadeInGain = 0.0f;
        fadeInLength = fadeInRemaining = juce::jmax (1, (int) (spec.sampleRate * fadeInSeconds));
    }

    const bool aIsActive = activeIsA.load (std::memory_order_relaxed);
    auto& audible = aIsActive ? convolutionA : convolutionB;

    if (swapLength <= 0)
    {
        audible.process (block.getChannelPointer (0), numSamples);

        for (size_t ch = 1; ch < numChannels; ++ch)
            block.getSingleChannelBlock (ch).copyFrom (block.getSingleChannelBlock (0));

        applyFadeIn (block);
        return;
    }

    if (numChannels != 1 || numSamples > crossfadeScratch.getNumSamples())
    {
        block.clear();
        return;
    }

    auto& incoming = aIsActive ? convolutionB : convolutionA;
    auto* x = block.getChannelPointer (0);
    auto* fresh = crossfadeScratch.getWritePointer (0);
    juce::FloatVectorOperations::copy (fresh, x, numSamples);

    audible.process (x, numSamples);
    incoming.process (fresh, numSamples);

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

    if (swapPosition >= swapLength)
    {
        swapLength = swapPosition = 0;
        activeIsA.store (! aIsActive);
        crossfadeScratch.clear();
        swapRunning.store (false);
    }
}
