// diag: the operator's diagnostics, started by tolvar in "\Tavren Games\Diagnostics".
#include <string>

#include "diag/diag.h"

int main(int argc, char **argv)
{
    std::string command_line;  // the words after the program's name, as one Windows command line
    for (int i = 1; i < argc; i++)
        command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    return diag_main(command_line.data());
}
