// The drawing threads. The game thread sets each triangle up once into a ring and goes on; each
// drawing thread draws the rows of it that it owns (bands of rows dealt out in turn), triangle
// after triangle in the order queued, so every pixel sees the same operations in the same order
// as with one thread. Whatever reads or changes what the threads read or write (the buffers,
// texels, the fog table) first waits for them (gr_draw_finish), drawing the rows of any thread
// that is not drawing itself. With one thread the game thread draws each triangle at once, as it
// is set up.
#include "glide/grhost.h"
#include "grraster.h"

#include <algorithm>
#include <atomic>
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

struct alignas(64) Worker {
    std::atomic<uint64_t> drawn{0};  // triangles of the queue drawn in its rows
    std::mutex rows;  // held by whoever draws its rows: the thread, or the game thread helping
    std::thread thread;
    FlatQ flat;
};

struct Pool {
    int threads = 1;
    std::unique_ptr<Triangle[]> ring = std::make_unique<Triangle[]>(RING);
    uint64_t pushed = 0;    // triangles set up by the game thread
    int64_t unpublished_rows = 0;  // rows of those not yet in `queued`
    uint64_t reusable = RING;  // slots below this count are known to be drawn by every thread
    alignas(64) std::atomic<uint64_t> queued{0};  // triangles the drawing threads may draw
    alignas(64) std::atomic<uint32_t> wake{0};  // moved on to wake sleeping drawing threads
    std::atomic<int> sleepers{0};
    std::atomic<uint64_t> game_wants{0};  // the count the game thread sleeps for (0: none)
    std::atomic<bool> stop{false};
    Worker workers[GR_MAX_DRAW_THREADS];
    FlatQ flat;  // the game thread's

    ~Pool() { stop_threads(); }
    void stop_threads();
};

Pool pool;
bool real_time;  // frames drawn on the real clock, for a window or a real-time run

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

// Draws the queued triangles up to `count` in drawing thread `index`'s rows; the caller holds
// its lock.
void draw_owned(int index, uint64_t count, FlatQ *flat)
{
    Worker &w = pool.workers[index];
    for (uint64_t next = w.drawn.load(std::memory_order_relaxed); next < count; next++) {
        const Triangle &t = pool.ring[next % RING];
        if (first_owned_row(t.y_first, index, pool.threads) < t.y_end)
            draw_rows(t, index, pool.threads, flat);
        w.drawn.store(next + 1);
        uint64_t wanted = pool.game_wants.load();
        if (wanted && next + 1 >= wanted)
            w.drawn.notify_one();
    }
}

void draw_queue(int index)
{
    Worker &w = pool.workers[index];
    while (wait_queued(w.drawn.load(std::memory_order_acquire))) {
        std::unique_lock<std::mutex> lock(w.rows, std::try_to_lock);
        if (lock)
            draw_owned(index, pool.queued.load(std::memory_order_acquire), &w.flat);
        else
            _mm_pause();  // the game thread draws them
    }
}

uint64_t least_drawn()
{
    uint64_t least = UINT64_MAX;
    for (int i = 0; i < pool.threads; i++)
        least = std::min(least, pool.workers[i].drawn.load(std::memory_order_acquire));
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

// Until every drawing thread's rows have `count` triangles of the queue drawn. The rows of a
// thread that is not drawing (asleep, or not yet woken) the game thread draws itself: a thread
// woken for a few triangles can take longer to get a core than to draw them.
void finish_drawn(uint64_t count)
{
    publish();
    for (int i = 0; i < pool.threads; i++) {
        Worker &w = pool.workers[i];
        for (int spin = 0; w.drawn.load(std::memory_order_acquire) < count; spin++) {
            if (w.rows.try_lock()) {
                draw_owned(i, count, &pool.flat);
                w.rows.unlock();
            } else if (spin < SPINS) {
                _mm_pause();
            } else {
                pool.game_wants.store(count);
                uint64_t drawn = w.drawn.load();
                if (drawn < count)
                    w.drawn.wait(drawn);
                pool.game_wants.store(0);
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
        workers[i].thread.join();
    stop.store(false);
    queued.store(0);
    pushed = 0;
    reusable = RING;
    for (Worker &w : workers)
        w.drawn.store(0);
    threads = 1;
}

}  // namespace

Triangle *grraster::queue_slot()
{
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
    count = std::clamp(count, 1, GR_MAX_DRAW_THREADS);
    if (count == pool.threads)
        return;
    pool.stop_threads();
    pool.threads = count;
    if (count > 1)
        for (int i = 0; i < count; i++)
            pool.workers[i].thread = std::thread(draw_queue, i);
}
