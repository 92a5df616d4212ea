// The game's settings file (game.env) over arbitrary bytes: a value found is cut to its field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "sngame.h"

namespace
{
std::string scratch;

// The reader looks in the working folder: a scratch folder for the whole run, gone at its end.
void enter_scratch_folder()
{
    static bool entered = false;
    if (entered)
        return;
    scratch = (std::filesystem::temp_directory_path() / "game_env_fuzz.XXXXXX").string();
    if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0)
        abort();
    std::atexit([] { std::filesystem::remove_all(scratch); });
    entered = true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enter_scratch_folder();
    FILE *f = fopen("game.env", "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    for (const char *name : {"SELECT_TRACK", "CYCLE_MODE", "GAME_FAST_START"}) {
        if (getenv(name))
            continue;
        const char *value = sngame_get_env(name);
        if (value && strlen(value) >= SNGAME_ENV_VALUE_SIZE)
            abort();
        sngame_get_env_int(name);
    }
    return 0;
}
