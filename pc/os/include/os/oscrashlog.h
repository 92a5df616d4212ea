// The cabinet's crash handler: an unhandled exception of a program is written as a text log
// "exc<N>" into "\Tavren Games\Exception Logs", where the diagnostics list it as a reset record.
#pragma once
#include <cstdint>

#include "os/oscrash.h"

// The name of an exception code; nullptr when the table has none.
const char *exc_name(uint32_t code);

// Writes the dump of `context` piece by piece through `put`: no allocation, no lock.
// `module` is the program's file.
typedef void (*exc_put_t)(const char *text, void *user);
void exc_write_dump(const os_exception_t *context, const char *module, exc_put_t put, void *user);

// The filter (exported): 0 for a breakpoint or a single step under a debugger; else the log is
// written and the process ends with the installed exit code (0 when a debugger is attached).
extern "C" int evaluate_exception(uint32_t code, const os_exception_t *context);

// Installs the filter for this program, which ends with `exit_code` after a crash. The log
// folder and the program's file are found now (exc_locate); the handler only opens and writes.
bool exc_install(int exit_code);
// Finds the cabinet's log folder and this program's file, and sets the exit code.
bool exc_locate(int exit_code);

// Whether a debugger is attached (a non-zero TracerPid); tests replace it (nullptr: the real one).
typedef bool (*exc_debugger_probe_t)();
exc_debugger_probe_t exc_set_debugger_probe(exc_debugger_probe_t probe);
