// The drawing threads. The game thread sets each triangle up once into a ring and goes on. The
// frame's rows are dealt out in bands to one more group than there are threads; whoever holds a
// group's lock draws its rows of the queued triangles, triangle after triangle in the order
// queued, so every pixel sees the same operations in the same order as with one thread. A thread
// draws any group nobody else is drawing, so the spare group leaves the game thread rows of its
// own to draw while it waits: whatever reads or changes what the threads read or write (the
// buffers, texels, the fog table) first waits for them (gr_draw_finish), drawing any group that
// is behind and free. With one thread the game thread draws each triangle at once, as it is set up.
// The queue has one owner, the thread that draws: no other thread may queue, wait or publish.
#include "glide/grhost.h"
#include "grinternal.h"
#include "grraster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>

using namespace grraster;

namespace {

constexpr int RING = 1024;   // triangles queued ahead of the slowest drawing thread
constexpr int SPINS = 2000;  // pauses before a waiting thread sleeps: about 0.1 ms
// Rows set up before the queue's count is published to the drawing threads: publishing every
// small triangle made the count's cache line bounce between the cores at each one.
constexpr int64_t PUBLISH_ROWS = 64;

struct alignas(64) Group {
    std::atomic<uint64_t> drawn{0};  // triangles of the queue drawn in its rows
    std::mutex rows;  // held by whoever draws its rows: a drawing thread, or the game thread
};

struct alignas(64) Drawer {
    std::thread thread;
    FlatQ flat;
};

struct Pool {
    int threads = 1;
    int groups = 1;  // of rows: threads + 1 when there are drawing threads
    std::unique_ptr<Triangle[]> ring = std::make_unique<Triangle[]>(RING);
    uint64_t pushed = 0;    // triangles set up by the game thread
    int64_t unpublished_rows = 0;  // rows of those not yet in `queued`
    uint64_t reusable = RING;  // slots below this count are known to be drawn by every thread
    alignas(64) std::atomic<uint64_t> queued{0};  // triangles the drawing threads may draw
    alignas(64) std::atomic<uint32_t> wake{0};  // moved on to wake sleeping drawing threads
    std::atomic<int> sleepers{0};
    std::atomic<uint64_t> game_wants{0};  // the count the game thread sleeps for (0: none)
    std::atomic<bool> stop{false};
    Group group[GR_MAX_DRAW_THREADS + 1];
    Drawer drawers[GR_MAX_DRAW_THREADS];
    FlatQ flat;  // the game thread's

    ~Pool() { stop_threads(); }
    void stop_threads();
};

Pool pool;
bool real_time;  // frames drawn on the real clock, for a window or a real-time run

#ifdef GR_CHECK_OWNER
// The thread that draws. Free (no id) until a thread first calls in, and again once that thread
// has ended; grhost_draw_on_this_thread hands it to another while the first lives on.
std::atomic<std::thread::id> owner;

// Frees the queue when its owner ends, so that another thread may draw after it.
struct OwnerEnd {
    ~OwnerEnd()
    {
        std::thread::id me = std::this_thread::get_id();
        owner.compare_exchange_strong(me, std::thread::id());
    }
};

void mark_owner()
{
    static thread_local OwnerEnd end;
    (void)end;
}

// A second thread in the queue loses wake-ups and deadlocks both: fail at its first call instead.
void check_owner(const char *call)
{
    std::thread::id me = std::this_thread::get_id(), none;
    if (owner.load(std::memory_order_relaxed) == me)
        return;
    if (owner.compare_exchange_strong(none, me)) {
        mark_owner();
        return;
    }
    fprintf(stderr, "glide: %s called from a thread other than the one that draws\n", call);
    abort();
}
#else
void check_owner(const char *) {}
#endif

// Spins a little, then sleeps: between frames the threads sleep.
template <class Ready, class Sleep> void wait_until(Ready ready, Sleep sleep)
{
    for (int spin = 0; !ready(); spin++) {
        if (spin < SPINS)
            _mm_pause();
        else
            sleep();
    }
}

// Until the queue holds more than `next` triangles; false when told to stop.
bool wait_queued(uint64_t next)
{
    auto ready = [&] { return pool.queued.load(std::memory_order_acquire) > next || pool.stop.load(std::memory_order_relaxed); };
    wait_until(ready, [&] {
        pool.sleepers.fetch_add(1);
        uint32_t wake = pool.wake.load();
        if (!ready())
            pool.wake.wait(wake);
        pool.sleepers.fetch_sub(1);
    });
    return !pool.stop.load(std::memory_order_relaxed);
}

void wake_drawing_threads()
{
    pool.wake.fetch_add(1);
    pool.wake.notify_all();
}

// Draws the queued triangles up to `count` in group `index`'s rows; the caller holds its lock.
void draw_group(int index, uint64_t count, FlatQ *flat)
{
    Group &g = pool.group[index];
    for (uint64_t next = g.drawn.load(std::memory_order_relaxed); next < count; next++) {
        const Triangle &t = pool.ring[next % RING];
        if (first_owned_row(t.y_first, index, pool.groups) < t.y_end)
            draw_rows(t, index, pool.groups, flat);
        g.drawn.store(next + 1);
        uint64_t wanted = pool.game_wants.load();
        if (wanted && next + 1 >= wanted)
            g.drawn.notify_one();
    }
}

// Drawing thread `index` draws whichever groups are behind and free, its own first, then waits
// for the queue to grow past what it saw.
void draw_queue(int index)
{
    FlatQ *flat = &pool.drawers[index].flat;
    for (uint64_t seen = 0; wait_queued(seen);) {
        seen = pool.queued.load(std::memory_order_acquire);
        for (int k = 0; k < pool.groups; k++) {
            int i = (index + k) % pool.groups;
            Group &g = pool.group[i];
            if (g.drawn.load(std::memory_order_acquire) >= seen)
                continue;
            std::unique_lock<std::mutex> lock(g.rows, std::try_to_lock);
            if (lock)
                draw_group(i, pool.queued.load(std::memory_order_acquire), flat);
        }
    }
}

uint64_t least_drawn()
{
    uint64_t least = UINT64_MAX;
    for (int i = 0; i < pool.groups; i++)
        least = std::min(least, pool.group[i].drawn.load(std::memory_order_acquire));
    return least;
}

void publish()
{
    pool.unpublished_rows = 0;
    if (pool.queued.load(std::memory_order_relaxed) == pool.pushed)
        return;
    pool.queued.store(pool.pushed);
    if (pool.sleepers.load() > 0)
        wake_drawing_threads();
}

// Until every group's rows have `count` triangles of the queue drawn. The game thread draws
// every group that nobody is drawing (the spare one, or one whose thread is asleep or not yet
// woken: a thread woken for a few triangles can take longer to get a core than to draw them),
// then waits for the others.
void finish_drawn(uint64_t count)
{
    publish();
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < pool.groups; i++) {
            Group &g = pool.group[i];
            for (int spin = 0; g.drawn.load(std::memory_order_acquire) < count; spin++) {
                if (g.rows.try_lock()) {
                    draw_group(i, count, &pool.flat);
                    g.rows.unlock();
                } else if (pass == 0) {
                    break;  // drawn by a thread; the free groups first
                } else if (spin < SPINS) {
                    _mm_pause();
                } else {
                    pool.game_wants.store(count);
                    uint64_t drawn = g.drawn.load();
                    if (drawn < count)
                        g.drawn.wait(drawn);
                    pool.game_wants.store(0);
                }
            }
        }
    }
}

void Pool::stop_threads()
{
    if (threads == 1)
        return;
    finish_drawn(pushed);
    stop.store(true);
    wake_drawing_threads();
    for (int i = 0; i < threads; i++)
        drawers[i].thread.join();
    stop.store(false);
    queued.store(0);
    pushed = 0;
    reusable = RING;
    for (Group &g : group)
        g.drawn.store(0);
    threads = groups = 1;
}

}  // namespace

// The thread that draws, as every entry point below.
Triangle *grraster::queue_slot()
{
    check_owner("drawing");
    if (pool.threads == 1)
        return &pool.ring[0];
    uint64_t n = pool.pushed;
    // The slot's last triangle must be drawn in every thread's rows. The threads' counts are read
    // only when the last bound known is reached; where they fall short, half the ring is freed at
    // once, not a slot per triangle.
    if (n >= pool.reusable) {
        pool.reusable = least_drawn() + RING;
        if (n >= pool.reusable) {
            finish_drawn(n - RING / 2 + 1);
            pool.reusable = n + RING / 2 + 1;
        }
    }
    return &pool.ring[n % RING];
}

void grraster::queue_push()
{
    if (pool.threads == 1) {
        draw_rows(pool.ring[0], 0, 1, &pool.flat);
        return;
    }
    const Triangle &t = pool.ring[pool.pushed % RING];
    pool.pushed++;
    pool.unpublished_rows += t.y_end - t.y_first;
    if (pool.unpublished_rows >= PUBLISH_ROWS)
        publish();
}

void gr_draw_finish()
{
    check_owner("gr_draw_finish");
    if (pool.threads > 1)
        finish_drawn(pool.pushed);
}

int gr_draw_threads_default()
{
    if (const char *given = std::getenv("GAME_DRAW_THREADS")) {
        char *end;
        long n = std::strtol(given, &end, 10);
        if (*given && !*end && n >= 1 && n <= GR_MAX_DRAW_THREADS)
            return (int)n;
        gr_error("GAME_DRAW_THREADS=%s: a count from 1 to %d; drawing with the default", given, GR_MAX_DRAW_THREADS);
    }
    if (!real_time)
        return 1;  // stepped runs and tests: their frames wait for nobody, and they run side by side
    cpu_set_t cores;
    int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(count - 1, 1, 4);  // one core left for the game thread
}

void grhost_set_real_time(bool on)
{
    real_time = on;
    grhost_draw_threads(gr_draw_threads_default());
}

void grhost_draw_threads(int count)
{
    check_owner("grhost_draw_threads");
    count = std::clamp(count, 1, GR_MAX_DRAW_THREADS);
    if (count == pool.threads)
        return;
    pool.stop_threads();
    if (count == 1)
        return;
    pool.threads = count;
    pool.groups = count + 1;
    for (int i = 0; i < count; i++)
        pool.drawers[i].thread = std::thread(draw_queue, i);
}

int gr_draw_threads() { return pool.threads; }

void grhost_draw_on_this_thread()
{
#ifdef GR_CHECK_OWNER
    owner.store(std::this_thread::get_id());
    mark_owner();
#endif
}
