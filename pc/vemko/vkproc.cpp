// Cooperative processes on fibers. Each slot of a fixed pool owns a stack that it keeps for
// reuse; the run list is the live slots in creation order. A process runs until it sleeps,
// returns or is killed; it gives control back to whoever resumed it (the pass loop, or a
// process inside iqcreate), so an iqcreate'd process runs at once and nests.
#include <algorithm>
#include <array>
#include <boost/context/detail/fcontext.hpp>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "vemko/vemko.h"
#include "vkint.h"

#if defined(__SANITIZE_ADDRESS__)
#define VK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_ASAN 1
#endif
#endif
#ifdef VK_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace ctx = boost::context::detail;

namespace {

constexpr int MAX_PROCESSES = 1024;
constexpr int MAX_PRE_PROC_FUNCS = 8;
#ifdef VK_ASAN
constexpr size_t STACK_SIZE_MIN = 4 * PROCESS_STACK_MIN;  // sanitizer frames are larger
#else
constexpr size_t STACK_SIZE_MIN = PROCESS_STACK_MIN;
#endif

// What a fiber says when it hands control back.
void *const FIBER_YIELDED = nullptr;
void *const FIBER_ENDED = reinterpret_cast<void *>(1);

struct slot_t {
    process_record_t rec;  // first: a record pointer is a slot pointer
    slot_t *prev;
    uint32_t generation;
    bool live;
    bool doomed;   // killed while running or waiting inside a nested run: ends at its next sleep_me
    bool chained;  // running, or waiting for a process it resumed
    uint32_t ready_pass;
    intptr_t args[4];
    process_entry_t entry;
    ctx::fcontext_t context;  // where it resumes
    ctx::fcontext_t back;     // whoever resumed it
    void *stack;              // lowest address, a guard page below the usable part
    size_t stack_size;
#ifdef VK_ASAN
    const void *back_stack;  // the resumer's stack, for the sanitizer
    size_t back_stack_size;
#endif
};

std::array<slot_t, MAX_PROCESSES> slots;
slot_t *free_list;
bool pool_ready;
slot_t *head, *tail;
slot_t *cursor;   // the pass loop's next slot, moved on when that slot is unlinked
slot_t *current;  // the running process
proc_func_t pre_funcs[MAX_PRE_PROC_FUNCS];
int pre_func_count;
proc_func_t post_func;
process_hook_t process_hook;

void pool_init()
{
    if (pool_ready)
        return;
    free_list = nullptr;
    for (int i = MAX_PROCESSES - 1; i >= 0; i--) {
        slots[i].generation = 1;
        slots[i].rec.next = reinterpret_cast<process_record_t *>(free_list);
        free_list = &slots[i];
    }
    pool_ready = true;
}

int slot_index(const slot_t *s) { return static_cast<int>(s - slots.data()); }

process_ptr make_handle(const slot_t *s)
{
    uintptr_t v = (static_cast<uintptr_t>(s->generation) << 16) | static_cast<uintptr_t>(slot_index(s) + 1);
    return reinterpret_cast<process_ptr>(v);
}

slot_t *from_handle(process_ptr handle)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    uintptr_t index = (v & 0xFFFF) - 1;
    if (v == 0 || index >= MAX_PROCESSES)
        return nullptr;
    slot_t *s = &slots[index];
    return s->live && s->generation == static_cast<uint32_t>(v >> 16) ? s : nullptr;
}

bool ensure_stack(slot_t *s, size_t wanted)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = (std::max(wanted, STACK_SIZE_MIN) + page - 1) / page * page + page;
    if (s->stack && s->stack_size >= size)
        return true;
    if (s->stack)
        munmap(s->stack, s->stack_size);
    s->stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (s->stack == MAP_FAILED) {
        s->stack = nullptr;
        return false;
    }
    mprotect(s->stack, page, PROT_NONE);  // an overflow faults instead of writing into a neighbour
    s->stack_size = size;
    return true;
}

void unlink_slot(slot_t *s)
{
    if (cursor == s)
        cursor = reinterpret_cast<slot_t *>(s->rec.next);
    slot_t *next = reinterpret_cast<slot_t *>(s->rec.next);
    if (s->prev)
        s->prev->rec.next = s->rec.next;
    else
        head = next;
    (next ? next->prev : tail) = s->prev;
}

// Ends the slot's life: its handle goes stale at once. The stack is kept for the next user.
void release_slot(slot_t *s)
{
    unlink_slot(s);
    s->live = false;
    s->generation++;
    s->rec.next = reinterpret_cast<process_record_t *>(free_list);
    free_list = s;
}

// ---- fiber switches (with the sanitizer told about every stack change) ----

[[noreturn]] void end_running(slot_t *s);

void fiber_main(ctx::transfer_t t)
{
    slot_t *s = static_cast<slot_t *>(t.data);
#ifdef VK_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &s->back_stack, &s->back_stack_size);
#endif
    s->back = t.fctx;
    s->entry(s->args);
    end_running(s);
}

// Runs `s` from where it stopped until it hands control back.
void resume(slot_t *s)
{
    slot_t *resumer = current;
    current = s;
    s->chained = true;
#ifdef VK_ASAN
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, static_cast<char *>(s->stack), s->stack_size);
#endif
    ctx::transfer_t t = ctx::jump_fcontext(s->context, s);
#ifdef VK_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    current = resumer;
    if (t.data != FIBER_ENDED) {
        s->context = t.fctx;
        s->chained = false;
    }
}

// Hands control back from the running process to its resumer.
void yield_running(slot_t *s)
{
#ifdef VK_ASAN
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, s->back_stack, s->back_stack_size);
#endif
    ctx::transfer_t t = ctx::jump_fcontext(s->back, FIBER_YIELDED);
#ifdef VK_ASAN
    __sanitizer_finish_switch_fiber(fake, &s->back_stack, &s->back_stack_size);
#endif
    s->back = t.fctx;
}

void end_running(slot_t *s)
{
    s->chained = false;
    release_slot(s);
#ifdef VK_ASAN
    __sanitizer_start_switch_fiber(nullptr, s->back_stack, s->back_stack_size);
#endif
    ctx::jump_fcontext(s->back, FIBER_ENDED);
    __builtin_unreachable();
}

slot_t *new_process(const char *name, uint16_t class_id, process_entry_t entry, const intptr_t *args,
                    int stack_size)
{
    pool_init();
    if (!entry) {
        fprintf(stderr, "vemko: process \"%s\" has no entry function\n", name ? name : "");
        return nullptr;
    }
    if (!free_list) {
        fprintf(stderr, "vemko: no free process slot for \"%s\" (limit %d)\n", name ? name : "", MAX_PROCESSES);
        return nullptr;
    }
    slot_t *s = free_list;
    if (!ensure_stack(s, stack_size > 0 ? static_cast<size_t>(stack_size) : 0)) {
        fprintf(stderr, "vemko: no memory for the stack of process \"%s\"\n", name ? name : "");
        return nullptr;
    }
    free_list = reinterpret_cast<slot_t *>(s->rec.next);
    snprintf(s->rec.name, sizeof s->rec.name, "%s", name ? name : "");
    s->rec.class_id = class_id;
    s->rec.sleep_time = 0;
    s->rec.handle = make_handle(s);
    s->rec.next = nullptr;
    s->live = true;
    s->doomed = false;
    s->chained = false;
    s->ready_pass = vkmain_pass() + 1;
    s->entry = entry;
    for (int i = 0; i < 4; i++)
        s->args[i] = args ? args[i] : 0;
#ifdef VK_ASAN
    __asan_unpoison_memory_region(s->stack, s->stack_size);  // frames of a killed process stay poisoned
#endif
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    s->context = ctx::make_fcontext(static_cast<char *>(s->stack) + s->stack_size, s->stack_size - page, fiber_main);
    s->prev = tail;
    if (tail)
        tail->rec.next = &s->rec;
    else
        head = s;
    tail = s;
    return s;
}

void run_with_hooks(slot_t *s)
{
    if (process_hook) {
        process_hook(0, nullptr);
        process_hook(0, &s->rec);
    }
    resume(s);
    if (process_hook)
        process_hook(1, nullptr);
}

// Kill of a process that is not on the running chain ends it now; one that is running, or
// waiting for a process it resumed, finishes its step first.
void end_process(slot_t *s)
{
    if (s->chained)
        s->doomed = true;
    else
        release_slot(s);
}

bool class_matches(const slot_t *s, uint16_t class_id, uint16_t mask)
{
    return (s->rec.class_id & mask) == (class_id & mask);
}

}  // namespace

process_ptr create_process(const char *name, uint16_t class_id, const intptr_t *args, process_entry_t entry,
                           int stack_size)
{
    slot_t *s = new_process(name, class_id, entry, args, stack_size);
    return s ? make_handle(s) : nullptr;
}

process_ptr qcreate(const char *name, uint16_t class_id, process_entry_t entry, intptr_t a1, intptr_t a2,
                    intptr_t a3, intptr_t a4)
{
    const intptr_t args[4] = {a1, a2, a3, a4};
    return create_process(name, class_id, args, entry, 0);
}

process_ptr iqcreate(const char *name, uint16_t class_id, process_entry_t entry, intptr_t a1, intptr_t a2,
                     intptr_t a3, intptr_t a4)
{
    const intptr_t args[4] = {a1, a2, a3, a4};
    slot_t *s = new_process(name, class_id, entry, args, 0);
    if (!s)
        return nullptr;
    process_ptr handle = make_handle(s);
    s->ready_pass = vkmain_pass() + 1;  // it has had its turn in this pass
    run_with_hooks(s);
    return handle;
}

void sleep_me(uint16_t ticks)
{
    slot_t *s = current;
    if (!s) {
        vkmain_wait_passes(ticks);
        return;
    }
    if (s->doomed)
        end_running(s);
    s->ready_pass = vkmain_pass() + (ticks ? ticks : 1);
    s->rec.sleep_time = ticks;
    yield_running(s);
    s->rec.sleep_time = 0;
    if (s->doomed)  // killed while waiting inside a nested run it resumed
        end_running(s);
}

void kill(process_ptr process, int flag)
{
    (void)flag;  // the game passes 1; every kill is the same here
    slot_t *s = from_handle(process);
    if (!s)
        return;
    if (s == current)
        end_running(s);
    end_process(s);
}

void killall(uint16_t class_id, uint16_t mask)
{
    for (slot_t *s = head; s;) {
        slot_t *next = reinterpret_cast<slot_t *>(s->rec.next);
        if (class_matches(s, class_id, mask))
            end_process(s);
        s = next;
    }
}

int existp(uint16_t class_id, uint16_t mask)
{
    for (slot_t *s = head; s; s = reinterpret_cast<slot_t *>(s->rec.next))
        if (!s->doomed && class_matches(s, class_id, mask))
            return 1;
    return 0;
}

process_ptr get_process_pointer() { return current ? make_handle(current) : nullptr; }

process_record_t *get_process_head() { return head ? &head->rec : nullptr; }

void pre_proc_func(proc_func_t func)
{
    for (int i = 0; i < pre_func_count; i++)
        if (pre_funcs[i] == func)
            return;  // once in the list is enough: a module started again does not run twice a pass
    if (pre_func_count == MAX_PRE_PROC_FUNCS) {
        fprintf(stderr, "vemko: pre_proc_func: list full (limit %d)\n", MAX_PRE_PROC_FUNCS);
        return;
    }
    pre_funcs[pre_func_count++] = func;
}

void post_proc_func(proc_func_t func) { post_func = func; }

void set_process_hook(process_hook_t hook) { process_hook = hook; }

void vkproc_run_due(uint32_t pass)
{
    for (int i = 0; i < pre_func_count; i++)
        pre_funcs[i]();
    for (slot_t *s = head; s; s = cursor) {
        cursor = reinterpret_cast<slot_t *>(s->rec.next);
        if (s->ready_pass > pass) {
            s->rec.sleep_time = static_cast<uint16_t>(s->ready_pass - pass);
            continue;
        }
        run_with_hooks(s);
    }
    cursor = nullptr;
    if (post_func)
        post_func();
}

bool vkproc_in_process() { return current != nullptr; }

int vkproc_alive()
{
    int n = 0;
    for (slot_t *s = head; s; s = reinterpret_cast<slot_t *>(s->rec.next))
        n++;
    return n;
}

void vkproc_reset()
{
    while (head)
        release_slot(head);
    current = nullptr;
    cursor = nullptr;
    pre_func_count = 0;
    post_func = nullptr;
    process_hook = nullptr;
}
