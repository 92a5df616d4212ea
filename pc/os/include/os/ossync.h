// Named mutexes, auto-reset events and shared memory shared by the cabinet's programs.
// Names are scoped to the cabinet root, so cabinets sharing a host never meet. A named object
// lives while a live process holds it: the first holder after that gets a fresh one.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint32_t os_handle_t;
constexpr os_handle_t OS_NO_HANDLE = 0;
constexpr int OS_MAX_OBJECTS = 64;       // named objects open at once in a process
constexpr int OS_MAX_OBJECT_NAME = 128;  // bytes of a name, with the NUL

// Results of os_event_wait; OS_INFINITE waits without limit.
constexpr uint32_t OS_WAIT_OBJECT_0 = 0;
constexpr uint32_t OS_WAIT_TIMEOUT = 258;
constexpr uint32_t OS_WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t OS_INFINITE = 0xFFFFFFFFu;

// A mutex the kernel lets go when its holder dies. `existed` tells whether a live process held
// it already; only a creator that found none and asked for it owns it. OS_NO_HANDLE on failure.
os_handle_t os_mutex_create(const char *name, bool owned, bool *existed);
// Whether a live process holds the mutex of that name.
bool os_mutex_held(const char *name);
void os_mutex_close(os_handle_t mutex);

// Auto-reset events: a set wakes one waiter and clears; with no waiter it stays set until a
// wait takes it. Creating a name nobody holds gives a fresh, unsignalled event; opening one
// fails (OS_NO_HANDLE).
os_handle_t os_event_create(const char *name, bool *existed);
os_handle_t os_event_open(const char *name);
bool os_event_set(os_handle_t event);
bool os_event_reset(os_handle_t event);
// OS_WAIT_OBJECT_0, OS_WAIT_TIMEOUT or OS_WAIT_FAILED. On the virtual counter a wait that
// nothing satisfies moves the counter on to its time-out, running what falls due on the way.
uint32_t os_event_wait(os_handle_t event, uint32_t timeout_ms);
void os_event_close(os_handle_t event);

// Shared memory of `size` bytes (zeroed when fresh), mapped into this process; nullptr on
// failure. Opening fails when nobody holds the name or it is smaller than `size`.
void *os_shm_create(const char *name, size_t size, bool *existed);
void *os_shm_open(const char *name, size_t size);
void os_shm_close(void *address);
