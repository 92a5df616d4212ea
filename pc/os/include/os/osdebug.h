// OutputDebugString: text for an attached debugger. Here it goes to an installable sink
// (tests capture program output through it); without one it is dropped.
#pragma once

typedef void (*os_debug_sink_t)(const char *text);

void os_output_debug_string(const char *text);
os_debug_sink_t os_set_debug_sink(os_debug_sink_t sink); // gives the previous sink
