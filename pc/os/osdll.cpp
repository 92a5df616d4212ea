/*
 * Opens shared libraries by their DLL names and looks functions up by ordinal. os_load_library has
 * os_dll_path turn the name into a path, and the handle it returns is what os_get_ordinal and
 * os_free_library take. A failed load or symbol search leaves its text in a buffer of the calling
 * thread, where os_dll_error finds it.
 */
#include "os/osdll.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

thread_local char dll_error[512];

void set_error(const char *text)
{
    snprintf(dll_error, sizeof dll_error, "%s", text ? text : "");
}

// The folder of the running program, with its trailing slash.
bool program_folder(char *folder, int size)
{
    ssize_t n = readlink("/proc/self/exe", folder, size - 1);
    if (n <= 0)
        return false;
    // readlink does not end the text with a zero; the size - 1 above left room for this one.
    folder[n] = 0;
    char *slash = strrchr(folder, '/');
    if (!slash)
        return false;
    slash[1] = 0;
    return true;
}

}  // namespace

bool os_dll_path(const char *name, char *path, int size)
{
    char base[1024];
    size_t length = strlen(name);
    if (length + 1 > sizeof base)
        return false;
    memcpy(base, name, length + 1);
    // "gui.dll" becomes "gui.so", while a bare ".dll" stays as it is. The new ending is shorter,
    // so it fits.
    if (length > 4 && strcasecmp(base + length - 4, ".dll") == 0)
        strcpy(base + length - 4, ".so");
    int n;
    if (strchr(base, '/')) {
        n = snprintf(path, size, "%s", base);
    } else {
        char folder[1024];
        if (!program_folder(folder, sizeof folder))
            return false;
        n = snprintf(path, size, "%s%s", folder, base);
    }
    return n > 0 && n < size;
}

os_dll_t *os_load_library(const char *name)
{
    char path[1024];
    if (!os_dll_path(name, path, sizeof path)) {
        set_error("library name too long");
        return nullptr;
    }
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        set_error(dlerror());
        return nullptr;
    }
    return static_cast<os_dll_t *>(handle);
}

void *os_get_ordinal(os_dll_t *dll, int ordinal)
{
    if (!dll)
        return nullptr;
    char symbol[32];
    snprintf(symbol, sizeof symbol, "osdll_ordinal_%d", ordinal);
    // Clears an older error, so that the text fetched below belongs to this dlsym.
    dlerror();
    void *function = dlsym(dll, symbol);
    if (!function)
        set_error(dlerror());
    return function;
}

void os_free_library(os_dll_t *dll)
{
    if (dll)
        dlclose(dll);
}

const char *os_dll_error() { return dll_error; }
