/*
 * Reports memory failures, printing through misc_error before raising the assertion for the fatal
 * ones; setup does nothing and the allocation listing only prints that it is unavailable.
 */
#include <cstdarg>
#include <cstdio>

#include "mem.h"
#include "misc.h"

void mem_init() {}

// Returns silently when the caller's MEMPARANOIA equals this module's.
void mem_check_paranoia(int setting, const char *module, int line)
{
    if (setting == MEMPARANOIA)
        return;
    misc_error(
        "TERMINAL ERROR: MEMPARANOIA (as set in gamelib\\include\\memory) is \nset differently in module %s, line "
        "%d than in gamelib\\memory. This\nis VERY bad. Rebuild both to make the game work properly!\nLocking "
        "up now.",
        module, line);
    misc_assert_failed("mem_check_paranoia(): Lockup", nullptr, "memory", 118);
}

void mem_show_allocation_list()
{
    misc_error("mem_show_allocation_list(): MEMPARANOIA off, so no list is available\n");
}

void mem_error(const char *fmt, ...)
{
    // Longer messages are cut to 1023 characters plus the terminator.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    misc_error("\n%s\n", text);
    misc_assert_failed("mem_error(): failure", nullptr, "memory", 99);
}
