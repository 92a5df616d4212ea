// Tricks: a trick award picks one of twelve tricks, which the rider's character turns into a
// trick animation. While the rider's trick channel plays, the sled falls at half its gravity.
#include "sntrick.h"

#include "mainlib.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "snmsg.h"
#include "snplayer.h"
#include "snpup.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

constexpr int32_t SNTRICK_MODELS = 7; // models 0..6 do tricks
constexpr int32_t MSG_SLOT = 1;

// One value for the whole game, not one per sled: each sntrick_pick overwrites it, so the start of
// a local trick hands on the argument of the latest pick, whichever sled made it.
int32_t s_reward_arg;

constexpr sntrick_entry_t GLIDER = {2, "SNOW GLIDER!"};
constexpr sntrick_entry_t SIDEWINDER = {3, "SIDEWINDER!"};
constexpr sntrick_entry_t STRETCHY = {4, "STRETCHY HEAD!"};
constexpr sntrick_entry_t BACK_RACKER = {2, "BACK RACKER!"};
constexpr sntrick_entry_t STARFISH = {3, "STARFISH!"};
constexpr sntrick_entry_t CORKSCREW = {4, "CORKSCREW!"};
constexpr sntrick_entry_t SKYDIVER = {5, "SKYDIVER!"};
constexpr sntrick_entry_t HALF_FADE = {6, "HALF FADE!"};
constexpr sntrick_entry_t BLIZZARD = {7, "BLIZZARD TWIST!"};
// Expands to two table entries, so six pairs fill the twelve columns of a row: even tricks get
// animation 2 and the first name, odd ones animation 3 and the second. Trick 11 of a paired row is
// therefore {3, b}.
#define PAIR(a, b) {2, a}, {3, b}
#define SIX_PAIRS(a, b) PAIR(a, b), PAIR(a, b), PAIR(a, b), PAIR(a, b), PAIR(a, b), PAIR(a, b)

void start_trick(const sntrick_entry_t &entry)
{
    snmsg_post(MSG_SLOT, 20, 100, 10, 0xFF00FF00u, 6, 2, entry.name, 600, static_cast<int32_t>(screen_width / 2),
               600, 45, 45, 45);
    snsnd_effect_call(SNTRICK_CALL, 180, 256);
}

// The caller must have checked that the sled has a rider, since the rider is read before the range
// tests. An index outside the table and an entry with anim 0, as in the zero-filled last row, both
// give nullptr.
const sntrick_entry_t *entry_of(const snow_ship_t *ship)
{
    const player_object *rider = ship->player;
    if (ship->trick < 0 || ship->trick >= SNTRICK_TRICKS || rider->character < 0 ||
        rider->character >= SNTRICK_CHARACTERS)
        return nullptr;
    const sntrick_entry_t *entry = &sntrick_table[rider->character][ship->trick];
    return entry->anim ? entry : nullptr;
}

void finish(snow_ship_t *ship, sntrick_state_t *state)
{
    // Gravity was halved only if the trick got its start, so only then is it put back.
    if (state->started)
        ship->air_gravity = ship->physics.air_gravity;
    state->started = 0;
    ship->trick = -1;
    ship->trick_state = 0;
}

} // namespace

const sntrick_entry_t sntrick_table[SNTRICK_CHARACTERS][SNTRICK_TRICKS] = {
    {GLIDER, SIDEWINDER, GLIDER, STRETCHY, GLIDER, SIDEWINDER, GLIDER, STRETCHY, GLIDER, SIDEWINDER, GLIDER, STRETCHY},
    {BACK_RACKER, STARFISH, CORKSCREW, SKYDIVER, HALF_FADE, BLIZZARD, BACK_RACKER, STARFISH, CORKSCREW, SKYDIVER,
     BLIZZARD, BLIZZARD},
    {SIX_PAIRS("KICK ROLLER!", "VINTRA CIRCLE!")},
    {SIX_PAIRS("PILE DRIVER!", "STAR CYCLE!")},
    {SIX_PAIRS("ICE BREAKER!", "STAR FLOP!")},
    {SIX_PAIRS("ICE CYCLE!", "SPIN DIGGER!")},
    {SIX_PAIRS("SNOWY BOOM BALL!", "FLAKEY SPINOUT!")},
    {},
};

void sntrick_pick(snow_ship_t *ship, int32_t arg)
{
    ship->trick = ship->model >= 0 && ship->model < SNTRICK_MODELS ? os_rand() % SNTRICK_TRICKS : -1;
    s_reward_arg = arg;
}

int32_t sntrick_reward_arg() { return s_reward_arg; }

// A character without that trick (the last row has none) plays nothing.
void sntrick_step(snow_ship_t *ship, sntrick_state_t *state)
{
    player_object *rider = ship->player;
    // The request and the start are separate steps. This one only writes the animation number to
    // the rider, who needs a control step of his own to take it onto the trick channel.
    if (ship->trick_state == 0) {
        if (ship->trick == -1)
            return;
        const sntrick_entry_t *entry = rider ? entry_of(ship) : nullptr;
        if (rider && !entry) {
            finish(ship, state);
            return;
        }
        if (rider)
            rider->trick = entry->anim;
        ship->trick_state = 1;
        return;
    }
    // A trick requested without a rider, or whose rider has gone since, ends here before any of
    // its start effects.
    if (!rider) {
        finish(ship, state);
        return;
    }
    if (!state->started) {
        if (ship->type == SNSHIP_LOCAL) {
            if (const sntrick_entry_t *entry = entry_of(ship))
                start_trick(*entry);
            snpup_drop_special(ship->path_index, s_reward_arg, ship);
        }
        // Taken from the sled's physics value, not from the current gravity, so it cannot be
        // halved twice and finish restores it exactly.
        ship->air_gravity = ship->physics.air_gravity * 0.5f;
        state->started = 1;
    }
    // This is also tested in the call that starts the trick, so a rider who has not taken the
    // request by then ends it at once.
    if (anim_chan2_playing(&rider->control))
        return;
    finish(ship, state);
}

void sntrick_proc(intptr_t *args)
{
    auto *ship = reinterpret_cast<snow_ship_t *>(args[0]);
    sntrick_state_t state = {0};
    ship->trick_state = 0;
    ship->trick = -1;
    for (;;) {
        sntrick_step(ship, &state);
        sleep_me(1);
    }
}
