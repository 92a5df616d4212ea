// The start-up and exit log "sane.log": one line per start and end of the game, the diagnostics
// and tolvar itself, each counted in its audit; and the coin audits' troubles.
#include <sys/stat.h>

#include <cstdio>

#include "os/osmachine.h"
#include "os/ospath.h"
#include "os/osreg.h"
#include "services/tvlog.h"
#include "services/tvreg.h"

namespace {

struct log_line_t {
    const char *format;  // the time follows: "%02d:%02d:%02d on %02d/%02d\r\n"
    int audit;           // -1: none
    bool named;
};

constexpr log_line_t log_lines[16] = {
    {"Tolvar powered up at:  ", TOLVAR_STARTUPS, false},
    {"%s initially started at:  ", GAME_STARTUPS, true},
    {"%s restarted at:  ", GAME_RESTARTS, true},
    {"%s ABNORMALLY exited  at:  ", GAME_ABNORMAL_EXITS, true},
    {"%s NORMALLY exited  at:  ", GAME_NORMAL_EXITS, true},
    {"%s Initialization failure at:  ", GAME_INIT_FAILS, true},
    {nullptr, -1, false},
    {"%s Initialization failure and REBOOT at:  ", GAME_INIT_FAILS, true},
    {"%s Exit due to Diagnostic Request:  ", -1, true},
    {"Diagnostics started at:  ", -1, false},
    {"Diagnostics Start Failure at:  ", -1, false},
    {"Normal Diagnostics Exit at:  ", -1, false},
    {"ABNORMAL Diagnostics Exit at:  ", -1, false},
    {"Tolvar exclusively waiting for updates at:  ", -1, false},
    {"Diagnostics Update Exit at:  ", -1, false},
    {"Diagnostics Revert Exit at:  ", -1, false},
};

bool folder_made(const char *windows_path)
{
    char path[OS_MAX_PATH];
    struct stat st;
    if (!os_path_to_host(windows_path, path, sizeof path))
        return false;
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode);
    return mkdir(path, 0777) == 0;
}

// The log's host path; false when its folder is not there and cannot be made.
bool log_path(char *path)
{
    return folder_made(TV_SANE_LOG_FOLDER) && os_path_to_host(TV_SANE_LOG, path, OS_MAX_PATH);
}

// Appends the text and the local time; the file is created when missing, never truncated.
template <typename... Args>
void append_line(const char *path, const char *format, Args... args)
{
    FILE *file = fopen(path, "ab");
    if (!file)
        return;
    os_time_t t = os_local_time();
    fprintf(file, format, args...);
    fprintf(file, "%02d:%02d:%02d on %02d/%02d\r\n", t.hour, t.minute, t.second, t.month, t.day);
    fclose(file);
}

}  // namespace

void log_start_exit(int code, const char *name)
{
    char path[OS_MAX_PATH];
    if (!log_path(path))
        return;
    const log_line_t *line = code >= 0 && code < 16 && log_lines[code].format ? &log_lines[code] : nullptr;
    if (!line)
        append_line(path, "Unknown log code %d:  ", code);
    else if (line->named)
        append_line(path, line->format, name ? name : "");
    else
        append_line(path, "%s", line->format);
    if (line && line->audit >= 0) {
        os_reg_patience_t brief(TV_COUNT_PATIENCE_MS);
        increment_audit_key(line->audit);
    }
}

void log_check_failed(const char *what)
{
    char path[OS_MAX_PATH];
    if (log_path(path))
        append_line(path, "%s failed its check at:  ", what);
}

void log_no_registry() { log_said(TV_NO_REGISTRY); }

void log_said(const char *text)
{
    char path[OS_MAX_PATH];
    if (log_path(path))
        append_line(path, "%s at:  ", text);
}
