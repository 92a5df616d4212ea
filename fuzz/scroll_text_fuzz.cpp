// A scroller text file of any bytes, loaded from a scratch game folder and handed out line by
// line as the scroller does, to the empty line that ends it, never past the loaded bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "vemko/vemko_host.h"
#include "scroll.h"

namespace
{
// The scratch folder, made once and removed at exit (kept in a plain array, which outlives the
// exit handlers).
char folder_path[4096];

const char *folder()
{
    if (!folder_path[0]) {
        std::string pattern = (std::filesystem::temp_directory_path() / "scroll_fuzz_XXXXXX").string();
        if (pattern.size() >= sizeof folder_path || !mkdtemp(pattern.data()))
            __builtin_trap();
        std::snprintf(folder_path, sizeof folder_path, "%s", pattern.c_str());
        std::atexit([] { std::filesystem::remove_all(folder_path); });
    }
    return folder_path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vemko_set_game_folder(folder());
    FILE *file = std::fopen((std::string(folder()) + "/fuzz.TXT").c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size)) // no data: nothing to write
        __builtin_trap();
    std::fclose(file);
    char *text = load_text("fuzz");
    if (!text)
        __builtin_trap();
    scroll_t s;
    scroll_init(&s);
    s.text = s.buffer = text;
    while (*s.text) {
        scroll_next_line(&s);
        if (s.text > text + size + 1)
            __builtin_trap();
    }
    std::free(text);
    return 0;
}
