// Cabinets of the link tests on real sockets: network namespaces joined by a bridge, named
// after the test's process and removed whatever happens, and one node program run in each.
#pragma once
#include <string>
#include <vector>

struct Namespaces {
    std::string prefix;
    std::vector<std::string> made;
    std::string bridge;
    Namespaces();
    ~Namespaces();
    std::string make(const std::string &name); // "" when it cannot be made
    bool make_bridge();
    // A cabinet on the bridge with one address ("169.254.10.1/16"); "" when it cannot be made.
    std::string cabinet(int n, const std::string &address);
};

// Runs `program args[i]` in each namespace at the same time and gives each one's last line.
std::vector<std::string> netns_run_nodes(const std::string &program, const std::vector<std::string> &spaces,
                                         const std::vector<std::string> &args);

#define NETNS_NEED(made)                                                                                               \
    if (!(made))                                                                                                       \
    GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)"
