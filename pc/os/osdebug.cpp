/*
 * Passes debug text to one replaceable process-wide sink, or drops it while none is set.
 */
#include "os/osdebug.h"

#include <atomic>

namespace
{
std::atomic<os_debug_sink_t> debug_sink{nullptr};
}

void os_output_debug_string(const char *text)
{
    if (os_debug_sink_t sink = debug_sink.load())
        sink(text);
}

os_debug_sink_t os_set_debug_sink(os_debug_sink_t sink) { return debug_sink.exchange(sink); }
