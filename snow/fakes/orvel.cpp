// Recording stand-ins for the camera-path viewer (orvel).
#include "orvel.h"

#include "snfakes.h"

void Orvel_StartViewer()
{
    snfakes_call("Orvel_StartViewer()");
}
