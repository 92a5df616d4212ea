/*
 * Starts programs on a cabinet, kills them with SIGKILL at random moments and compares what the
 * store holds afterwards with what it should hold. The coin test drops coins through the board's
 * socket, lets a last tolvar catch up, and measures the stored audits against the board's own
 * counters. The clear test follows a clearer through one-letter marks on a pipe and reads the
 * audits page after each kill. In both, a killed process is waited for before the next one starts.
 * The seed fixes the random choices, but not where in the program a kill lands.
 */
#include "tvpowercut.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "iolib/vboard.h"
#include "os/osmachine.h"
#include "os/osrand.h"
#include "tolvar/tvcoin.h"
#include "tolvar/tvreg.h"

extern char **environ;

namespace {

// Both limits add up the sleeps between tries, not the clock, so a wait can last longer than the
// number says.
constexpr int READY_WAIT_MS = 20000;
constexpr int SETTLE_WAIT_MS = 20000;

pid_t start_tolvar(const char *tolvar, const char *root)
{
    char headless[] = "--headless";
    char *argv[] = {const_cast<char *>(tolvar), const_cast<char *>(root), headless, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is sent away; standard error is inherited, so tolvar's failures still
    // show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // its progress is not ours to read
    pid_t pid = -1;
    if (posix_spawn(&pid, tolvar, &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A connection to the board's socket, once tolvar has taken the board up.
int connect_board(const std::string &path, pid_t pid)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    for (int waited = 0; waited < READY_WAIT_MS; waited++) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Until tolvar listens the connect fails, and each new try uses a fresh socket.
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return fd;
        close(fd);
        // A tolvar that has already ended will not open the socket, so the wait stops here instead
        // of running out its time.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// Waits for the board's answer, so the coins dropped this way go in one after the other.
bool drop_coin(int fd, int input)
{
    char line[16];
    snprintf(line, sizeof line, "coin %d", input);
    return tolvar_board_command(fd, line);
}

}  // namespace

bool tolvar_board_command(int fd, const char *command)
{
    char line[128];
    int n = snprintf(line, sizeof line, "%s\n", command);
    // snprintf returns the length the whole line needs, so 128 or more means it was cut and it is
    // not sent. That leaves 126 characters for the command beside its newline. MSG_NOSIGNAL turns
    // a write to a dead tolvar into an error instead of a SIGPIPE that would end this process.
    if (n <= 0 || n >= static_cast<int>(sizeof line) || send(fd, line, n, MSG_NOSIGNAL) != n)
        return false;
    char c;
    pollfd p = {fd, POLLIN, 0};
    // Reading byte by byte takes nothing beyond the newline. The second of patience is for each
    // byte, not for the whole answer, and the answer's text is not looked at: any full line counts
    // as true.
    while (poll(&p, 1, 1000) == 1 && recv(fd, &c, 1, 0) == 1)
        if (c == '\n')
            return true;
    return false;
}

namespace {

void kill_tolvar(pid_t pid)
{
    kill(pid, SIGKILL);
    // SIGKILL takes effect on its own time; after this wait the process is gone and writes nothing
    // more.
    waitpid(pid, nullptr, 0);
}

bool audits_settled(const uint32_t *dropped, uint32_t *audits, uint32_t *credits)
{
    bool equal = true;
    for (int i = 0; i < TV_COIN_INPUTS; i++) {
        // Reads every input even after a mismatch, because the caller works out the lost and
        // doubled coins from these values if the wait runs out.
        audits[i] = tolvar_stored_audit(coin_audit_of_input[i]);
        equal = equal && audits[i] == dropped[i];
    }
    *credits = tolvar_stored_audit(CREDITS_AUD);
    return equal;
}

}  // namespace

uint32_t tolvar_stored_audit(int audit)
{
    std::string path = std::string(TOLVAR_KEY) + "\\coin audits\\" + tv_audit_names[audit];
    os_hkey_t key;
    uint32_t value = 0, size = sizeof value;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), &key) == OS_ERROR_SUCCESS) {
        os_reg_query_value(key, nullptr, nullptr, &value, &size);
        os_reg_close_key(key);
    }
    return value;
}

pid_t tolvar_start(const char *tolvar, const char *root) { return start_tolvar(tolvar, root); }

int tolvar_board_connect(const char *root, pid_t pid) { return connect_board(std::string(root) + "/WINNT/board.sock", pid); }

void tolvar_kill(pid_t pid) { kill_tolvar(pid); }

bool tolvar_powercut(const char *tolvar, const char *root, int cycles, uint32_t seed, powercut_result_t *result)
{
    *result = powercut_result_t{};
    os_cabinet_use(root);
    os_srand(seed);
    // One unit a credit on every input, no limit: every coin is exactly one credit.
    pricing_table_t record;
    pricing_from_preset(&default_pricing, &record);
    for (int i = 0; i < TV_COIN_INPUTS; i++)
        record.units_per_coin[i] = record.meter_pulses[i] = 1;
    record.maximum_credits = 0;
    record.coins_per_bill = 1;
    if (!set_pricing_table(&record))
        return false;
    std::string winnt = std::string(root) + "/WINNT/";
    pid_t pid = -1;
    // One start more than there are cuts: with 6 cycles, starts 0 to 5 are killed among their
    // coins and start 6 only counts what they left.
    for (int cycle = 0; cycle <= cycles; cycle++) {
        if (cycle == cycles)  // the board's own memory tells how many coins it saw, read while nobody writes it
            vboard_map((winnt + "talvixon.mem").c_str());
        pid = start_tolvar(tolvar, root);
        int fd = pid > 0 ? connect_board(winnt + "board.sock", pid) : -1;
        if (fd < 0) {
            fprintf(stderr, "powercut: tolvar did not come up in cycle %d\n", cycle);
            if (pid > 0)
                kill_tolvar(pid);
            return false;
        }
        if (cycle == cycles) {  // the last start runs on until every coin is counted
            close(fd);
            break;
        }
        // From 0 to 7 answered coins, so some cuts fall around the first coin of a start.
        int coins = os_rand() % 8;
        for (int i = 0; i < coins; i++)
            drop_coin(fd, os_rand() % TV_COIN_INPUTS);
        // The next coin goes in flight and the power goes at some moment around it.
        char line[] = "coin 0\n";
        // Index 5 is the digit in the command, which works only while input numbers have one
        // digit: input 3 gives "coin 3".
        line[5] = static_cast<char>('0' + os_rand() % TV_COIN_INPUTS);
        // Sent without waiting for the answer, unlike drop_coin, so the kill can fall before,
        // during or after the handling. The length leaves out the closing null.
        send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::microseconds(os_rand() % 3000));
        kill_tolvar(pid);
        close(fd);
    }
    uint32_t dropped[TV_COIN_INPUTS], audits[TV_COIN_INPUTS] = {}, credits = 0;
    for (int i = 0; i < TV_COIN_INPUTS; i++) {
        // The expected counts come from the board, not from the number of coins sent, since the
        // coin in flight may or may not have reached it.
        dropped[i] = vboard_coins_dropped(i);
        result->coins += dropped[i];
    }
    bool settled = false;
    for (int waited = 0; waited < SETTLE_WAIT_MS && !settled; waited += 10) {
        // The audits are read first, which also refreshes credits for the second test. Coins of 3
        // and 1 on two inputs need audits of 3 and 1 and credits of 4.
        settled = audits_settled(dropped, audits, &credits) && credits == result->coins;
        if (!settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill_tolvar(pid);
    // Compared input by input, so a lost coin cannot hide a doubled one: 3 and 1 dropped with
    // audits of 2 and 2 give one lost and one doubled.
    for (int i = 0; i < TV_COIN_INPUTS; i++) {
        if (audits[i] < dropped[i])
            result->lost += dropped[i] - audits[i];
        else
            result->doubled += audits[i] - dropped[i];
    }
    // The values are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number.
    result->credits_off = credits > result->coins ? credits - result->coins : result->coins - credits;
    return true;
}

namespace {

constexpr uint32_t CLEARER_ROUNDS = 1000000;  // a clearer nobody kills ends by itself
constexpr int CLEAR_MAX_MARKS = 4;            // marks read before the cut: two rounds at most
constexpr int CLEAR_MAX_DELAY_US = 3000;      // about one transaction with its syncs

// The clearer writes and clears this list and look_at_page reads the same one, so the comparison
// covers exactly the audits of the transaction.
const int coin_page[TV_COIN_PAGE_AUDITS] = {LEFT_COIN_AUDIT_NUM,   RIGHT_COIN_AUDIT_NUM, BILLS_COIN_AUDIT_NUM,
                                            CENTER_COIN_AUDIT_NUM, EXTRA_COIN_AUDIT_NUM, SERVICE_CREDITS_AUD,
                                            TOTAL_PAID_CREDITS_AUD, TOTAL_MONEY_AUDIT_NUM};

pid_t start_clearer(const char *clearer, const char *root, int out)
{
    char *argv[] = {const_cast<char *>(clearer), const_cast<char *>(root), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The marks go to the clearer's standard output. The copy made here survives the exec, while
    // the pipe's own descriptors, opened with O_CLOEXEC, do not.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, clearer, &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// After a kill: the page's audits all equal (all cleared or none), each passing its check.
void look_at_page(clearcut_result_t *result)
{
    reset_audit_keys();  // read as the next program to open them would
    uint32_t values[TV_COIN_PAGE_AUDITS];
    for (int i = 0; i < TV_COIN_PAGE_AUDITS; i++)
        if (read_audit_key(coin_page[i], &values[i]) != 0)
            result->failed++;
    // Counts the values equal to the first. A page of eight 5s or eight 0s gives 8 and is whole;
    // seven 5s and one 0 give 7 or 1, a partial clear.
    if (std::count(values, values + TV_COIN_PAGE_AUDITS, values[0]) != TV_COIN_PAGE_AUDITS)
        result->partial++;
}

}  // namespace

int tolvar_clear_loop(int out)
{
    const uint32_t totals[TV_COIN_INPUTS] = {};
    // Starts at 1 so that a filled page differs from a cleared one.
    for (uint32_t n = 1; n <= CLEARER_ROUNDS; n++) {
        uint32_t values[TV_COIN_PAGE_AUDITS];
        std::fill(values, values + TV_COIN_PAGE_AUDITS, n);
        // Each mark is written before its step, so the last mark in the pipe names the step that
        // was under way or had just ended.
        if (write(out, "f", 1) != 1 || commit_coin_audits(coin_page, values, TV_COIN_PAGE_AUDITS, 0, totals, 0))
            return 1;
        if (write(out, "c", 1) != 1 || clear_audit_keys(coin_page, TV_COIN_PAGE_AUDITS))
            return 1;
    }
    return 0;
}

bool tolvar_clear_cut(const char *clearer, const char *root, int cycles, uint32_t seed, clearcut_result_t *result)
{
    *result = clearcut_result_t{};
    os_cabinet_use(root);
    os_srand(seed);
    for (int cycle = 0; cycle < cycles; cycle++) {
        int marks[2];
        if (pipe2(marks, O_CLOEXEC) != 0) {
            perror("clearcut: pipe");
            return false;
        }
        pid_t pid = start_clearer(clearer, root, marks[1]);
        // The parent must give up its write end, or the reads below would find no end of file
        // after the clearer's death and would block for good.
        close(marks[1]);
        if (pid < 0) {
            fprintf(stderr, "clearcut: %s cannot be started\n", clearer);
            close(marks[0]);
            return false;
        }
        // Into its rounds, then cut at a random moment of one.
        char mark = 0, c;
        // Waits for 1 to 4 marks, so the clearer is known to be in its rounds. Three marks, for
        // example, are f, c, f: the first clear is done and the second count has begun.
        for (int n = 1 + os_rand() % CLEAR_MAX_MARKS; n > 0 && read(marks[0], &c, 1) == 1; n--)
            mark = c;
        std::this_thread::sleep_for(std::chrono::microseconds(os_rand() % CLEAR_MAX_DELAY_US));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Picks up marks written between the last read and the kill, so that mark holds the very
        // last one. The read returns 0 once the pipe is empty, as no writer is left.
        while (read(marks[0], &c, 1) == 1)
            mark = c;
        close(marks[0]);
        // A clearer that finished or failed before the signal was not cut, so its page would say
        // nothing about a kill.
        if (!WIFSIGNALED(status)) {
            fprintf(stderr, "clearcut: the clearer ended by itself in cycle %d (status %d)\n", cycle, status);
            return false;
        }
        result->kills++;
        result->in_clear += mark == 'c';
        look_at_page(result);
    }
    reset_audit_keys();
    return true;
}
