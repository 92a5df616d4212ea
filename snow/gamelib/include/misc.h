// Reporting core of the game library: debug, warning and error output, the assertion
// reporter, value checks and the debug message naming what the game was doing.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define DEBUG_MESSAGE_SIZE 256

void misc_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void misc_warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void misc_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

int misc_open_log_file(const char *path);
void misc_close_log_file();

void misc_set_debug_message(const char *text);
const char *misc_get_debug_message();

// Formats into this thread's format buffer and gives it; the next use overwrites it.
const char *misc_format_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The assertion reporter: prints the banner, then calls the installed handler. It returns
// only when the handler returns, and the caller then goes on with its failure path.
void misc_assert_failed(const char *message, const char *expression, const char *file, int line);

// The same report, then back to the caller: for checks after which the game is meant to go on
// whatever the handler would do (bad numbers from the network, say).
void misc_report_failed(const char *message, const char *expression, const char *file, int line);

// Called after the report. The program's handler ends the program; the tests' throws.
typedef void (*misc_assert_handler_t)(const char *message, const char *expression, const char *file, int line);
misc_assert_handler_t misc_set_assert_handler(misc_assert_handler_t handler); // gives the previous one

void misc_show_win32_error(unsigned long code);

void misc_check_pointer(const void *p, const char *name, const char *file, int line);
void misc_check_float(float f, const char *name, const char *file, int line);
void misc_check_vector(const Vector *v, const char *name, const char *file, int line);
void misc_check_matrix(const Matrix *m, const char *name, const char *file, int line);
int misc_is_valid_float(float f);
void misc_check_name(const char *name, const char *context);

// The link's packet checksum: a reflected CRC-16 (0xA001) from the seed 0xB704CE. The upper
// bits of the seed survive only the first bytes; callers keep the low 16 bits.
uint32_t misc_checksum(const void *buffer, int length);
