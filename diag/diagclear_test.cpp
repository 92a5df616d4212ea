// Clear ALL cut by a SIGKILL at random moments: the registry's part (every coin audit and the
// watchdog resets) is cleared whole or not at all, and a game's image is never cleared while the
// registry is not, since the image is written after the registry's transaction.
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
#include "tolvar/tvreg.h"

extern char **environ;

namespace {

constexpr int CYCLES = 100;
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

    pid_t start_clearer(int out) const
    {
        std::string clearer = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "diagclearer").string();
        char *argv[] = {clearer.data(), const_cast<char *>(root.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        pid_t pid = -1;
        if (posix_spawn(&pid, clearer.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // What the kill left, as the next diagnostics read it.
    static void look(seen_t *seen)
    {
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
        bool cleared = zeros == TV_AUDIT_COUNT && !watchdogs;
        if (!cleared && !(zeros == 0 && watchdogs)) {
            seen->registry_split++;
            return;
        }
        ASSERT_EQ(diag_load_games("."), 1);
        diag_game_t &game = diag_control.games[0];
        uint32_t image_zeros = 0;
        for (uint32_t a = 0; a < game.audit_count; a++) {
            uint32_t value = 0;
            diag_get_audit(&game, static_cast<int32_t>(a), 0, &value);
            image_zeros += value == 0;
        }
        bool image_cleared = image_zeros == game.audit_count;
        if (cleared && image_cleared)
            seen->whole++;
        else if (!cleared && image_zeros == 0)
            seen->nothing++;
        else if (cleared)
            seen->image_behind++;
        else
            seen->image_ahead++;
    }
};

TEST_F(DiagClearCut, KilledAtRandomMomentsClearAllKeepsTheRegistryWholeAndTheImageBehindIt)
{
    seen_t seen{};
    os_srand(91);
    for (int cycle = 0; cycle < CYCLES; cycle++) {
        int marks[2];
        ASSERT_EQ(pipe2(marks, O_CLOEXEC), 0);
        pid_t pid = start_clearer(marks[1]);
        close(marks[1]);
        ASSERT_GT(pid, 0);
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
        ASSERT_TRUE(WIFSIGNALED(status)) << "the clearer ended by itself in cycle " << cycle;
        if (mark != 'c')
            continue;  // cut in a fill: nothing to judge
        seen.in_clear++;
        look(&seen);
    }
    printf("clear all cut %d times: %d whole, %d nothing, %d image behind the registry\n", seen.in_clear, seen.whole,
           seen.nothing, seen.image_behind);
    EXPECT_GT(seen.in_clear, 0);
    EXPECT_EQ(seen.registry_split, 0);
    EXPECT_EQ(seen.image_ahead, 0);
}

}  // namespace
