// The cabinet's sound banks and engine samples, synthesized.
#pragma once
#include <string>

#include "mkbank.h"

constexpr uint32_t MKSOUND_RATE = 31250;
constexpr uint32_t MKSOUND_ENGINE_RATE = 15625;  // the rate the engine sound's middle pitch plays at

// Writes every bank and the three engine samples into the game's folder.
bool mksound_write_all(const std::string &game_dir);

// Single sounds, also for tests and the player.
mkbank_pcm mksound_tone(double hz, double seconds, double amplitude);
mkbank_pcm mksound_noise_burst(double seconds, double amplitude, double smooth);
mkbank_pcm mksound_engine(double hz, double seconds);
mkbank_pcm mksound_tune(int track, double seconds);
