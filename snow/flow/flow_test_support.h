// A game folder of a test's own inside a parent folder, made the working folder while it
// lives, as the game runs in its folder with "..\game.env" beside it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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
