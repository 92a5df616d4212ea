// Writer of sound banks: numbered calls with their scripts, and the samples they play.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr double MKBANK_TICK_MS = 7.68;
constexpr uint16_t MKBANK_HOLD = 0xFFFF;  // end delay that keeps the channel until stopped

struct mkbank_pcm {
    std::vector<int16_t> samples;  // interleaved when stereo
    uint32_t rate = 31250;
    uint16_t channels = 1;
    bool odd = false;  // place its RIFF header on an odd offset (tests)
};

struct mkbank_command {
    uint16_t delay;              // ticks after the previous command
    std::vector<uint8_t> bytes;  // opcode and operands
    int sample = -1;             // opcode 1: the sample whose offset goes into bytes 2..4
};

struct mkbank_call {
    uint8_t kind = 1;
    uint8_t channels = 1;
    std::vector<mkbank_command> commands;
};

struct mkbank_t {
    std::vector<std::optional<mkbank_call>> calls;  // by call number; empty entries stay empty
    std::vector<mkbank_pcm> samples;
};

int mkbank_add_sample(mkbank_t *bank, mkbank_pcm pcm);
mkbank_call *mkbank_call_at(mkbank_t *bank, uint32_t number);  // made when missing
void mkbank_cmd(mkbank_call *call, uint16_t delay, std::vector<uint8_t> bytes);
void mkbank_cmd_play(mkbank_call *call, uint16_t delay, uint8_t channel, int sample, uint8_t plays);
uint16_t mkbank_ticks(const mkbank_pcm &pcm);  // ticks a sample lasts, rounded up
// A call that plays the sample once and ends when it has played.
void mkbank_one_shot(mkbank_t *bank, uint32_t number, int sample);
// A call that loops the sample for ever and holds its channel until stopped.
void mkbank_looping(mkbank_t *bank, uint32_t number, int sample);

std::vector<uint8_t> mkbank_wave(const mkbank_pcm &pcm);  // a canonical 44-byte-header WAV file
std::vector<uint8_t> mkbank_build(const mkbank_t &bank);
// Written beside the final name and renamed over it, so no half file is ever seen.
bool mkbank_write_file(const std::string &path, const std::vector<uint8_t> &bytes);
