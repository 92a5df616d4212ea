// Loaded into a program (LD_PRELOAD) to make its UDP datagrams meet a poor link: NETIMPAIR="LOSS
// DELAY SEED" loses LOSS percent of them and sends the rest DELAY ms late, each up to that much
// later again at random, so that they also overtake each other. Where the kernel has no netem,
// the linked cabinets' run gets its lossy link this way.
#include <dlfcn.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;
using sendto_t = ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t);

struct datagram_t {
    int fd, flags;
    std::vector<char> bytes;
    sockaddr_storage to;
    socklen_t to_length;
};

struct impair_t {
    sendto_t real = reinterpret_cast<sendto_t>(dlsym(RTLD_NEXT, "sendto"));
    int loss = 0, delay_ms = 0;
    std::mt19937 random;
    std::mutex lock;
    std::condition_variable due;
    std::multimap<clock_type::time_point, datagram_t> queue;

    impair_t()
    {
        unsigned seed = 1;
        if (const char *text = std::getenv("NETIMPAIR"))
            std::sscanf(text, "%d %d %u", &loss, &delay_ms, &seed);
        random.seed(seed);
        if (delay_ms > 0)
            std::thread([this] { sender(); }).detach();
    }
    // Sends each datagram when it is due; the program's own thread never waits for it.
    void sender()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (queue.empty()) {
                due.wait(held);
                continue;
            }
            auto first = queue.begin();
            if (due.wait_until(held, first->first) == std::cv_status::no_timeout)
                continue; // an earlier one may have come
            datagram_t d = std::move(first->second);
            queue.erase(first);
            held.unlock();
            real(d.fd, d.bytes.data(), d.bytes.size(), d.flags, reinterpret_cast<sockaddr *>(&d.to), d.to_length);
            held.lock();
        }
    }
    ssize_t send(int fd, const void *bytes, size_t length, int flags, const sockaddr *to, socklen_t to_length)
    {
        int type = 0;
        socklen_t size = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_DGRAM || !to ||
            to_length > sizeof(sockaddr_storage))
            return real(fd, bytes, length, flags, to, to_length);
        std::lock_guard<std::mutex> held(lock);
        if (static_cast<int>(random() % 100) < loss)
            return static_cast<ssize_t>(length);
        if (delay_ms <= 0)
            return real(fd, bytes, length, flags, to, to_length);
        datagram_t d{fd, flags, std::vector<char>(static_cast<const char *>(bytes), static_cast<const char *>(bytes) + length),
                     {}, to_length};
        std::memcpy(&d.to, to, to_length);
        const auto late = std::chrono::milliseconds(delay_ms + static_cast<int>(random() % static_cast<unsigned>(delay_ms + 1)));
        queue.emplace(clock_type::now() + late, std::move(d));
        due.notify_one();
        return static_cast<ssize_t>(length);
    }
};

impair_t &impair()
{
    static impair_t *one = new impair_t; // never destroyed: the sender thread outlives exit
    return *one;
}
} // namespace

extern "C" ssize_t sendto(int fd, const void *bytes, size_t length, int flags, const sockaddr *to, socklen_t to_length)
{
    return impair().send(fd, bytes, length, flags, to, to_length);
}
