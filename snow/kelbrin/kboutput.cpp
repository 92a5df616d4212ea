// The output tests: blower, seat shaker and lamps one at a time and as burn-ins, and the
// burn-in of all systems in turn.
#include <cstdio>

#include "kbfeed.h"

namespace {

// Switches the cabinet's outputs, by hand or in timed burn-ins. The single tests call the setters,
// such as blower and all_lamps, after a prompt. burnin instead starts a worker whose pass calls
// them and returns the time until the next pass. The cyclers carry state from those passes to
// status_paint. all_burnin runs the systems' burn-ins one after another from a worker of its own.
constexpr int BLOWER = 0, STOP_LIGHT = 1, BUTTON_LAMPS = 1;
constexpr uint8_t SHAKER_DUTY = 137;
// One lamp byte carries both buttons: 8 | 4 = 12, and writing 0 puts both out.
constexpr uint8_t START_LIGHT = 8, ATTACK_LIGHT = 4, BOTH_LIGHTS = 12;
constexpr int OUTPUT_PHASE_MS = 10000, LAMP_PHASE_MS = 500, PASS_PAUSE_MS = 10000;
constexpr const char *EXIT = "Press ANY Button to Exit";

void blower(bool on)
{
    io_selnoid_setup(BLOWER, on ? 255 : 0, 0);
    io_selenoid_enable(BLOWER, on ? 1 : 0);
}

void shaker(bool on) { io_shaker_duty(on ? SHAKER_DUTY : 0); }

void stop_light(bool on)
{
    io_selenoid_enable(STOP_LIGHT, on ? 1 : 0);
    io_selnoid_setup(STOP_LIGHT, on ? 255 : 0, on ? 0 : 255);
}

void all_lamps(bool on)
{
    stop_light(on);
    io_write_lamp(BUTTON_LAMPS, on ? BOTH_LIGHTS : 0);
}

// A cycling output's burn-in: its state and cycles as the status screen shows them.
struct cycler_t {
    const char *name;  // "Blower", "Shaker"
    void (*set)(bool on);
    std::atomic<bool> on;
    std::atomic<int> cycles;
    bool cycled;  // an off phase has ended: the next pass counts the cycle
};
cycler_t blower_cycler{"Blower", blower, {}, {}, false};
cycler_t shaker_cycler{"Shaker", shaker, {}, {}, false};
std::atomic<cycler_t *> status_shown{&blower_cycler};

void status_paint()
{
    kb_title_paint();
    gui_hdc_t hdc = gui_get_dc(diag_control.hwnd);
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    int h = kb_text_height(hdc, diag_control.font_large);
    const cycler_t *shown = status_shown;
    char line[KB_TEXT_SIZE];
    snprintf(line, sizeof line, "%s State: %s", shown->name, shown->on ? "ON" : "OFF");
    kb_text(hdc, rect.right / 2 - 100, h * 375 / 100, TA_LEFT | TA_TOP, diag_control.font_medium, KB_BODY_COLOR, line);
    snprintf(line, sizeof line, "%s Cycles: %d", shown->name, shown->cycles.load());
    kb_text(hdc, rect.right / 2 - 100, h * 675 / 100, TA_LEFT | TA_TOP, diag_control.font_medium, KB_BODY_COLOR,
            line);
    gui_release_dc(diag_control.hwnd, hdc);
}

// Uses the paint in force, so once burnin has put the title paint back, a late pass no longer asks
// for the status screen.
void redraw_status() { kb_redraw(diag_control.paint, true); }

// On for 10 s, off for 10 s, a cycle counted at the end of each off phase.
int cycle_pass(cycler_t *c)
{
    // Passes come at 0, 10 and 20 s: on, off, then on again with cycles at 1. An 11 s run
    // therefore ends in its first off phase with 0 cycles.
    if (c->cycled) {
        c->cycles++;
        redraw_status();
    }
    bool on = !c->on;
    c->set(on);
    c->on = on;
    c->cycled = !on;
    redraw_status();
    return OUTPUT_PHASE_MS;
}
int blower_pass() { return cycle_pass(&blower_cycler); }
int shaker_pass() { return cycle_pass(&shaker_cycler); }
kb_worker_t blower_worker{blower_pass, {}, {}, false, 0, false};
kb_worker_t shaker_worker{shaker_pass, {}, {}, false, 0, false};

bool lamps_lit;
int lamp_pass()
{
    lamps_lit = !lamps_lit;
    all_lamps(lamps_lit);
    return LAMP_PHASE_MS;
}
kb_worker_t lamp_worker{lamp_pass, {}, {}, false, 0, false};

// A burn-in: interactive for 0 ms or less (with the status screen when it has one), else for
// that long; the worker joined before the output goes off.
void burnin(void *milliseconds, const char *title, kb_worker_t *worker, cycler_t *status, const char *exit_prompt,
            void (*off)())
{
    intptr_t ms = reinterpret_cast<intptr_t>(milliseconds);
    kb_show_title(title);
    if (status) {
        // A run stopped in its on phase leaves this true, and without the reset the next run would
        // begin with an off phase.
        status->on = false;
        status->cycles = 0;
        status->cycled = false;
    }
    if (ms <= 0) {
        if (!kb_prompt("Press ANY Button to Start Test"))
            return;
        if (status) {
            status_shown = status;
            kb_redraw(status_paint, true);
        }
        kb_worker_start(worker);
        kb_prompt(exit_prompt);
        diag_control.paint = kb_title_paint;
    } else {
        if (status) {
            status_shown = status;
            kb_redraw(status_paint, true);
        }
        kb_worker_start(worker);
        kb_pause((int)ms);
    }
    // Joined first, because a pass still running could turn the output on again after off().
    kb_worker_stop(worker);
    off();
}

// The all-systems burn-in: a pause, then each system's burn-in for its time, pass after pass.
struct stage_t {
    diag_action_t burnin;
    // Travels as the pointer value itself. It must be above 0: burnin and link_burnin take 0 or
    // less as interactive and would wait for a button.
    intptr_t ms;
};
// The times add up to 74 s, so a pass takes about 84 s with the 10 s pause ahead of it.
const stage_t STAGES[] = {{link_burnin, 20000},    {controller_burnin, 12000}, {shaker_burnin, 11000},
                          {blower_burnin, 11000},  {lamp_burnin, 10000},       {speaker_burnin, 10000}};
constexpr int STAGE_COUNT = sizeof STAGES / sizeof STAGES[0];
std::atomic<int> pass_number{1};
int stage;  // 0 the pause, then 1 + the stage run next

int all_pass()
{
    // One step per call: the title with its pause, or one whole stage. stage is set to 1 before
    // the pause is returned, so the next call runs STAGES[0].
    if (stage == 0) {
        char title[KB_TEXT_SIZE];
        snprintf(title, sizeof title, "Burn-in Pass %d", pass_number.load());
        kb_show_title(title);
        stage = 1;
        return PASS_PAUSE_MS;
    }
    STAGES[stage - 1].burnin(reinterpret_cast<void *>(STAGES[stage - 1].ms));
    // After the sixth stage ++stage gives 7, so it returns to 0 and the title comes up with the
    // next pass number.
    if (++stage > STAGE_COUNT) {
        stage = 0;
        pass_number++;
    }
    return 0;
}
kb_worker_t all_worker{all_pass, {}, {}, false, 0, false};

}  // namespace

// For burn-ins without a cycler: the null status skips both the reset and the status screen.
void kb_burnin(void *milliseconds, const char *title, kb_worker_t *worker, void (*off)())
{
    burnin(milliseconds, title, worker, nullptr, EXIT, off);
}

int blower_on_test(void *on)
{
    bool enable = on != nullptr;
    kb_show_title(enable ? "Blower Enable Test" : "Blower Disable Test");
    if (!kb_prompt(enable ? "Press ANY Button to Turn ON the Blower" : "Press ANY Button to Turn OFF the Blower"))
        return 0;
    blower(enable);
    kb_prompt("Press ANY button to Exit");
    // Off after the disable test as well, so the output ends off whichever way the test was
    // called.
    blower(false);
    return 0;
}

int shaker_on_test(void *on)
{
    bool enable = on != nullptr;
    kb_show_title(enable ? "Shaker Enable Test" : "Shaker Disable Test");
    if (!kb_prompt(enable ? "Press ANY Button to Turn ON Shaker" : "Press ANY Button to Turn OFF Shaker"))
        return 0;
    shaker(enable);
    kb_prompt(EXIT);
    shaker(false);
    return 0;
}

int lamp_cycle_test(void *)
{
    const struct {
        const char *title, *prompt;
        void (*change)(bool);
        bool on;
    } steps[] = {
        {"Start Button Light ON", "Press ANY Button to Turn Start Button Light ON",
         [](bool on) { io_write_lamp(BUTTON_LAMPS, on ? START_LIGHT : 0); }, true},
        {"Start Button Light OFF", "Press ANY Button to Turn Start Button Light OFF",
         [](bool on) { io_write_lamp(BUTTON_LAMPS, on ? START_LIGHT : 0); }, false},
        {"Attack Button Light ON", "Press ANY Button to Turn Attack Button Light ON",
         [](bool on) { io_write_lamp(BUTTON_LAMPS, on ? ATTACK_LIGHT : 0); }, true},
        {"Attack Button Light OFF", "Press ANY Button to Turn Attack Button Light OFF",
         [](bool on) { io_write_lamp(BUTTON_LAMPS, on ? ATTACK_LIGHT : 0); }, false},
        {"Stop Light ON", "Press ANY Button to Turn Stop Light ON", stop_light, true},
        {"Stop Light OFF", "Press ANY Button to Turn Stop Light OFF", stop_light, false},
    };
    // Starts from dark, so that each step changes one light alone.
    stop_light(false);
    io_write_lamp(BUTTON_LAMPS, 0);
    for (const auto &s : steps) {
        kb_show_title(s.title);
        if (!kb_prompt(s.prompt)) {
            all_lamps(false);  // a stop leaves none lit
            return 0;
        }
        s.change(s.on);
    }
    // The last lamp write was 0 and the last step put the stop light out, so no clean-up is needed
    // on this path.
    kb_prompt(EXIT);
    return 0;
}

int lamp_all_on_test(void *on)
{
    bool enable = on != nullptr;
    kb_show_title(enable ? "ALL Lamps ON Test" : "ALL Lamps OFF Test");
    if (!kb_prompt(enable ? "Press ANY Button to Turn ALL Lights ON" : "Press ANY Button to Turn ALL Light OFF"))
        return 0;
    all_lamps(enable);
    kb_prompt(EXIT);
    all_lamps(false);
    return 0;
}

int blower_burnin(void *ms)
{
    burnin(ms, "Blower Burn-in Test", &blower_worker, &blower_cycler, "Press ANY button to Exit", [] { blower(false); });
    return 0;
}

int shaker_burnin(void *ms)
{
    burnin(ms, "Shaker Burn-in Test", &shaker_worker, &shaker_cycler, EXIT, [] { shaker(false); });
    return 0;
}

int lamp_burnin(void *ms)
{
    // lamp_pass flips this before writing, so false makes the first phase a lit one. At 500 ms a
    // phase, the 10 s stage has about 20 phases.
    lamps_lit = false;
    kb_burnin(ms, "Lamp Burn-in Test", &lamp_worker, [] { all_lamps(false); });
    return 0;
}

int all_burnin(void *)
{
    // An aborted run leaves both values where they stood. They are set before the worker starts,
    // since its first pass reads them.
    pass_number = 1;
    stage = 0;
    if (!kb_prompt("Press ANY Button to Start Test"))
        return 0;
    // The blower, shaker and lamp stages start and join their own workers inside this one's pass,
    // so the workers nest and must stay separate objects.
    kb_worker_start(&all_worker);
    kb_prompt("Press ANY Button to Abort");
    kb_worker_stop(&all_worker);
    return 0;
}

