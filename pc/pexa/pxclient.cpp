// The game's side: the table it keeps, and loading the library by name and ordinal.
#include "pexa/pexa.h"

#include "os/osdll.h"

#include <cstdio>

PexaInterface *pexa_interface;

PexaInterface *pexa_load_library(const char *name, void **module)
{
    os_dll_t *dll = os_load_library(name);
    if (!dll) {
        fprintf(stderr, "Can not load %s\n%s\n", name, os_dll_error());  // and the loader's reason
        return nullptr;
    }
    auto get_table = reinterpret_cast<PexaInterface *(*)()>(os_get_ordinal(dll, 5));
    if (!get_table) {
        os_free_library(dll);
        fprintf(stderr, "Could not get ordinal function 5 for %s\n", name);
        return nullptr;
    }
    if (module)
        *module = dll;
    return get_table();
}
