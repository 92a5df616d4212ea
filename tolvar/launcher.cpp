// launcher: the stand-in of the updater that tolvar hands the machine to after an update or a
// revert in the diagnostics. It notes that it ran in "C:\WINNT\launcher.log" and ends.
#include <cstdio>

#include "os/osmachine.h"
#include "os/ospath.h"

int main()
{
    char path[OS_MAX_PATH];
    if (!os_path_to_host("C:\\WINNT\\launcher.log", path, sizeof path)) {
        fprintf(stderr, "launcher: no C:\\WINNT on this cabinet\n");
        return 1;
    }
    FILE *log = fopen(path, "ab");
    if (!log) {
        perror(path);
        return 1;
    }
    os_time_t t = os_local_time();
    fprintf(log, "launcher ran at:  %02d:%02d:%02d on %02d/%02d\r\n", t.hour, t.minute, t.second, t.month, t.day);
    return fclose(log) == 0 ? 0 : 1;
}
