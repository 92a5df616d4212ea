// kblink_node ROOT OUT KEYS: one cabinet's diagnostics, headless, for the link tests in network
// namespaces. The real diagnostics start in ROOT's "Diagnostics" folder (the plug-in loaded from
// the game's folder) and take KEYS; the texts they drew go to OUT. The last line says how the
// diagnostics ended.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "diag/diag.h"
#include "os/osmachine.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: kblink_node ROOT OUT KEYS\n");
        return 2;
    }
    os_cabinet_use(argv[1]);  // not a cabinet the environment names
    std::string folder = std::string(argv[1]) + "/Tavren Games/Diagnostics";
    if (chdir(folder.c_str()) != 0) {
        perror(folder.c_str());
        return 2;
    }
    gui_set_headless(true);
    gui_draw_log_enable(true);
    if (!gui_feed_keys(argv[3]))
        return 2;
    char command_line[] = "";
    int code = diag_main(command_line);
    std::ofstream(argv[2]) << gui_draw_log();
    printf("exit %d\n", code);
    return 0;
}
