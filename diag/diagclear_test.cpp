// Clear ALL and Full Factory Restore cut by a SIGKILL at random moments, or between the
// registry's transaction and the images: the registry's part (every coin audit, the watchdog
// resets, for a restore the pricing, and the mark of the games' part) is done whole or not at
// all, and the next start finishes the games' images before it reads them, so a cut does
// everything or nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "diagtest.h"
#include "os/osrand.h"
#include "os/osreg.h"
#include "services/tvclear.h"
#include "services/tvreg.h"

extern char **environ;

namespace {

constexpr int CYCLES = 60;  // each of Clear ALL and Full Factory Restore
constexpr int MAX_MARKS = 4;         // marks read before the cut: two rounds at most
constexpr int MAX_DELAY_US = 40000;  // about one round of the clearer

struct seen_t {
    int in_clear;        // kills after a clear began and before the next fill
    int whole, nothing;  // all cleared, or none
    int registry_split;  // coin audits partly cleared, or the watchdog resets apart from them
    int image_behind;    // the registry cleared, a game's image not (yet)
    int image_ahead;     // a game's image cleared, the registry not
};

struct DiagClearCut : DiagCabinet {
    void SetUp() override
    {
        DiagCabinet::SetUp();
        add_game("Snow");
    }

    pid_t start_clearer(int out, bool stop_after_commit = false, bool factory = false) const
    {
        std::string clearer = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "diagclearer").string();
        char stop[] = "--stop-after-commit", restore[] = "--factory";
        char *argv[] = {clearer.data(), const_cast<char *>(root.c_str()), factory ? restore : stop,
                        stop_after_commit ? stop : nullptr, nullptr};
        if (!factory)
            argv[2] = argv[3], argv[3] = nullptr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        pid_t pid = -1;
        if (posix_spawn(&pid, clearer.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // What the kill left, as the next diagnostics read it once their start has finished a cut
    // Clear ALL or factory restore (as init_diag does: the finish, the games read, what they are
    // owed); what that start said. A restore also owes the pricing and the first adjustment.
    static std::string look(seen_t *seen, bool factory = false)
    {
        testing::internal::CaptureStderr();
        finish_clear_all();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(diag_load_games("."), 1);
        testing::internal::CaptureStderr();
        diag_pay_owed();
        said += testing::internal::GetCapturedStderr();
        reset_audit_keys();
        int zeros = 0;
        for (int audit = 0; audit < TV_AUDIT_COUNT; audit++) {
            uint32_t value = 0;
            read_audit_key(audit, &value);
            zeros += value == 0;
        }
        os_hkey_t key;
        bool watchdogs = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, &key) == 0;
        os_reg_close_key(key);
        pricing_table_t pricing;
        bool default_pricing = get_pricing_table(&pricing) == 1 && !strcmp(pricing.pricing_name, "USA 13");
        bool cleared = zeros == TV_AUDIT_COUNT && !watchdogs && (!factory || default_pricing);
        if (!cleared && !(zeros == 0 && watchdogs && (!factory || !default_pricing))) {
            seen->registry_split++;
            return said;
        }
        diag_game_t &game = diag_control.games[0];
        uint32_t image_zeros = 0;
        for (uint32_t a = 0; a < game.audit_count; a++) {
            uint32_t value = 0;
            diag_get_audit(&game, static_cast<int32_t>(a), 0, &value);
            image_zeros += value == 0;
        }
        const diag_adjustment_def_t &def = game.adjustment_defs[0];
        bool adjusted = get_game_adjustment(static_cast<uint32_t>(def.number), &game) != (uint32_t)def.default_value;
        bool image_cleared = image_zeros == game.audit_count && !(factory && adjusted);
        bool image_kept = image_zeros == 0 && (!factory || adjusted);
        if (cleared && image_cleared)
            seen->whole++;
        else if (!cleared && image_kept)
            seen->nothing++;
        else if (cleared)
            seen->image_behind++;
        else
            seen->image_ahead++;
        return said;
    }

    // Cycles of the clearer killed at a random moment; what each kill in a clear left.
    seen_t kill_at_random(int cycles, bool factory)
    {
        seen_t seen{};
        for (int cycle = 0; cycle < cycles; cycle++) {
            int marks[2];
            EXPECT_EQ(pipe2(marks, O_CLOEXEC), 0);
            pid_t pid = start_clearer(marks[1], false, factory);
            close(marks[1]);
            EXPECT_GT(pid, 0);
            char mark = 0, c;
            for (int n = 1 + os_rand() % MAX_MARKS; n > 0 && ::read(marks[0], &c, 1) == 1; n--)
                mark = c;
            std::this_thread::sleep_for(std::chrono::microseconds(os_rand() % MAX_DELAY_US));  // a random moment
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            while (::read(marks[0], &c, 1) == 1)
                mark = c;
            close(marks[0]);
            EXPECT_TRUE(WIFSIGNALED(status)) << "the clearer ended by itself in cycle " << cycle;
            if (mark != 'c')
                continue;  // cut in a fill: nothing to judge
            seen.in_clear++;
            look(&seen, factory);
            diag_free_games();
        }
        return seen;
    }
};

TEST_F(DiagClearCut, KilledAtRandomMomentsClearAllClearsEverythingOrNothing)
{
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "Full Factory Restore" : "Clear ALL");
        os_srand(91);
        seen_t seen = kill_at_random(CYCLES, factory);
        printf("%s cut %d times: %d whole, %d nothing, %d partial\n", factory ? "factory restore" : "clear all",
               seen.in_clear, seen.whole, seen.nothing, seen.registry_split + seen.image_behind + seen.image_ahead);
        EXPECT_GT(seen.in_clear, 0);
        EXPECT_EQ(seen.registry_split, 0);
        EXPECT_EQ(seen.image_behind, 0);
        EXPECT_EQ(seen.image_ahead, 0);
    }
}

// Killed each time between the clear's registry transaction and its image writes: the next start
// clears (or restores) the images before reading them and says so once.
TEST_F(DiagClearCut, KilledBetweenTheCommitAndTheImagesTheNextStartFinishesTheClear)
{
    constexpr int KILLS = 5;
    const struct {
        bool factory;
        const char *said, *logged;
    } cases[] = {{false, "Clear ALL was cut short: the games' audits are cleared now\n", "Clear ALL was cut short"},
                 {true, "Full Factory Restore was cut short: Snow is restored now\n", "Full Factory Restore was cut short"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        seen_t seen{};
        for (int kill_count = 0; kill_count < KILLS; kill_count++) {
            int marks[2];
            ASSERT_EQ(pipe2(marks, O_CLOEXEC), 0);
            pid_t pid = start_clearer(marks[1], true, c.factory);
            close(marks[1]);
            ASSERT_GT(pid, 0);
            char ch = 0;
            while (ch != 'k' && ::read(marks[0], &ch, 1) == 1) {
            }
            close(marks[0]);
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_EQ(ch, 'k') << "the clearer ended before its clear's commit";
            EXPECT_EQ(look(&seen, c.factory), c.said);
            seen_t again{};
            EXPECT_EQ(look(&again, c.factory), "");  // said once
            EXPECT_EQ(again.whole, 1);
            diag_free_games();
        }
        printf("%s cut after its commit %d times: %d whole, %d partial\n", c.logged, KILLS, seen.whole,
               seen.registry_split + seen.image_behind + seen.image_ahead);
        EXPECT_EQ(seen.whole, KILLS);
        std::string log = read(root / "Tavren Games/Exception Logs/sane.log");
        size_t logged = 0;
        for (size_t at = log.find(c.logged); at != std::string::npos; at = log.find(c.logged, at + 1))
            logged++;
        EXPECT_EQ(logged, static_cast<size_t>(KILLS)) << log;
    }
}

}  // namespace
