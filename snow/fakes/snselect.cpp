// Recording stand-ins for the select screens (snselect).
#include "snselect.h"

#include "snfakes.h"

int32_t snselect_get_linked_race()
{
    snfakes_call("snselect_get_linked_race()");
    return snfakes_int("snselect_get_linked_race");
}
