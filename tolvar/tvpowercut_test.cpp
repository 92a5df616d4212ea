#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "iolib/vboard.h"
#include "os/ossync.h"
#include "services/tvclient.h"
#include "storeflip.h"
#include "tolvar/tvsuper.h"
#include "tvpowercut.h"
#include "tvrun_support.h"
#include "tvsmalldisk.h"
#include "tvtest.h"

namespace {

// A tolvar a test starts ends with the test, whatever failed before its last lines.
struct PowerCut : ServiceTest {
    pid_t pid = -1;
    int board = -1;
    os_handle_t kill_event = OS_NO_HANDLE;
    void TearDown() override
    {
        tvclient_detach();
        if (board >= 0)
            close(board);
        if (pid > 0)
            tolvar_kill(pid);
        if (kill_event)
            os_event_close(kill_event);
        ServiceTest::TearDown();
    }
};

TEST_F(PowerCut, KilledAtRandomMomentsTolvarNeitherLosesNorDoublesACoin)
{
    os_clock_use_real();
    std::string tolvar = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tolvar").string();
    powercut_result_t result;
    ASSERT_TRUE(tolvar_powercut(tolvar.c_str(), root.c_str(), 6, 1234, &result));
    EXPECT_GT(result.coins, 0u);
    EXPECT_EQ(result.lost, 0u);
    EXPECT_EQ(result.doubled, 0u);
    EXPECT_EQ(result.credits_off, 0u);
}

// The page of the diagnostics cleared by a process killed at random moments: all or nothing.
TEST_F(PowerCut, KilledAtRandomMomentsAClearLeavesThePageAllClearedOrNone)
{
    os_clock_use_real();
    std::string clearer = tvrun::beside("tvclearer").string();
    clearcut_result_t result;
    ASSERT_TRUE(tolvar_clear_cut(clearer.c_str(), root.c_str(), 60, 1234, &result));
    EXPECT_EQ(result.kills, 60u);
    EXPECT_GT(result.in_clear, 0u);
    EXPECT_EQ(result.partial, 0u) << result.in_clear << " of the kills came in a clear";
    EXPECT_EQ(result.failed, 0u);
}

// Polls the client's snapshot until `done` holds, in real time, within a few seconds.
template <typename F> bool until(F done, int limit_ms = 5000)
{
    for (int i = 0; i < limit_ms; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(PowerCut, AClientOfARunningTolvarTakesTheLockAndSeesTest)
{
    os_clock_use_real();
    std::string tolvar = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tolvar").string();
    bool existed;
    kill_event = os_event_create(TVIO_KILL_EVENT, &existed);
    pid = tolvar_start(tolvar.c_str(), root.c_str());
    board = tolvar_board_connect(root.c_str(), pid);
    ASSERT_GE(board, 0);
    ASSERT_TRUE(until([] { return tvclient_attach(); }));
    io_input_t inputs{};
    auto credits = [] { return tvclient_get_coin_credits()->credits; };
    // Locked: a coin waits, a subtraction is served.
    tvclient_request_coin_lock();
    ASSERT_TRUE(until([] { return tvclient_ack_coin_lock() != 0; }));
    ASSERT_TRUE(tolvar_board_command(board, "coin 0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(credits(), 0);
    tvclient_coin_unlock();
    ASSERT_TRUE(until([&] { return credits() == 1; }));
    tvclient_request_coin_lock();
    ASSERT_TRUE(until([] { return tvclient_ack_coin_lock() != 0; }));
    tvclient_subtract_credits(1);
    ASSERT_TRUE(until([&] { return credits() == 0; }));
    tvclient_coin_unlock();
    // TEST pressed and released while the client asks for inputs: the game is asked to end.
    ASSERT_TRUE(tolvar_board_command(board, "press dc7"));
    ASSERT_TRUE(until([&] { return tvclient_snapshot(&inputs, 0) && !(inputs.coin_sw & 0x80); }));
    ASSERT_TRUE(tolvar_board_command(board, "release dc7"));
    ASSERT_TRUE(until([&] { return tvclient_snapshot(&inputs, 0) && (inputs.coin_sw & 0x80); }));
    EXPECT_EQ(os_event_wait(kill_event, 5000), OS_WAIT_OBJECT_0);
}

using tvrun::occurrences;

// tolvar started on the test's cabinet as a cabinet starts it: its output in files of the run.
struct TolvarStart : PowerCut {
    int run = 0;
    std::filesystem::path err() const { return root / ("err" + std::to_string(run) + ".txt"); }
    std::string said() const { return read(err()); }
    std::string printed() const { return read(root / ("out" + std::to_string(run) + ".txt")); }
    std::string sane() const { return read(root / "Tavren Games/Exception Logs/sane.log"); }
    void SetUp() override
    {
        PowerCut::SetUp();
        os_clock_use_real();
        std::filesystem::create_directories(root / "Tavren Games");
    }
    // Started, with its start-up checks behind it ("Starting up" comes after them).
    void start()
    {
        run++;
        std::filesystem::path out = root / ("out" + std::to_string(run) + ".txt");
        pid = tvrun::start_tolvar(root, out, err());
        ASSERT_GT(pid, 0);
        board = tolvar_board_connect(root.c_str(), pid);
        ASSERT_GE(board, 0) << said();
        ASSERT_TRUE(tvrun::wait_for(out, "tolvar: Starting up", 20000)) << said();
    }
    void stop()
    {
        close(board);
        board = -1;
        tolvar_kill(pid);
        pid = -1;
    }
    void coins(int count)
    {
        for (int i = 0; i < count; i++)
            ASSERT_TRUE(tolvar_board_command(board, "coin 0"));
    }
    void flip(const char *path, int word, int bit)
    {
        os_hkey_t key;
        uint32_t record[8] = {}, size = sizeof record;
        ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path, &key), 0) << path;
        ASSERT_EQ(os_reg_query_value(key, nullptr, nullptr, record, &size), 0);
        record[word] ^= 1u << bit;
        uint32_t type = size == 4 ? OS_REG_DWORD : OS_REG_BINARY;
        ASSERT_EQ(os_reg_set_value(key, nullptr, type, record, size), 0);
        os_reg_close_key(key);
    }
};

// A lost store is said; one flipped bit in the stored coin totals credits nothing and is said
// once; the coins are counted on from the board.
TEST_F(TolvarStart, ALostStoreIsSaidAndDamagedTotalsCreditNothing)
{
    start();
    EXPECT_NE(said().find(std::string(TV_NO_REGISTRY) + "\n"), std::string::npos) << said();
    EXPECT_EQ(sane().find(TV_NO_REGISTRY + std::string(" at:  ")), 0u) << sane();
    coins(6);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 6; }));
    stop();
    flip("Software\\Tavren Games\\Tolvar\\coin totals", 1, 2);  // the left slot's 6 read as 2
    start();
    EXPECT_EQ(said().find(TV_NO_REGISTRY), std::string::npos);
    EXPECT_NE(said().find("registry: coin totals fail their check"), std::string::npos) << said();
    coins(1);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 7; }));
    stop();
    EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 7u);
    EXPECT_EQ(tolvar_stored_audit(TOTAL_MONEY_AUDIT_NUM), 175u);
    start();
    EXPECT_EQ(said().find("registry"), std::string::npos) << said();
    EXPECT_EQ(occurrences(sane(), TV_NO_REGISTRY), 1u) << sane();
    EXPECT_EQ(occurrences(sane(), "Coin totals record failed its check at:  "), 1u) << sane();
}

// A flipped audit is said at start, before anything uses it, once; the next coin counts it from
// 0, and it stays failed through restarts until the audits are cleared.
TEST_F(TolvarStart, AFlippedAuditIsSaidAtStartAndStaysFailedUntilCleared)
{
    start();
    coins(5);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 5; }));
    stop();
    flip("Software\\Tavren Games\\Tolvar\\coin audits\\LEFT_COIN_AUDIT_NUM", 0, 4);
    start();
    EXPECT_NE(said().find("registry: coin audit LEFT_COIN_AUDIT_NUM fails its check (value 21 kept as it is)\n"),
              std::string::npos) << said();
    coins(1);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 6; }));
    EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 1u);
    stop();
    start();
    EXPECT_EQ(said().find("registry"), std::string::npos) << said();
    stop();
    uint32_t value;
    EXPECT_EQ(read_audit_key(LEFT_COIN_AUDIT_NUM, &value), 2);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(clear_all_audit_keys(), 0);
    EXPECT_EQ(read_audit_key(LEFT_COIN_AUDIT_NUM, &value), 0);
    EXPECT_EQ(occurrences(sane(), "Coin audit LEFT_COIN_AUDIT_NUM failed its check at:  "), 1u) << sane();
}

// A flipped bit in "Tavren Games" under a stopped tolvar: its rows hide the audits, so the next
// start says and marks each one, never a first boot's 0; in its index the start keeps every audit
// and says no first boot either.
TEST_F(TolvarStart, AFlippedNameOnTheAuditsPathIsSaidNotTakenForAFirstBoot)
{
    for (store_part_t part : {STORE_KEY_ROWS, STORE_KEY_INDEX}) {
        SCOPED_TRACE(part == STORE_KEY_ROWS ? "rows" : "index");
        start();
        coins(3);
        ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 3; }));
        stop();
        std::string why;
        ASSERT_TRUE(flip_store_bit(root, part, "Tavren Games", 6, 0, &why)) << why;  // "Tavren!Games"
        start();
        stop();
        EXPECT_EQ(said().find(TV_NO_REGISTRY), std::string::npos) << said();
        uint32_t value = 0;
        int verdict = read_audit_key(CREDITS_AUD, &value);
        if (part == STORE_KEY_ROWS) {
            EXPECT_NE(said().find("registry: coin audit CREDITS_AUD is missing from the store (counted from 0)\n"),
                      std::string::npos) << said();
            EXPECT_EQ(verdict, 2);
        } else {
            EXPECT_EQ(said().find("coin audit"), std::string::npos) << said();
            EXPECT_EQ(verdict, 0);
            EXPECT_EQ(value, 3u);
        }
        EXPECT_EQ(occurrences(sane(), TV_NO_REGISTRY), 1u) << sane();  // the first boot's
        ASSERT_EQ(clear_all_audit_keys(), 0);
        reset_audit_keys();
        CabinetTest::TearDown();
        SetUp();
    }
}

// Two coins the board handed out that the stored totals never counted (a kill between the two),
// under the operator's pricing of 2 credits a left coin: the next start credits them. With
// "Tolvar" flipped in the keys' rows, hiding the audits, the pricing and the totals, they are
// credited all the same (the totals counted on from their copy), once, and the start says the
// missing totals and the missing pricing (the default in force): never a silent new price, never
// a new base that swallows the coins.
TEST_F(TolvarStart, CoinsHandedOutButNotCountedAreCreditedOnceWhenTheTotalsAreHidden)
{
    const struct {
        const char *what;
        bool flip;
        uint32_t credits;  // after the start that credits the two
    } cases[] = {{"a sound store", false, 8 + 2 * 2}, {"\"Tolvar\" flipped", true, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        stop();
        pricing_table_t pricing;
        pricing_from_preset(&default_pricing, &pricing);
        pricing.units_per_coin[0] = 2;  // 2 credits a left coin
        ASSERT_EQ(set_pricing_table(&pricing), 1);
        start();
        coins(4);
        ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 8; }));
        stop();
        uint32_t serial, totals[TV_COIN_INPUTS], meter;
        ASSERT_EQ(get_coin_totals(&serial, totals, &meter), 0);
        totals[0] -= 2;  // handed out, not counted
        ASSERT_EQ(set_coin_totals(serial, totals, meter), 0);
        if (c.flip) {
            std::string why;
            ASSERT_TRUE(flip_store_bit(root, STORE_KEY_ROWS, "Tolvar", 0, 0, &why)) << why;  // "Uolvar"
        }
        start();
        ASSERT_TRUE(until([&] { return tolvar_stored_audit(CREDITS_AUD) == c.credits; }))
            << tolvar_stored_audit(CREDITS_AUD) << "\n" << said();
        stop();
        EXPECT_EQ(occurrences(printed(), "coins of input 0 handed out but not counted: 2\n"), 1u) << printed();
        EXPECT_EQ(occurrences(said(), "registry: coin totals are missing from the store (counted on from its copy)\n"),
                  c.flip ? 1u : 0u) << said();
        EXPECT_EQ(occurrences(said(), "registry: pricing table is missing from the store (the default USA 13 in force)\n"),
                  c.flip ? 1u : 0u) << said();
        EXPECT_EQ(occurrences(sane(), "Coin totals record failed its check at:  "), c.flip ? 1u : 0u) << sane();
        EXPECT_EQ(occurrences(sane(), std::string(TV_PRICING_MISSING) + " at:  "), c.flip ? 1u : 0u) << sane();
        EXPECT_EQ(occurrences(sane(), "Pricing table failed its check at:  "), 0u) << sane();
        EXPECT_EQ(pricing_table_damaged(), c.flip);  // red in the diagnostics until one is set
        // Credited once: a restart finds nothing waiting and says nothing more.
        start();
        stop();
        EXPECT_EQ(printed().find("handed out"), std::string::npos) << printed();
        EXPECT_EQ(said().find("registry"), std::string::npos) << said();
        EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), c.credits);
        reset_audit_keys();
        CabinetTest::TearDown();
        SetUp();
    }
}

// Stored credits that fail their check pay nothing: 8 with a bit flipped (24, 1032, 1048584)
// gives no credit; the coins after it count from 0, and the failure is said once.
TEST_F(TolvarStart, FlippedCreditsPayNothing)
{
    for (int bit : {4, 10, 20}) {
        SCOPED_TRACE(bit);
        start();
        ASSERT_EQ(set_audit_key(CREDITS_AUD, 8), 0);
        stop();
        flip("Software\\Tavren Games\\Tolvar\\coin audits\\CREDITS_AUD", 0, bit);
        start();
        std::string line = "registry: coin audit CREDITS_AUD fails its check (value " +
                           std::to_string(8u ^ (1u << bit)) + " kept as it is)\n";
        EXPECT_EQ(occurrences(said(), line), 1u) << said();
        coins(2);
        ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 2; })) << tolvar_stored_audit(CREDITS_AUD);
        stop();
        ASSERT_EQ(clear_all_audit_keys(), 0);
        reset_audit_keys();
    }
}

// The board's memory as another program sees it, its coin counters found by their values.
struct board_view_t {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    explicit board_view_t(const std::filesystem::path &file)
    {
        size = std::filesystem::file_size(file);
        int fd = open(file.c_str(), O_RDWR);
        void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        bytes = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t *>(mapped);
    }
    ~board_view_t()
    {
        if (bytes)
            munmap(bytes, size);
    }
    uint32_t *find(const uint32_t *words, size_t count) const
    {
        return static_cast<uint32_t *>(memmem(bytes, size, words, count * sizeof *words));
    }
};

// One bit of the board's coin counters flipped under a running tolvar: said once, no coin
// credited from it, the coins after it counted; a restart says nothing more and counts on.
TEST_F(TolvarStart, AFlippedBitOfTheBoardsCountersCreditsNothing)
{
    start();
    coins(3);
    ASSERT_TRUE(tolvar_board_command(board, "coin 1"));
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 4; }));
    {
        board_view_t view(root / "WINNT/talvixon.mem");
        const uint32_t counters[2 * TV_COIN_INPUTS] = {3, 1, 0, 0, 0, 3, 1, 0, 0, 0};  // dropped, handed out
        uint32_t *dropped = view.find(counters, 2 * TV_COIN_INPUTS);
        ASSERT_NE(dropped, nullptr);
        dropped[0] ^= 1u << 20;
    }
    ASSERT_TRUE(tvrun::wait_for(err(), "vboard: the coin counters fail their check", 5000)) << said();
    coins(1);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 5; }));
    stop();
    EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 4u);
    EXPECT_EQ(tolvar_stored_audit(TOTAL_MONEY_AUDIT_NUM), 125u);
    EXPECT_EQ(occurrences(said(), "vboard: the coin counters"), 1u) << said();
    start();
    coins(1);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 6; }));
    stop();
    EXPECT_EQ(said().find("vboard"), std::string::npos) << said();
    EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 5u);
}

// Twelve coins fast and tolvar killed right after the board's last answer, five times over: the
// coin meter shows as many pulses as the audits count coins (each left coin pulses it once).
TEST_F(TolvarStart, KilledWhileCoinsAreHandledTheMeterEqualsTheAudits)
{
    for (int round = 0; round < 5; round++) {
        start();
        coins(12);
        stop();
    }
    start();
    ASSERT_TRUE(until([] { return tolvar_stored_audit(LEFT_COIN_AUDIT_NUM) == 60; }))
        << tolvar_stored_audit(LEFT_COIN_AUDIT_NUM);
    stop();
    ASSERT_TRUE(vboard_map((root / "WINNT/talvixon.mem").c_str()));
    EXPECT_EQ(vboard_meter(1), 60u);
    EXPECT_EQ(tolvar_stored_audit(TOTAL_MONEY_AUDIT_NUM), 60u * 25);
    vboard_reset();
}

// A full disk fails every write of the audits: each failure is said once, through the coin
// service's tries and the uptime's writes alike (a write of the same bytes proves nothing), until
// a write succeeds; then the next failure is said again.
TEST_F(TolvarStart, AFullDiskSaysEachFailureOnceUntilAWriteSucceeds)
{
    small_disk_t disk(root / "WINNT");
    if (!disk.mounted)
        GTEST_SKIP() << "no mount namespace here";
    os_cabinet_use(root.c_str());  // the store made afresh on the small disk
    const int audits[] = {LEFT_COIN_AUDIT_NUM};
    const uint32_t totals[TV_COIN_INPUTS] = {};
    ASSERT_EQ(commit_coin_audits(audits, totals, 1, 0, totals, TV_METER_UNKNOWN), 0);
    ASSERT_EQ(set_audit_key(GAME_UPTIME, 1), 0);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(disk.fill());
        testing::internal::CaptureStderr();
        for (uint32_t n = 2; n < 6; n++) {
            EXPECT_NE(set_audit_key(GAME_UPTIME, n), 0);
            set_coin_totals(0, totals, TV_METER_UNKNOWN);  // the coin service's try: the record as stored
            EXPECT_NE(commit_coin_audits(audits, &n, 1, 0, totals, TV_METER_UNKNOWN), 0);
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(said, "database or disk is full\n"), 1u) << said;
        EXPECT_EQ(occurrences(said, "commit_coin_audits: "), 1u) << said;
        EXPECT_EQ(occurrences(said, "set_audit_key: "), 1u) << said;
        EXPECT_NE(said.find("audit = 16"), std::string::npos) << said;
        disk.empty();
        ASSERT_EQ(set_audit_key(GAME_UPTIME, 6), 0);
    }
}

// The registry's disk full under a running tolvar: the coins wait on the board, a start finds
// its credits untaken, and once there is room the coins are counted once; a restart gives no
// credit back. Said once each way.
TEST_F(TolvarStart, WithTheRegistrysDiskFullCoinsWaitAndNoCreditIsSpent)
{
    std::filesystem::path winnt = root / "WINNT";
    small_disk_t disk(winnt);
    if (!disk.mounted)
        GTEST_SKIP() << "no mount namespace here";
    start();
    coins(2);
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 2; }));
    ASSERT_TRUE(until([] { return tvclient_attach(); }));
    ASSERT_TRUE(disk.fill());
    coins(5);
    ASSERT_TRUE(tvrun::wait_for(err(), TV_COINS_WAIT, 5000)) << said();
    EXPECT_EQ(tvclient_get_coin_credits()->credits, 2);
    tvclient_request_coin_lock();
    ASSERT_TRUE(until([] { return tvclient_ack_coin_lock() != 0; }));
    tvclient_subtract_credits(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the service's answer to a start has no event to wait for
    EXPECT_EQ(tvclient_get_coin_credits()->credits, 2);
    tvclient_coin_unlock();
    // Seconds of full disk: the store's retries, once a second, say nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    disk.empty();
    // Taken from the board once the store's retry finds room again: seconds in a sanitized build.
    ASSERT_TRUE(until([] { return tolvar_stored_audit(CREDITS_AUD) == 7; }, 30000)) << said();
    stop();
    EXPECT_EQ(occurrences(said(), TV_COINS_WAIT), 1u) << said();
    EXPECT_EQ(occurrences(said(), TV_COINS_STORED), 1u) << said();
    EXPECT_EQ(occurrences(said(), "database or disk is full"), 1u) << said();
    EXPECT_EQ(occurrences(sane(), TV_COINS_WAIT), 1u) << sane();
    start();
    stop();
    EXPECT_EQ(tolvar_stored_audit(CREDITS_AUD), 7u);
    EXPECT_EQ(tolvar_stored_audit(LEFT_COIN_AUDIT_NUM), 7u);
    EXPECT_EQ(tolvar_stored_audit(TOTAL_PAID_CREDITS_AUD), 0u);
    tvclient_detach();
}

}  // namespace
