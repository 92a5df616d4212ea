/*
 * Provides named mutexes, events and shared memory that processes using the same cabinet share,
 * built on lock files, POSIX semaphores and POSIX shared memory. Creating or opening goes through
 * hold_object(), which probes the lock file, builds or joins the system object and records it in a
 * table private to the process. Callers get a handle, or for shared memory the mapped address, and
 * closing leads to release_object(), which removes the system names once no holder is left. The
 * table has its own mutex, and where both locks are needed it is taken before the folder's guard.
 * Waiting on an event follows either the virtual clock or real time.
 */
#include "os/ossync.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "os/osclock.h"
#include "os/osmachine.h"

// Every holder of a named object keeps a shared lock on the object's file in the cabinet's
// WINNT/objects folder; the kernel drops it when the holder dies. A probe for an exclusive lock
// thus tells whether anyone alive holds the object. Creating, opening and closing run under
// the folder's guard lock, so probes and fresh starts never race.

namespace {

enum object_kind_t { KIND_MUTEX, KIND_EVENT, KIND_SHM };
// Indexed by object_kind_t, so the order must match the enum. The letter keeps a mutex and an
// event of the same name apart.
const char kind_letter[] = {'m', 'e', 's'};

struct object_t {
    bool used = false;
    // Outlives the object: it stays in the slot after a close and is raised at the next use, which
    // is how old handles are told from new ones.
    uint32_t generation = 0;
    object_kind_t kind = KIND_MUTEX;
    int holder = -1;               // our shared lock on the object's file
    std::string lock_path;         // that file
    std::string system_name;       // of the semaphore or shared memory
    sem_t *sem = nullptr;          // events
    void *address = nullptr;       // shared memory
    size_t size = 0;
};

std::mutex table_lock;
std::array<object_t, OS_MAX_OBJECTS> objects;

// The guard of the cabinet's objects folder, held while the object lives in this scope.
struct guard_t {
    int fd = -1;
    explicit guard_t(const std::string &folder)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // Each guard opens the file anew, and flock ties the lock to that opening, so two threads
        // of one process exclude each other as well. O_CLOEXEC keeps a program started meanwhile
        // from inheriting the lock.
        fd = open((folder + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            fprintf(stderr, "named objects: cannot open %s/.guard: %s\n", folder.c_str(), strerror(errno));
        else
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~guard_t()
    {
        // Closing the descriptor also gives up the lock.
        if (fd >= 0)
            close(fd);
    }
};

std::string objects_folder() { return std::string(os_cabinet_root()) + "/WINNT/objects"; }

// The object's names: its lock file and its system-wide name, both scoped to the cabinet.
bool object_names(object_kind_t kind, const char *name, std::string *lock_path, std::string *system_name)
{
    if (!name || !name[0] || strlen(name) >= OS_MAX_OBJECT_NAME) {
        fprintf(stderr, "named objects: name empty or longer than %d\n", OS_MAX_OBJECT_NAME - 1);
        return false;
    }
    // Slashes and control characters would break the file path or the system name, so they become
    // underscores: an event a\b gets the file e-a_b. Names that differ only in such characters
    // therefore mean the same object.
    std::string safe = name;
    for (char &c : safe)
        if (c == '/' || c == '\\' || c < ' ')
            c = '_';
    std::string kind_name = std::string(1, kind_letter[kind]) + "-" + safe;
    *lock_path = objects_folder() + "/" + kind_name;
    *system_name = std::string("/snow-") + os_cabinet_tag() + "-" + kind_name;
    return true;
}

// Whether nobody alive holds the object behind `fd` (our own holds count).
bool nobody_holds(int fd)
{
    // Without LOCK_NB this would wait for the holders instead of detecting them. A success really
    // takes the lock, so it is dropped again at once; the guard keeps others from stepping in
    // between the probe and what follows.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    flock(fd, LOCK_UN);
    return true;
}

// Packs the generation above the low byte, which holds the slot plus one: slot 2 in generation 3
// gives 0x303. The low byte is thus never 0 for a live object, and OS_MAX_OBJECTS must not exceed
// 255.
os_handle_t handle_of(int slot) { return (objects[slot].generation << 8) | static_cast<uint32_t>(slot + 1); }

// Finds the entry of a handle, or null if the slot is free, has been reused since or holds another
// kind. After slot 2 moves on to generation 4, the handle 0x303 no longer matches. Call it with
// table_lock held, and keep that lock while using the entry.
object_t *object_of(os_handle_t handle, object_kind_t kind)
{
    int slot = static_cast<int>(handle & 0xFF) - 1;
    if (slot < 0 || slot >= OS_MAX_OBJECTS || !objects[slot].used || handle_of(slot) != handle ||
        objects[slot].kind != kind)
        return nullptr;
    return &objects[slot];
}

// Fresh: the object starts anew (nobody held it). Called under the guard.
bool make_object(object_t &object, bool fresh, size_t size)
{
    // A mutex passes through untouched, since the lock on its file is all there is to it.
    const char *name = object.system_name.c_str();
    if (object.kind == KIND_EVENT) {
        // A holder that died leaves its semaphore behind, perhaps still signalled. Unlinking it
        // first lets O_EXCL succeed and makes the event start unset, with a count of 0.
        if (fresh)
            sem_unlink(name);
        object.sem = fresh ? sem_open(name, O_CREAT | O_EXCL, 0600, 0) : sem_open(name, 0);
        if (object.sem == SEM_FAILED) {
            object.sem = nullptr;
            fprintf(stderr, "named objects: event %s: %s\n", name, strerror(errno));
            return false;
        }
    } else if (object.kind == KIND_SHM) {
        if (fresh)
            shm_unlink(name);
        int fd = fresh ? shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : shm_open(name, O_RDWR | O_CLOEXEC, 0);
        struct stat st;
        // Only a fresh object is given its size, and the new bytes read as zero; a joiner must
        // take the size it finds.
        bool ok = fd >= 0 && (!fresh || ftruncate(fd, static_cast<off_t>(size)) == 0) && fstat(fd, &st) == 0;
        // Mapping beyond the end of the object would fault on access, so a joiner asking for 8192
        // bytes of a 4096-byte object is refused. Asking for less is fine and maps just that much.
        if (ok && static_cast<size_t>(st.st_size) < size) {
            fprintf(stderr, "named objects: shared memory %s holds %lld bytes, not %zu\n", name,
                    static_cast<long long>(st.st_size), size);
            close(fd);
            return false;
        }
        if (ok) {
            object.address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ok = object.address != MAP_FAILED;
        }
        // The mapping stays valid without the descriptor, so it is closed on success too.
        if (fd >= 0)
            close(fd);
        if (!ok) {
            object.address = nullptr;
            fprintf(stderr, "named objects: shared memory %s of %zu bytes: %s\n", name, size, strerror(errno));
            return false;
        }
        object.size = size;
    }
    return true;
}

// Undoes make_object() and also copes with a half-built object, because failed steps leave their
// pointer null. `last` additionally removes the system-wide name, and may be true only when nobody
// else holds the object.
void unmake_object(object_t &object, bool last)
{
    if (object.sem)
        sem_close(object.sem);
    if (object.address)
        munmap(object.address, object.size);
    if (last && object.kind == KIND_EVENT)
        sem_unlink(object.system_name.c_str());
    if (last && object.kind == KIND_SHM)
        shm_unlink(object.system_name.c_str());
}

// Creates (`create`) or opens a named object and holds it. OS_NO_HANDLE on failure.
os_handle_t hold_object(object_kind_t kind, const char *name, bool create, size_t size, bool *existed)
{
    object_t object;
    object.kind = kind;
    if (!object_names(kind, name, &object.lock_path, &object.system_name))
        return OS_NO_HANDLE;
    std::lock_guard<std::mutex> hold(table_lock);
    int slot = 0;
    while (slot < OS_MAX_OBJECTS && objects[slot].used)
        slot++;
    if (slot == OS_MAX_OBJECTS) {
        fprintf(stderr, "named objects: more than %d open\n", OS_MAX_OBJECTS);
        return OS_NO_HANDLE;
    }
    guard_t guard(objects_folder());
    if (guard.fd < 0)
        return OS_NO_HANDLE;
    int fd = open(object.lock_path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return OS_NO_HANDLE;
    // Must come before our own shared lock is taken below, or the probe would find ourselves.
    bool fresh = nobody_holds(fd);
    // Opening, unlike creating, fails when nobody holds the object, even if a dead holder left its
    // file. The cleanup then removes the leftover system names as well.
    if ((fresh && !create) || !make_object(object, fresh, size) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        unmake_object(object, fresh);
        close(fd);
        return OS_NO_HANDLE;
    }
    if (existed)
        *existed = !fresh;
    object.holder = fd;
    object.used = true;
    // Kept to 24 bits so that the shift in handle_of() loses nothing.
    object.generation = (objects[slot].generation + 1) & 0xFFFFFF;
    objects[slot] = object;
    return handle_of(slot);
}

// Gives up our hold and, if it was the last, removes the system object and the lock file. Called
// with table_lock held.
void release_object(object_t &object)
{
    guard_t guard(objects_folder());
    // Our own lock has to go before the probe, which would otherwise always report a holder.
    // Another hold on the same object in this process has its own descriptor and still counts.
    close(object.holder);
    int probe = open(object.lock_path.c_str(), O_RDWR | O_CLOEXEC);
    bool last = probe >= 0 && nobody_holds(probe);
    unmake_object(object, last);
    // Deleting the file is sound only under the guard: a process that had opened it but not yet
    // locked it would end up holding a file nobody else can find.
    if (last)
        unlink(object.lock_path.c_str());
    if (probe >= 0)
        close(probe);
    object.used = false;
}

void close_object(os_handle_t handle, object_kind_t kind)
{
    std::lock_guard<std::mutex> hold(table_lock);
    if (object_t *object = object_of(handle, kind))
        release_object(*object);
}

// Hands out the semaphore after letting go of table_lock, so a long wait does not block the other
// calls. The event must therefore stay open until the caller is done with the pointer.
sem_t *event_sem(os_handle_t event)
{
    std::lock_guard<std::mutex> hold(table_lock);
    object_t *object = object_of(event, KIND_EVENT);
    return object ? object->sem : nullptr;
}

// Takes the signal if there is one, without waiting. The void pointer gives it the form that
// os_clock_run_virtual() is passed as a callback.
bool take_signal(void *sem)
{
    while (sem_trywait(static_cast<sem_t *>(sem)) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

}  // namespace

os_handle_t os_mutex_create(const char *name, bool owned, bool *existed)
{
    (void)owned; // a creator that found no holder owns it; one that found one never does
    return hold_object(KIND_MUTEX, name, true, 0, existed);
}

// Asks without becoming a holder. A missing lock file means no, and a mutex held by this very
// process counts as held.
bool os_mutex_held(const char *name)
{
    std::string lock_path, system_name;
    if (!object_names(KIND_MUTEX, name, &lock_path, &system_name))
        return false;
    guard_t guard(objects_folder());
    int fd = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = !nobody_holds(fd);
    close(fd);
    return held;
}

void os_mutex_close(os_handle_t mutex) { close_object(mutex, KIND_MUTEX); }

os_handle_t os_event_create(const char *name, bool *existed) { return hold_object(KIND_EVENT, name, true, 0, existed); }

os_handle_t os_event_open(const char *name) { return hold_object(KIND_EVENT, name, false, 0, nullptr); }

bool os_event_set(os_handle_t event)
{
    sem_t *sem = event_sem(event);
    if (!sem)
        return false;
    // Under the guard, so two setters never raise the count past one.
    guard_t guard(objects_folder());
    int value = 0;
    if (sem_getvalue(sem, &value) != 0)
        return false;
    // An event that is already set stays at a count of one and still reports success. Waits and
    // resets skip the guard, but they can only lower the count.
    return value > 0 || sem_post(sem) == 0;
}

bool os_event_reset(os_handle_t event)
{
    sem_t *sem = event_sem(event);
    if (!sem)
        return false;
    // Drains the count to zero; an event that was not set is a success too.
    while (take_signal(sem)) {
    }
    return true;
}

// A successful wait uses up the signal, so each set releases one waiter. A signal already there is
// taken first, whatever the timeout or clock, and a timeout of 0 merely polls.
uint32_t os_event_wait(os_handle_t event, uint32_t timeout_ms)
{
    sem_t *sem = event_sem(event);
    if (!sem)
        return OS_WAIT_FAILED;
    if (take_signal(sem))
        return OS_WAIT_OBJECT_0;
    if (timeout_ms == 0)
        return OS_WAIT_TIMEOUT;
    if (os_clock_is_virtual()) {
        // A span of -1 stands for a wait without end.
        int64_t span = timeout_ms == OS_INFINITE ? -1 : os_ms_to_ticks(timeout_ms);
        if (os_clock_run_virtual(span, take_signal, sem))
            return OS_WAIT_OBJECT_0;
        if (timeout_ms != OS_INFINITE)
            return OS_WAIT_TIMEOUT;
    }
    // Real time; an endless virtual wait that nothing scripted satisfies comes here too, for
    // another thread or process may still set the event.
    int result;
    if (timeout_ms == OS_INFINITE) {
        while ((result = sem_wait(sem)) != 0 && errno == EINTR) {
        }
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
        // Both parts are below one second, so one carry is enough: 1500 ms added at 10.7 s gives
        // 11 s and 1200000000 ns, which becomes 12.2 s.
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000;
        }
        // The deadline is a fixed point in time, so a retry after a signal handler does not
        // lengthen the wait. The monotonic clock keeps changes of the system time out of it.
        while ((result = sem_clockwait(sem, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
        }
    }
    if (result == 0)
        return OS_WAIT_OBJECT_0;
    return errno == ETIMEDOUT ? OS_WAIT_TIMEOUT : OS_WAIT_FAILED;
}

void os_event_close(os_handle_t event) { close_object(event, KIND_EVENT); }

void *os_shm_create(const char *name, size_t size, bool *existed)
{
    os_handle_t handle = hold_object(KIND_SHM, name, true, size, existed);
    // Locked only after hold_object() has returned, as that takes the same non-recursive mutex
    // itself.
    std::lock_guard<std::mutex> hold(table_lock);
    object_t *object = object_of(handle, KIND_SHM);
    return object ? object->address : nullptr;
}

void *os_shm_open(const char *name, size_t size)
{
    os_handle_t handle = hold_object(KIND_SHM, name, false, size, nullptr);
    std::lock_guard<std::mutex> hold(table_lock);
    object_t *object = object_of(handle, KIND_SHM);
    return object ? object->address : nullptr;
}

void os_shm_close(void *address)
{
    std::lock_guard<std::mutex> hold(table_lock);
    // Callers have just the address, so the entry is found by it. Each open makes a mapping of its
    // own, and one close ends just that one; null or an unknown address does nothing.
    for (object_t &object : objects)
        if (object.used && object.kind == KIND_SHM && object.address == address && address) {
            release_object(object);
            return;
        }
}
