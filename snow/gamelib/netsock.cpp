// The link's UDP socket: bound on the port on the first link-local interface that is up and
// can broadcast, sending to that network's broadcast address.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netcheck.h"

namespace
{
constexpr uint32_t LINK_LOCAL_NET = 0xA9FE0000; // 169.254.0.0
constexpr uint32_t LINK_LOCAL_MASK = 0xFFFF0000;

// -1 means closed; udp_open and udp_close keep it so.
int net_socket = -1;
sockaddr_in broadcast_to;
// While this is null, say() formats its text and drops it.
void (*report)(const char *text);

__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (report)
        report(text);
}

// The first interface that is up, can broadcast, and sits in 169.254/16 with a /16 mask.
bool find_interface(uint32_t *address, uint32_t *mask, char *name)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        say("Net_StartWinSock(): Couldn't get interface list (%d)\n", errno);
        return false;
    }
    // An empty list is reported but is no error here: the loop is skipped and the result is false.
    if (!list)
        say("Net_StartWinSock(): No interfaces returned");
    bool found = false;
    for (ifaddrs *i = list; i && !found; i = i->ifa_next) {
        // getifaddrs also lists interfaces without an address, so the pointer is tested before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST))
            continue;
        uint32_t a = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
        uint32_t m = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr);
        if (m != LINK_LOCAL_MASK || (a & m) != LINK_LOCAL_NET)
            continue;
        *address = a;
        *mask = m;
        // The name lives in the list freed below, so it is copied out; strncpy may leave no
        // terminator, hence the next line.
        strncpy(name, i->ifa_name, IFNAMSIZ - 1);
        name[IFNAMSIZ - 1] = 0;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

void udp_close()
{
    if (net_socket >= 0)
        close(net_socket);
    net_socket = -1;
}

// Returns 1 with the local address in host byte order, or 0 with the socket closed again. It can
// be called while open, since the old descriptor is closed first.
int udp_open(uint32_t *local_address)
{
    udp_close();
    uint32_t address = 0, mask = 0;
    char name[IFNAMSIZ];
    net_socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (net_socket < 0) {
        say("Net_StartWinSock(): Couldn't create socket (%d)\n", errno);
        return 0;
    }
    if (!find_interface(&address, &mask, name)) {
        udp_close();
        return 0;
    }
    // Broadcasts reach only a socket bound to the wildcard address; tying it to the device
    // keeps other networks out where the system allows it.
    setsockopt(net_socket, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(strlen(name)));
    sockaddr_in bind_to{};
    bind_to.sin_family = AF_INET;
    bind_to.sin_port = htons(NET_PORT);
    bind_to.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(net_socket, reinterpret_cast<sockaddr *>(&bind_to), sizeof bind_to) != 0) {
        say("Net_StartWinSock(): Couldn't bind (%d)\n", errno);
        udp_close();
        return 0;
    }
    int on = 1;
    if (setsockopt(net_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        say("Net_StartWinSock(): Couldn't set socket to broadcast (%d)\n", errno);
        udp_close();
        return 0;
    }
    broadcast_to = sockaddr_in{};
    broadcast_to.sin_family = AF_INET;
    broadcast_to.sin_port = htons(NET_PORT);
    broadcast_to.sin_addr.s_addr = htonl(address | ~mask);
    *local_address = address;
    return 1;
}

int udp_send(const uint8_t *bytes, int length)
{
    ssize_t n = sendto(net_socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr *>(&broadcast_to), sizeof broadcast_to);
    if (n == length)
        return NET_SENT;
    // Full buffers pass with time, so they are told apart from real failures and the caller can
    // try the same datagram again. A short count is a failure too.
    return (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) ? NET_WOULD_BLOCK : NET_FAILED;
}

// Takes one datagram and returns its byte count, which is 0 for an empty one. What doesn't fit in
// size is lost, and MSG_TRUNC is the only sign of it, so truncated is set on each successful read.
int udp_receive(uint8_t *buffer, int size, int *truncated)
{
    iovec io = {buffer, static_cast<size_t>(size)};
    msghdr msg{};
    sockaddr_in from{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    ssize_t n = recvmsg(net_socket, &msg, MSG_DONTWAIT);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? NET_NOTHING : NET_FAILED;
    *truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    return static_cast<int>(n);
}

void udp_wait(int ms)
{
    // Returns early once a datagram can be read. The result isn't needed, as a receive with
    // nothing there just gives NET_NOTHING. poll skips a negative descriptor, so on a closed
    // socket this only sleeps for ms.
    pollfd p = {net_socket, POLLIN, 0};
    poll(&p, 1, ms);
}
} // namespace

const net_transport_t net_udp_transport = {udp_open, udp_send, udp_receive, udp_wait, udp_close};

void net_udp_set_report(void (*to)(const char *text)) { report = to; }
