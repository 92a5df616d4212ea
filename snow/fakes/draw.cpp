// Recording stand-ins for track and object drawing (draw).
#include "draw.h"

#include "snfakes.h"

void Draw_InitDrawStates()
{
    snfakes_call("Draw_InitDrawStates()");
}
