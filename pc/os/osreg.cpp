#include "os/osreg.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "os/osmachine.h"

namespace {

// One registry store: this machine's, or another machine's reached by os_reg_connect.
struct store_t {
    std::string root;
    sqlite3 *db = nullptr;
    std::string boot; // the boot whose volatile keys the store holds
};

struct key_slot_t {
    bool used = false;
    uint32_t generation = 0;
    int store = 0;
    int64_t id = 0;
};

constexpr int STORE_COUNT = 1 + OS_MAX_MACHINES;
constexpr int64_t ROOT_ID = 0;

// Recursive: os_reg_transact's change reads and writes through the other calls on its thread.
std::recursive_mutex reg_lock;
typedef std::lock_guard<std::recursive_mutex> reg_hold_t;
int transact_depth;  // os_reg_transact calls under way (on the thread holding reg_lock)
// Handles made inside it: a key it made is gone with a rollback, and its id may come back as
// another key's, so they are closed then.
std::vector<int> made_in_transact;
std::array<store_t, STORE_COUNT> stores;
std::array<key_slot_t, OS_REG_MAX_KEYS> slots;
int stores_generation = -1;

const char *const schema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE, class TEXT NOT NULL DEFAULT '', boot TEXT, UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name));"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES(0, NULL, '');";

// A failing store answers every call alike: each failure line is said once, until a write succeeds.
constexpr size_t SAID_KEPT = 32;  // distinct lines remembered; older ones may be said again
std::mutex said_lock;
std::vector<std::string> said_lines;

void say_failure(const char *what, const char *message)
{
    os_reg_say_once((std::string("registry: ") + what + ": " + message).c_str());
}

void store_answers_again()
{
    std::lock_guard<std::mutex> hold(said_lock);
    said_lines.clear();
}

// The pages the connection has written to its file or log so far: a commit that wrote nothing (no
// change, or a value written over with the same bytes) proves nothing of a full disk.
int pages_written(sqlite3 *db)
{
    int pages = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    return pages;
}

// A prepared statement that finalizes itself.
struct statement_t {
    sqlite3_stmt *s = nullptr;
    statement_t(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            say_failure(sql, sqlite3_errmsg(db));
    }
    ~statement_t() { sqlite3_finalize(s); }
    statement_t &bind(int i, int64_t v) { return sqlite3_bind_int64(s, i, v), *this; }
    statement_t &bind(int i, const char *text) { return sqlite3_bind_text(s, i, text, -1, SQLITE_TRANSIENT), *this; }
    int step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
    int64_t integer(int column) { return sqlite3_column_int64(s, column); }
    const char *text(int column)
    {
        const unsigned char *t = sqlite3_column_text(s, column);
        return t ? reinterpret_cast<const char *>(t) : "";
    }
};

int io_failed(sqlite3 *db, const char *what)
{
    say_failure(what, sqlite3_errmsg(db));
    return OS_ERROR_REGISTRY_IO_FAILED;
}

bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    say_failure(sql, message ? message : "");
    sqlite3_free(message);
    return false;
}

// Setting up a store: another process making the same new store at once can hold locks the
// busy handler does not wait for (the switch to WAL), so a busy set-up is tried again.
bool set_up(sqlite3 *db)
{
    for (int attempt = 0;; attempt++) {
        int result = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
                                      "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK)
            break;
        if ((result != SQLITE_BUSY && result != SQLITE_LOCKED) || attempt == 1000) {
            fprintf(stderr, "registry: setting up the store: %s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_sleep(10);
    }
    return exec(db, schema) && exec(db, "COMMIT");
}

// A write transaction, rolled back unless committed. Inside os_reg_transact's it is a savepoint
// of that one, so a call that fails leaves none of its writes behind; once the outer one is gone
// (a full disk rolls it back), nothing more is written in it.
struct transaction_t {
    sqlite3 *db;
    bool nested = transact_depth > 0;
    bool open;
    int written;  // pages_written at its start
    explicit transaction_t(sqlite3 *d)
        : db(d), open(nested ? !sqlite3_get_autocommit(d) && exec(d, "SAVEPOINT inner") : exec(d, "BEGIN IMMEDIATE")),
          written(pages_written(d))
    {
    }
    bool commit()
    {
        open = !exec(db, nested ? "RELEASE inner" : "COMMIT");
        if (!open && !nested && pages_written(db) != written)
            store_answers_again();
        return !open;
    }
    ~transaction_t()
    {
        if (!open || sqlite3_get_autocommit(db))  // a full disk has rolled it back already
            return;
        if (!nested)
            exec(db, "ROLLBACK");
        else if (exec(db, "ROLLBACK TO inner"))
            exec(db, "RELEASE inner");
    }
};

// A single statement joins os_reg_transact's transaction; none is made once that one is gone.
bool outer_lost(sqlite3 *db) { return transact_depth > 0 && sqlite3_get_autocommit(db); }

// How long a write waits for another program's transaction: SQLite's busy handler, on the clock
// so that a stop can cut it short (os_reg_hurry).
constexpr int BUSY_WAIT_MS = 30000, HURRIED_WAIT_MS = 500, BUSY_STEP_MS = 5;
std::atomic<int> busy_wait_ms{BUSY_WAIT_MS};

int busy_wait(void *, int tries)
{
    thread_local std::chrono::steady_clock::time_point since;
    auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        since = now;
    if (now - since >= std::chrono::milliseconds(busy_wait_ms.load()))
        return 0;
    sqlite3_sleep(BUSY_STEP_MS);
    return 1;
}

void close_stores()
{
    for (store_t &store : stores) {
        sqlite3_close(store.db);
        store = store_t{};
    }
    for (key_slot_t &slot : slots)
        slot.used = false;
}

// Volatile keys of another boot read as absent: they go before anything else is done.
int purge_other_boots(store_t &store)
{
    std::string boot = os_boot_id();
    if (boot == store.boot)
        return OS_ERROR_SUCCESS;
    statement_t purge(store.db, "DELETE FROM keys WHERE boot IS NOT NULL AND boot <> ?");
    if (purge.bind(1, boot.c_str()).step() != SQLITE_DONE)
        return io_failed(store.db, "purging volatile keys");
    store.boot = boot;
    return OS_ERROR_SUCCESS;
}

int open_store(store_t &store, const std::string &root)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return OS_ERROR_BAD_NETPATH;
    std::filesystem::create_directories(std::filesystem::path(root) / "WINNT", ec);
    std::string path = root + "/" + OS_REGISTRY_DB;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        int result = io_failed(db, path.c_str());
        sqlite3_close(db);
        return result;
    }
    sqlite3_busy_handler(db, busy_wait, nullptr);
    // WAL with a full sync: a write acknowledged is a write kept, whatever happens next.
    if (!set_up(db)) {
        sqlite3_close(db);
        return OS_ERROR_REGISTRY_IO_FAILED;
    }
    store.root = root;
    store.db = db;
    store.boot.clear();
    return purge_other_boots(store);
}

// The store of slot `index`, opened on first use. Called with reg_lock held.
int use_store(int index, store_t **out)
{
    if (stores_generation != os_cabinet_generation()) {
        close_stores();
        stores_generation = os_cabinet_generation();
    }
    store_t &store = stores[index];
    int result = store.db ? purge_other_boots(store) : index == 0 ? open_store(store, os_cabinet_root()) : OS_ERROR_INVALID_HANDLE;
    *out = &store;
    return result;
}

os_hkey_t handle_of(int slot) { return (slots[slot].generation << 12) | static_cast<uint32_t>(slot + 1); }

int new_handle(int store, int64_t id, os_hkey_t *key)
{
    for (int i = 0; i < OS_REG_MAX_KEYS; i++) {
        key_slot_t &slot = slots[i];
        if (slot.used)
            continue;
        slot.used = true;
        slot.generation = (slot.generation + 1) & 0x7FFFF; // keeps the top bit clear of the predefined keys
        if (slot.generation == 0)
            slot.generation = 1;
        slot.store = store;
        slot.id = id;
        if (transact_depth > 0)
            made_in_transact.push_back(i);
        *key = handle_of(i);
        return OS_ERROR_SUCCESS;
    }
    fprintf(stderr, "registry: more than %d keys open\n", OS_REG_MAX_KEYS);
    return OS_ERROR_NO_SYSTEM_RESOURCES;
}

int slot_of(os_hkey_t key)
{
    int slot = static_cast<int>(key & 0xFFF) - 1;
    if (slot < 0 || slot >= OS_REG_MAX_KEYS || !slots[slot].used || handle_of(slot) != key)
        return -1;
    return slot;
}

// The store and key id a handle stands for; the key must still exist. reg_lock held.
int find_key(os_hkey_t key, store_t **store, int64_t *id)
{
    int index = 0;
    *id = ROOT_ID;
    if (key != OS_HKEY_LOCAL_MACHINE) {
        if (stores_generation != os_cabinet_generation())
            return OS_ERROR_INVALID_HANDLE; // opened under another cabinet
        int slot = slot_of(key);
        if (slot < 0)
            return OS_ERROR_INVALID_HANDLE;
        index = slots[slot].store;
        *id = slots[slot].id;
    }
    if (int result = use_store(index, store))
        return result;
    statement_t exists((*store)->db, "SELECT 1 FROM keys WHERE id = ?");
    int step = exists.bind(1, *id).step();
    if (step == SQLITE_ROW)
        return OS_ERROR_SUCCESS;
    return step == SQLITE_DONE ? OS_ERROR_KEY_DELETED : io_failed((*store)->db, "finding a key");
}

// The components of a key path; false when a name is too long.
bool split_key_path(const char *path, std::vector<std::string> *names)
{
    for (const char *p = path ? path : ""; *p;) {
        size_t length = strcspn(p, "\\");
        if (length >= OS_REG_MAX_NAME)
            return false;
        if (length > 0)
            names->emplace_back(p, length);
        p += length + (p[length] ? 1 : 0);
    }
    return true;
}

// The child `name` of key `parent`: its id (-1 when absent) and whether it is volatile.
int find_child(store_t &store, int64_t parent, const std::string &name, int64_t *id, bool *is_volatile)
{
    statement_t child(store.db, "SELECT id, boot IS NOT NULL FROM keys WHERE parent = ? AND name = ?");
    int step = child.bind(1, parent).bind(2, name.c_str()).step();
    if (step == SQLITE_DONE) {
        *id = -1;
        return OS_ERROR_SUCCESS;
    }
    if (step != SQLITE_ROW)
        return io_failed(store.db, "finding a key");
    *id = child.integer(0);
    *is_volatile = child.integer(1) != 0;
    return OS_ERROR_SUCCESS;
}

// Walks `path` down from `id`; OS_ERROR_FILE_NOT_FOUND when a key on the way is missing.
int walk(store_t &store, int64_t id, const char *path, int64_t *found)
{
    std::vector<std::string> names;
    if (!split_key_path(path, &names))
        return OS_ERROR_INVALID_PARAMETER;
    bool is_volatile;
    for (const std::string &name : names) {
        if (int result = find_child(store, id, name, &id, &is_volatile))
            return result;
        if (id < 0)
            return OS_ERROR_FILE_NOT_FOUND;
    }
    *found = id;
    return OS_ERROR_SUCCESS;
}

bool is_volatile_key(store_t &store, int64_t id)
{
    statement_t boot(store.db, "SELECT boot IS NOT NULL FROM keys WHERE id = ?");
    return boot.bind(1, id).step() == SQLITE_ROW && boot.integer(0) != 0;
}

// Copies a text into a caller's buffer of `size` bytes.
int give_name(const char *text, char *out, uint32_t size)
{
    size_t length = strlen(text);
    if (!out || length + 1 > size)
        return OS_ERROR_MORE_DATA;
    memcpy(out, text, length + 1);
    return OS_ERROR_SUCCESS;
}

// Gives a stored value the way a query does: type, size, and as much data as asked for.
int give_value(sqlite3_stmt *row, int type_column, uint32_t *type, void *data, uint32_t *size)
{
    const void *blob = sqlite3_column_blob(row, type_column + 1);
    uint32_t length = static_cast<uint32_t>(sqlite3_column_bytes(row, type_column + 1));
    if (type)
        *type = static_cast<uint32_t>(sqlite3_column_int64(row, type_column));
    if (!size)
        return data ? OS_ERROR_INVALID_PARAMETER : OS_ERROR_SUCCESS;
    uint32_t room = *size;
    *size = length;
    if (!data)
        return OS_ERROR_SUCCESS;
    if (length > room)
        return OS_ERROR_MORE_DATA;
    if (length > 0)
        memcpy(data, blob, length);
    return OS_ERROR_SUCCESS;
}

}  // namespace

void os_reg_say_once(const char *text)
{
    std::string line = std::string(text) + "\n";
    std::lock_guard<std::mutex> hold(said_lock);
    for (const std::string &said : said_lines)
        if (said == line)
            return;
    if (said_lines.size() == SAID_KEPT)
        said_lines.erase(said_lines.begin());
    said_lines.push_back(line);
    fputs(line.c_str(), stderr);
}

int os_reg_create_key(os_hkey_t parent, const char *path, const char *key_class, bool is_volatile, os_hkey_t *key,
                      uint32_t *disposition)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(parent, &store, &id))
        return result;
    std::vector<std::string> names;
    if (!split_key_path(path, &names))
        return OS_ERROR_INVALID_PARAMETER;
    transaction_t transaction(store->db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    bool parent_volatile = is_volatile_key(*store, id);
    bool created = false;
    std::string boot = os_boot_id();
    for (const std::string &name : names) {
        int64_t child;
        bool child_volatile = false;
        if (int result = find_child(*store, id, name, &child, &child_volatile))
            return result;
        created = child < 0;
        if (created) {
            if (parent_volatile && !is_volatile)
                return OS_ERROR_CHILD_MUST_BE_VOLATILE;
            statement_t insert(store->db, "INSERT INTO keys(parent, name, class, boot) VALUES(?, ?, ?, ?)");
            insert.bind(1, id).bind(2, name.c_str()).bind(3, key_class ? key_class : "");
            if (is_volatile)
                insert.bind(4, boot.c_str());
            if (insert.step() != SQLITE_DONE)
                return io_failed(store->db, "creating a key");
            child = sqlite3_last_insert_rowid(store->db);
            child_volatile = is_volatile;
        }
        id = child;
        parent_volatile = child_volatile;
    }
    os_hkey_t handle;
    if (int result = new_handle(static_cast<int>(store - stores.data()), id, &handle))
        return result;
    if (!transaction.commit()) {
        slots[slot_of(handle)].used = false;
        return OS_ERROR_REGISTRY_IO_FAILED;
    }
    *key = handle;
    if (disposition)
        *disposition = created ? OS_REG_CREATED_NEW_KEY : OS_REG_OPENED_EXISTING_KEY;
    return OS_ERROR_SUCCESS;
}

int os_reg_open_key(os_hkey_t parent, const char *path, os_hkey_t *key)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(parent, &store, &id))
        return result;
    if (int result = walk(*store, id, path, &id))
        return result;
    return new_handle(static_cast<int>(store - stores.data()), id, key);
}

int os_reg_query_value(os_hkey_t key, const char *name, uint32_t *type, void *data, uint32_t *size)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(key, &store, &id))
        return result;
    statement_t value(store->db, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    int step = value.bind(1, id).bind(2, name ? name : "").step();
    if (step == SQLITE_DONE)
        return OS_ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW)
        return io_failed(store->db, "reading a value");
    return give_value(value.s, 0, type, data, size);
}

namespace {

bool bad_write(const os_reg_write_t &w)
{
    return (w.size > 0 && !w.data) || w.size > OS_REG_MAX_VALUE || (w.name && strlen(w.name) >= OS_REG_MAX_NAME);
}

// One value into key `id`; the key's existence is checked by its foreign key. reg_lock held.
int write_value(store_t *store, int64_t id, const os_reg_write_t &w)
{
    statement_t set(store->db, "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
                               " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    set.bind(1, id).bind(2, w.name ? w.name : "").bind(3, static_cast<int64_t>(w.type));
    if (w.size > 0)
        sqlite3_bind_blob(set.s, 4, w.data, static_cast<int>(w.size), SQLITE_TRANSIENT);
    else
        sqlite3_bind_zeroblob(set.s, 4, 0);
    int step = set.step();
    if (step == SQLITE_CONSTRAINT)
        return OS_ERROR_KEY_DELETED;
    return step == SQLITE_DONE ? OS_ERROR_SUCCESS : io_failed(store->db, "writing a value");
}

// Deletes the key `path` under key `id` with its values, inside the caller's transaction; one
// that is not there is no failure when `gone_ok`. reg_lock held.
int delete_child(store_t &store, int64_t id, const char *path, bool gone_ok)
{
    int found = walk(store, id, path, &id);
    if (found == OS_ERROR_FILE_NOT_FOUND && gone_ok)
        return OS_ERROR_SUCCESS;
    if (found)
        return found;
    if (id == ROOT_ID)
        return OS_ERROR_ACCESS_DENIED;
    statement_t children(store.db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    int step = children.bind(1, id).step();
    if (step == SQLITE_ROW)
        return OS_ERROR_ACCESS_DENIED;
    if (step != SQLITE_DONE)
        return io_failed(store.db, "deleting a key");
    statement_t remove(store.db, "DELETE FROM keys WHERE id = ?");
    if (remove.bind(1, id).step() != SQLITE_DONE)
        return io_failed(store.db, "deleting a key");
    return OS_ERROR_SUCCESS;
}

}  // namespace

int os_reg_set_value(os_hkey_t key, const char *name, uint32_t type, const void *data, uint32_t size)
{
    os_reg_write_t w = {key, name, type, data, size};
    if (bad_write(w))
        return OS_ERROR_INVALID_PARAMETER;
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(key, &store, &id))
        return result;
    if (outer_lost(store->db))
        return OS_ERROR_REGISTRY_IO_FAILED;
    return write_value(store, id, w);  // one statement, one transaction
}

int os_reg_set_values(const os_reg_write_t *writes, int count)
{
    for (int i = 0; i < count; i++)
        if (bad_write(writes[i]))
            return OS_ERROR_INVALID_PARAMETER;
    if (count <= 0)
        return OS_ERROR_SUCCESS;
    reg_hold_t hold(reg_lock);
    store_t *first;
    int64_t id;
    if (int result = find_key(writes[0].key, &first, &id))
        return result;
    transaction_t transaction(first->db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    for (int i = 0; i < count; i++) {
        store_t *store;
        if (int result = find_key(writes[i].key, &store, &id))
            return result;
        if (store != first)
            return OS_ERROR_INVALID_PARAMETER;
        int result = writes[i].type == OS_REG_KEY_DELETION ? delete_child(*store, id, writes[i].name, true)
                                                             : write_value(store, id, writes[i]);
        if (result)
            return result;
    }
    return transaction.commit() ? OS_ERROR_SUCCESS : OS_ERROR_REGISTRY_IO_FAILED;
}

int os_reg_delete_value(os_hkey_t key, const char *name)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(key, &store, &id))
        return result;
    if (outer_lost(store->db))
        return OS_ERROR_REGISTRY_IO_FAILED;
    statement_t remove(store->db, "DELETE FROM vals WHERE key = ? AND name = ?");
    if (remove.bind(1, id).bind(2, name ? name : "").step() != SQLITE_DONE)
        return io_failed(store->db, "deleting a value");
    return sqlite3_changes(store->db) > 0 ? OS_ERROR_SUCCESS : OS_ERROR_FILE_NOT_FOUND;
}

int os_reg_flush_key(os_hkey_t key)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    return find_key(key, &store, &id);
}

int os_reg_delete_key(os_hkey_t parent, const char *path)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(parent, &store, &id))
        return result;
    transaction_t transaction(store->db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    if (int result = delete_child(*store, id, path, false))
        return result;
    return transaction.commit() ? OS_ERROR_SUCCESS : OS_ERROR_REGISTRY_IO_FAILED;
}

int os_reg_enum_key(os_hkey_t key, uint32_t index, char *name, uint32_t size)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(key, &store, &id))
        return result;
    statement_t child(store->db, "SELECT name FROM keys WHERE parent = ? ORDER BY name, name COLLATE BINARY LIMIT 1 OFFSET ?");
    int step = child.bind(1, id).bind(2, static_cast<int64_t>(index)).step();
    if (step == SQLITE_DONE)
        return OS_ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW)
        return io_failed(store->db, "listing keys");
    return give_name(child.text(0), name, size);
}

int os_reg_enum_value(os_hkey_t key, uint32_t index, char *name, uint32_t name_size, uint32_t *type, void *data,
                      uint32_t *size)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(key, &store, &id))
        return result;
    statement_t value(store->db,
                      "SELECT name, type, data FROM vals WHERE key = ? ORDER BY name, name COLLATE BINARY LIMIT 1 OFFSET ?");
    int step = value.bind(1, id).bind(2, static_cast<int64_t>(index)).step();
    if (step == SQLITE_DONE)
        return OS_ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW)
        return io_failed(store->db, "listing values");
    if (int result = give_name(value.text(0), name, name_size))
        return result;
    return give_value(value.s, 1, type, data, size);
}

int os_reg_query_class(os_hkey_t key, char *key_class, uint32_t size)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    int64_t id;
    if (int result = find_key(key, &store, &id))
        return result;
    statement_t row(store->db, "SELECT class FROM keys WHERE id = ?");
    if (row.bind(1, id).step() != SQLITE_ROW)
        return io_failed(store->db, "reading a key's class");
    return give_name(row.text(0), key_class, size);
}

int os_reg_close_key(os_hkey_t key)
{
    if (key == OS_HKEY_LOCAL_MACHINE)
        return OS_ERROR_SUCCESS;
    reg_hold_t hold(reg_lock);
    int slot = slot_of(key);
    if (slot < 0)
        return OS_ERROR_INVALID_HANDLE;
    slots[slot].used = false;
    return OS_ERROR_SUCCESS;
}

int os_reg_connect(const char *machine, os_hkey_t *key)
{
    while (machine && *machine == '\\')
        machine++;
    char root[OS_MAX_PATH];
    if (!os_machine_root(machine, root, sizeof root))
        return OS_ERROR_BAD_NETPATH;
    reg_hold_t hold(reg_lock);
    store_t *store;
    if (int result = use_store(0, &store))
        return result;
    int index = -1;
    for (int i = 0; i < STORE_COUNT && index < 0; i++)
        if (stores[i].db && stores[i].root == root)
            index = i;
    for (int i = 1; i < STORE_COUNT && index < 0; i++)
        if (!stores[i].db) {
            if (int result = open_store(stores[i], root))
                return result;
            index = i;
        }
    if (index < 0)
        return OS_ERROR_NO_SYSTEM_RESOURCES;
    return new_handle(index, ROOT_ID, key);
}

int os_reg_transact(int (*change)(void *context), void *context)
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    if (int result = use_store(0, &store))
        return result;
    transaction_t transaction(store->db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    made_in_transact.clear();
    transact_depth++;
    int result = change(context);
    transact_depth--;
    if (!result && !transaction.commit())
        result = OS_ERROR_REGISTRY_IO_FAILED;
    if (result)
        for (int slot : made_in_transact)
            slots[slot].used = false;
    made_in_transact.clear();
    return result;
}

void os_reg_hurry() { busy_wait_ms = HURRIED_WAIT_MS; }

void os_reg_take_time() { busy_wait_ms = BUSY_WAIT_MS; }

int os_reg_new_boot()
{
    reg_hold_t hold(reg_lock);
    store_t *store;
    if (int result = use_store(0, &store))
        return result;
    return exec(store->db, "DELETE FROM keys WHERE boot IS NOT NULL") ? OS_ERROR_SUCCESS : OS_ERROR_REGISTRY_IO_FAILED;
}

namespace {

// The first line of the store's check: "ok" for a sound store. The whole check, not the quick
// one: only it compares each index with its rows, and a damaged index hides a key as missing.
// A registry is small enough for it at start.
std::string store_check(sqlite3 *db)
{
    statement_t check(db, "PRAGMA integrity_check(1)");
    if (check.step() != SQLITE_ROW)
        return sqlite3_errmsg(db);
    return check.text(0);
}

// A page-by-page copy, which a damaged tree does not stop; the time names it.
bool copy_aside(sqlite3 *db, const std::string &root, std::string *kept)
{
    char stamp[32];
    time_t now = time(nullptr);
    struct tm t;
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &t));
    std::string base = root + "/" + OS_REGISTRY_DB + ".damaged-" + stamp;
    std::error_code ec;
    *kept = base;
    for (int n = 2; std::filesystem::exists(*kept, ec); n++)
        *kept = base + "-" + std::to_string(n);
    sqlite3 *copy = nullptr;
    bool ok = sqlite3_open_v2(kept->c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    sqlite3_backup *backup = ok ? sqlite3_backup_init(copy, "main", db, "main") : nullptr;
    ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    sqlite3_backup_finish(backup);
    sqlite3_close(copy);
    return ok;
}

}  // namespace

int os_reg_check_store(char *kept, uint32_t size)
{
    reg_hold_t hold(reg_lock);
    if (size)
        kept[0] = 0;
    store_t *store;
    if (int result = use_store(0, &store))
        return result;
    std::string found = store_check(store->db);
    if (found == "ok")
        return OS_ERROR_SUCCESS;
    fprintf(stderr, "registry: the store is damaged: %s\n", found.c_str());
    std::string copy;
    if (copy_aside(store->db, store->root, &copy))
        fprintf(stderr, "registry: the damaged store is kept as %s\n", copy.c_str());
    else
        fprintf(stderr, "registry: the damaged store cannot be kept as %s\n", copy.c_str());
    snprintf(kept, size, "%s", copy.c_str());
    if (exec(store->db, "REINDEX") && (found = store_check(store->db)) == "ok")
        fprintf(stderr, "registry: its indexes are built again from its rows\n");
    else
        fprintf(stderr, "registry: the store stays damaged (%s): what it holds is read as it can be\n", found.c_str());
    return OS_ERROR_REGISTRY_IO_FAILED;
}
