// diagclearer ROOT [--stop-after-commit]: fills every audit of the cabinet ROOT (the coin audits,
// the watchdog resets, each game's image written) and clears them all as Clear ALL does, over and
// over, saying 'f' before each fill and 'c' before each clear on its standard output. The
// power-cut test kills it at random moments and looks at what a kill leaves. With
// --stop-after-commit it says 'k' once the clear's registry transaction is committed and waits
// there, before any image is written, for the kill.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "diag/diag.h"
#include "os/osmachine.h"
#include "tolvar/tvreg.h"
#include "tvreg_seam.h"

namespace {

constexpr uint32_t ROUNDS = 1000000;  // a clearer nobody kills ends by itself

bool fill(uint32_t n)
{
    int audits[TV_AUDIT_COUNT];
    uint32_t values[TV_AUDIT_COUNT], totals[TV_COIN_INPUTS] = {};
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++) {
        audits[audit] = audit;
        values[audit] = n;
    }
    os_hkey_t key;
    if (commit_coin_audits(audits, values, TV_AUDIT_COUNT, 0, totals, TV_METER_UNKNOWN) ||
        os_reg_create_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, TOLVAR_CLASS, false, &key, nullptr))
        return false;
    bool ok = os_reg_set_value(key, "total", OS_REG_DWORD, &n, sizeof n) == 0;
    os_reg_close_key(key);
    for (uint32_t g = 0; g < diag_control.game_count; g++)
        for (uint32_t a = 0; a < diag_control.games[g].audit_count; a++)
            diag_set_audit(&diag_control.games[g], static_cast<int32_t>(a), 0, n);
    return ok && diag_write_back_games();
}

// The registry's writes, stopped after the clear's transaction (the one that deletes the
// watchdog resets) is committed.
int stop_after_commit(const os_reg_write_t *writes, int count)
{
    int result = os_reg_set_values(writes, count);
    for (int i = 0; i < count && result == 0; i++)
        if (writes[i].type == OS_REG_KEY_DELETION && write(1, "k", 1) == 1)
            for (;;)
                pause();
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "--stop-after-commit"))) {
        fprintf(stderr, "usage: diagclearer ROOT [--stop-after-commit]\n");
        return 2;
    }
    if (argc == 3)
        tvreg_set_values_hook(stop_after_commit);
    os_cabinet_use(argv[1]);
    if (diag_load_games(".") < 1)
        return 1;
    for (uint32_t n = 1; n <= ROUNDS; n++) {
        if (write(1, "f", 1) != 1 || !fill(n))
            return 1;
        if (write(1, "c", 1) != 1 || !diag_clear_all_audits())
            return 1;
    }
    return 0;
}
