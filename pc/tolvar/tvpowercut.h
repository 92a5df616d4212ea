// Power cuts of the core services: `tolvar` killed at random moments while coins drop through
// its board's socket, and started again. In the end every coin the board saw must be in the coin
// audits once, and in CREDITS_AUD as one credit.
#pragma once
#include <sys/types.h>

#include <cstdint>

struct powercut_result_t {
    uint32_t coins;    // dropped on the board, all cycles
    uint32_t lost;     // dropped but not in the audits
    uint32_t doubled;  // in the audits more often than dropped
    uint32_t credits_off;  // difference between CREDITS_AUD and the coins
};

// Runs `cycles` cycles on the cabinet ROOT (made ready here) with the program `tolvar`.
// False, with a message, when tolvar cannot be run or does not settle.
bool tolvar_powercut(const char *tolvar, const char *root, int cycles, uint32_t seed, powercut_result_t *result);

// The pieces, for tests across processes: tolvar started on ROOT (-1 on failure), a connection to
// its board's socket once it is up (-1), one command answered, and the SIGKILL.
pid_t tolvar_start(const char *tolvar, const char *root);
int tolvar_board_connect(const char *root, pid_t pid);
bool tolvar_board_command(int fd, const char *line);
void tolvar_kill(pid_t pid);
