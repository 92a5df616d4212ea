// Memory-build consistency check of the game library.
#pragma once

#define MEMPARANOIA 0

void mem_init();
void mem_check_paranoia(int setting, const char *module, int line);
void mem_show_allocation_list();
void mem_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
