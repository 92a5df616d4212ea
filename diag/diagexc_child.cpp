// A program that crashes as it is told, with the cabinet's crash handler installed:
//   diag_exc_child segv|divide|stack EXIT_CODE
#include <cstdlib>
#include <cstring>

#include "diag/diagexc.h"

namespace {

volatile int zero = 0;
volatile int *volatile nowhere = nullptr;

// Deep enough to overflow any stack, unless told where to stop (never).
int recurse(int depth, int stop)
{
    volatile char pad[1024];
    pad[0] = (char)depth;
    pad[1] = (char)(depth == stop ? 0 : recurse(depth + 1, stop));  // used after the call: every frame stays
    return pad[1];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !exc_install(atoi(argv[2])))
        return 100;
    if (!strcmp(argv[1], "segv"))
        *nowhere = 1;
    else if (!strcmp(argv[1], "divide"))
        return 10 / zero;
    else if (!strcmp(argv[1], "stack"))
        return recurse(0, -1);
    return 101;
}
