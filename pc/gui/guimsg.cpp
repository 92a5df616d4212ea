// Message queues, one per thread, and the wait of the window's thread.
#include "guiint.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>

// Gives each thread that asks for an id a message queue and lets it block for the next message. A
// thread registers through gui_thread_id, others post to it by that id, and guimsg_next hands out
// queued messages first, then a pending paint, then whatever before_waiting adds for the window's
// thread. Queues and the key script share gui_lock: functions ending in _locked expect it held,
// while the others that need it take it themselves and must be called without it.
std::mutex gui_lock;

namespace {

constexpr int GUI_MAX_QUEUES = 32;
constexpr intptr_t KEY_LPARAM = 0x01500001;  // repeat 1, scan code 0x50, extended

struct Queue {
    uint32_t thread = 0;  // 0: free
    std::deque<gui_msg_t> messages;
    std::condition_variable wake;
};

// A fixed array, so a Queue pointer and its condition variable stay in place while a thread sleeps
// on them.
std::array<Queue, GUI_MAX_QUEUES> queues;
// Starts at 1 because 0 marks both a free queue and a thread without an id.
std::atomic<uint32_t> next_thread_id = 1;

// Keys of the script, and whether it ended with a close.
std::deque<uint32_t> feed;
// feed_given tells an empty script from none at all; feed_closed keeps the closing WM_QUIT from
// being queued twice.
bool feed_given = false, feed_closed = false;

const struct {
    const char *name;
    uint32_t key;
} KEY_NAMES[] = {{"UP", VK_UP},         {"DOWN", VK_DOWN},     {"LEFT", VK_LEFT},
                 {"RIGHT", VK_RIGHT},   {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}};

// Id 0 finds nothing, although free queues hold 0; this matters because guiwnd_owner_thread gives
// 0 without a window.
Queue *queue_of_locked(uint32_t thread)
{
    for (Queue &q : queues)
        if (thread && q.thread == thread)
            return &q;
    return nullptr;
}

// Frees the thread's queue when the thread ends.
struct ThreadQueue {
    uint32_t id = 0;
    // A thread that never registered still has id 0, finds no queue and frees nothing.
    ~ThreadQueue()
    {
        std::lock_guard<std::mutex> guard(gui_lock);
        if (Queue *q = queue_of_locked(id)) {
            q->thread = 0;
            q->messages.clear();
        }
    }
};
thread_local ThreadQueue this_thread;

Queue *own_queue_locked() { return queue_of_locked(this_thread.id); }

// What the window's thread does before it sleeps: a shot of a changed screen, the next key of
// the script, or (headless) the close that ends the script. True when it queued something.
bool before_waiting()
{
    if (guiwnd_owner_thread() != gui_thread_id())
        return false;
    // Runs before the lock is taken because it locks gui_lock itself, and before the next key so
    // that the screen left by the previous one is saved first.
    guiscreen_shot_if_changed();
    std::lock_guard<std::mutex> guard(gui_lock);
    gui_msg_t msg{0, 0, 0, 0};
    // One key per call. guimsg_next comes here only with no message queued and no paint pending,
    // so the window handles and repaints for one key before it gets the next.
    if (!feed.empty()) {
        msg = {guiwnd_handle(), WM_KEYDOWN, feed.front(), KEY_LPARAM};
        feed.pop_front();
    } else if (feed_given && !feed_closed && !guiscreen_running()) {
        feed_closed = true;
        msg = {0, WM_QUIT, 0, 0};
    } else {
        return false;
    }
    return guimsg_post_locked(this_thread.id, msg);
}

}  // namespace

// Never called with gui_lock held: a thread's first call makes its queue.
uint32_t gui_thread_id()
{
    // Only the thread itself touches its id, so no lock is needed once it is set.
    if (this_thread.id)
        return this_thread.id;
    uint32_t id = next_thread_id++;
    std::lock_guard<std::mutex> guard(gui_lock);
    // The id is kept even when all queues are taken; guimsg_next then returns WM_QUIT at once and
    // posts to this id fail.
    this_thread.id = id;
    for (Queue &q : queues)
        if (!q.thread) {
            q.thread = id;
            return id;
        }
    fprintf(stderr, "gui: more than %d threads with message queues\n", GUI_MAX_QUEUES);
    return id;
}

bool guimsg_post_locked(uint32_t thread, const gui_msg_t &msg)
{
    Queue *q = queue_of_locked(thread);
    if (!q)
        return false;
    q->messages.push_back(msg);
    q->wake.notify_all();
    return true;
}

// Messages for other windows and those with no window stay, in their order.
void guimsg_forget_window_locked(uint32_t thread, gui_hwnd_t hwnd)
{
    if (Queue *q = queue_of_locked(thread))
        std::erase_if(q->messages, [&](const gui_msg_t &m) { return m.hwnd == hwnd; });
}

// With feed_given off, before_waiting no longer queues a WM_QUIT once the keys are gone.
void guimsg_end_script_locked()
{
    feed.clear();
    feed_given = feed_closed = false;
}

void guimsg_wake_locked(uint32_t thread)
{
    if (Queue *q = queue_of_locked(thread))
        q->wake.notify_all();
}

void guimsg_next(gui_msg_t *msg)
{
    uint32_t thread = gui_thread_id();
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(gui_lock);
            Queue *q = own_queue_locked();
            if (!q) {
                *msg = {0, WM_QUIT, 0, 0};  // a thread without a queue has nothing to wait for
                return;
            }
            if (!q->messages.empty()) {
                *msg = q->messages.front();
                q->messages.pop_front();
                return;
            }
            // The paint is made up on the spot and never queued, so it comes back on each call for
            // as long as guiwnd_paint_pending reports it.
            if (gui_hwnd_t hwnd = guiwnd_paint_pending(thread)) {
                *msg = {hwnd, WM_PAINT, 0, 0};
                return;
            }
        }
        // Called with the lock released, since it takes gui_lock itself. When it queued something,
        // the loop goes round to fetch it.
        if (before_waiting())
            continue;
        std::unique_lock<std::mutex> guard(gui_lock);
        // Still there after the unlocked gap: a queue is freed only when its own thread ends.
        Queue *q = own_queue_locked();
        // The condition is tested before sleeping, so a message posted during the gap is not
        // missed. Nothing is taken here; the next round does that.
        q->wake.wait(guard, [&] { return !q->messages.empty() || guiwnd_paint_pending(thread); });
    }
}

// Returns 0 when the target has no queue, so that thread must have called gui_thread_id first.
// With no window set, gui_dispatch_message passes such a message to nobody.
int gui_post_thread_message(uint32_t thread_id, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::lock_guard<std::mutex> guard(gui_lock);
    return guimsg_post_locked(thread_id, {0, message, wparam, lparam}) ? 1 : 0;
}

int gui_get_message(gui_msg_t *msg)
{
    guimsg_next(msg);
    return msg->message == WM_QUIT ? 0 : 1;
}

// Never blocks and looks only at queued messages, not at pending paints. The range is inclusive,
// and 0, 0 matches everything.
int gui_peek_message(gui_msg_t *msg, uint32_t first, uint32_t last, bool remove)
{
    // Makes the queue on a thread's first call; it has to precede the guard because it locks
    // gui_lock too.
    gui_thread_id();
    std::lock_guard<std::mutex> guard(gui_lock);
    Queue *q = own_queue_locked();
    if (!q)
        return 0;
    for (auto m = q->messages.begin(); m != q->messages.end(); ++m)
        if ((!first && !last) || (m->message >= first && m->message <= last)) {
            *msg = *m;
            if (remove)
                q->messages.erase(m);
            return 1;
        }
    return 0;
}

int gui_translate_message(const gui_msg_t *) { return 0; }

intptr_t gui_dispatch_message(const gui_msg_t *msg)
{
    return msg->hwnd ? guiwnd_send(msg->hwnd, msg->message, msg->wparam, msg->lparam) : 0;
}

// Goes to the end of the calling thread's queue, so messages already waiting are delivered first.
void gui_post_quit_message(int code)
{
    uint32_t thread = gui_thread_id();
    std::lock_guard<std::mutex> guard(gui_lock);
    guimsg_post_locked(thread, {0, WM_QUIT, (uintptr_t)code, 0});
}

// The whole text is parsed before any state changes, so an unknown key leaves the earlier script
// as it was. Null counts as an empty script, which in a headless run leads straight to the closing
// WM_QUIT.
bool gui_feed_keys(const char *keys)
{
    std::deque<uint32_t> parsed;
    for (const char *p = keys ? keys : ""; *p;) {
        // For "UP DOWN" the length is 2 and p then moves 2 + 1 to the D. Leading spaces give
        // length 0, which is neither matched nor reported.
        size_t length = strcspn(p, " ");
        bool known = false;
        for (const auto &k : KEY_NAMES)
            if (length && strlen(k.name) == length && !strncmp(p, k.name, length)) {
                parsed.push_back(k.key);
                known = true;
            }
        if (length && !known) {
            fprintf(stderr, "gui: unknown key \"%.*s\" (keys are UP DOWN LEFT RIGHT RETURN ESCAPE)\n", (int)length, p);
            return false;
        }
        p += length + strspn(p + length, " ");
    }
    std::lock_guard<std::mutex> guard(gui_lock);
    feed = parsed;
    feed_given = true;
    feed_closed = false;
    guimsg_wake_locked(guiwnd_owner_thread());
    return true;
}
