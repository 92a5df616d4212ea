#include "idleproc.h"

#include "vemko/vemko.h"

namespace
{
process_ptr s_idle;

void idleproc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}
} // namespace

void idleproc_init() { s_idle = qcreate("idleproc", IDLEPROC_CLASS, idleproc, 0, 0, 0, 0); }

void idleproc_exit()
{
    if (s_idle)
        kill(s_idle, 1); // an id whose process has ended is refused
    s_idle = nullptr;
}
