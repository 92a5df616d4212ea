// A game folder of a test's own inside a parent folder, made the working folder while it
// lives, as the game runs in its folder with "..\game.env" beside it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pexa/pexa.h"
#include "vemko/vemko_host.h"

PexaInterface *pexa_table();
void pexa_reset();

struct FlowFolder {
    std::filesystem::path parent, game, previous;
    FlowFolder()
    {
        char pattern[] = "/tmp/snflow_XXXXXX";
        parent = mkdtemp(pattern);
        game = parent / "game";
        std::filesystem::create_directory(game);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(game);
    }
    ~FlowFolder()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(parent);
    }
    static void write(const std::filesystem::path &path, const std::string &text) { std::ofstream(path) << text; }
};

// Processes in step mode with `game` as the game folder, and the graphics library opened headless.
inline void flow_start(const char *game)
{
    vemko_reset();
    vemko_set_step_mode(true);
    vemko_set_game_folder(game);
    pexa_reset();
    pexa_interface = pexa_table();
    pexa_host_options_t options{1, 0, 1};
    ASSERT_EQ(pexa_interface->open(&options), 1);
}
