// The game's sound layer.
#pragma once

void snsnd_init_sound(); // starts the sound system and loads the banks
