// A cabinet of a test's own: a temporary root with its machine.ini, made this process's cabinet.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    // The child program run outside any cabinet (no CABINET_ROOT, in "/"), its standard output
    // a pipe: what it prints is read as it comes, without waiting on time.
    struct outside_t {
        pid_t pid = -1;
        FILE *output = nullptr;
        std::string line()
        {
            char text[4096] = "";
            if (!fgets(text, sizeof text, output))
                return "";
            std::string got = text;
            return got.empty() || got.back() != '\n' ? got : got.substr(0, got.size() - 1);
        }
        // Its exit code; -signal when a signal ended it.
        int end()
        {
            int status = 0;
            if (output)
                fclose(output);
            output = nullptr;
            if (waitpid(pid, &status, 0) != pid)
                return -1000;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
    };
    static outside_t start_outside(std::vector<std::string> words)
    {
        outside_t child;
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            return child;
        words.insert(words.begin(), CabinetTest::child().string());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<char *> env;
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "CABINET_ROOT=", 13) != 0)
                env.push_back(*e);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        posix_spawnattr_t attributes;  // the stop signals as a terminal gives them, whatever the test's are
        posix_spawnattr_init(&attributes);
        sigset_t stops;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, s);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), env.data()) != 0)
            child.pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[1]);
        child.output = fdopen(pipe_ends[0], "r");
        return child;
    }
    // A cabinet "x.exe" file: a link to the child program.
    void link_child(const std::filesystem::path &path)
    {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(child(), path);
    }
};
