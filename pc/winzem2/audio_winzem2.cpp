// Mixing engine: channels, voices, the script interpreter and its timer.
#include "audio_winzem2.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio_dsound.h"
#include "os/osclock.h"

wz_engine winzem2;

namespace {

// Bytes from a command's opcode to the next command; 0: not a valid opcode.
constexpr uint8_t OPCODE_LENGTH[21] = {1, 6, 2, 3, 2, 2, 0, 3, 3, 3, 5, 5, 5, 0, 2, 1, 3, 5, 5, 2, 4};

// RUN_STEP is the timed run from step_voice. RUN_STOP is the rush to the end from
// winzem2_stop_channel, in which no sample starts, ramps jump to their target and loops do not go
// round again.
enum RunMode { RUN_STEP, RUN_STOP };

// Guards the state in winzem2. A std::mutex is not recursive, so code that holds it must not call
// winzem2_tick or the bank functions that lock for themselves.
std::mutex engine_lock;
bool manual_ticks;
wz_tick_callback tick_callback;
std::thread timer_thread;
std::mutex timer_mutex;
std::condition_variable timer_wake;
bool timer_quit;
double follow_due_ms;  // clock time of the next tick that winzem2_follow_clock runs

// Script bytes carry half the engine's value: 50 becomes 100, and from 128 up the result stays at
// 255.
int scaled(uint8_t b) { return std::min(2 * b, 255); }
// Numbers inside scripts are big-endian, unlike the little-endian call table that
// winzem2_sound_call reads.
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be24(const uint8_t *p) { return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]); }

bool voice_busy(const wz_voice &v) { return v.script >= 0 && v.channel_count > 0; }

// Resets the voice alone; the channel's own voice field is left to the caller. free_voice_slot
// knows a free slot by channels[0], so that entry has to be cleared here.
void free_voice(wz_voice &v)
{
    for (auto &c : v.channels)
        c = WZ_NO_CHANNEL;
    v.script = -1;
    v.channel_count = 0;
    v.depth = 0;
    v.skip_due = false;
}

void release_handle(wz_channel &ch)
{
    if (ch.handle >= 0)
        dsound_handle_release(ch.handle);
    ch.handle = -1;
}

// A ch.pan of 128 leaves the script's pan as it is. Script pan 127 with pan 200 gives 199; 200
// with 200 makes 272 and is held at 255.
int combined_pan(const wz_channel &ch) { return std::clamp(ch.script_pan + ch.pan - 128, 0, 255); }

void apply_pan(wz_channel &ch)
{
    if (ch.handle >= 0)
        dsound_handle_settings(ch.handle, DSOUND_KEEP, combined_pan(ch), DSOUND_KEEP);
}

void set_script_volume(int n, int value)
{
    winzem2.channels[n].script_volume = static_cast<uint8_t>(std::clamp(value, 0, 255));
    winzem2_apply_channel_volume(n);
}

void set_script_pan(int n, int value)
{
    winzem2.channels[n].script_pan = static_cast<uint8_t>(std::clamp(value, 0, 255));
    apply_pan(winzem2.channels[n]);
}

// The rate is in value steps per millisecond: from 0 to 200 over 100 ms it is 2, so 30 ms in the
// value is 60. The target is clamped before the rate is worked out, so the slope aims at the value
// the ramp ends on.
void start_ramp(wz_ramp &ramp, int from, int to, uint16_t ticks, uint32_t t)
{
    double span = ticks * WZ_TICK_MS;
    ramp.start = t;
    ramp.end = t + static_cast<uint32_t>(std::lround(span));
    ramp.start_value = from;
    ramp.target = std::clamp(to, 0, 255);
    ramp.rate = span > 0 ? static_cast<float>((ramp.target - from) / span) : 0.0f;
    ramp.running = true;
}

// Moves a running ramp to time t; gives the value, and stops the ramp at its end.
int ramp_value(wz_ramp &ramp, uint32_t t)
{
    // The signed difference keeps the test right when the 32-bit millisecond count wraps between
    // start and end. Returning the target itself removes what rounding left over.
    if (static_cast<int32_t>(t - ramp.end) >= 0) {
        ramp.running = false;
        return ramp.target;
    }
    return static_cast<int>(ramp.start_value + static_cast<float>(t - ramp.start) * ramp.rate);
}

void step_ramps(uint32_t t)
{
    for (int n = 0; n < WZ_CHANNELS; n++) {
        wz_channel &ch = winzem2.channels[n];
        // end_voice can leave a ramp marked as running; the flag keeps such a ramp from moving an
        // idle channel.
        if (!(ch.flags & WZ_CHANNEL_ACTIVE))
            continue;
        if (ch.volume_ramp.running)
            set_script_volume(n, ramp_value(ch.volume_ramp, t));
        if (ch.pan_ramp.running)
            set_script_pan(n, ramp_value(ch.pan_ramp, t));
    }
}

// The voice's channel named by a command's operand, or -1.
int operand_channel(const wz_voice &v, uint8_t index)
{
    // winzem2_sound_call gives a voice one channel, so operand 0 is the one that resolves there.
    // Commands for other operands are still stepped over but change nothing.
    if (index >= v.channel_count || index >= WZ_VOICE_CHANNELS || v.channels[index] == WZ_NO_CHANNEL)
        return -1;
    return v.channels[index];
}

void play_sample(const wz_voice &v, int n, const uint8_t *head, uint32_t ref, uint8_t plays)
{
    wz_channel &ch = winzem2.channels[n];
    // The old handle goes back first, so a channel holds one handle at most and a new play cuts
    // the previous one.
    release_handle(ch);
    const wz_bank &bank = winzem2.banks[v.bank];
    // A reference counts from its own position, while samples are listed from the start of the
    // script area. With scripts at 150, a reference at 156 holding 94 means file offset 250, which
    // is listed as 100.
    uint32_t offset = ref - bank.scripts + be24(head + ref);
    for (const wz_sample &s : bank.samples)
        if (s.offset == offset) {
            ch.handle = dsound_handle_take(s.id);
            if (ch.handle < 0)
                return;  // every play handle busy: not heard
            // Settings go in before the play, so the sound starts at its own level. The product of
            // the two volumes is divided by 256: 127 with 255 gives 126.
            dsound_handle_settings(ch.handle, (ch.script_volume * ch.volume) >> 8, combined_pan(ch), DSOUND_KEEP);
            dsound_handle_play(ch.handle, plays);
            return;
        }
}

// Volume or pan change of a command: ramped in the engine step, at once while stopping.
void change_volume(int n, int target, uint16_t ticks, RunMode mode, uint32_t t)
{
    wz_channel &ch = winzem2.channels[n];
    if (mode == RUN_STOP || ticks == 0) {
        // A ramp left running would overwrite the new value on the next step.
        ch.volume_ramp.running = false;
        set_script_volume(n, target);
    } else {
        // The ramp starts from the present volume, so a new one takes over smoothly from one still
        // under way.
        start_ramp(ch.volume_ramp, ch.script_volume, target, ticks, t);
    }
}

void change_pan(int n, int target, uint16_t ticks, RunMode mode, uint32_t t)
{
    wz_channel &ch = winzem2.channels[n];
    if (mode == RUN_STOP || ticks == 0) {
        ch.pan_ramp.running = false;
        set_script_pan(n, target);
    } else {
        start_ramp(ch.pan_ramp, ch.script_pan, target, ticks, t);
    }
}

// Natural end of a script, reached through opcode 0. Unlike winzem2_stop_channel it does not set
// the channel's bit in stopped_mask.
void end_voice(int slot)
{
    wz_voice &v = winzem2.voices[slot];
    int n = v.channels[0];
    if (n != WZ_NO_CHANNEL) {
        wz_channel &ch = winzem2.channels[n];
        release_handle(ch);
        ch.flags &= ~WZ_CHANNEL_ACTIVE;
        ch.voice = -1;
    }
    free_voice(v);
}

// Runs the command at v.next and moves past it; false when the voice stays where it is.
bool run_command(int slot, RunMode mode, uint32_t t)
{
    wz_voice &v = winzem2.voices[slot];
    const uint8_t *head = winzem2.banks[v.bank].head.data();
    uint32_t at = v.next;
    // A command is a two-byte delay, the opcode, then its operands. The delay was already dealt
    // with by step_voice.
    const uint8_t *cmd = head + at;
    uint8_t op = cmd[2];
    const uint8_t *arg = cmd + 3;
    // The table is indexed without a range test because winzem2_bank_check refuses opcodes above
    // 20. v.next moves on before the switch, so that a loop start can store it and a loop end can
    // replace it. A play at 152 has length 6, so the next command is at 160.
    v.next = at + 2 + OPCODE_LENGTH[op];
    // Just these opcodes have a channel as first operand; for 14 it is a loop count, for 19 and 20
    // a volume amount.
    int n = (op == 1 || op == 2 || (op >= 7 && op <= 12) || (op >= 16 && op <= 18)) ? operand_channel(v, arg[0]) : -1;
    const wz_channel *ch = n >= 0 ? &winzem2.channels[n] : nullptr;
    switch (op) {
    case 0:
        // The voice stays on its end command. With the delay WZ_DELAY_HOLD it also keeps its
        // channel, until the channel is stopped from outside.
        v.next = at;
        if (be16(cmd) != WZ_DELAY_HOLD)
            end_voice(slot);
        return false;
    case 1:
        // The reference follows the channel operand, hence at + 4, and the play count follows its
        // three bytes. While stopping, no sample is started, as the handle is released right
        // afterwards.
        if (ch && mode == RUN_STEP)
            play_sample(v, n, head, at + 4, arg[4]);
        break;
    case 2:
        if (ch)
            release_handle(winzem2.channels[n]);
        break;
    case 7:
        if (ch)
            set_script_volume(n, scaled(arg[1]));
        break;
    case 8:
        if (ch)
            set_script_volume(n, std::min(ch->script_volume + scaled(arg[1]), 255));
        break;
    case 9:
        if (ch)
            set_script_volume(n, std::max(ch->script_volume - scaled(arg[1]), 0));
        break;
    case 10:
        if (ch)
            change_volume(n, scaled(arg[1]), be16(arg + 2), mode, t);
        break;
    case 11:
        // The target counts from the volume of this moment, not from the target of a ramp still
        // running.
        if (ch)
            change_volume(n, std::min(ch->script_volume + scaled(arg[1]), 255), be16(arg + 2), mode, t);
        break;
    case 12:
        if (ch)
            change_volume(n, std::max(ch->script_volume - scaled(arg[1]), 0), be16(arg + 2), mode, t);
        break;
    case 14:
        // v.next already points past this command, so the stored position is the first command of
        // the loop body.
        if (mode == RUN_STEP && v.depth < WZ_LOOP_DEPTH)
            v.loops[v.depth++] = wz_loop{v.next, arg[0]};
        break;
    case 15:
        if (v.depth == 0)
            break;
        if (mode == RUN_STEP) {
            wz_loop &top = v.loops[v.depth - 1];
            // A count of 0 repeats without end. With a count of 2 the first pass leaves 1 and
            // jumps back, the second leaves 0 and falls through to the pop, so the body runs
            // twice.
            if (top.count == 0 || --top.count > 0) {
                v.next = top.position;
                break;
            }
        }
        v.depth--;  // while stopping, loops end instead of going round again
        break;
    case 16:
        if (ch)
            set_script_pan(n, arg[1]);
        break;
    case 17:
        if (ch)
            change_pan(n, std::min(ch->script_pan + arg[1], 255), be16(arg + 2), mode, t);
        // Makes step_voice run the next command without waiting for its delay.
        v.skip_due = true;
        break;
    case 18:
        if (ch)
            change_pan(n, std::max(ch->script_pan - arg[1], 0), be16(arg + 2), mode, t);
        break;
    case 19:
    case 20:
        // Opcode 19 lowers the other voices at once and 20 raises them over a number of ticks:
        // with amount 20, volume 127 falls to 87 and later climbs back to 127. Both also work
        // while stopping, so a sound cut short still runs the raise that its script holds further
        // on.
        for (int other = 0; other < WZ_VOICES; other++) {
            const wz_voice &o = winzem2.voices[other];
            if (other == slot || !voice_busy(o) || o.channels[0] == WZ_NO_CHANNEL)
                continue;
            int on = o.channels[0];
            int volume = winzem2.channels[on].script_volume;
            if (op == 19)
                set_script_volume(on, std::max(volume - scaled(arg[0]), 0));
            else
                change_volume(on, std::min(volume + scaled(arg[0]), 255), be16(arg + 1), mode, t);
        }
        break;
    default:  // 3, 4 and 5 do nothing
        break;
    }
    return true;
}

void step_voice(int slot, uint32_t t)
{
    wz_voice &v = winzem2.voices[slot];
    // The limit ends the step even when a loop has no delay in it, which would otherwise keep the
    // engine lock for good. The voice goes on from there in the next step.
    for (int i = 0; i < WZ_STEP_COMMANDS && voice_busy(v); i++) {
        uint16_t delay = be16(winzem2.banks[v.bank].head.data() + v.next);
        bool skip = v.skip_due;
        v.skip_due = false;
        // Due times count from the start of the voice, so a late step does not shift later
        // commands: with delays of 10 and 5 ticks the second command is due 15 ticks after the
        // start.
        if (!skip && (t - v.start_ms) < (v.elapsed + delay) * WZ_TICK_MS)
            return;
        // A skipped delay is added too, so the commands after it keep their place in time.
        v.elapsed += delay;
        if (!run_command(slot, RUN_STEP, t))
            return;
    }
}

void timer_main()
{
    auto start = std::chrono::steady_clock::now();
    double total_ms = 0;
    std::unique_lock<std::mutex> lock(timer_mutex);
    while (!timer_quit) {
        total_ms += WZ_TICK_MS;
        // Each due time comes from the start and the unrounded total, so neither the cut to whole
        // milliseconds nor a slow tick adds up to drift. After a late tick the wait returns at
        // once until the count has caught up.
        auto due = start + std::chrono::milliseconds(static_cast<int64_t>(total_ms));
        if (timer_wake.wait_until(lock, due, [] { return timer_quit; }))
            break;
        // Released during the tick, so that winzem2_stop can set timer_quit without waiting for
        // the engine or the callback.
        lock.unlock();
        winzem2_tick();
        lock.lock();
    }
}

// Puts the script's volume and pan back to their starting values. The voice and the caller's
// volume and pan are filled in by winzem2_sound_call afterwards.
int claim_channel(int n, uint32_t priority)
{
    wz_channel &ch = winzem2.channels[n];
    ch.flags &= ~WZ_CHANNEL_ACTIVE;
    ch.script_volume = 127;
    ch.script_pan = 127;
    // Rises with each claim, so the smallest sequence marks the channel claimed longest ago.
    ch.sequence = winzem2.claim_counter++;
    ch.priority = static_cast<int32_t>(priority);
    winzem2.changed_mask |= 1u << n;
    ch.flags |= WZ_CHANNEL_ACTIVE;
    return n;
}

bool reserved(int n) { return winzem2.reserved_mask & (1u << n); }

// A playing sound of this priority may be cut by the request.
bool stealable(const wz_channel &ch, uint32_t priority, uint32_t flags)
{
    auto p = static_cast<int32_t>(priority);
    return ch.priority < p || (ch.priority == p && !(flags & WZ_FLAG_EQUAL_KEEPS));
}

// The channel a request gets, without touching anything; -1 refused.
int choose_channel(uint32_t priority, uint32_t flags)
{
    if (flags & WZ_FLAG_NAMED) {
        // Bits 7 to 9 hold the channel: a 3 there names channel 3. A named request can take a
        // reserved channel, and without WZ_FLAG_UNLESS_HELD it takes the channel whatever plays
        // there.
        int n = (flags >> 7) & 7;
        const wz_channel &ch = winzem2.channels[n];
        if ((flags & WZ_FLAG_UNLESS_HELD) && (ch.flags & WZ_CHANNEL_ACTIVE) && !stealable(ch, priority, flags))
            return -1;
        return n;
    }
    // An idle channel comes before any cut, lowest number first.
    for (int n = 0; n < WZ_CHANNELS; n++)
        if (!reserved(n) && !(winzem2.channels[n].flags & WZ_CHANNEL_ACTIVE))
            return n;
    int oldest = -1;
    for (int n = 0; n < WZ_CHANNELS; n++) {
        const wz_channel &ch = winzem2.channels[n];
        if (reserved(n) || !stealable(ch, priority, flags))
            continue;
        // Among the channels that may be cut, age decides and not priority. For a request of
        // priority 6, a sound of priority 5 with sequence 9 goes before one of priority 2 with
        // sequence 12.
        if (oldest < 0 || ch.sequence < winzem2.channels[oldest].sequence)
            oldest = n;
    }
    return oldest;
}

int free_voice_slot()
{
    for (int i = 0; i < WZ_VOICES; i++)
        if (winzem2.voices[i].channels[0] == WZ_NO_CHANNEL)
            return i;
    return -1;
}

}  // namespace

// Has to be called before winzem2_start, which decides by it whether the timer thread is created.
void winzem2_use_manual_ticks(bool manual) { manual_ticks = manual; }

// The step through int64_t makes the count wrap at 32 bits; converting a double that is too large
// straight to uint32_t is undefined.
uint32_t winzem2_now_ms() { return static_cast<uint32_t>(static_cast<int64_t>(os_clock_now_ms())); }

void winzem2_lock() { engine_lock.lock(); }
void winzem2_unlock() { engine_lock.unlock(); }

void winzem2_start(wz_tick_callback callback)
{
    {
        std::lock_guard<std::mutex> guard(engine_lock);
        for (auto &ch : winzem2.channels) {
            ch = wz_channel{};
            ch.sequence = -1;
            ch.handle = -1;
            ch.voice = -1;
        }
        for (auto &v : winzem2.voices)
            free_voice(v);
        winzem2.claim_counter = 0;
        winzem2.reserved_mask = winzem2.changed_mask = winzem2.stopped_mask = 0;
        winzem2.next_id = WZ_FIRST_SAMPLE_ID;
        winzem2.bank_count = 0;
        tick_callback = callback;
        winzem2.running = true;
        follow_due_ms = os_clock_now_ms() + WZ_TICK_MS;
    }
    if (!manual_ticks) {
        timer_quit = false;
        // Started last, when the state is complete. Assigning to a std::thread that is still
        // joinable ends the program, so winzem2_stop has to come before another start.
        timer_thread = std::thread(timer_main);
    }
}

// Clears running first, so that a tick still to come does nothing, then joins the thread with no
// lock held, since the thread needs both locks to finish. The tick callback must not call this on
// the timer thread, which cannot join itself.
void winzem2_stop()
{
    {
        std::lock_guard<std::mutex> guard(engine_lock);
        winzem2.running = false;
    }
    if (timer_thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(timer_mutex);
            // Set under the mutex, so the change cannot fall between the thread's test and its
            // wait and leave the wake-up unheard.
            timer_quit = true;
        }
        timer_wake.notify_all();
        timer_thread.join();
    }
    winzem2_bank_unload_all();
}

void winzem2_tick()
{
    {
        std::lock_guard<std::mutex> guard(engine_lock);
        if (!winzem2.running)
            return;
        winzem2_step(winzem2_now_ms());
    }
    // Called after the lock is released, so the callback can take winzem2_lock itself.
    if (tick_callback)
        tick_callback(WZ_TICK_SECONDS);
}

void winzem2_follow_clock()
{
    if (!manual_ticks)
        return;
    double now = os_clock_now_ms();
    // Runs one tick for each period passed, so the callback gets its full count after a gap.
    // running is tested each round because a callback may stop the engine.
    while (winzem2.running && now >= follow_due_ms) {
        winzem2_tick();
        follow_due_ms += WZ_TICK_MS;
    }
}

void winzem2_step(uint32_t t)
{
    // Ramps go first, so that a relative command in the same step starts from the volume or pan
    // reached at t.
    step_ramps(t);
    for (int slot = 0; slot < WZ_VOICES; slot++)
        if (voice_busy(winzem2.voices[slot]))
            step_voice(slot, t);
}

void winzem2_apply_channel_volume(int n)
{
    const wz_channel &ch = winzem2.channels[n];
    if (ch.handle >= 0)
        dsound_handle_settings(ch.handle, (ch.script_volume * ch.volume) >> 8, DSOUND_KEEP, DSOUND_KEEP);
}

void winzem2_set_channel_volume(int n, int volume)
{
    winzem2.channels[n].volume = static_cast<uint8_t>(std::clamp(volume, 0, 255));
    winzem2_apply_channel_volume(n);
}

// Drops bits above the last channel. Reserved channels are passed over by the automatic choice but
// can still be named.
void winzem2_set_reserved_mask(uint32_t mask) { winzem2.reserved_mask = mask & ((1u << WZ_CHANNELS) - 1); }

// Takes no lock itself; winzem2_bank_unload calls it with the engine lock held. An idle channel is
// left alone and gets no bit in stopped_mask.
void winzem2_stop_channel(int n)
{
    wz_channel &ch = winzem2.channels[n];
    if (!(ch.flags & WZ_CHANNEL_ACTIVE))
        return;
    uint32_t t = winzem2_now_ms();
    // Ramps are brought to their end first, so that relative commands in the rest of the script
    // count from the final values.
    if (ch.volume_ramp.running)
        change_volume(n, ch.volume_ramp.target, 0, RUN_STOP, t);
    if (ch.pan_ramp.running)
        change_pan(n, ch.pan_ramp.target, 0, RUN_STOP, t);
    int slot = ch.voice;
    if (slot >= 0 && voice_busy(winzem2.voices[slot])) {
        wz_voice &v = winzem2.voices[slot];
        // The rest of the script runs at once, up to its end command.
        for (int i = 0; i < WZ_STEP_COMMANDS && v.script >= 0; i++) {
            // Stops short of the end command, because end_voice would free the channel here before
            // the steps below have marked it as stopped.
            if (winzem2.banks[v.bank].head[v.next + 2] == 0)
                break;
            run_command(slot, RUN_STOP, t);
        }
        if (v.channels[0] == n) {
            v.channel_count--;
            v.channels[0] = WZ_NO_CHANNEL;
            if (v.channel_count <= 0)
                free_voice(v);
        }
    }
    release_handle(ch);
    ch.voice = -1;
    winzem2.stopped_mask |= 1u << n;
    ch.flags &= ~WZ_CHANNEL_ACTIVE;
}

int winzem2_find_bank(const char *name)
{
    for (int i = 0; i < winzem2.bank_count; i++)
        if (std::strcmp(winzem2.banks[i].name, name) == 0)
            return i;
    return -1;
}

// Gives 0 when the sound is started and 1 when it is refused. Each refusal comes before
// winzem2_stop_channel, so a refused call cuts nothing. The first sample is started by a later
// step, not here.
int winzem2_sound_call(const char *name, uint32_t call, int volume, int pan, uint32_t flags)
{
    int b = winzem2_find_bank(name);
    if (b < 0)
        return 1;
    const wz_bank &bank = winzem2.banks[b];
    if (call >= bank.calls)
        return 1;
    // Entries are four bytes, little-endian: call 3 is at 134 + 12 = 146.
    const uint8_t *entry = bank.head.data() + 134 + 4 * call;
    uint32_t offset = entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<uint32_t>(entry[3]) << 24;
    if ((offset & 0xFFFF) == 0xFFFF)
        return 1;
    uint32_t script = bank.scripts + offset;  // the loader checked it starts a script
    if (bank.head[script] != 1 || bank.head[script + 1] == 0)
        return 1;
    uint32_t priority = flags & WZ_PRIORITY_MASK;
    int n = choose_channel(priority, flags);
    if (n < 0)
        return 1;
    wz_channel &ch = winzem2.channels[n];
    // With every voice taken, the call can still go ahead if the channel it cuts gives its voice
    // back. This makes sure that the slot looked up after the stop exists.
    bool frees_voice = (ch.flags & WZ_CHANNEL_ACTIVE) && ch.voice >= 0;
    if (free_voice_slot() < 0 && !frees_voice)
        return 1;
    winzem2_stop_channel(n);
    claim_channel(n, priority);
    int slot = free_voice_slot();
    wz_voice &v = winzem2.voices[slot];
    free_voice(v);
    v.channels[0] = static_cast<uint8_t>(n);
    v.script = static_cast<int32_t>(script);
    // Skips the two bytes tested above, which stand before the first command.
    v.next = script + 2;
    v.channel_count = 1;
    v.elapsed = 0;
    v.start_ms = winzem2_now_ms();
    v.bank = b;
    ch.voice = slot;
    ch.volume = static_cast<uint8_t>(std::clamp(volume, 0, 255));
    ch.pan = static_cast<uint8_t>(std::clamp(pan, 0, 255));
    // A ramp left over from the channel's last sound would otherwise move the new one.
    ch.volume_ramp.running = false;
    ch.pan_ramp.running = false;
    return 0;
}
