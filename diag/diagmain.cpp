// diag: the operator's diagnostics, started by tolvar in "\Tavren Games\Diagnostics". Besides
// its command line ("-mMACHINE -fFACE") it takes the host's options from DIAG_OPTIONS:
//   --headless      no window (also chosen when there is no display)
//   --shots DIR     the screen as DIR/NNNN.png each time it changed and the program waits
//   --keys K        keys for the window (UP DOWN LEFT RIGHT RETURN ESCAPE); headless, the window
//                   closes when they are used up
//   --script FILE   board commands at milliseconds from the main menu's first showing (buttons
//                   before it would be lost), "ms 500 press dc6", sent to tolvar's board; the
//                   milliseconds are the script's own 10 ms ticks, so a busy machine slows the
//                   script down but never crowds a press and its release into one moment
// While tolvar runs, the window's keyboard and joysticks drive its board as in the game's window
// ('-' and '=' move, F2 or Space choose); other keys, and every key without tolvar, reach the
// window as keys.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "diag/diag.h"
#include "iolib/vbinput.h"
#include "iolib/vboard.h"
#include "os/osclock.h"
#include "os/oscrashlog.h"
#include "os/osmachine.h"
#include "os/osproc.h"
#include "os/ossync.h"
#include "services/tvclient.h"
#include "services/tvio.h"

namespace {

constexpr int SCRIPT_TICK_MS = 10;

bool forwarding;  // the board is tolvar's, reached through its control socket
const char *script;
std::thread script_thread;
std::atomic<bool> script_stop;

void usage()
{
    fprintf(stderr, "usage: DIAG_OPTIONS=\"[--headless] [--shots DIR] [--keys K] [--script FILE]\" diag [-mMACHINE] "
                    "[-fFACE]\n");
    exit(2);
}

// The words of DIAG_OPTIONS, split at blanks; a bad one ends the start.
void parse_options()
{
    static std::string text;  // the words point into it
    const char *options = getenv("DIAG_OPTIONS");
    text = options ? options : "";
    std::vector<char *> words;
    for (char *word = strtok(text.data(), " \t"); word; word = strtok(nullptr, " \t"))
        words.push_back(word);
    for (size_t i = 0; i < words.size(); i++) {
        const char *word = words[i];
        bool has_value = i + 1 < words.size();
        if (!strcmp(word, "--headless")) {
            gui_set_headless(true);
        } else if (!strcmp(word, "--shots") && has_value) {
            if (!gui_set_shots(words[++i]))
                exit(2);
        } else if (!strcmp(word, "--script") && has_value) {
            script = words[++i];
        } else if (!strcmp(word, "--keys") && has_value) {
            // The keys are the rest of the words that name keys.
            std::string keys;
            while (i + 1 < words.size() && strncmp(words[i + 1], "--", 2))
                keys += std::string(keys.empty() ? "" : " ") + words[++i];
            if (!gui_feed_keys(keys.c_str()))
                exit(2);
        } else {
            usage();
        }
    }
}

void open_controls() { vbinput_open(); }
void poll_controls() { vbinput_poll(os_clock_now_ms()); }
void close_controls() { vbinput_close(); }
// Up is the board's throttle and, as Down is, the window's way through a menu; a key held from
// before the window had the keyboard is neither.
int board_key(const void *event)
{
    const SDL_Event *e = static_cast<const SDL_Event *>(event);
    bool ignored = vbinput_ignores(e);
    bool taken = vbinput_handle_event(e);
    return ignored || (taken && !((e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && e->key.keysym.sym == SDLK_UP));
}

diag_exit_hook_t program_exit;

// The window closes before the program ends, so that its keys' switches are let go on tolvar's
// board: F2 still held as the diagnostics end would keep TEST closed in the game.
void exit_with_window(int code)
{
    gui_destroy_window(diag_control.hwnd);
    vboard_forward(nullptr);  // the releases sent before the program goes
    program_exit(code);
}

// tolvar's board through its control socket: the window's controls and the script drive it.
void forward_to_tolvar()
{
    if (!os_mutex_held(TVIO_EXISTS_MUTEX))
        return;
    std::string socket = std::string(os_cabinet_root()) + "/WINNT/board.sock";
    forwarding = vboard_forward(socket.c_str());
    if (!forwarding)
        return;
    static const gui_screen_hooks_t hooks = {open_controls, poll_controls, close_controls};
    gui_set_screen_hooks(&hooks);
    gui_set_key_hook(board_key);
    program_exit = diag_set_exit_hook(exit_with_window);
}

void tick_script()
{
    for (double ms = 0; !script_stop;) {
        if (diag_menus_shown()) {
            vboard_tick(0, ms);
            ms += SCRIPT_TICK_MS;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(SCRIPT_TICK_MS));
    }
}

void start_script()
{
    if (!script)
        return;
    if (!vboard_load_script_file(script))
        exit(2);
    if (!forwarding)
        fprintf(stderr, "diag: no tolvar runs: the script %s has no board to drive\n", script);
    script_thread = std::thread(tick_script);
}

}  // namespace

int main(int argc, char **argv)
{
    parse_options();
    os_stop_signals_catch();  // before the window's library, which would take them for itself
    exc_install(DIAG_ABNORMAL_EXIT);  // a crash reads "ABNORMAL Diagnostics Exit", never an update (1)
    tvclient_end_with_tolvar();  // no settings written under the next tolvar's game
    forward_to_tolvar();
    start_script();
    std::string command_line;  // the words after the program's name, as one Windows command line
    for (int i = 1; i < argc; i++)
        command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    int code = diag_main(command_line.data());
    if (script_thread.joinable()) {
        script_stop = true;
        script_thread.join();
    }
    vboard_forward(nullptr);
    // A window lost (its display, or destroyed by another client) is an abnormal end, as a
    // display that refuses the window is. A display lost holds the lock of its library, whose
    // exit handlers would wait on it.
    if (gui_display_lost())
        os_exit_process(DIAG_ABNORMAL_EXIT);
    return gui_window_lost() ? DIAG_ABNORMAL_EXIT : code;
}
