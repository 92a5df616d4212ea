// Do-nothing bodies until the module draw (track and object drawing) replaces them.
#include "draw.h"

void Draw_InitDrawStates() {}
void Draw_InitTrackInfoCache() {}
void Draw_FreeTrackInfoCache() {}
void Draw_TrackCallback(void *) {}
void Draw_TrackDeferredCallback(void *) {}
