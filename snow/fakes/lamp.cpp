// Recording stand-ins for the cabinet lamps (lamp).
#include "lamp.h"

#include "snfakes.h"

void lamp_tail_thread()
{
    // Logs one line and returns, so a process started on it ends at once.
    snfakes_call("lamp_tail_thread()");
}

void lamp_disable()
{
    snfakes_call("lamp_disable()");
}

void lamp_flash(uint8_t bits)
{
    // The mask is logged as two hex digits: bits 5 gives 0x05.
    snfakes_call("lamp_flash(0x%02x)", bits);
}

void lamp_stop_flash(uint8_t bits)
{
    snfakes_call("lamp_stop_flash(0x%02x)", bits);
}

void lamp_off(uint8_t bits)
{
    snfakes_call("lamp_off(0x%02x)", bits);
}
