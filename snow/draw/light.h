// Dynamic track lighting.
#pragma once

void Light_Init();
void Light_SetupTrack(); // the lit-vertex pool of the current track
void Light_Exit();
