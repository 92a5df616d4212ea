// Track and object drawing.
#pragma once

void Draw_InitDrawStates(); // the draw-state presets, once at power-on
