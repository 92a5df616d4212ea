// Radix-2 fast Fourier transform over caller arrays of floats.
#pragma once

// log2 of a power-of-two sample count (the position of its lowest set bit); n < 2 is reported.
int fft_bits_needed(int power_of_two);
// The low `bits` bits of index, reversed.
int fft_reverse_bits(int index, int bits);
// 1 for n >= 2 with a single bit set.
int fft_is_power_of_two(int n);
// Forward (inverse 0) or inverse transform of num_samples values; imag_in may be null
// (all zero). The inverse scales by 1/num_samples. A count that is not a power of two is
// reported and nothing is written. The outputs must not overlap the inputs.
void fft(int num_samples, int inverse, const float *real_in, const float *imag_in, float *real_out, float *imag_out);
