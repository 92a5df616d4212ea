// tvclearer ROOT: counts the coin audits page's eight audits up and clears them, over and over,
// on the cabinet ROOT, saying 'f' before each count and 'c' before each clear on its standard
// output, as the diagnostics clear the page. The power-cut tests kill it at random moments.
#include <unistd.h>

#include <cstdio>

#include "os/osmachine.h"
#include "tvpowercut.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: tvclearer ROOT\n");
        return 2;
    }
    os_cabinet_use(argv[1]);
    return tolvar_clear_loop(1);
}
