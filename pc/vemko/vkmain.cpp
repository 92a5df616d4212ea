// Start-up calls, the game's folder and the pass loop: step mode on the virtual clock, or
// real time paced by the performance counter at the loop frequency.
#include <atomic>
#include <cstdio>
#include <string>

#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "vkint.h"

namespace {

constexpr int STEP_PASSES_PER_SECOND = 60;
constexpr int64_t RESYNC_LATE_PASSES = 60;  // further behind than this: restart the pace, do not catch up

std::string game_folder = ".";
int32_t olii[5];
int ploop_frequency = 60;
bool step_mode;
int loading;  // dio_mode(0) until dio_mode(1)
uint32_t pass_no;
bool in_pass;
std::atomic<bool> stop_requested;
int64_t step_base_ticks;  // the virtual clock at pass 0 of step mode
int64_t init_ticks;
uint32_t last_process_us;

int64_t now_ticks()
{
    int64_t t;
    os_query_counter(&t);
    return t;
}

}  // namespace

void set_olii(const int32_t *record)
{
    for (int i = 0; i < 5; i++)
        olii[i] = record ? record[i] : 0;
}

int vemko_init(void *module, const char *ini_name, int flags)
{
    (void)module;
    (void)ini_name;  // nothing of ours is configured by it
    (void)flags;
    init_ticks = now_ticks();
    vkconsole_use_terminal();
    vkcoin_start();
    return 0;
}

void process_data_area_protect(int on) { (void)on; }

void set_dio_frame_time_limit(float limit) { (void)limit; }

void dio_mode(int mode) { loading = mode == 0; }

void set_ploop_frequency(int passes_per_second)
{
    if (passes_per_second < 1 || passes_per_second > 10000) {
        fprintf(stderr, "vemko: set_ploop_frequency: %d passes a second refused\n", passes_per_second);
        return;
    }
    ploop_frequency = passes_per_second;
}

void get_timing_info(uint32_t *info)
{
    info[0] = pass_no;
    info[1] = last_process_us / 1000;
    info[2] = last_process_us;
    info[3] = static_cast<uint32_t>(vkproc_alive());
    info[4] = static_cast<uint32_t>(ploop_frequency);
}

uint32_t get_tsec() { return static_cast<uint32_t>((now_ticks() - init_ticks) / OS_COUNTER_FREQUENCY); }

void vemko_set_game_folder(const char *path) { game_folder = path && path[0] ? path : "."; }

const char *vemko_game_folder() { return game_folder.c_str(); }

uint32_t vkmain_pass() { return pass_no; }

void vemko_run_pass()
{
    if (in_pass || vkproc_in_process()) {
        fprintf(stderr, "vemko: a pass cannot start inside a pass or a process\n");
        return;
    }
    in_pass = true;
    pass_no++;
    if (step_mode) {
        int64_t due = step_base_ticks + static_cast<int64_t>(pass_no) * OS_COUNTER_FREQUENCY / STEP_PASSES_PER_SECOND;
        // Waits inside the last pass (the coin handlers') may have moved the clock past its
        // time: passes go on from there.
        if (due < now_ticks())
            step_base_ticks += now_ticks() - due;
        else
            os_clock_advance_ticks(due - now_ticks());
    }
    vkconsole_poll();
    vkio_pass_begin();
    int64_t start = now_ticks();
    vkproc_run_due(pass_no);
    last_process_us = static_cast<uint32_t>((now_ticks() - start) * 1000000 / OS_COUNTER_FREQUENCY);
    vkio_pass_end();
    vkcmos_pass_end();
    in_pass = false;
    vkcoin_pass_end();
}

void vemko_set_step_mode(bool on)
{
    step_mode = on;
    if (!on)
        return;
    if (!os_clock_is_virtual())
        os_clock_use_virtual(now_ticks());
    step_base_ticks = now_ticks() - static_cast<int64_t>(pass_no) * OS_COUNTER_FREQUENCY / STEP_PASSES_PER_SECOND;
}

bool vemko_step_mode() { return step_mode; }

void vemko_step(int passes)
{
    if (!step_mode)
        vemko_set_step_mode(true);
    for (int i = 0; i < passes; i++)
        vemko_run_pass();
}

void vemko_dispatch(void (*frame)())
{
    if (!frame)
        frame = vemko_run_pass;
    stop_requested = false;
    int64_t base = now_ticks();
    int64_t done = 0;  // passes run since `base`
    int frequency = ploop_frequency;
    while (!stop_requested) {
        if (step_mode) {
            frame();
            continue;
        }
        if (frequency != ploop_frequency || loading) {  // a new pace, or loading: start counting again
            frequency = ploop_frequency;
            base = now_ticks();
            done = 0;
        }
        int64_t due = base + done * OS_COUNTER_FREQUENCY / frequency;
        int64_t now = now_ticks();
        if (due > now)
            os_sleep_ticks(due - now);
        else if (now - due > RESYNC_LATE_PASSES * OS_COUNTER_FREQUENCY / frequency) {
            base = now;
            done = 0;
        }
        frame();
        done++;
    }
}

void vemko_stop() { stop_requested = true; }

uint32_t vemko_pass_count() { return pass_no; }

void vkmain_wait_passes(int passes)
{
    if (in_pass) {
        fprintf(stderr, "vemko: sleep_me outside a process during a pass is ignored\n");
        return;
    }
    if (step_mode) {
        vemko_step(passes);
        return;
    }
    int64_t period = OS_COUNTER_FREQUENCY / ploop_frequency;
    for (int i = 0; i < passes; i++) {
        os_sleep_ticks(period);
        vemko_run_pass();
    }
}

void vemko_reset()
{
    vkproc_reset();
    vkcoin_stop();
    vkio_reset();
    vkcmos_reset();
    vkconsole_reset();
    ploop_frequency = 60;
    loading = 0;
    // A restarted program runs in real time from pass 0 until it asks for step mode, and counts
    // its seconds from now: the clock may since have been switched, and an older start may lie
    // ahead of it, where the whole seconds would not tick.
    step_mode = false;
    pass_no = 0;
    last_process_us = 0;
    init_ticks = now_ticks();
}
