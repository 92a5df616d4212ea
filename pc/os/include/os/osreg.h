// The machine's registry (HKEY_LOCAL_MACHINE), kept in an SQLite store in the cabinet
// (WINNT/registry.db). Every write is one transaction that is on disk when the call returns.
// Key and value names compare without regard to case and keep the case they were made with.
// Results are 0 or one of the error codes below.
#pragma once
#include <cstdint>

typedef uint32_t os_hkey_t;
constexpr os_hkey_t OS_HKEY_LOCAL_MACHINE = 0x80000002u;

// Results.
constexpr int OS_ERROR_SUCCESS = 0;
constexpr int OS_ERROR_FILE_NOT_FOUND = 2;
constexpr int OS_ERROR_ACCESS_DENIED = 5;
constexpr int OS_ERROR_INVALID_HANDLE = 6;
constexpr int OS_ERROR_BAD_NETPATH = 53;
constexpr int OS_ERROR_BUSY = 170;  // another program holds the store
constexpr int OS_ERROR_INVALID_PARAMETER = 87;
constexpr int OS_ERROR_MORE_DATA = 234;
constexpr int OS_ERROR_NO_MORE_ITEMS = 259;
constexpr int OS_ERROR_REGISTRY_IO_FAILED = 1016;
constexpr int OS_ERROR_KEY_DELETED = 1018;
constexpr int OS_ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr int OS_ERROR_CHILD_MUST_BE_VOLATILE = 1021;

// Value types.
constexpr uint32_t OS_REG_NONE = 0;
constexpr uint32_t OS_REG_SZ = 1;
constexpr uint32_t OS_REG_BINARY = 3;
constexpr uint32_t OS_REG_DWORD = 4;
constexpr uint32_t OS_REG_MULTI_SZ = 7;

// Dispositions of os_reg_create_key.
constexpr uint32_t OS_REG_CREATED_NEW_KEY = 1;
constexpr uint32_t OS_REG_OPENED_EXISTING_KEY = 2;

constexpr int OS_REG_MAX_KEYS = 512;     // keys open at once in a process
constexpr int OS_REG_MAX_NAME = 256;     // key and value names, with the NUL
constexpr int OS_REG_MAX_VALUE = 1 << 20; // bytes of one value

// Creates the key `path` (backslash-separated, with any missing keys above it) under `parent`,
// or opens it. A volatile key lasts until the next boot; only volatile keys go under one.
int os_reg_create_key(os_hkey_t parent, const char *path, const char *key_class, bool is_volatile, os_hkey_t *key,
                      uint32_t *disposition);
int os_reg_open_key(os_hkey_t parent, const char *path, os_hkey_t *key);
// `name` nullptr or "" is the key's default value. With `data` nullptr only the type and size
// are given. A value larger than *size fails with OS_ERROR_MORE_DATA and its size in *size; a
// smaller one fills the first *size bytes. `type` may be nullptr.
int os_reg_query_value(os_hkey_t key, const char *name, uint32_t *type, void *data, uint32_t *size);
int os_reg_set_value(os_hkey_t key, const char *name, uint32_t type, const void *data, uint32_t size);
int os_reg_delete_value(os_hkey_t key, const char *name);
// Several values written in one transaction: all of them or none survive a kill or a power
// cut. The keys must belong to one machine's store.
struct os_reg_write_t {
    os_hkey_t key;
    const char *name;
    uint32_t type;
    const void *data;
    uint32_t size;
};
// A write of this type deletes the key `name` (a path) under `key` with its values, as
// os_reg_delete_key does, together with the other writes; a key already gone is no failure.
constexpr uint32_t OS_REG_KEY_DELETION = 0xFFFF0001u;
int os_reg_set_values(const os_reg_write_t *writes, int count);
// Nothing is left to write: every change is on disk when its call returns.
int os_reg_flush_key(os_hkey_t key);
// Deletes the key `path` under `parent` with its values; refused while it has subkeys.
int os_reg_delete_key(os_hkey_t parent, const char *path);
// The index-th subkey in case-blind name order; OS_ERROR_NO_MORE_ITEMS past the last.
int os_reg_enum_key(os_hkey_t key, uint32_t index, char *name, uint32_t size);
// The index-th value in case-blind name order (the default value has the empty name).
int os_reg_enum_value(os_hkey_t key, uint32_t index, char *name, uint32_t name_size, uint32_t *type, void *data,
                      uint32_t *size);
int os_reg_query_class(os_hkey_t key, char *key_class, uint32_t size);
int os_reg_close_key(os_hkey_t key);
// HKEY_LOCAL_MACHINE of the machine of that name (machine.ini's [machines]; "." or nullptr or
// this machine's name: this one). Leading backslashes are ignored.
int os_reg_connect(const char *machine, os_hkey_t *key);
// `change` run in one write transaction of this machine's store, begun once no other program
// holds it: what it reads through these calls on its thread is what its writes change, and
// another program's write cannot come between. Its writes (each call a part of the whole that
// stands or falls alone) are kept only when it returns 0 and the whole commits; otherwise
// nothing is, handles it made are closed, and its result (or the commit's failure) is given.
// The change runs on the calling thread with no lock of the registry's held: it may call the
// registry there (the calls join the transaction; a nested os_reg_transact is a part of it that
// stands or falls alone), and take locks of its own. It must not wait for another thread's
// write to the store, which waits for this transaction's end. Only this machine's store; any
// thread.
int os_reg_transact(int (*change)(void *context), void *context);
// A write waits up to 30 s for another program's transaction, or as long as this thread's
// patience allows (os_reg_set_patience, which gives the patience before). Once hurried (a stop
// of the program), 0.5 s at most, and a wait under way ends then too. Each thread reaches the
// store by a connection of its own: no call waits behind another thread's wait.
void os_reg_hurry();
int os_reg_set_patience(int ms);
// This thread's patience for a scope.
struct os_reg_patience_t {
    int before;
    explicit os_reg_patience_t(int ms) : before(os_reg_set_patience(ms)) {}
    ~os_reg_patience_t() { os_reg_set_patience(before); }
    os_reg_patience_t(const os_reg_patience_t &) = delete;
    os_reg_patience_t &operator=(const os_reg_patience_t &) = delete;
};
// Whether a write could begin now: OS_ERROR_SUCCESS, or OS_ERROR_BUSY while another program
// holds the store (after this thread's patience), or the store's own failure. Writes nothing.
int os_reg_try_store();
// A new boot of this cabinet: every volatile key goes.
int os_reg_new_boot();
// A line on stderr for a failure of the store, by the registry or its users: said once, until a
// transaction writes to the store again (one that writes nothing new proves nothing). Any thread.
void os_reg_say_once(const char *line);

// This machine's store checked (PRAGMA integrity_check), at start before anything reads it. A damaged
// store is said, copied aside whole (its path in `kept`), and its indexes built again from its
// rows, so that what can be read is read rather than taken for absent. OS_ERROR_SUCCESS for a
// sound store, OS_ERROR_REGISTRY_IO_FAILED for a damaged one.
int os_reg_check_store(char *kept, uint32_t size);
