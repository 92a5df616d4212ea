// Recording stand-ins for the debug navigation: a pending place is given once, from the answers
// "sngdbg.x/y/z" and "sngdbg.dx/dy/dz", while "sngdbg_get_pending_location" is set.
#include "sngdbg.h"

#include "snfakes.h"

int32_t sngdbg_get_pending_location(Vector *position, Vector *direction)
{
    if (!snfakes_int("sngdbg_get_pending_location"))
        return 0;
    snfakes_set("sngdbg_get_pending_location", 0);
    *position = {static_cast<float>(snfakes_value("sngdbg.x")), static_cast<float>(snfakes_value("sngdbg.y")),
                 static_cast<float>(snfakes_value("sngdbg.z"))};
    *direction = {static_cast<float>(snfakes_value("sngdbg.dx")), static_cast<float>(snfakes_value("sngdbg.dy")),
                  static_cast<float>(snfakes_value("sngdbg.dz"))};
    snfakes_call("sngdbg_get_pending_location()");
    return 1;
}

#include "sncntrl.h"

int32_t sngdbg_get_mode() { return snfakes_int("sngdbg_get_mode"); }
