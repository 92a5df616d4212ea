// The virtual board's script and command parser over arbitrary text.
#include <cstdint>
#include <string>

#include "iolib/vboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    vboard_reset();
    if (vboard_load_script(text, size)) {
        // Eight ticks at times 0 to 112, 16 apart, run only for a script that loaded.
        for (uint32_t frame = 0; frame < 8; frame++)
            vboard_tick(frame, frame * 16.0);
    }
    std::string line;
    // Runs one step past the last byte so that a last line without a newline is sent too: "a\nb"
    // gives "a" and "b".
    for (size_t i = 0; i <= size; i++) {
        if (i == size || text[i] == '\n') {
            char reply[64];
            vboard_command(line.c_str(), reply, sizeof reply);
            line.clear();
        } else {
            line += text[i];
        }
    }
    vboard_load_script("", 0);
    return 0;
}
