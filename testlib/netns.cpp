/*
 * Builds a small virtual network out of Linux network namespaces by running ip commands, and runs
 * programs inside it. make_bridge has to come first, since cabinet plugs each new namespace into
 * that bridge. Each namespace created is remembered in made, and the destructor deletes them from
 * there.
 */
#include "netns.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
bool sh(const std::string &command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }
} // namespace

Namespaces::Namespaces() : prefix("snl" + std::to_string(getpid()) + "_") {}

Namespaces::~Namespaces()
{
    for (const std::string &ns : made)
        sh("ip netns del " + ns);
}

std::string Namespaces::make(const std::string &name)
{
    // The process id in the prefix keeps concurrent runs apart: process 4321 asking for "br" gets
    // snl4321_br.
    std::string full = prefix + name;
    if (!sh("ip netns add " + full))
        return "";
    made.push_back(full);
    return full;
}

bool Namespaces::make_bridge()
{
    bridge = make("br");
    return !bridge.empty() && sh("ip -n " + bridge + " link add br0 type bridge") &&
           sh("ip -n " + bridge + " link set br0 up");
}

std::string Namespaces::cabinet(int n, const std::string &address)
{
    std::string ns = make("c" + std::to_string(n));
    std::string port = "p" + std::to_string(n);
    // For n = 2 the veth pair joins eth0 in the c2 namespace to p2 beside br0. A failed step
    // returns an empty name, and the namespace, already in made, is still deleted by the
    // destructor.
    if (ns.empty() || !sh("ip -n " + ns + " link add eth0 type veth peer name " + port + " netns " + bridge) ||
        !sh("ip -n " + bridge + " link set " + port + " master br0") ||
        !sh("ip -n " + bridge + " link set " + port + " up") ||
        !sh("ip -n " + ns + " addr add " + address + " dev eth0") || !sh("ip -n " + ns + " link set eth0 up") ||
        !sh("ip -n " + ns + " link set lo up"))
        return "";
    return ns;
}

std::vector<std::string> netns_run_nodes(const std::string &program, const std::vector<std::string> &spaces,
                                         const std::vector<std::string> &args)
{
    std::vector<FILE *> pipes;
    // The programs are all started before any output is read, so they run together; args needs an
    // entry for each space.
    for (size_t i = 0; i < spaces.size(); i++) {
        std::string command = "ip netns exec " + spaces[i] + " " + program + " " + args[i];
        pipes.push_back(popen(command.c_str(), "r"));
    }
    std::vector<std::string> lines;
    for (FILE *p : pipes) {
        // The report is the last line; the link's own debug lines come before it.
        char line[256];
        std::string last;
        while (p && fgets(line, sizeof line, p))
            last = line;
        if (p)
            pclose(p);
        if (!last.empty() && last.back() == '\n')
            last.pop_back();
        lines.push_back(last);
    }
    return lines;
}
