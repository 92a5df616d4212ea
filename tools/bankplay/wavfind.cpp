// wavfind: where a sound starts in a recording. The reference (a call rendered by bankplay) is
// looked for in the recording (a game run's WAV) at any level: the left channel's first
// WAVFIND_WINDOW frames after the reference's leading silence, by normalised correlation.
//
//   wavfind REFERENCE.wav RECORDING.wav
//
// Prints "at FRAME of FRAMES" for each place it starts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio_winzem2.h"

namespace {

constexpr size_t WAVFIND_WINDOW = 1024;
constexpr double WAVFIND_MATCH = 0.99;

// The left channel of a 16-bit WAV file, or false with a message.
bool read_left(const char *name, std::vector<double> *left)
{
    std::vector<uint8_t> bytes;
    wz_bank_sample wave;
    if (!winzem2_read_file(name, &bytes) || !winzem2_read_wave_header(bytes.data(), bytes.size(), &wave) ||
        wave.bits != 16) {
        std::fprintf(stderr, "wavfind: %s is not a readable 16-bit WAV file\n", name);
        return false;
    }
    size_t step = 2u * wave.channels;
    for (size_t at = wave.data; at + step <= wave.data + wave.size; at += step)
        left->push_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8));
    return true;
}

double correlation(const double *a, const double *b, size_t n)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; i++) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavfind REFERENCE.wav RECORDING.wav\n");
        return 2;
    }
    std::vector<double> reference, recording;
    if (!read_left(argv[1], &reference) || !read_left(argv[2], &recording))
        return 1;
    size_t lead = 0;
    while (lead < reference.size() && reference[lead] == 0)
        lead++;
    if (reference.size() - lead < WAVFIND_WINDOW) {
        std::fprintf(stderr, "wavfind: %s holds under %zu frames of sound\n", argv[1], WAVFIND_WINDOW);
        return 1;
    }
    // A periodic sound matches again a period later: one place per window, its best frame.
    const double *sound = reference.data() + lead;
    bool open = false;
    size_t start = 0, best = 0;
    double best_match = 0;
    for (size_t at = 0; at + WAVFIND_WINDOW <= recording.size(); at++) {
        if (open && at >= start + WAVFIND_WINDOW) {
            std::printf("at %zu of %zu\n", best, recording.size());
            open = false;
        }
        double match = recording[at] == 0 ? 0 : correlation(sound, recording.data() + at, WAVFIND_WINDOW);
        if (match < WAVFIND_MATCH)
            continue;
        if (!open) {
            open = true;
            start = at;
            best_match = 0;
        }
        if (match > best_match) {
            best = at;
            best_match = match;
        }
    }
    if (open)
        std::printf("at %zu of %zu\n", best, recording.size());
    return 0;
}
