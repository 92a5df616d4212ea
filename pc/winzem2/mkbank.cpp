/*
 * Collects calls and samples in memory and lays them out as a bank image. The image holds a
 * 128-byte text, the call count, four zero bytes, the call table at 134, the scripts and then the
 * samples as whole WAV files. Scripts come before the samples they name, so the build notes where
 * each sample offset belongs and fills it in once the headers have their places. Table entries are
 * little-endian, but delays and sample offsets inside scripts are big-endian.
 */
#include "mkbank.h"

#include "os/osfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Low byte first; bits above the sixteenth are dropped.
void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put_tag(std::vector<uint8_t> &out, const char *tag)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

int mkbank_add_sample(mkbank_t *bank, mkbank_pcm pcm)
{
    bank->samples.push_back(std::move(pcm));
    return static_cast<int>(bank->samples.size()) - 1;
}

mkbank_call *mkbank_call_at(mkbank_t *bank, uint32_t number)
{
    // Asking for number 3 in an empty bank makes four entries and leaves 0 to 2 empty. Growth can
    // move the calls, so pointers returned earlier must not be used after it.
    if (bank->calls.size() <= number)
        bank->calls.resize(number + 1);
    if (!bank->calls[number])
        bank->calls[number] = mkbank_call{};
    return &*bank->calls[number];
}

void mkbank_cmd(mkbank_call *call, uint16_t delay, std::vector<uint8_t> bytes)
{
    call->commands.push_back(mkbank_command{delay, std::move(bytes), -1});
}

void mkbank_cmd_play(mkbank_call *call, uint16_t delay, uint8_t channel, int sample, uint8_t plays)
{
    // The three zeros hold the place of the sample's offset, which is known only when the bank is
    // built.
    call->commands.push_back(mkbank_command{delay, {1, channel, 0, 0, 0, plays}, sample});
}

uint16_t mkbank_ticks(const mkbank_pcm &pcm)
{
    // Dividing by the channels counts frames, so rate and channels must not be 0. For example,
    // 4000 mono samples at 31250 last 128 ms, or 16.67 ticks, rounded up to 17.
    double ms = 1000.0 * static_cast<double>(pcm.samples.size() / pcm.channels) / pcm.rate;
    // The cap of 65534 keeps a very long sample's delay from becoming MKBANK_HOLD, which would
    // hold the channel instead of ending the call.
    return static_cast<uint16_t>(std::min(std::ceil(ms / MKBANK_TICK_MS), 65534.0));
}

void mkbank_one_shot(mkbank_t *bank, uint32_t number, int sample)
{
    mkbank_call *call = mkbank_call_at(bank, number);
    mkbank_cmd_play(call, 0, 0, sample, 1);
    mkbank_cmd(call, mkbank_ticks(bank->samples[sample]), {0});
}

void mkbank_looping(mkbank_t *bank, uint32_t number, int sample)
{
    mkbank_call *call = mkbank_call_at(bank, number);
    mkbank_cmd_play(call, 0, 0, sample, 0);
    mkbank_cmd(call, MKBANK_HOLD, {0});
}

std::vector<uint8_t> mkbank_wave(const mkbank_pcm &pcm)
{
    std::vector<uint8_t> out;
    uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size: 44 - 8 = 36, plus the data.
    put32(out, 36 + data);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, pcm.channels);
    put32(out, pcm.rate);
    put32(out, pcm.rate * pcm.channels * 2);
    put16(out, pcm.channels * 2);
    put16(out, 16);
    put_tag(out, "data");
    put32(out, data);
    for (int16_t s : pcm.samples)
        put16(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<uint8_t> mkbank_build(const mkbank_t &bank)
{
    // The count is stored in 16 bits.
    if (bank.calls.size() > 0xFFFF)
        throw std::length_error("mkbank: too many calls");
    std::vector<uint8_t> out(128, 0);
    std::snprintf(reinterpret_cast<char *>(out.data()), 128, "sound bank: %zu calls, %zu samples", bank.calls.size(),
                  bank.samples.size());
    put16(out, static_cast<uint32_t>(bank.calls.size()));
    put32(out, 0);
    size_t table = out.size();
    // Room for the table is made now and filled per call below, since an entry is its script's
    // offset from the end of the table.
    out.resize(table + 4 * bank.calls.size());
    size_t scripts = out.size();
    struct Ref {
        size_t at;
        int sample;
    };
    std::vector<Ref> refs;
    for (size_t c = 0; c < bank.calls.size(); c++) {
        // Stays in the table for a number that has no call.
        uint32_t entry = 0xFFFFFFFF;
        if (bank.calls[c]) {
            entry = static_cast<uint32_t>(out.size() - scripts);
            out.push_back(bank.calls[c]->kind);
            out.push_back(bank.calls[c]->channels);
            for (const mkbank_command &cmd : bank.calls[c]->commands) {
                out.push_back(static_cast<uint8_t>(cmd.delay >> 8));
                out.push_back(static_cast<uint8_t>(cmd.delay));
                // The delay is already written, so 2 skips the opcode and channel and lands on the
                // offset's first byte.
                if (cmd.sample >= 0)
                    refs.push_back(Ref{out.size() + 2, cmd.sample});
                out.insert(out.end(), cmd.bytes.begin(), cmd.bytes.end());
            }
        }
        for (int i = 0; i < 4; i++)
            out[table + 4 * c + i] = static_cast<uint8_t>(entry >> (8 * i));
    }
    std::vector<size_t> headers;
    for (const mkbank_pcm &pcm : bank.samples) {
        // Headers start on even offsets; the extra byte for odd then moves one off by design.
        if (out.size() & 1)
            out.push_back(0);
        if (pcm.odd)
            out.push_back(0);
        headers.push_back(out.size());
        std::vector<uint8_t> wave = mkbank_wave(pcm);
        out.insert(out.end(), wave.begin(), wave.end());
    }
    for (const Ref &ref : refs) {
        // Measured from the offset field itself, not from the file's start. With a single one-shot
        // call the field is at 144 and the header at 152, so the bytes are 0, 0, 8. A sample index
        // outside the bank makes at() throw.
        size_t distance = headers.at(ref.sample) - ref.at;
        if (distance >= (1u << 24))
            throw std::length_error("mkbank: sample out of a script's reach");
        out[ref.at] = static_cast<uint8_t>(distance >> 16);
        out[ref.at + 1] = static_cast<uint8_t>(distance >> 8);
        out[ref.at + 2] = static_cast<uint8_t>(distance);
    }
    return out;
}

bool mkbank_write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    return os_write_file(path.c_str(), bytes.data(), bytes.size());
}
