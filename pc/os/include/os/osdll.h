// Shared libraries loaded by name, their functions taken by ordinal, as the cabinet's programs
// load their outside libraries. "x.dll" maps to "x.so" in the program's own folder (a name with
// a folder keeps it). Ordinal n is the exported C symbol "osdll_ordinal_<n>".
#pragma once

struct os_dll_t;

// A library exports ordinal n as `extern "C" OSDLL_EXPORT T osdll_ordinal_n(...)`.
#define OSDLL_EXPORT __attribute__((visibility("default")))

// 0 when the library cannot be loaded; os_dll_error() then says why.
os_dll_t *os_load_library(const char *name);
// 0 when the library has no such ordinal.
void *os_get_ordinal(os_dll_t *dll, int ordinal);
void os_free_library(os_dll_t *dll);
// The file a library name maps to, into `path` (size bytes); false when it does not fit.
bool os_dll_path(const char *name, char *path, int size);
const char *os_dll_error();
