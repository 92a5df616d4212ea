// Sound banks: checking, loading and unloading the bank files.
#include <algorithm>
#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "audio_dsound.h"
#include "audio_winzem2.h"
#include "os/osdebug.h"

namespace {

constexpr uint32_t CALL_COUNT_AT = 128;
constexpr uint32_t CALL_TABLE_AT = 134;
constexpr uint32_t WAVE_HEADER = 44;
constexpr uint32_t RIFF_SEARCH = 64;
// Has to match the engine's table: the interpreter trusts these lengths to land on the next
// opcode.
constexpr uint8_t OPCODE_LENGTH[21] = {1, 6, 2, 3, 2, 2, 0, 3, 3, 3, 5, 5, 5, 0, 2, 1, 3, 5, 5, 2, 4};

uint32_t le16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The low 16 bits alone decide, the same test that winzem2_sound_call makes.
bool empty_entry(uint32_t entry) { return (entry & 0xFFFF) == 0xFFFF; }

struct Walk {
    std::vector<uint32_t> starts;  // script starts, from the script area
    std::vector<uint32_t> refs;    // distinct sample offsets (file offsets) the scripts play
    // Counted from the start of the file, unlike starts.
    uint32_t end;
};

// Steps through every script by the command lengths; false on a malformed script.
bool walk_scripts(const uint8_t *bytes, size_t size, uint32_t scripts, uint32_t count, Walk *walk, const char **why)
{
    // Scripts lie back to back with nothing to mark where they begin, so the only way to find one
    // is to step through those before it.
    size_t pos = scripts;
    for (uint32_t k = 0; k < count; k++) {
        walk->starts.push_back(static_cast<uint32_t>(pos - scripts));
        if (pos + 2 > size) {
            *why = "script past the end of the file";
            return false;
        }
        pos += 2;
        int depth = 0;
        for (;;) {
            // A command needs at least its two delay bytes and an opcode.
            if (pos + 3 > size) {
                *why = "script past the end of the file";
                return false;
            }
            uint8_t op = bytes[pos + 2];
            // The range test comes first, since it guards the table index. A length of 0 marks 6
            // and 13 as invalid.
            if (op > 20 || OPCODE_LENGTH[op] == 0) {
                *why = "invalid opcode";
                return false;
            }
            if (pos + 2 + OPCODE_LENGTH[op] > size) {
                *why = "script past the end of the file";
                return false;
            }
            if (op == 1) {
                const uint8_t *ref = bytes + pos + 4;
                // The same sum as in play_sample, but kept as a file offset: a command at 152 has
                // its reference at 156, and a distance of 94 gives 250.
                uint32_t target = static_cast<uint32_t>(pos + 4) + (ref[0] << 16 | ref[1] << 8 | ref[2]);
                // Each sample is kept once, because the length of refs later tells how many
                // samples to look for.
                if (std::find(walk->refs.begin(), walk->refs.end(), target) == walk->refs.end())
                    walk->refs.push_back(target);
            } else if (op == 14 && ++depth > WZ_LOOP_DEPTH) {
                *why = "loops nested too deep";
                // The engine's loop stack has WZ_LOOP_DEPTH places, and it would pass over a
                // deeper loop start without storing it.
                return false;
            } else if (op == 15 && depth > 0) {
                // A loop end without a start is accepted, as the engine also ignores it.
                depth--;
            }
            pos += 2 + OPCODE_LENGTH[op];
            // Opcode 0 closes the script whatever its delay, and pos already stands on the next
            // one.
            if (op == 0)
                break;
        }
    }
    walk->end = static_cast<uint32_t>(pos);
    return true;
}

bool find_samples(const uint8_t *bytes, size_t size, size_t count, uint32_t from, wz_bank_layout *layout,
                  const char **why)
{
    // Samples follow the scripts one after another, each looked for within a short stretch from
    // where the last one ended.
    size_t pos = from;
    for (size_t i = 0; i < count; i++) {
        // Moves an odd position up to the next even one, 101 to 102, before the search.
        pos += pos & 1;
        // The last two bytes are left out so that the three-byte comparison stays inside the file:
        // with 10 bytes the last start is 7. A position past the end gives no match.
        size_t stop = std::min(pos + RIFF_SEARCH, size >= 3 ? size - 2 : 0);
        size_t at = pos;
        while (at < stop && std::memcmp(bytes + at, "RIF", 3) != 0)
            at++;
        wz_bank_sample sample;
        if (at >= stop) {
            *why = "sample not found";
            return false;
        }
        if (!winzem2_read_wave_header(bytes + at, size - at, &sample)) {
            *why = "bad sample header";
            return false;
        }
        sample.header = static_cast<uint32_t>(at);
        // The header reader counts from the RIFF tag; adding the tag's place makes it a file
        // offset.
        sample.data += sample.header;
        layout->samples.push_back(sample);
        // A RIFF size leaves out the first 8 bytes. The header check has shown that this does not
        // pass the end of the file.
        pos = at + 8 + le32(bytes + at + 4);
    }
    return true;
}

// To the debugger output and the error stream, as the game's own errors go.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to fit the buffer and stay null-terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    os_output_debug_string(text);
    std::fputs(text, stderr);
}

// Gives false in every case, so a caller can report and return in one statement.
bool fail(const char *name, const char *why)
{
    report("AUDIO ERROR: bad bank file (%s): %s\n", name, why);
    return false;
}

// Works down from the newest id to first, so that next_id ends where it stood before the load.
void release_ids(int first)
{
    while (winzem2.next_id > first)
        dsound_release_buffer(--winzem2.next_id);
}


}  // namespace

// Accepts the plain 44-byte form only, with the data chunk straight after a 16-byte format chunk.
// Offsets are set as if the file began at p, and s may be filled in even when the result is false.
bool winzem2_read_wave_header(const uint8_t *p, size_t n, wz_bank_sample *s)
{
    if (n < WAVE_HEADER || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(p + 36, "data", 4) != 0)
        return false;
    uint32_t riff_size = le32(p + 4);
    uint32_t format_tag = le16(p + 20);
    s->channels = static_cast<uint16_t>(le16(p + 22));
    s->rate = le32(p + 24);
    uint32_t block_align = le16(p + 32);
    s->bits = static_cast<uint16_t>(le16(p + 34));
    s->size = le32(p + 40);
    s->data = WAVE_HEADER;
    s->header = 0;
    // Takes uncompressed mono or stereo at 8 or 16 bits; 16-bit stereo needs a block of 2 * 16 / 8
    // = 4 bytes. The data must fit inside the RIFF size: with 136 there, at most 100 bytes remain.
    return format_tag == 1 && (s->channels == 1 || s->channels == 2) && (s->bits == 8 || s->bits == 16) &&
           block_align == s->channels * s->bits / 8u && s->rate >= 1000 && s->rate <= 200000 &&
           riff_size >= WAVE_HEADER - 8 && riff_size <= n - 8 && s->size >= block_align &&
           s->size <= riff_size - (WAVE_HEADER - 8);
}

bool winzem2_bank_check(const uint8_t *bytes, size_t size, wz_bank_layout *layout, const char **why)
{
    *layout = wz_bank_layout{};
    if (size < CALL_TABLE_AT) {
        *why = "shorter than its header";
        return false;
    }
    layout->calls = le16(bytes + CALL_COUNT_AT);
    // The scripts begin right behind the call table: with 4 calls at 134 + 16 = 150.
    layout->scripts = CALL_TABLE_AT + 4 * layout->calls;
    if (layout->scripts > size) {
        *why = "call table past the end of the file";
        return false;
    }
    // One script is expected for each call that is not empty.
    uint32_t count = 0;
    for (uint32_t c = 0; c < layout->calls; c++)
        count += !empty_entry(le32(bytes + CALL_TABLE_AT + 4 * c));
    Walk walk;
    if (!walk_scripts(bytes, size, layout->scripts, count, &walk, why)) {
        // Lets winzem2_bank_add choose its own message for script errors.
        layout->script_fault = true;
        return false;
    }
    layout->scripts_end = walk.end;
    for (uint32_t c = 0; c < layout->calls; c++) {
        // An entry must match a script's start exactly, or the engine would take bytes from the
        // middle of a command as opcodes.
        uint32_t entry = le32(bytes + CALL_TABLE_AT + 4 * c);
        if (!empty_entry(entry) && std::find(walk.starts.begin(), walk.starts.end(), entry) == walk.starts.end()) {
            *why = "call does not start a script";
            return false;
        }
    }
    if (!find_samples(bytes, size, walk.refs.size(), walk.end, layout, why))
        return false;
    // Finding the right number of samples is not enough: each reference has to hit a header, or
    // play_sample would find no match and stay silent.
    for (uint32_t ref : walk.refs)
        if (std::none_of(layout->samples.begin(), layout->samples.end(),
                         [ref](const wz_bank_sample &s) { return s.header == ref; })) {
            *why = "script plays a sample that is not there";
            return false;
        }
    return true;
}

bool winzem2_bank_add(const char *name, const uint8_t *bytes, size_t size)
{
    if (std::strlen(name) > WZ_NAME_MAX)
        return false;
    if (!bytes || size == 0) {
        report("AUDIO ERROR: null pointer for bank (%s)\n", name);
        return false;
    }
    wz_bank_layout layout;
    const char *why = "";
    if (!winzem2_bank_check(bytes, size, &layout, &why)) {
        if (layout.script_fault) {
            report("AUDIO ERROR: failure parsing playlists (%s)\n", name);
            return false;
        }
        return fail(name, why);
    }
    // The check above works on the caller's bytes alone, so the lock is taken after it and ticks
    // are not held up. From here each return has to unlock first.
    winzem2_lock();
    for (int i = 0; i < winzem2.bank_count; i++)
        if (strcasecmp(winzem2.banks[i].name, name) == 0) {
            winzem2_unlock();
            return true;
        }
    // Tested for the whole bank beforehand, so the ids cannot run out halfway through.
    if (winzem2.bank_count == WZ_MAX_BANKS || winzem2.next_id + static_cast<int>(layout.samples.size()) >
                                                   DSOUND_BUFFER_IDS) {
        winzem2_unlock();
        return fail(name, "too many banks or samples loaded");
    }
    int first_id = winzem2.next_id;
    wz_bank &bank = winzem2.banks[winzem2.bank_count];
    bank.samples.clear();
    for (const wz_bank_sample &s : layout.samples) {
        snd_format format{s.rate, s.channels, s.bits};
        if (!dsound_create_buffer(winzem2.next_id, &format, bytes + s.data, s.size)) {
            // Gives back the buffers made so far. bank_count has not grown yet, so the half-filled
            // entry stays out of sight.
            release_ids(first_id);
            winzem2_unlock();
            return fail(name, "output buffer not created");
        }
        // Stored from the start of the script area, the form in which play_sample looks it up.
        bank.samples.push_back(wz_sample{s.header - layout.scripts, winzem2.next_id++, s.size});
    }
    std::snprintf(bank.name, sizeof bank.name, "%s", name);
    bank.calls = layout.calls;
    bank.scripts = layout.scripts;
    // Keeps the header, call table and scripts, which the engine reads while playing. The sample
    // data went to the buffers and is not copied here.
    bank.head.assign(bytes, bytes + layout.scripts_end);
    winzem2.bank_count++;
    winzem2_unlock();
    return true;
}

bool winzem2_read_file(const char *name, std::vector<uint8_t> *bytes)
{
    namespace fs = std::filesystem;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    fs::path file(path);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        // Look-ups ignore the case of the file's own name, as the cabinet's file system did.
        fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
        std::string want = file.filename().string();
        bool found = false;
        // With the error code a missing directory gives an empty listing instead of an exception.
        // Directory names in the path must still match as written.
        for (const auto &entry : fs::directory_iterator(dir, ec)) {
            if (strcasecmp(entry.path().filename().string().c_str(), want.c_str()) == 0 && entry.is_regular_file()) {
                file = entry.path();
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool winzem2_bank_load(const char *name)
{
    winzem2_lock();
    bool loaded = false;
    for (int i = 0; i < winzem2.bank_count; i++)
        loaded = loaded || strcasecmp(winzem2.banks[i].name, name) == 0;
    // Not held while the file is read, so ticks go on. winzem2_bank_add looks for the name again
    // under the lock.
    winzem2_unlock();
    if (loaded)
        return true;
    std::vector<uint8_t> bytes;
    if (!winzem2_read_file(name, &bytes)) {
        report("AUDIO ERROR: bank file not found (%s)\n", name);
        return false;
    }
    return winzem2_bank_add(name, bytes.data(), bytes.size());
}

bool winzem2_bank_unload(const char *name)
{
    winzem2_lock();
    int top = winzem2.bank_count - 1;
    // Only the bank loaded last can go, and here the name must match in case too. Sample ids are
    // handed out as a stack, so removing a lower bank would leave a gap under next_id.
    if (top < 0 || std::strcmp(winzem2.banks[top].name, name) != 0) {
        winzem2_unlock();
        return false;
    }
    // Sounds are stopped while the bank's scripts are still there, because winzem2_stop_channel
    // runs the rest of each script.
    for (const wz_voice &v : winzem2.voices)
        if (v.script >= 0 && v.bank == top && v.channels[0] != WZ_NO_CHANNEL)
            winzem2_stop_channel(v.channels[0]);
    wz_bank &bank = winzem2.banks[top];
    // Backwards, so that each id is the newest one when its turn comes.
    for (auto s = bank.samples.rbegin(); s != bank.samples.rend(); ++s)
        if (s->id == winzem2.next_id - 1)
            dsound_release_buffer(--winzem2.next_id);
    bank.samples.clear();
    bank.head.clear();
    bank.head.shrink_to_fit();
    bank.name[0] = 0;
    winzem2.bank_count--;
    winzem2_unlock();
    return true;
}

void winzem2_bank_unload_all()
{
    for (;;) {
        winzem2_lock();
        int top = winzem2.bank_count - 1;
        // The name is copied and the lock released because winzem2_bank_unload takes the lock
        // itself. A failed unload ends the loop, which would otherwise try the same bank forever.
        std::string name = top >= 0 ? winzem2.banks[top].name : "";
        winzem2_unlock();
        if (top < 0 || !winzem2_bank_unload(name.c_str()))
            return;
    }
}
