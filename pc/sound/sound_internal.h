// Shared between the mixer and the outputs of the sound stand-in.
#pragma once

void snd_mix_reset();  // every buffer released, primary volume full
