/*
 * Tests that a CMOS image survives its writer being killed with SIGKILL. A forked child stores one
 * rising value in several areas at once, saves the image, then reports the value through a pipe.
 * The parent takes a random number of those reports, waits a little, kills the child and drains
 * the pipe to learn the last reported value. It then loads the image itself and checks that the
 * areas agree and hold nothing newer than the writer can have saved.
 */
#include "vkcmos_kill.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace {

const uint32_t LAYOUT[CMOS_LAYOUT_WORDS] = {0, 0x8000, 201, 201, 100, 100, 2, 10, 16, 1, 220};
const cmos_setup_t SETUP = {nullptr, nullptr, nullptr, LAYOUT, nullptr, 0, 0};
constexpr int AUDITS[] = {0, 200};
constexpr int ADJUSTMENT = 60;
// Slots at both ends of the layout: entry 9 is the last of kind 0's ten, and kind 1 has just one
// entry.
constexpr int RECORDS[][2] = {{0, 9}, {1, 0}};  // kind, index
constexpr uint32_t RECORD_SIZES[] = {16, 220};
constexpr int MAX_DELAY_US = 3000;          // about one write with its fsyncs
constexpr uint32_t WRITER_LIMIT = 1000000;  // a writer nobody kills ends by itself

void write_areas(uint32_t value)
{
    std::array<uint32_t, 55> words;
    words.fill(value);
    for (int n : AUDITS)
        set_audit(n, value, 1);
    set_adjustment(ADJUSTMENT, static_cast<int32_t>(value));
    for (const auto &r : RECORDS)
        set_generic_record(r[0], r[1], words.data());
}

// The value every area holds; a fault when they disagree.
uint32_t read_areas(std::string *fault)
{
    // Audit 0 is the reference for the rest, and only the first disagreement is kept in the fault.
    uint32_t value = 0, audit = 0;
    get_audit(AUDITS[0], &value);
    auto disagree = [&](const char *what, uint32_t v) {
        if (v != value && fault->empty())
            *fault = std::string(what) + " holds " + std::to_string(v) + ", audit 0 " + std::to_string(value);
    };
    for (int n : AUDITS) {
        get_audit(n, &audit);
        disagree("an audit", audit);
    }
    int32_t adjustment = 0;
    get_adjustment(ADJUSTMENT, &adjustment);
    disagree("the adjustment", static_cast<uint32_t>(adjustment));
    for (size_t i = 0; i < std::size(RECORDS); i++) {
        std::array<uint32_t, 55> words{};
        get_generic_record(RECORDS[i][0], RECORDS[i][1], words.data());
        for (uint32_t w = 0; w < RECORD_SIZES[i] / 4; w++)
            disagree("a record", words[w]);
    }
    return value;
}

[[noreturn]] void writer(const char *folder, uint32_t value, int ack_fd)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    vemko_reset();
    vemko_set_game_folder(folder);
    if (setup_cmos(&SETUP) != 0)
        _exit(2);
    for (uint32_t n = 0; n < WRITER_LIMIT; n++) {
        value++;
        write_areas(value);
        if (force_cmos_update() != 0)
            _exit(3);
        // Sent only after the update succeeded, so a value read from the pipe was saved before it
        // was announced.
        if (write(ack_fd, &value, sizeof value) != sizeof value)
            _exit(4);
    }
    _exit(0);
}

// The last value acknowledged on the pipe, reading to its end.
uint32_t last_ack(int fd, uint32_t value, int count)
{
    // A negative count reads until the pipe ends; a count of 0 returns the value passed in.
    for (int n = 0; count < 0 || n < count; n++) {
        uint32_t v;
        ssize_t got = read(fd, &v, sizeof v);
        if (got != sizeof v)
            break;
        value = v;
    }
    return value;
}

bool kept_aside(const char *folder)
{
    // The ten characters compared include the final dot, so cmos1.dat itself does not match.
    bool found = false;
    if (DIR *dir = opendir(folder)) {
        while (struct dirent *e = readdir(dir))
            found |= !strncmp(e->d_name, "cmos1.dat.", 10);
        closedir(dir);
    }
    return found;
}

}  // namespace

cmos_kill_t cmos_kill_cycle(const char *folder, uint32_t value, int max_acks)
{
    cmos_kill_t r{value, 0, ""};
    int fds[2];
    if (pipe(fds) != 0) {
        r.fault = std::string("no pipe: ") + strerror(errno);
        return r;
    }
    // The remainder gives 0 to max_acks, so max_acks must not be negative.
    int acks = os_rand() % (max_acks + 1);
    int delay_us = os_rand() % MAX_DELAY_US;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        writer(folder, value, fds[1]);
    }
    // While the parent held this end open, the final drain would never reach the end of the pipe.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        r.fault = std::string("no writer process: ") + strerror(errno);
        return r;
    }
    r.acknowledged = last_ack(fds[0], value, acks);
    // The random moment within a write: not a wait for anything.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Reports sent before the kill are still in the pipe and must count as acknowledged.
    r.acknowledged = last_ack(fds[0], r.acknowledged, -1);
    close(fds[0]);
    // The status is the raw wait value: exit code 3 shows as 768.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        r.fault = "the writer ended by itself (status " + std::to_string(status) + ")";

    vemko_reset();
    vemko_set_game_folder(folder);
    int result = setup_cmos(&SETUP);
    std::string areas;
    r.loaded = read_areas(&areas);
    if (!r.fault.empty())
        return r;
    // One value past the last acknowledged is allowed, as the kill may fall between save and
    // report: after 7, an image holding 8 passes and 9 is a fault. A loaded value below the
    // acknowledged one is left to the caller to compare.
    if (result != 0)
        r.fault = "setup_cmos returned " + std::to_string(result);
    else if (kept_aside(folder))
        r.fault = "cmos1.dat was found damaged";
    else if (!areas.empty())
        r.fault = areas;
    else if (r.loaded > r.acknowledged + 1)
        r.fault = "the image holds " + std::to_string(r.loaded) + ", never written";
    return r;
}
