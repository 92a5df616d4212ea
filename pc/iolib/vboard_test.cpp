#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include "iolib/vboard.h"
#include "os/osclock.h"

namespace {

struct Board : testing::Test {
    void SetUp() override
    {
        vboard_reset();
        vboard_load_script("", 0);
    }
};

TEST_F(Board, SwitchesAreActiveLowAndCountEdgesUntilRead)
{
    EXPECT_TRUE(vboard_press(39));  // TEST on the coin door
    EXPECT_TRUE(vboard_press(39));  // already closed: no second edge
    EXPECT_TRUE(vboard_release(39));
    EXPECT_TRUE(vboard_press(39));
    EXPECT_TRUE(vboard_press(1));
    EXPECT_FALSE(vboard_press(64));
    io_input_t in;
    io_get(&in);
    EXPECT_EQ(in.coin_sw, 0xFF7F);
    EXPECT_EQ(in.player12_sw, 0xFFFD);
    EXPECT_EQ(in.dip_sw, 0xFFFF);
    EXPECT_EQ(in.coin_dip_close_count[7], 2u);
    EXPECT_EQ(in.coin_dip_open_count[7], 1u);
    EXPECT_EQ(in.player_close_count[1], 1u);
    EXPECT_EQ(in.player_49way[0], 24);
    io_get(&in);
    EXPECT_EQ(in.coin_dip_close_count[7], 0u);  // counted once
    EXPECT_EQ(in.coin_sw, 0xFF7F);
}

TEST_F(Board, CoinsMetersAnalogLimitsAndWatchdog)
{
    vboard_drop_coin(0);
    vboard_drop_coin(0);
    vboard_drop_coin(4);
    EXPECT_FALSE(vboard_drop_coin(5));
    uint32_t coins[IO_COIN_INPUTS] = {1, 0, 0, 0, 0};
    io_get_coins(coins);
    EXPECT_EQ(coins[0], 3u);
    EXPECT_EQ(coins[4], 1u);
    io_get_coins(coins);
    EXPECT_EQ(coins[0], 3u);

    click_coin_counter(1, 3);
    click_coin_counter(99, 3);
    EXPECT_EQ(vboard_meter(1), 3u);

    const uint8_t zero[4] = {};
    io_set_adc_minmax(zero, zero);  // learn from here on
    vboard_set_analog(0, 400);
    vboard_set_analog(0, 800);
    EXPECT_FALSE(vboard_set_analog(0, 1024));
    EXPECT_FALSE(vboard_set_analog(4, 1));
    uint8_t mins[4], maxes[4];
    io_get_adc_minmax(mins, maxes);
    EXPECT_EQ(mins[0], 100);
    EXPECT_EQ(maxes[0], 200);

    uint32_t state = 5;
    io_setCommWatchDogState(1);
    io_getCommWatchDogState(&state);
    EXPECT_EQ(state, 1u);
}

// The memory outlives the program; what hands and buttons held in it does not outlive the run.
TEST_F(Board, AMappedMemoryStartsWithItsInputsLetGoAndKeepsWhatTheBoardKeeps)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vboard_memory." + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "talvixon.mem").string();
    ASSERT_TRUE(vboard_map(path.c_str()));
    const uint8_t mins[4] = {10, 0, 0, 0}, maxes[4] = {240, 255, 0, 0};
    io_set_adc_minmax(mins, maxes);
    vboard_press(7);   // attack held
    vboard_press(32);  // start held
    vboard_press(48);  // DIP switch 1 of the second bank, set on the board
    vboard_press(2);
    vboard_release(2);  // edges never read
    vboard_set_analog(0, 900);
    vboard_set_analog(1, 1020);
    vboard_drop_coin(0);
    click_coin_counter(1, 2);
    uint32_t serial, totals[IO_COIN_INPUTS];
    io_get_coin_totals(&serial, totals);

    ASSERT_TRUE(vboard_map(path.c_str()));  // the next start of the board
    io_input_t in;
    io_get(&in);
    EXPECT_EQ(in.player12_sw, 0xFFFF);
    EXPECT_EQ(in.coin_sw, 0xFFFF);
    EXPECT_EQ(in.dip_sw, 0xFFFE);
    EXPECT_EQ(in.player_close_count[2], 0u);
    EXPECT_EQ(in.player_open_count[2], 0u);
    EXPECT_EQ(in.coin_dip_close_count[8], 0u);  // the coin's switch edges went with the rest
    EXPECT_EQ(in.adc_current[0], VBOARD_WHEEL_REST);
    EXPECT_EQ(in.adc_current[1], 0u);
    uint32_t coins[IO_COIN_INPUTS] = {}, kept_serial;
    io_get_coins(coins);
    EXPECT_EQ(coins[0], 1u);
    EXPECT_EQ(vboard_meter(1), 2u);
    io_get_coin_totals(&kept_serial, totals);
    EXPECT_EQ(kept_serial, serial);
    uint8_t learnt_mins[4], learnt_maxes[4];
    io_get_adc_minmax(learnt_mins, learnt_maxes);
    EXPECT_EQ(memcmp(learnt_mins, mins, 4), 0);
    EXPECT_EQ(memcmp(learnt_maxes, maxes, 4), 0);
    fs::remove_all(dir);
}

TEST_F(Board, LogsEveryChangeOfTheOutputsOnce)
{
    io_output_t out{};
    io_put(&out);  // no change from the power-on state
    out.bytes[10] = 0x40;
    io_put(&out);
    io_put(&out);
    out.bytes[2] = 1;
    io_put(&out);
    ASSERT_EQ(vboard_log_count(), 2);
    EXPECT_EQ(vboard_log_entry(0)->bytes[10], 0x40);
    EXPECT_EQ(vboard_log_entry(1)->bytes[2], 1);
    EXPECT_EQ(vboard_log_entry(2), nullptr);
}

// The wheel stands under a motor output that pulls it: a held wheel stays where the hand is.
TEST_F(Board, CommandsAndTheirErrors)
{
    enum { UNSEEN, STILL, PULLED }; // the wheel 16 ms after the command
    struct {
        const char *line;
        bool ok;
        const char *reply;
        int wheel;
    } cases[] = {
        {"press dc7", true, "", UNSEEN},
        {"analog 1 300", true, "", UNSEEN},
        {"switches", true, "switches ffffffff ffffff7f", UNSEEN},
        {"outputs", true, "outputs c8 00 00 00 ff 00 00 00 00 00 00 00", UNSEEN},
        {"wheel held", true, "", STILL},
        {"wheel free", true, "", PULLED},
        {"wheel loose", false, "error: unknown command or bad operands", UNSEEN},
        {"release p40", false, "error: unknown command or bad operands", UNSEEN},
        {"analog 1 1024", false, "error: unknown command or bad operands", UNSEEN},
        {"coin", false, "error: unknown command or bad operands", UNSEEN},
        {"", false, "error: empty command", UNSEEN},
        {"press 1 2 3 4", false, "error: too many words", UNSEEN},
    };
    os_clock_use_virtual();
    vboard_set_wheel(nullptr);
    io_output_t motor{};
    motor.bytes[0] = 200; // well right of the centre, at full gain
    motor.bytes[4] = 255;
    io_put(&motor);
    for (const auto &c : cases) {
        char reply[128];
        EXPECT_EQ(vboard_command(c.line, reply, sizeof reply), c.ok) << c.line;
        EXPECT_STREQ(reply, c.reply) << c.line;
        os_clock_advance_ms(16);
        io_input_t in;
        io_get(&in);
        if (c.wheel != UNSEEN) {
            EXPECT_EQ(vboard_wheel_pull() != 0.0f, c.wheel == PULLED) << c.line;
        }
    }
    os_clock_use_real();
}

TEST_F(Board, ScriptsAreCheckedWholeBeforeTheyRun)
{
    const char *bad[] = {"frame x press 1\n", "frame 1 fly\n", "second 1 press 1\n", "frame 1\n", "ms -4 press 1\n"};
    for (const char *text : bad)
        EXPECT_FALSE(vboard_load_script(text, static_cast<int>(strlen(text)))) << text;
    const char *good = "# a comment\n\nframe 2 press 3\r\nms 50 release 3\nframe 1 coin 2\n";
    ASSERT_TRUE(vboard_load_script(good, static_cast<int>(strlen(good))));
    uint32_t player, dip_coin;
    vboard_tick(100, 1000.0);  // times count from here
    vboard_tick(101, 1016.0);
    uint32_t coins[IO_COIN_INPUTS] = {};
    io_get_coins(coins);
    EXPECT_EQ(coins[2], 1u);
    vboard_tick(102, 1033.0);
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(player, 0xFFFFFFF7u);
    vboard_tick(103, 1050.0);
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(player, 0xFFFFFFFFu);
}

TEST_F(Board, ScriptTextsALineReaderWouldMisreadAreRefusedWithTheirLine)
{
    std::string too_long;
    while (too_long.size() <= VBOARD_SCRIPT_BYTES)
        too_long += "# a comment line, and another, and another\n";
    const struct {
        std::string text;
        const char *message;
    } cases[] = {
        {"\xEF\xBB\xBF" "frame 1 press 3\n", "vboard: script:1: starts with a UTF-8 byte-order mark"},
        {std::string("frame 1 press 3\nframe 2 press 4\0frame 3 fly\n", 42), "vboard: script:2: a NUL byte"},
        {too_long, "vboard: script:24386: the script goes on past 1048576 bytes"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(vboard_load_script(c.text.data(), c.text.size()));
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}

TEST_F(Board, ScriptFilesAreReadWithALimitAndRefusedByName)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vbscript" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path good = dir / "good.txt", huge = dir / "huge.txt", wordy = dir / "wordy.txt";
    FILE *f = fopen(good.c_str(), "w");
    fputs("frame 1 press 3\n", f);
    fclose(f);
    f = fopen(huge.c_str(), "w");
    fputs("frame 1 press 3\n", f);
    fclose(f);
    fs::resize_file(huge, (2ull << 30) + 16);  // sparse: 2 GiB of NULs after the first line
    f = fopen(wordy.c_str(), "w");
    for (size_t n = 0; n <= VBOARD_SCRIPT_BYTES; n += 16)
        fputs("# 16 bytes each\n", f);
    fclose(f);
    const struct {
        std::string path;
        bool ok;
        std::string message;
    } cases[] = {
        {good, true, ""},
        {dir, false, "vboard: " + dir.string() + ": a folder, not a script"},
        {"/dev/zero", false, "vboard: /dev/zero:1: a NUL byte"},
        {huge, false, "vboard: " + huge.string() + ":2: a NUL byte"},
        {wordy, false, "vboard: " + wordy.string() + ":65537: the script goes on past"},
        {dir / "none.txt", false, "vboard: cannot open the script " + (dir / "none.txt").string()},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(vboard_load_script_file(c.path.c_str()), c.ok) << c.path;
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    fs::remove_all(dir);
}

// A connection to the control socket at `path` (-1 when refused).
int connect_to(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string socket_path() { return std::filesystem::temp_directory_path() / ("vboard" + std::to_string(getpid()) + ".sock"); }

TEST_F(Board, ControlSocketAnswersLineByLine)
{
    std::string path = socket_path();
    ASSERT_TRUE(vboard_listen(path.c_str()));
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    const char request[] = "press dc0\nanalog 2 7\noutputs\nbogus\npress";  // the last line is not complete yet
    ASSERT_EQ(send(fd, request, sizeof request - 1, 0), static_cast<ssize_t>(sizeof request - 1));
    vboard_poll();
    char answer[512] = {};
    ssize_t n = recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(answer, "ok\nok\noutputs 00 00 00 00 00 00 00 00 00 00 00 00\nerror: unknown command or bad operands\n");
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(dip_coin, 0xFFFFFFFEu);
    ASSERT_EQ(send(fd, " 1\n", 3, 0), 3);
    vboard_poll();
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(player, 0xFFFFFFFDu);
    close(fd);
    vboard_poll();
    vboard_close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A tied connection (a program's window forwarded to tolvar's board) lets go what it holds when
// it closes, however it ends; an untied one (a test's commands) leaves its presses held.
TEST_F(Board, ATiedConnectionLetsGoWhatItHoldsWhenItCloses)
{
    std::string path = socket_path();
    ASSERT_TRUE(vboard_listen(path.c_str()));
    int tied = connect_to(path), untied = connect_to(path);
    ASSERT_GE(tied, 0);
    ASSERT_GE(untied, 0);
    const std::string tied_lines = "tie\npress 8\n", untied_lines = "press 7\n";
    ASSERT_EQ(send(tied, tied_lines.data(), tied_lines.size(), 0), static_cast<ssize_t>(tied_lines.size()));
    ASSERT_EQ(send(untied, untied_lines.data(), untied_lines.size(), 0), static_cast<ssize_t>(untied_lines.size()));
    vboard_poll();
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(player & 0x180u, 0u) << "both held";
    close(tied);
    close(untied);
    vboard_poll();
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(player & 0x180u, 0x100u) << "the tied press let go, the untied one held";
    vboard_close();
}

int bound_socket(const std::string &path, bool listening)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || (listening && listen(fd, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// What is already at the socket's path: only a socket nobody listens on may be replaced.
TEST_F(Board, ControlSocketReplacesOnlyAStaleSocket)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vboard_path" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = dir / "board.sock";

    FILE *f = fopen(path.c_str(), "w");
    fputs("someone's file\n", f);
    fclose(f);
    EXPECT_FALSE(vboard_listen(path.c_str()));
    EXPECT_TRUE(fs::is_regular_file(path)) << "a plain file was removed";
    EXPECT_EQ(fs::file_size(path), 15u);
    fs::remove(path);

    fs::create_directory(path);
    EXPECT_FALSE(vboard_listen(path.c_str()));
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    int live = bound_socket(path, true);
    ASSERT_GE(live, 0);
    EXPECT_FALSE(vboard_listen(path.c_str())) << "took the socket of a running program";
    EXPECT_TRUE(fs::is_socket(path));
    close(live);  // its program ended without removing it: stale now

    ASSERT_TRUE(vboard_listen(path.c_str()));
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
    vboard_close();
    EXPECT_FALSE(fs::exists(path));
    fs::remove_all(dir);
}

// The interface's read serves the socket and runs the script, counting its own frames.
TEST_F(Board, EachReadRunsTheScriptOneFrameOn)
{
    const char *text = "frame 0 press p2\nframe 2 coin 1\n";
    ASSERT_TRUE(vboard_load_script(text, static_cast<int>(strlen(text))));
    io_input_t in;
    vboard_get(&in);
    EXPECT_EQ(in.player12_sw, 0xFFFB);
    vboard_get(&in);
    uint32_t coins[IO_COIN_INPUTS] = {};
    io_get_coins(coins);
    EXPECT_EQ(coins[1], 0u);
    vboard_get(&in);
    io_get_coins(coins);
    EXPECT_EQ(coins[1], 1u);
}

// The board's memory in a file, as a cabinet keeps it, and a second view of that file: what
// another program (or a failing disk) may change under the board. The coin counters are found
// by their values: dropped 5 4 5 6 7, handed out 3 4 5 6 7, then the serial and the check.
struct BoardMemory : Board {
    static constexpr size_t COUNTERS = 2 * IO_COIN_INPUTS + 2;  // the two totals, serial, check
    std::filesystem::path dir, file;
    uint8_t *view = nullptr;
    size_t size = 0, at = 0;
    void SetUp() override
    {
        Board::SetUp();
        dir = std::filesystem::temp_directory_path() / ("vbmemory" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        file = dir / "talvixon.mem";
        ASSERT_TRUE(vboard_map(file.c_str()));
        size = std::filesystem::file_size(file);
        int fd = open(file.c_str(), O_RDWR);
        view = static_cast<uint8_t *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        ASSERT_NE(view, MAP_FAILED);
        count_some();
        const uint32_t known[2 * IO_COIN_INPUTS] = {5, 4, 5, 6, 7, 3, 4, 5, 6, 7};
        uint8_t *found = static_cast<uint8_t *>(memmem(view, size, known, sizeof known));
        ASSERT_NE(found, nullptr);
        at = static_cast<size_t>(found - view);
    }
    void TearDown() override
    {
        if (view && view != MAP_FAILED)
            munmap(view, size);
        vboard_reset();
        std::filesystem::remove_all(dir);
    }
    // A fresh board with coins counted on every input and two waiting on input 0.
    static void count_some()
    {
        vboard_reset();
        uint32_t coins[IO_COIN_INPUTS] = {};
        for (int i = 0; i < IO_COIN_INPUTS; i++)
            for (int n = 0; n < 3 + i; n++)
                vboard_drop_coin(i);
        io_get_coins(coins);
        vboard_drop_coin(0);
        vboard_drop_coin(0);
    }
    uint32_t *counters() { return reinterpret_cast<uint32_t *>(view + at); }
    // The counters changed with a check that fits them: only their sense can tell.
    void forge(int word, uint32_t value)
    {
        uint32_t *c = counters();
        c[word] = value;
        c[COUNTERS - 1] = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(c), (COUNTERS - 1) * 4));
    }
    static uint32_t total(const uint32_t *coins)
    {
        uint32_t sum = 0;
        for (int i = 0; i < IO_COIN_INPUTS; i++)
            sum += coins[i];
        return sum;
    }
};

// Each bit of the counters, their serial and their check flipped: the memory is refused, said once,
// nothing credited from it, and the board counts on afresh under a new serial.
TEST_F(BoardMemory, AFlippedBitOfTheCoinCountersCreditsNothing)
{
    int runs = 0;
    testing::internal::CaptureStderr();
    for (size_t bit = 0; bit < COUNTERS * 32; bit++, runs++) {
        count_some();
        uint32_t serial, totals[IO_COIN_INPUTS], coins[IO_COIN_INPUTS] = {};
        io_get_coin_totals(&serial, totals);
        view[at + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        io_get_coins(coins);
        EXPECT_EQ(total(coins), 0u) << bit;
        if (total(coins) != 0)
            break;
        uint32_t after;
        io_get_coin_totals(&after, totals);
        EXPECT_NE(after, serial) << bit;
        EXPECT_EQ(total(totals), 0u) << bit;
        vboard_drop_coin(1);
        io_get_coins(coins);
        EXPECT_EQ(coins[1], 1u) << bit;
        EXPECT_EQ(total(coins), 1u) << bit;
    }
    std::string said = testing::internal::GetCapturedStderr();
    std::string line = "vboard: the coin counters fail their check: counting starts again, nothing credited from them\n";
    size_t lines = 0;
    for (size_t found = said.find(line); found != std::string::npos; found = said.find(line, found + 1))
        lines++;
    EXPECT_EQ(lines, static_cast<size_t>(runs));
    EXPECT_EQ(said.size(), lines * line.size());
}

// Counters whose check fits but whose sense does not: more handed out than dropped, or more
// waiting than the slots took since the last count. The two coins really waiting are counted,
// also by the next program that takes the memory up.
TEST_F(BoardMemory, CountersBeyondWhatTheSlotsTookCreditNothing)
{
    const struct {
        const char *name;
        int word;
        uint32_t value;
        bool taken_up_again;  // the memory is taken up afresh before the count
        uint32_t credited;
    } cases[] = {
        {"handed out more than dropped", IO_COIN_INPUTS + 1, 5, false, 0},
        {"handed out more than dropped, at take-up", IO_COIN_INPUTS + 1, 5, true, 0},
        {"a thousand more dropped than the slot took", 2, 1005, false, 0},
        {"the two coins waiting", 0, 5, false, 2},
        {"the two coins waiting, at take-up", 0, 5, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        count_some();
        forge(c.word, c.value);
        testing::internal::CaptureStderr();
        if (c.taken_up_again) {
            EXPECT_TRUE(vboard_map(file.c_str()));
        }
        uint32_t coins[IO_COIN_INPUTS] = {};
        io_get_coins(coins);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(total(coins), c.credited);
        EXPECT_EQ(coins[0], c.credited);
        EXPECT_EQ(said.empty(), c.credited != 0) << said;
    }
}

}  // namespace
