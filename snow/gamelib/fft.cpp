/*
 * Computes a radix-2 Fourier transform, forward or inverse, on separate real and imaginary arrays.
 * Input is first copied to the output in bit-reversed order, then combined there in blocks of 2,
 * 4, 8 and so on up to the full length. Only the inverse divides by the sample count, so a forward
 * and an inverse pass together give back the input.
 */
#include "fft.h"

#include <cmath>
#include <numbers>

#include "misc.h"

// Finds the lowest set bit, so the result is a true logarithm only for powers of two: 8 gives 3.
int fft_bits_needed(int power_of_two)
{
    if (power_of_two < 2) {
        misc_assert_failed("fft_bits_needed(): power of two too small", "power_of_two < 2", "fft", 41);
        return 0;
    }
    int bits = 0;
    while (!(power_of_two & (1 << bits)))
        bits++;
    return bits;
}

int fft_reverse_bits(int index, int bits)
{
    int reversed = 0;
    for (int i = 0; i < bits; i++, index >>= 1)
        reversed = (reversed << 1) | (index & 1);
    return reversed;
}

// Clearing the lowest set bit leaves zero only for a single-bit number; n >= 2 excludes 0, 1 and
// negatives.
int fft_is_power_of_two(int n) { return n >= 2 && (n & (n - 1)) == 0; }

// The outputs must not overlap the inputs, because the reordering writes slot j before later
// inputs are read. A null imag_in means purely real input.
void fft(int num_samples, int inverse, const float *real_in, const float *imag_in, float *real_out, float *imag_out)
{
    if (!fft_is_power_of_two(num_samples)) {
        misc_assert_failed("fft(): sample count not a power of two", "!is_power_of_two(num_samples)", "fft", 103);
        return;
    }
    int bits = fft_bits_needed(num_samples);
    for (int i = 0; i < num_samples; i++) {
        int j = fft_reverse_bits(i, bits);
        real_out[j] = real_in[i];
        imag_out[j] = imag_in ? imag_in[i] : 0.0f;
    }

    const double turn = inverse ? 2.0 * std::numbers::pi : -2.0 * std::numbers::pi;
    for (int block = 2; block <= num_samples; block <<= 1) {
        double angle = turn / block;
        // Twiddles by the recurrence w(k+1) = 2 cos(angle) w(k) - w(k-1), from w(-2) and w(-1).
        const double step = 2.0 * std::cos(angle);
        const double cos2 = std::cos(-2.0 * angle), sin2 = std::sin(-2.0 * angle);
        const double cos1 = std::cos(-angle), sin1 = std::sin(-angle);
        int half = block / 2;
        for (int start = 0; start < num_samples; start += block) {
            // Restarted for each block, so rounding error from the recurrence does not carry over
            // from one block to the next.
            double wr2 = cos2, wi2 = sin2, wr1 = cos1, wi1 = sin1;
            for (int k = 0; k < half; k++) {
                double wr = step * wr1 - wr2, wi = step * wi1 - wi2;
                wr2 = wr1, wi2 = wi1, wr1 = wr, wi1 = wi;
                int a = start + k, b = a + half;
                double tr = wr * real_out[b] - wi * imag_out[b];
                double ti = wr * imag_out[b] + wi * real_out[b];
                // Slot b is written first because both results need the old value of slot a.
                real_out[b] = static_cast<float>(real_out[a] - tr);
                imag_out[b] = static_cast<float>(imag_out[a] - ti);
                real_out[a] = static_cast<float>(real_out[a] + tr);
                imag_out[a] = static_cast<float>(imag_out[a] + ti);
            }
        }
    }

    if (inverse) {
        float scale = 1.0f / static_cast<float>(num_samples);
        for (int i = 0; i < num_samples; i++) {
            real_out[i] *= scale;
            imag_out[i] *= scale;
        }
    }
}
