// The game's audits: what counts when.
#include "audits.h"

#include "misc.h"
#include "vemko/vemko.h"
#include "snatt.h"
#include "sngame.h"

uint32_t audits_get(int number)
{
    uint32_t value = 0;
    return get_audit(number, &value) == 0 ? value : 0;
}

void audits_increment(int number)
{
    int32_t state = sngame_get_game_state();
    if (state == SNGAME_OUT_SELECT || (state == SNGAME_OUT_GAME && !snatt_attract_game_running()))
        increment_audit(number);
}

// A bad level or audit is reported and not counted: it must not end the game at race end.
void audits_level_increment(int level, int number)
{
    if (level < 0 || level >= AUDIT_LEVELS) {
        misc_error("audits_level_increment(): Bad level number\n");
        return;
    }
    if (!AUDIT_LEVEL_BASES[level]) {
        misc_error("audits_level_increment(): Level has no audit table\n");
        return;
    }
    if (number < AUDIT_TRACK_BLOCK || number >= AUDIT_TRACK_BLOCK + AUDIT_TRACK_BLOCK_SIZE) {
        misc_error("audits_level_increment(): Bad audit number %d\n", number);
        return;
    }
    audits_increment(AUDIT_LEVEL_BASES[level] - AUDIT_TRACK_BLOCK + number);
}
