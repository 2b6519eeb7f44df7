#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace cabgen
{
using Complex = std::complex<double>;

// In-place radix-2 complex FFT in double precision. Twiddles are computed one
// by one with std::cos/std::sin (no recurrence), so every run on the same
// platform produces the same bits and rounding does not accumulate with size.
class Fft
{
public:
    explicit Fft (int order)
        : size (std::size_t { 1 } << order),
          twiddles (size / 2),
          bitReversed (size)
    {
        const double pi = std::acos (-1.0);

        for (std::size_t k = 0; k < size / 2; ++k)
        {
            const double angle = -2.0 * pi * (double) k / (double) size;
            twiddles[k] = Complex (std::cos (angle), std::sin (angle));
        }

        for (std::size_t i = 0; i < size; ++i)
        {
            std::size_t reversed = 0;

            for (int bit = 0; bit < order; ++bit)
                if ((i >> bit) & 1u)
                    reversed |= std::size_t { 1 } << (order - 1 - bit);

            bitReversed[i] = reversed;
        }
    }

    std::size_t getSize() const noexcept { return size; }

    // X[k] = sum x[n] e^(-2 pi i k n / N)
    void forward (std::vector<Complex>& data) const { transform (data, false); }

    // x[n] = (1/N) sum X[k] e^(+2 pi i k n / N)
    void inverse (std::vector<Complex>& data) const
    {
        transform (data, true);

        const double scale = 1.0 / (double) size;

        for (auto& value : data)
            value *= scale;
    }

private:
    void transform (std::vector<Complex>& data, bool inverseDirection) const
    {
        data.resize (size);

        for (std::size_t i = 0; i < size; ++i)
            if (i < bitReversed[i])
                std::swap (data[i], data[bitReversed[i]]);

        for (std::size_t half = 1; half < size; half *= 2)
        {
            const std::size_t twiddleStride = size / (2 * half);

            for (std::size_t start = 0; start < size; start += 2 * half)
            {
                for (std::size_t j = 0; j < half; ++j)
                {
                    Complex w = twiddles[j * twiddleStride];

                    if (inverseDirection)
                        w = std::conj (w);

                    const Complex a = data[start + j];
                    const Complex b = data[start + j + half] * w;
                    data[start + j] = a + b;
                    data[start + j + half] = a - b;
                }
            }
        }
    }

    std::size_t size;
    std::vector<Complex> twiddles;
    std::vector<std::size_t> bitReversed;
};
} // namespace cabgen
