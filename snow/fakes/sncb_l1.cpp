// Recording stand-ins for sncb_l1: each call is logged with its message.
#include "sncb_l1.h"

#include "snfakes.h"

// The callback object is unnamed and unread, so a test may pass any pointer, null included. The
// same holds for the callbacks below.
void LVL1_TRAIN_CB(int32_t message, EASCallbackObject *)
{
    // The message is logged as its plain number: message 2 gives "LVL1_TRAIN_CB(2)". No message is
    // handled differently from another.
    snfakes_call("LVL1_TRAIN_CB(%d)", message);
}

void LVL1_BENCH_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_BENCH_CB(%d)", message);
}

void LVL1_SIGN_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_SIGN_CB(%d)", message);
}

void LVL1_USDR_CB(int32_t message, EASCallbackObject *)
{
    // This name and LVL1_USWN_CB differ by two letters in the log, so expected lines must be
    // spelled with care.
    snfakes_call("LVL1_USDR_CB(%d)", message);
}

void LVL1_USWN_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_USWN_CB(%d)", message);
}

void LVL1_GATE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_GATE_CB(%d)", message);
}

void LVL1_RAIL_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_RAIL_CB(%d)", message);
}

void LVL1_WHDR_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_WHDR_CB(%d)", message);
}

// Doors, chairs and desks are logged under separate names, so a test can tell which object's
// callback ran.
void LVL1_DOORS_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_DOORS_CB(%d)", message);
}

void LVL1_CHAIRS_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_CHAIRS_CB(%d)", message);
}

void LVL1_DESKS_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_DESKS_CB(%d)", message);
}

void LVL1_STOPPERS_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_STOPPERS_CB(%d)", message);
}

void LVL1_HORSES_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_HORSES_CB(%d)", message);
}

// The four truck callbacks are independent: calling one logs its own line and does not call the
// others.
void LVL1_TRUCK_PLOW_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_TRUCK_PLOW_CB(%d)", message);
}

void LVL1_TRUCK_SMOKE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_TRUCK_SMOKE_CB(%d)", message);
}

void LVL1_TRUCK_SALT_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_TRUCK_SALT_CB(%d)", message);
}

void LVL1_TRUCK_COLLISION_CB(int32_t message, EASCallbackObject *)
{
    // Only the message is logged; the object that was hit is not, so a test cannot tell two trucks
    // apart here.
    snfakes_call("LVL1_TRUCK_COLLISION_CB(%d)", message);
}

// No firework is started; the three colours differ only in the name they log.
void LVL1_FIREWORK_RED_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_FIREWORK_RED_CB(%d)", message);
}

void LVL1_FIREWORK_WHITE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_FIREWORK_WHITE_CB(%d)", message);
}

void LVL1_FIREWORK_BLUE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL1_FIREWORK_BLUE_CB(%d)", message);
}
