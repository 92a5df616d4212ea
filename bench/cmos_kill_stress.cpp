// Kills a CMOS image writer at random moments, CYCLES times (default 1000), and counts the
// acknowledged writes the image lost after a kill and the kills after which it was not whole.
// Both must be 0. Usage: cmos_kill_stress [CYCLES [SEED]]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "os/osrand.h"
#include "vkcmos_kill.h"

int main(int argc, char **argv)
{
    long cycles = argc > 1 ? strtol(argv[1], nullptr, 10) : 1000;
    uint32_t seed = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10))
                             : static_cast<uint32_t>(time(nullptr) ^ getpid());
    if (cycles < 1) {
        fprintf(stderr, "usage: %s [CYCLES [SEED]]\n", argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/cmoskillXXXXXX";
    if (!mkdtemp(pattern)) {
        perror("cmos_kill_stress: mkdtemp");
        return 2;
    }
    os_srand(seed);
    // The loader's lines at every start would bury the report.
    int report = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);

    uint32_t value = 0;
    long acknowledged = 0, lost = 0, faults = 0;
    for (long n = 0; n < cycles; n++) {
        cmos_kill_t r = cmos_kill_cycle(pattern, value, 20);
        acknowledged += r.acknowledged - value;
        if (r.loaded < r.acknowledged)
            lost += r.acknowledged - r.loaded;
        if (!r.fault.empty()) {
            faults++;
            dprintf(report, "cycle %ld: %s\n", n, r.fault.c_str());
        }
        value = r.loaded;
    }
    std::filesystem::remove_all(pattern);
    printf("%ld kills (seed %u): %ld writes acknowledged, %ld lost writes, %ld images not whole\n", cycles, seed,
           acknowledged, lost, faults);
    return lost || faults ? 1 : 0;
}
