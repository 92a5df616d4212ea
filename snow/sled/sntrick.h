// Tricks: a trick award makes the rider play a trick animation; on the local sled the trick's
// name flashes on screen with a sound and the power-up hook drops extra pick-ups. The process
// "shiptrick" runs on the local sled and the drones; tests call its step directly.
#pragma once
#include <cstdint>

struct snow_ship_t;

#define SNTRICK_CHARACTERS 8
#define SNTRICK_TRICKS 12
#define SNTRICK_CALL 96 // the trick's sound

struct sntrick_entry_t {
    int32_t anim;     // the rider's trick request; 0 for none
    const char *name; // flashed on the local sled's screen
};
extern const sntrick_entry_t sntrick_table[SNTRICK_CHARACTERS][SNTRICK_TRICKS];

struct sntrick_state_t {
    int32_t started; // the playing trick has had its start
};

void sntrick_step(snow_ship_t *ship, sntrick_state_t *state);
void sntrick_proc(intptr_t *args); // argument the sled
// A trick award: picks the trick the sled plays next; arg goes to the power-up hook.
void sntrick_pick(snow_ship_t *ship, int32_t arg);
int32_t sntrick_reward_arg();
