/*
 * Checks the transform through its bit helpers, a sine with a known spectrum, a forward and
 * inverse round trip, and its handling of bad sizes. The last case uses both ways the test library
 * can treat a reported assertion: throwing, and counting it while the code runs on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft.h"
#include "testlib.h"

TEST(Fft, BitHelpers)
{
    struct Bits {
        int n, bits;
    } bits[] = {{2, 1}, {8, 3}, {1024, 10}};
    for (const Bits &b : bits)
        EXPECT_EQ(fft_bits_needed(b.n), b.bits) << b.n;

    // Index 6 in three bits is 110, reversed 011, which is 3; 5 is 101 and maps to itself.
    struct Reverse {
        int index, bits, reversed;
    } reverses[] = {{1, 3, 4}, {6, 3, 3}, {5, 3, 5}, {1, 10, 512}, {3, 1, 1}};
    for (const Reverse &r : reverses)
        EXPECT_EQ(fft_reverse_bits(r.index, r.bits), r.reversed) << r.index << "/" << r.bits;

    for (int n : {0, 1, 3, 6, -8})
        EXPECT_EQ(fft_is_power_of_two(n), 0) << n;
    for (int n : {2, 4, 256})
        EXPECT_EQ(fft_is_power_of_two(n), 1) << n;
}

// Fixes both sign and scale: a unit sine over 16 samples gives -8 in the imaginary part of bin 1
// and +8 in bin 15, with no division by n.
TEST(Fft, ForwardSineLandsInBinOneWithTheNegativeSign)
{
    const int n = 16;
    std::vector<float> in(n), re(n), im(n);
    for (int i = 0; i < n; i++)
        in[i] = std::sin(2 * 3.14159265f * i / n);
    fft(n, 0, in.data(), nullptr, re.data(), im.data());
    for (int k = 0; k < n; k++) {
        EXPECT_NEAR(re[k], 0.0f, 1e-5f) << k;
        float expected = k == 1 ? -n / 2.0f : (k == n - 1 ? n / 2.0f : 0.0f);
        EXPECT_NEAR(im[k], expected, 1e-5f) << k;
    }
}

// Both parts of the input are nonzero and irregular, so a wrong sign or a missing 1/n would show.
TEST(Fft, InverseUndoesForward)
{
    const int n = 64;
    std::vector<float> re_in(n), im_in(n), re(n), im(n), back_re(n), back_im(n);
    for (int i = 0; i < n; i++) {
        re_in[i] = std::cos(0.3f * i) + 0.25f * (i % 7);
        im_in[i] = std::sin(0.11f * i * i);
    }
    fft(n, 0, re_in.data(), im_in.data(), re.data(), im.data());
    fft(n, 1, re.data(), im.data(), back_re.data(), back_im.data());
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(back_re[i], re_in[i], 1e-5f) << i;
        EXPECT_NEAR(back_im[i], im_in[i], 1e-5f) << i;
    }
}

TEST(Fft, BadCountsAreReported)
{
    EXPECT_THROW(
        {
            try {
                fft_bits_needed(1);
            } catch (const AssertionFailure &f) {
                EXPECT_EQ(f.message, "fft_bits_needed(): power of two too small");
                EXPECT_EQ(f.expression, "power_of_two < 2");
                // Rethrown so that the surrounding EXPECT_THROW still sees the exception after its
                // texts are checked.
                throw;
            }
        },
        AssertionFailure);

    // From here a reported assertion returns to its caller, so fft's own early return is
    // exercised; the zeroed outputs would reveal any write.
    testlib_continue_on_assert();
    testlib_reset_asserts();
    float in[6] = {1, 2, 3, 4, 5, 6}, re[6] = {}, im[6] = {};
    fft(6, 0, in, nullptr, re, im);
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "fft(): sample count not a power of two");
    EXPECT_EQ(testlib_last_assert().expression, "!is_power_of_two(num_samples)");
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(re[i], 0.0f); // nothing written
}
