// Settings: the process environment first, then the section "VintraKolmesk" of "game.env" in the
// working folder, then of the one in its parent. The file is read with the profile rules: section
// and key without regard to case, blanks around them trimmed, ';' starts a comment line.
#include "sngame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "os/osfile.h"

int32_t sngame_global_play_thru, sngame_screen_grab, sngame_cycle_mode, sngame_lockout_starts,
    sngame_select_track, sngame_fast_start, sngame_shaker_enable, sngame_fan_enable, sngame_game_end,
    sngame_boost_always;

namespace
{
constexpr const char *ENV_FILES[] = {"game.env", "../game.env"};
constexpr int LINE_SIZE = 1024;

char env_value[SNGAME_ENV_VALUE_SIZE];

// Cuts blanks off both ends, in place.
char *trim(char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
    return text;
}

// The profile look-up: copies the key's value (at most 63 characters) into `value`, which the
// caller cleared; nothing when the file, section or key is missing, or the file is refused.
void read_profile(const char *file, const char *section, const char *key, char *value)
{
    std::vector<std::string> lines;
    if (!os_read_setup_file(file, LINE_SIZE, &lines))
        return;
    bool in_section = false;
    for (std::string &line : lines) {
        char *text = trim(line.data());
        if (*text == ';' || !*text)
            continue;
        if (*text == '[') {
            char *end = std::strchr(text, ']');
            if (end) {
                *end = 0;
                in_section = strcasecmp(trim(text + 1), section) == 0;
            }
            continue;
        }
        char *equals = std::strchr(text, '=');
        if (!in_section || !equals)
            continue;
        *equals = 0;
        if (strcasecmp(trim(text), key) == 0) {
            std::snprintf(value, SNGAME_ENV_VALUE_SIZE, "%s", trim(equals + 1));
            break;
        }
    }
}
} // namespace

const char *sngame_get_env(const char *name)
{
    if (const char *value = std::getenv(name))
        return value;
    for (const char *file : ENV_FILES) {
        std::memset(env_value, 0, sizeof env_value);
        read_profile(file, SNGAME_ENV_SECTION, name, env_value);
        if (env_value[0])
            return env_value;
    }
    return nullptr;
}

int32_t sngame_get_env_flag(const char *name)
{
    const char *value = sngame_get_env(name);
    if (!value)
        return -1;
    return value[0] == '1' ? 1 : 0;
}

int32_t sngame_get_env_int(const char *name)
{
    const char *value = sngame_get_env(name);
    return value ? std::atoi(value) : 0;
}

void sngame_read_env_flag(const char *name, int32_t *destination, int32_t default_value)
{
    int32_t flag = sngame_get_env_flag(name);
    *destination = flag == -1 ? default_value : flag;
}

void sngame_read_env_int(const char *name, int32_t *destination, int32_t default_value)
{
    int32_t value = sngame_get_env_int(name);
    *destination = value == -1 ? default_value : value;
}

void sngame_load_settings()
{
    sngame_read_env_flag("GLOBAL_PLAY_THRU", &sngame_global_play_thru, 0);
    sngame_read_env_flag("GAME_SCREEN_GRAB", &sngame_screen_grab, 0);
    sngame_read_env_flag("GAME_CYCLE_MODE", &sngame_cycle_mode, 0);
    sngame_read_env_flag("GAME_LOCKOUT_STARTS", &sngame_lockout_starts, 0);
    sngame_read_env_int("SELECT_TRACK", &sngame_select_track, 0);
    sngame_read_env_flag("GAME_FAST_START", &sngame_fast_start, 0);
    sngame_read_env_flag("SHAKER_ENABLE", &sngame_shaker_enable, 1);
    sngame_read_env_flag("FAN_ENABLE", &sngame_fan_enable, 1);
    sngame_read_env_flag("GAME_END", &sngame_game_end, 0);
    sngame_read_env_flag("GAME_BOOST_ALWAYS", &sngame_boost_always, 0);
}

int32_t sngame_get_cycle_mode() { return sngame_cycle_mode; }

int32_t sngame_get_select_track() { return sngame_select_track; }
