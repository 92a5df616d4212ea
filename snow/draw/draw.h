// Track and object drawing.
#pragma once

void Draw_InitDrawStates(); // the draw-state presets, once at power-on

void Draw_InitTrackInfoCache(); // the current track's per-sector cache, before its display objects
void Draw_FreeTrackInfoCache();
void Draw_TrackCallback(void *data);         // "track": the sectors of the current inclusion list
void Draw_TrackDeferredCallback(void *data); // "trackd": the deferred per-texture batches
