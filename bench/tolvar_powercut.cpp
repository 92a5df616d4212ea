// tolvar_powercut [CYCLES]: kills tolvar at random moments while coins drop through its board's
// socket, CYCLES times (1000), on a cabinet of its own; then counts the coins lost and doubled.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tvpowercut.h"

int main(int argc, char **argv)
{
    int cycles = argc > 1 ? atoi(argv[1]) : 1000;
    if (cycles <= 0) {
        fprintf(stderr, "usage: tolvar_powercut [CYCLES]\n");
        return 2;
    }
    char pattern[] = "/tmp/powercutXXXXXX";
    std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "WINNT");
    std::filesystem::create_directories(root / "Tavren Games/Tolvar");  // tolvar works in its folder
    FILE *ini = fopen((root / "WINNT/machine.ini").c_str(), "w");
    fprintf(ini, "[machine]\nname=CAB1\n");
    fclose(ini);
    std::string tolvar = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tolvar").string();
    powercut_result_t result;
    bool ok = tolvar_powercut(tolvar.c_str(), root.c_str(), cycles, 2024, &result);
    std::filesystem::remove_all(root);
    if (!ok)
        return 1;
    printf("%d cycles, %u coins: %u lost, %u doubled, credits off by %u\n", cycles, result.coins, result.lost,
           result.doubled, result.credits_off);
    return result.lost || result.doubled || result.credits_off ? 1 : 0;
}
