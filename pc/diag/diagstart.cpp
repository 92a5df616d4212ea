// The program's start: one copy at a time, its command line, the games, the I/O layer. Until the
// menus exist it lists the games it loaded and leaves as the operator's Exit does.
#include <cctype>
#include <cstring>

#include "diag/diag.h"
#include "os/ossync.h"

namespace {

constexpr const char *DIAG_MUTEX = "DiagsExistMutex";
char default_face[] = "Arial";

}  // namespace

void diag_parse_command_line(char *command_line, char *machine, int size)
{
    snprintf(machine, size, ".");
    char *rest = nullptr;
    for (char *token = strtok_r(command_line, "-", &rest); token; token = strtok_r(nullptr, "-", &rest)) {
        if (token[0] == 'm') {
            for (char *c = token + 1; *c; c++)
                *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
            snprintf(machine, size, "%s", token + 1);
        } else if (token[0] == 'f') {
            diag_control.font_face = token + 1;
        }
    }
}

int diag_main(char *command_line)
{
    bool existed = false;
    os_handle_t mutex = os_mutex_create(DIAG_MUTEX, true, &existed);
    if (mutex == OS_NO_HANDLE)
        return 0;
    if (existed) {  // a second copy ends at once
        os_mutex_close(mutex);
        return 0;
    }
    diag_control.font_face = default_face;
    char machine[DIAG_TEXT_SIZE];
    diag_parse_command_line(command_line, machine, sizeof machine);
    if (diag_load_games(machine) > 0) {
        diag_io_attach();  // without tolvar the inputs read idle
        for (uint32_t i = 0; i < diag_control.game_count; i++)
            diag_print_summary(stdout, &diag_control.games[i]);
        fflush(stdout);
        diag_write_back_games();
        diag_io_reset();
    }
    diag_free_games();
    os_mutex_close(mutex);
    return 0;
}
