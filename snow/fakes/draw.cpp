// Recording stand-ins for track and object drawing (draw).
#include "draw.h"

#include "snfakes.h"

void Draw_InitDrawStates()
{
    snfakes_call("Draw_InitDrawStates()");
}

void Draw_InitTrackInfoCache() { snfakes_call("Draw_InitTrackInfoCache()"); }
void Draw_FreeTrackInfoCache() { snfakes_call("Draw_FreeTrackInfoCache()"); }
// The pointer is ignored and left out of the log, so the two draw callbacks can be told apart by
// name but not by what they were given.
void Draw_TrackCallback(void *) { snfakes_call("Draw_TrackCallback()"); }
void Draw_TrackDeferredCallback(void *) { snfakes_call("Draw_TrackDeferredCallback()"); }
