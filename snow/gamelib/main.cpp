// The game program's entry. Besides the start-up proper it takes the host's options: headless,
// a number of frames to run, frame shots, drawing the frames nobody reads, and the virtual
// board's input script, control socket and output log, from SNOW_OPTIONS and the command line;
// in a window the keyboard and joysticks drive the board (mainhost.cpp).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_thunk.h"
#include "audio_winzem2.h"
#include "control.h"
#include "feedback.h"
#include "glide.h"
#include "glide/grhost.h"
#include "glide/grpresent.h"
#include "glide/grwindow.h"
#include "iolib/vboard.h"
#include "knobs.h"
#include "mainhost.h"
#include "mainlib.h"
#include "mem.h"
#include "misc.h"
#include "miscperf.h"
#include "net.h"
#include "os/osclock.h"
#include "os/oscrashlog.h"
#include "os/osproc.h"
#include "pexa/pexa.h"
#include "sngame.h"
#include "snmain.h"
#include "snplace.h"
#include "snworker.h"
#include "timer.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"


namespace
{
constexpr char PEXA_LIBRARY[] = "pexa.dll";
constexpr int32_t SCREEN_MODE[5] = {640, 480, 60, 3, 0};
constexpr int ROOT_STACK = 4096;
constexpr float FRAME_TIME_LIMIT = 0.75f;
constexpr uint32_t SHOT_EVERY = 60;
constexpr int ABNORMAL_EXIT = 1;  // tolvar logs the game's abnormal end and starts it again

snworker_t feedback_steps{"feedback", FEEDBACK_PASS_MS, feedback_tick};

struct host_options_t {
    int headless;
    int real_time;   // a counted headless run stays on the real clock (linked cabinets)
    int draw;        // headless, frames nobody reads are drawn all the same
    uint32_t frames; // 0: run until the window closes
    const char *shots;
    const char *script;
    const char *board_socket;
    const char *board_log;
};

host_options_t host;
bool windowed;
void *pexa_module;
std::atomic<bool> host_done;
uint32_t last_shot;
uint32_t echoed_player, echoed_dip_coin; // the switch words last reported

[[noreturn]] void end_on_lost_display();

void usage()
{
    std::fprintf(stderr, "usage: snow [--headless] [--real-time] [--draw] [--frames N] [--shots DIR] [--script FILE]"
                         " [--board-socket PATH] [--board-log FILE]\n");
    std::exit(2);
}

bool parse_count(const char *text, uint32_t *count)
{
    char *end;
    errno = 0;
    unsigned long n = std::strtoul(text, &end, 10);
    if (errno || end == text || *end || n == 0 || n > 0xFFFFFFF || text[0] == '-')
        return false;
    *count = static_cast<uint32_t>(n);
    return true;
}

void parse_words(int argc, char **argv)
{
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (!std::strcmp(a, "--headless")) {
            host.headless = 1;
        } else if (!std::strcmp(a, "--real-time")) {
            host.real_time = 1;
        } else if (!std::strcmp(a, "--draw")) {
            host.draw = 1;
        } else if (!std::strcmp(a, "--frames") && has_value) {
            if (!parse_count(argv[++i], &host.frames)) {
                std::fprintf(stderr, "snow: --frames wants a count of frames, not \"%s\"\n", argv[i]);
                std::exit(2);
            }
        } else if (!std::strcmp(a, "--shots") && has_value) {
            host.shots = argv[++i];
        } else if (!std::strcmp(a, "--script") && has_value) {
            host.script = argv[++i];
        } else if (!std::strcmp(a, "--board-socket") && has_value) {
            host.board_socket = argv[++i];
        } else if (!std::strcmp(a, "--board-log") && has_value) {
            host.board_log = argv[++i];
        } else {
            usage();
        }
    }
}

// The options in SNOW_OPTIONS (words split at blanks; started by tolvar, the game inherits
// them), then those of the command line.
void parse_options(int argc, char **argv)
{
    static std::string from_environment;  // the words point into it for the program's life
    const char *text = std::getenv("SNOW_OPTIONS");
    from_environment = text ? text : "";
    std::vector<char *> words;
    for (char *word = std::strtok(from_environment.data(), " \t"); word; word = std::strtok(nullptr, " \t"))
        words.push_back(word);
    parse_words(static_cast<int>(words.size()), words.data());
    parse_words(argc - 1, argv + 1);
}

void write_shot(uint32_t frame)
{
    if (!host.shots || frame == last_shot)
        return;
    last_shot = frame;
    std::string path = std::string(host.shots) + "/frame" + std::to_string(frame) + ".png";
    if (!pexa_interface->write_frame_png(path.c_str()))
        std::fprintf(stderr, "snow: could not write %s\n", path.c_str());
}

// A board script's or the control socket's "grab": the last frame shown, into the shots folder.
void host_grab()
{
    if (!host.shots) {
        std::fprintf(stderr, "snow: grab: no --shots folder to write into\n");
        return;
    }
    std::string path = std::string(host.shots) + "/grab" + std::to_string(pexa_interface->frame_count()) + ".png";
    if (!pexa_interface->write_frame_png(path.c_str()))
        std::fprintf(stderr, "snow: could not write %s\n", path.c_str());
}

// The shots folder must be there and take files: found out at the start, not at the first shot.
void host_check_shots()
{
    if (!host.shots)
        return;
    std::error_code ec;
    std::filesystem::create_directories(host.shots, ec);
    std::string probe = std::string(host.shots) + "/.shotXXXXXX";
    int fd = ec ? -1 : mkstemp(probe.data());
    if (fd < 0) {
        std::fprintf(stderr, "snow: cannot write frames into %s: %s\n", host.shots,
                     ec ? ec.message().c_str() : std::strerror(errno));
        std::exit(2);
    }
    close(fd);
    unlink(probe.c_str());
}

// Headless, only the shots and the game's own raw grabs (the grab process, the viewer's key)
// look at a frame: a run without them draws nothing, and its game runs the same.
bool host_frames_read()
{
    return windowed || host.draw || host.shots || sngame_get_env_flag("GAME_SCREEN_GRAB") == 1 ||
           sngame_get_env_flag("ART_TOOL_MODE") == 1;
}

// The virtual board's script, control socket and output log; a bad one ends the start.
void host_open_board()
{
    vboard_set_analog(CONTROL_CHANNEL_STEERING, VBOARD_WHEEL_REST); // the wheel starts centred
    vboard_set_grab_sink(host_grab);
    if (host.script && !vboard_load_script_file(host.script))
        std::exit(2);
    if (host.board_log && !vboard_open_log_file(host.board_log))
        std::exit(2);
    if (host.board_socket && !vboard_listen(host.board_socket))
        std::exit(2);
}

// Before every pass on the game thread: the frames drawn so far are complete, so this is where
// they are shot and counted.
void host_pass()
{
    if (host_done)
        return;
    uint32_t drawn = pexa_interface->frame_count();
    if (drawn && drawn % SHOT_EVERY == 0)
        write_shot(drawn);
    if (host.frames && drawn >= host.frames) {
        write_shot(drawn);
        host_done = true;
    }
}

// Every change of the switch words the game reads goes to stderr, with the two controls: what a
// script or a key pressed shows there, frame by frame.
void host_echo_switches()
{
    uint32_t player = control_get_switches(0), dip_coin = control_get_switches(1);
    if (player == echoed_player && dip_coin == echoed_dip_coin)
        return;
    echoed_player = player;
    echoed_dip_coin = dip_coin;
    std::fprintf(stderr, "snow: frame %u: player switches %08x, coin door %08x, steering %.2f, throttle %.2f\n",
                 pexa_interface->frame_count(), player, dip_coin, control_get_analog(CONTROL_CHANNEL_STEERING),
                 control_get_analog(CONTROL_CHANNEL_THROTTLE));
}

// Every change of the game state goes to stderr too, beside the switches that caused it; a race
// that ends says how, as the end conditions name it, and its results once settled (in a linked
// race, the places the cabinets agreed on over the link, and the node whose record gave them).
void host_echo_game_state(int32_t state)
{
    static const char *const END_REASONS[] = {"finished", "time up", "another cabinet finished"};
    static int32_t previous = -1;
    const uint32_t frame = pexa_interface->frame_count();
    std::fprintf(stderr, "snow: frame %u: game state %d\n", frame, state);
    if (state == GS_RACE_OVER && sngame_race_end_reason >= 0 && sngame_race_end_reason < 3)
        std::fprintf(stderr, "snow: frame %u: race over: %s\n", frame, END_REASONS[sngame_race_end_reason]);
    if (state == GS_RACE_TEARDOWN && previous == GS_RACE_OVER) {
        // A linked race without the final record has no places.
        char settled[32] = "alone";
        if (race_places_node >= 0)
            std::snprintf(settled, sizeof settled, "by node %d", race_places_node);
        else if (race_human_count > 1)
            std::snprintf(settled, sizeof settled, "by no node");
        std::fprintf(stderr, "snow: frame %u: race places: player %d of %d, overall %d of %d, settled %s\n", frame,
                     race_human_place, race_human_count, race_place, snplace_get_racer_count(), settled);
    }
    previous = state;
}

// The state the first pass finds; the observer tells every change after it.
void host_echo_first_state()
{
    static bool told;
    if (!told)
        host_echo_game_state(sngame_get_raw_game_state());
    told = true;
}

void host_open()
{
    host_check_shots();
    pexa_host_options_t options{};
    options.headless = host.headless || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    options.scale = 1;
    if (!pexa_interface->open(&options)) {
        // A window asked for and refused (the line before says by which display): a cabinet
        // whose picture goes nowhere ends, and says so.
        std::fprintf(stderr, "snow: no window: the game ends (--headless runs without one)\n");
        std::exit(ABNORMAL_EXIT);
    }
    windowed = !options.headless;
    if (windowed)
        grwindow_set_lost_hook(end_on_lost_display);
    grhost_set_drawing(host_frames_read());
    bool stepped = !windowed && host.frames && !host.real_time;
    grhost_set_real_time(!stepped);
    if (stepped) {
        // A counted headless run goes on virtual time, as fast as it can; the sound engine's
        // ticks follow that clock, so the run's sound matches its frames. Linked cabinets
        // keep the real clock: the link's stamps and timeouts are wall-clock times.
        os_clock_use_virtual(0); // from 0, so that runs of the same script log the same times
        vemko_set_step_mode(true);
        winzem2_use_manual_ticks(true);
        pre_proc_func(winzem2_follow_clock);
        // The cabinet outputs' and the wheel's workers pass on that clock too, before the
        // scheduler's pass, so the board log is the same on every run.
        snworker_set_manual(1);
        feedback_set_manual_tick(1);
        snworker_start(&feedback_steps);
        pre_proc_func(snworker_run_due);
    }
    host_open_board();
    if (host.frames || host.shots)
        pre_proc_func(host_pass);
    pre_proc_func(host_echo_switches);
    pre_proc_func(host_echo_first_state);
    sngame_set_state_observer(host_echo_game_state);
}

void set_vertex_layout()
{
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 28, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Z, 24, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_W, 32, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_ST0, 36, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_Q0, 44, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_ST1, 48, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_Q1, 56, GR_PARAM_DISABLE);
}

void read_screen_size()
{
    float parms[4] = {};
    FxU32 size = grGet(GR_VIEWPORT, sizeof parms, reinterpret_cast<FxI32 *>(parms));
    if (size != sizeof parms) {
        misc_assert_failed("grGet() failed.", "size != sizeof(parms)", "main", 151);
        return;
    }
    screen_width = parms[2];
    screen_height = parms[3];
}

// The program's way out, on the first thread: the game thread stopped, the workers end with
// their outputs off, the CMOS image is written with the uptime audits counted to here, and the
// program leaves with `code`.
[[noreturn]] void end_game(int code)
{
    if (windowed)
        main_host_close_controls();
    pexa_set_run_flag(0);
    snworker_stop_all();
    feedback_poweroff();
    Net_PowerOffInternal();
    audio_thunk_Shutdown();
    vboard_close();
    snmain_write_uptime_audits();
    std::fprintf(stderr, "process_dispatch returned\n");
    os_exit_process(code);
}

// The window's display is gone (on the first thread, inside the window's library, which is
// never returned to): the picture goes nowhere now, so the game ends as an abnormal end and
// tolvar starts it again, to wait for a display as every start does.
[[noreturn]] void end_on_lost_display()
{
    std::fprintf(stderr, "snow: the window's display was lost: the game ends\n");
    end_game(ABNORMAL_EXIT);
}

// The first thread's last job: show the window's frames, queue its keys for the game thread
// and move the board's controls, until the window closes, the host's frames are done or the
// program is asked to stop (its way out is the same). A stepped run draws its frames right
// here instead.
void pump_messages()
{
    while (vemko_step_mode() && !host_done && !os_stop_signal())
        pexa_interface->run_frames(1);
    // Frames are shown from the first one on; keys pressed before the game reads its first
    // (about a second into power-on) wait in the window's queue and reach it then.
    while (!host_done && !os_stop_signal() && main_host_pump()) {
    }
    if (grpresent_window_destroyed()) {
        // As a display lost: the picture goes nowhere, and tolvar starts the game again.
        std::fprintf(stderr, "snow: the window was destroyed by another client: the game ends\n");
        end_game(ABNORMAL_EXIT);
    }
    end_game(os_stop_signal() ? 128 + os_stop_signal() : 0);
}
} // namespace

void main_library_init()
{
    set_olii(SCREEN_MODE);
    pexa_interface = pexa_load_library(PEXA_LIBRARY, &pexa_module);
    if (!pexa_interface)
        std::exit(0);
    host_open();
    vemko_init(pexa_module, "vemko.ini", 0);
    // After vemko has found the board (tolvar's, when it serves one): the window's keys and
    // its hold on the wheel go there.
    if (windowed)
        main_host_open_controls();
    set_vertex_layout();
    read_screen_size();
}

void main_check_exists()
{
    FILE *f = std::fopen("exists.txt", "r");
    if (!f) {
        misc_assert_failed("main_check_exists(): Data not present!", nullptr, "main", 61);
        return;
    }
    std::fclose(f);
}

int main(int argc, char **argv)
{
    parse_options(argc, argv);
    os_stop_signals_catch();  // before the window's library, which would take them for itself
    exc_install(ABNORMAL_EXIT);  // a crash leaves its reset record
    main_library_init();
    process_data_area_protect(0);
    set_dio_frame_time_limit(FRAME_TIME_LIMIT);
    mem_init();
    misc_init_perf();
    main_check_exists();
    Knobs_Init();
    control_init();
    timer_init();
    const intptr_t args[4] = {0, 0, 0, 0};
    create_process("main", 0, args, snmain_proc, ROOT_STACK);
    pexa_set_run_flag(1);
    pump_messages();
}
