/*
 * Runs the diagnostics from scripted switches on the virtual board instead of fed keys. A test
 * calls start_served once, then script or presses for each screen; the board plays the presses at
 * their times, and serve carries them through tolvar's I/O passes within the test's own process.
 * Grab lines save numbered moments as named pictures. The grab list and script generation are
 * globals because plain callbacks use them.
 */
#include "diagtest_buttons.h"

#include <map>
#include <sstream>

#include "iolib/vboard.h"
#include "os/osclock.h"
#include "tolvar/tvclient.h"
#include "tolvar/tvcoin.h"
#include "tolvar/tvio.h"

namespace {

std::filesystem::path grab_folder;
std::vector<std::string> grab_names;  // in script order
size_t grabs_taken;

// Given to the diagnostics' I/O layer by start_served, in place of a separate I/O program.
void serve()
{
    tvio_direct_pass();
    tvio_coin_pass();
}

// A script that does not end its screen fails its test instead of hanging it: a minute on
// the counter after it was loaded the window closes (only for the latest script).
constexpr int64_t DEADLINE_MS = 60000;
// With scripts loaded at 0 and 30 seconds, the deadline at 60 carries generation 1, finds 2 and
// does nothing; the one at 90 counts.
uintptr_t script_generation;

void deadline(void *generation)
{
    if ((uintptr_t)generation == script_generation) {
        ADD_FAILURE() << "a button script did not end its screen";
        gui_post_quit_message(0);
    }
}

void grab()
{
    // Grabs beyond the named ones are ignored.
    if (grabs_taken < grab_names.size())
        gui_write_png((grab_folder / (grab_names[grabs_taken++] + ".png")).c_str());
}

}  // namespace

void DiagButtons::SetUp()
{
    DiagWindow::SetUp();
    grabs = root / "grabs";
    std::filesystem::create_directories(grabs);
    grab_folder = grabs;
    grab_names.clear();
    grabs_taken = 0;
    vboard_set_grab_sink(grab);
}

void DiagButtons::TearDown()
{
    // The diagnostics end first, while the board and blocks they read are still in place.
    end_diag();
    vboard_load_script("", 0);
    vboard_set_grab_sink(nullptr);
    tvclient_detach();
    tvio_reset();
    vboard_reset();
    disable_switch_messages = 0;
    DiagWindow::TearDown();
}

void DiagButtons::start_served()
{
    ASSERT_TRUE(start());
    // init_diag has just started the input thread; it is stopped before the board and blocks are
    // replaced under it.
    diag_input_stop();
    vboard_reset();
    tvio_reset();
    tvio_set_board(&tvio_virtual_board);
    coin_init_all();
    tvio_direct_start();
    tvclient_use_blocks(tvio_outbound(), tvio_inbound());
    tvio_word(tvio_inbound()->request).store(1);
    diag_io_attach_in_process(serve);
    diag_io_scan();
}

void DiagButtons::script(const std::string &text)
{
    std::istringstream lines(text);
    std::string line, board;
    grab_names.clear();
    grabs_taken = 0;
    while (std::getline(lines, line)) {
        // The board's script gets no picture name: "ms 60 grab menu" keeps "menu" here and passes
        // on "ms 60 grab".
        size_t at = line.find(" grab ");
        if (at != std::string::npos) {
            grab_names.push_back(line.substr(at + 6));
            line = line.substr(0, at + 5);
        }
        board += line + "\n";
    }
    // A screen left at a press never saw its release: each script starts with all open.
    for (int sw = 0; sw < VBOARD_SWITCHES; sw++)
        vboard_release(sw);
    ASSERT_TRUE(vboard_load_script(board.data(), board.size(), "buttons"));
    int64_t now = 0;
    os_query_counter(&now);
    os_clock_at(now + os_ms_to_ticks(DEADLINE_MS), deadline, (void *)++script_generation);
}

// Each press lasts 20 ms and the next word comes 50 ms after it began, while a grab takes no time:
// "VOL- @a ENTER" presses at 10, releases at 30, then grabs and presses ENTER at 60. Words not in
// the table are taken as board switch names.
void DiagButtons::presses(const std::string &buttons)
{
    static const std::map<std::string, std::string> names = {
        {"VOL-", "dc5"}, {"VOL+", "dc6"}, {"ENTER", "dc7"}, {"CREDIT", "dc4"}};
    std::istringstream words(buttons);
    std::string word, text;
    int ms = 10;
    while (words >> word) {
        if (word[0] == '@') {
            text += "ms " + std::to_string(ms) + " grab " + word.substr(1) + "\n";
            continue;
        }
        auto named = names.find(word);
        std::string sw = named != names.end() ? named->second : word;
        text += "ms " + std::to_string(ms) + " press " + sw + "\nms " + std::to_string(ms + 20) + " release " + sw + "\n";
        ms += 50;
    }
    script(text);
}
