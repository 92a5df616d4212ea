// A cabinet of a test's own: a temporary root with its machine.ini, made this process's cabinet.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/osclock.h"
#include "os/osmachine.h"

struct CabinetTest : testing::Test {
    std::filesystem::path root;
    std::filesystem::path start_folder = std::filesystem::current_path();

    // machine.ini of the test; an empty text writes none.
    virtual std::string machine_ini() { return "[machine]\nname=CAB1\n"; }

    void SetUp() override
    {
        char pattern[] = "/tmp/ostestXXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root / "WINNT");
        if (!machine_ini().empty())
            write(root / "WINNT/machine.ini", machine_ini());
        os_cabinet_use(root.c_str());
        os_clock_use_real();
        os_set_boot_id(nullptr);
    }
    void TearDown() override
    {
        std::filesystem::current_path(start_folder);
        std::filesystem::remove_all(root);
        os_clock_use_real();
    }
    static void write(const std::filesystem::path &path, const std::string &text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The tests' child program, beside the test program.
    static std::filesystem::path child()
    {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "os_child";
    }
    // A cabinet "x.exe" file: a link to the child program.
    void link_child(const std::filesystem::path &path)
    {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(child(), path);
    }
};
