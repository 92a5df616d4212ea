// Recording stand-ins for the sleds' plume: each call is logged with its message.
#include "snship.h"

#include "snfakes.h"

void snship_plume_callback(int32_t message, EASCallbackObject *) { snfakes_call("snship_plume_callback(%d)", message); }
