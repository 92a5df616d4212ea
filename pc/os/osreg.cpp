#include "os/osreg.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/osmachine.h"

namespace {

// How long a write waits for another program's transaction: SQLite's busy handler, on the clock
// so that a stop can cut it short (os_reg_hurry), within the patience of the calling thread.
constexpr int BUSY_WAIT_MS = 30000, HURRIED_WAIT_MS = 500, BUSY_STEP_MS = 5;

// One registry store: this machine's, or another machine's reached by os_reg_connect. Each thread
// reaches it through a connection of its own, so that a thread waiting for another program's
// transaction holds up no other thread's call.
struct store_t {
    std::string root;  // empty: none
    std::string boot;  // the boot whose volatile keys the store holds
};

struct key_slot_t {
    bool used = false;
    uint32_t generation = 0;
    int store = 0;
    int64_t id = 0;
};

constexpr int STORE_COUNT = 1 + OS_MAX_MACHINES;
constexpr int64_t ROOT_ID = 0;

// Guards the tables below, and only while they are read or changed: never across a statement or
// a call out, so that no call waits behind another thread's wait on the store. A leaf: nothing
// is locked while it is held. (Callers' locks come before it: the coin service's credits_lock,
// then the audits' keys_lock or this one, never both.)
std::mutex reg_lock;
typedef std::lock_guard<std::mutex> reg_hold_t;
std::array<store_t, STORE_COUNT> stores;
std::array<key_slot_t, OS_REG_MAX_KEYS> slots;
int stores_generation = -1;

// This thread's connections, one per store, each with the root and cabinet it was opened on.
struct connections_t {
    std::array<sqlite3 *, STORE_COUNT> db{};
    std::array<std::string, STORE_COUNT> root;
    std::array<int, STORE_COUNT> generation{};
    void close(int index)
    {
        sqlite3_close(db[index]);
        db[index] = nullptr;
    }
    ~connections_t()
    {
        for (int i = 0; i < STORE_COUNT; i++)
            close(i);
    }
};
thread_local connections_t connections;
// This thread's os_reg_transact calls under way, and the handles made inside them: a key made
// there is gone with a rollback, and its id may come back as another key's, so they are closed.
thread_local int transact_depth;
thread_local std::vector<int> made_in_transact;
thread_local int patience_ms = BUSY_WAIT_MS;
std::atomic<int> busy_wait_ms{BUSY_WAIT_MS};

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

// Whether the store was made before: its tables there, in WAL. Only read, so a store that another
// program holds is opened without waiting for it.
bool made_before(sqlite3 *db)
{
    statement_t tables(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
    statement_t mode(db, "PRAGMA journal_mode");
    return tables.step() == SQLITE_ROW && tables.integer(0) == 2 && mode.step() == SQLITE_ROW &&
           strcmp(mode.text(0), "wal") == 0;
}

// Setting up a store: another process making the same new store at once can hold locks the
// busy handler does not wait for (the switch to WAL), so a busy set-up is tried again.
bool set_up(sqlite3 *db)
{
    // WAL with a full sync: a write acknowledged is a write kept, whatever happens next.
    if (!exec(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"))
        return false;
    if (made_before(db))
        return true;
    for (int attempt = 0;; attempt++) {
        int result = sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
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

int busy_wait(void *, int tries)
{
    thread_local std::chrono::steady_clock::time_point since;
    auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        since = now;
    if (now - since >= std::chrono::milliseconds(std::min(patience_ms, busy_wait_ms.load())))
        return 0;
    sqlite3_sleep(BUSY_STEP_MS);
    return 1;
}

// A new cabinet: the stores and handles of the last one are forgotten. reg_lock held.
void forget_stores()
{
    stores = {};
    for (key_slot_t &slot : slots)
        slot.used = false;
    stores_generation = os_cabinet_generation();
}

int open_store(const std::string &root, sqlite3 **out)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return OS_ERROR_BAD_NETPATH;
    std::filesystem::create_directories(std::filesystem::path(root) / "WINNT", ec);
    std::string path = root + "/" + OS_REGISTRY_DB;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        int result = io_failed(db, path.c_str());
        sqlite3_close(db);
        return result;
    }
    sqlite3_busy_handler(db, busy_wait, nullptr);
    if (!set_up(db)) {
        sqlite3_close(db);
        return OS_ERROR_REGISTRY_IO_FAILED;
    }
    *out = db;
    return OS_ERROR_SUCCESS;
}

// Volatile keys of another boot read as absent: they go before anything else is done. Looked for
// first, so that a store holding none is not written.
int purge_other_boots(int index, sqlite3 *db)
{
    std::string boot = os_boot_id();
    {
        reg_hold_t hold(reg_lock);
        if (stores[index].boot == boot)
            return OS_ERROR_SUCCESS;
    }
    statement_t stale(db, "SELECT 1 FROM keys WHERE boot IS NOT NULL AND boot <> ? LIMIT 1");
    int step = stale.bind(1, boot.c_str()).step();
    if (step == SQLITE_ROW) {
        statement_t purge(db, "DELETE FROM keys WHERE boot IS NOT NULL AND boot <> ?");
        if (purge.bind(1, boot.c_str()).step() != SQLITE_DONE)
            return io_failed(db, "purging volatile keys");
    } else if (step != SQLITE_DONE) {
        return io_failed(db, "purging volatile keys");
    }
    reg_hold_t hold(reg_lock);
    stores[index].boot = boot;
    return OS_ERROR_SUCCESS;
}

// This thread's connection to the store of slot `index`, opened on first use.
int use_store(int index, sqlite3 **db)
{
    std::string root;
    int generation;
    {
        reg_hold_t hold(reg_lock);
        if (stores_generation != os_cabinet_generation())
            forget_stores();
        if (index == 0 && stores[0].root.empty())
            stores[0].root = os_cabinet_root();
        root = stores[index].root;
        generation = stores_generation;
    }
    if (root.empty())
        return OS_ERROR_INVALID_HANDLE;
    if (connections.db[index] && (connections.root[index] != root || connections.generation[index] != generation))
        connections.close(index);
    if (!connections.db[index]) {
        if (int result = open_store(root, &connections.db[index]))
            return result;
        connections.root[index] = root;
        connections.generation[index] = generation;
    }
    *db = connections.db[index];
    return purge_other_boots(index, *db);
}

os_hkey_t handle_of(int slot) { return (slots[slot].generation << 12) | static_cast<uint32_t>(slot + 1); }

int new_handle(int store, int64_t id, os_hkey_t *key)
{
    reg_hold_t hold(reg_lock);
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

// reg_lock held.
int slot_of(os_hkey_t key)
{
    int slot = static_cast<int>(key & 0xFFF) - 1;
    if (slot < 0 || slot >= OS_REG_MAX_KEYS || !slots[slot].used || handle_of(slot) != key)
        return -1;
    return slot;
}

void close_slot(int slot)
{
    reg_hold_t hold(reg_lock);
    slots[slot].used = false;
}

// What a call on a handle works on: this thread's connection to the key's store, and the key.
struct target_t {
    sqlite3 *db;
    int store;
    int64_t id;
};

// The store and key a handle stands for; the key must still exist. A single write (`writes`)
// joins os_reg_transact's transaction, and none is made once that one is gone.
int reach(os_hkey_t key, target_t *t, bool writes = false)
{
    t->store = 0;
    t->id = ROOT_ID;
    if (key != OS_HKEY_LOCAL_MACHINE) {
        reg_hold_t hold(reg_lock);
        if (stores_generation != os_cabinet_generation())
            return OS_ERROR_INVALID_HANDLE; // opened under another cabinet
        int slot = slot_of(key);
        if (slot < 0)
            return OS_ERROR_INVALID_HANDLE;
        t->store = slots[slot].store;
        t->id = slots[slot].id;
    }
    if (int result = use_store(t->store, &t->db))
        return result;
    if (writes && transact_depth > 0 && sqlite3_get_autocommit(t->db))
        return OS_ERROR_REGISTRY_IO_FAILED;
    statement_t exists(t->db, "SELECT 1 FROM keys WHERE id = ?");
    int step = exists.bind(1, t->id).step();
    if (step == SQLITE_ROW)
        return OS_ERROR_SUCCESS;
    return step == SQLITE_DONE ? OS_ERROR_KEY_DELETED : io_failed(t->db, "finding a key");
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
int find_child(sqlite3 *db, int64_t parent, const std::string &name, int64_t *id, bool *is_volatile)
{
    statement_t child(db, "SELECT id, boot IS NOT NULL FROM keys WHERE parent = ? AND name = ?");
    int step = child.bind(1, parent).bind(2, name.c_str()).step();
    if (step == SQLITE_DONE) {
        *id = -1;
        return OS_ERROR_SUCCESS;
    }
    if (step != SQLITE_ROW)
        return io_failed(db, "finding a key");
    *id = child.integer(0);
    *is_volatile = child.integer(1) != 0;
    return OS_ERROR_SUCCESS;
}

// Walks `path` down from `id`; OS_ERROR_FILE_NOT_FOUND when a key on the way is missing.
int walk(sqlite3 *db, int64_t id, const char *path, int64_t *found)
{
    std::vector<std::string> names;
    if (!split_key_path(path, &names))
        return OS_ERROR_INVALID_PARAMETER;
    bool is_volatile;
    for (const std::string &name : names) {
        if (int result = find_child(db, id, name, &id, &is_volatile))
            return result;
        if (id < 0)
            return OS_ERROR_FILE_NOT_FOUND;
    }
    *found = id;
    return OS_ERROR_SUCCESS;
}

bool is_volatile_key(sqlite3 *db, int64_t id)
{
    statement_t boot(db, "SELECT boot IS NOT NULL FROM keys WHERE id = ?");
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

// The keys of `path` under `t`'s key, made where missing, inside the caller's transaction: the
// last one's id, and whether it was made.
int make_keys(const target_t &t, const char *path, const char *key_class, bool is_volatile, int64_t *id, bool *created)
{
    std::vector<std::string> names;
    if (!split_key_path(path, &names))
        return OS_ERROR_INVALID_PARAMETER;
    bool parent_volatile = is_volatile_key(t.db, t.id);
    std::string boot = os_boot_id();
    *id = t.id;
    *created = false;
    for (const std::string &name : names) {
        int64_t child;
        bool child_volatile = false;
        if (int result = find_child(t.db, *id, name, &child, &child_volatile))
            return result;
        *created = child < 0;
        if (*created) {
            if (parent_volatile && !is_volatile)
                return OS_ERROR_CHILD_MUST_BE_VOLATILE;
            statement_t insert(t.db, "INSERT INTO keys(parent, name, class, boot) VALUES(?, ?, ?, ?)");
            insert.bind(1, *id).bind(2, name.c_str()).bind(3, key_class ? key_class : "");
            if (is_volatile)
                insert.bind(4, boot.c_str());
            if (insert.step() != SQLITE_DONE)
                return io_failed(t.db, "creating a key");
            child = sqlite3_last_insert_rowid(t.db);
            child_volatile = is_volatile;
        }
        *id = child;
        parent_volatile = child_volatile;
    }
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
    target_t t;
    if (int result = reach(parent, &t))
        return result;
    transaction_t transaction(t.db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    int64_t id;
    bool created = false;
    if (int result = make_keys(t, path, key_class, is_volatile, &id, &created))
        return result;
    os_hkey_t handle;
    if (int result = new_handle(t.store, id, &handle))
        return result;
    if (!transaction.commit()) {
        os_reg_close_key(handle);
        return OS_ERROR_REGISTRY_IO_FAILED;
    }
    *key = handle;
    if (disposition)
        *disposition = created ? OS_REG_CREATED_NEW_KEY : OS_REG_OPENED_EXISTING_KEY;
    return OS_ERROR_SUCCESS;
}

int os_reg_open_key(os_hkey_t parent, const char *path, os_hkey_t *key)
{
    target_t t;
    if (int result = reach(parent, &t))
        return result;
    int64_t id;
    if (int result = walk(t.db, t.id, path, &id))
        return result;
    return new_handle(t.store, id, key);
}

int os_reg_query_value(os_hkey_t key, const char *name, uint32_t *type, void *data, uint32_t *size)
{
    target_t t;
    if (int result = reach(key, &t))
        return result;
    statement_t value(t.db, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    int step = value.bind(1, t.id).bind(2, name ? name : "").step();
    if (step == SQLITE_DONE)
        return OS_ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW)
        return io_failed(t.db, "reading a value");
    return give_value(value.s, 0, type, data, size);
}

namespace {

bool bad_write(const os_reg_write_t &w)
{
    return (w.size > 0 && !w.data) || w.size > OS_REG_MAX_VALUE || (w.name && strlen(w.name) >= OS_REG_MAX_NAME);
}

// One value into key `t`; the key's existence is checked by its foreign key.
int write_value(const target_t &t, const os_reg_write_t &w)
{
    statement_t set(t.db, "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
                          " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    set.bind(1, t.id).bind(2, w.name ? w.name : "").bind(3, static_cast<int64_t>(w.type));
    if (w.size > 0)
        sqlite3_bind_blob(set.s, 4, w.data, static_cast<int>(w.size), SQLITE_TRANSIENT);
    else
        sqlite3_bind_zeroblob(set.s, 4, 0);
    int step = set.step();
    if (step == SQLITE_CONSTRAINT)
        return OS_ERROR_KEY_DELETED;
    return step == SQLITE_DONE ? OS_ERROR_SUCCESS : io_failed(t.db, "writing a value");
}

// Deletes the key `path` under key `t` with its values, inside the caller's transaction; one that
// is not there is no failure when `gone_ok`.
int delete_child(const target_t &t, const char *path, bool gone_ok)
{
    int64_t id;
    int found = walk(t.db, t.id, path, &id);
    if (found == OS_ERROR_FILE_NOT_FOUND && gone_ok)
        return OS_ERROR_SUCCESS;
    if (found)
        return found;
    if (id == ROOT_ID)
        return OS_ERROR_ACCESS_DENIED;
    statement_t children(t.db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    int step = children.bind(1, id).step();
    if (step == SQLITE_ROW)
        return OS_ERROR_ACCESS_DENIED;
    if (step != SQLITE_DONE)
        return io_failed(t.db, "deleting a key");
    statement_t remove(t.db, "DELETE FROM keys WHERE id = ?");
    if (remove.bind(1, id).step() != SQLITE_DONE)
        return io_failed(t.db, "deleting a key");
    return OS_ERROR_SUCCESS;
}

}  // namespace

int os_reg_set_value(os_hkey_t key, const char *name, uint32_t type, const void *data, uint32_t size)
{
    os_reg_write_t w = {key, name, type, data, size};
    if (bad_write(w))
        return OS_ERROR_INVALID_PARAMETER;
    target_t t;
    if (int result = reach(key, &t, true))
        return result;
    return write_value(t, w);  // one statement, one transaction
}

int os_reg_set_values(const os_reg_write_t *writes, int count)
{
    for (int i = 0; i < count; i++)
        if (bad_write(writes[i]))
            return OS_ERROR_INVALID_PARAMETER;
    if (count <= 0)
        return OS_ERROR_SUCCESS;
    target_t first;
    if (int result = reach(writes[0].key, &first))
        return result;
    transaction_t transaction(first.db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    for (int i = 0; i < count; i++) {
        target_t t;
        if (int result = reach(writes[i].key, &t))
            return result;
        if (t.store != first.store)
            return OS_ERROR_INVALID_PARAMETER;
        int result = writes[i].type == OS_REG_KEY_DELETION ? delete_child(t, writes[i].name, true) : write_value(t, writes[i]);
        if (result)
            return result;
    }
    return transaction.commit() ? OS_ERROR_SUCCESS : OS_ERROR_REGISTRY_IO_FAILED;
}

int os_reg_delete_value(os_hkey_t key, const char *name)
{
    target_t t;
    if (int result = reach(key, &t, true))
        return result;
    statement_t remove(t.db, "DELETE FROM vals WHERE key = ? AND name = ?");
    if (remove.bind(1, t.id).bind(2, name ? name : "").step() != SQLITE_DONE)
        return io_failed(t.db, "deleting a value");
    return sqlite3_changes(t.db) > 0 ? OS_ERROR_SUCCESS : OS_ERROR_FILE_NOT_FOUND;
}

int os_reg_flush_key(os_hkey_t key)
{
    target_t t;
    return reach(key, &t);
}

int os_reg_delete_key(os_hkey_t parent, const char *path)
{
    target_t t;
    if (int result = reach(parent, &t))
        return result;
    transaction_t transaction(t.db);
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    if (int result = delete_child(t, path, false))
        return result;
    return transaction.commit() ? OS_ERROR_SUCCESS : OS_ERROR_REGISTRY_IO_FAILED;
}

int os_reg_enum_key(os_hkey_t key, uint32_t index, char *name, uint32_t size)
{
    target_t t;
    if (int result = reach(key, &t))
        return result;
    statement_t child(t.db, "SELECT name FROM keys WHERE parent = ? ORDER BY name, name COLLATE BINARY LIMIT 1 OFFSET ?");
    int step = child.bind(1, t.id).bind(2, static_cast<int64_t>(index)).step();
    if (step == SQLITE_DONE)
        return OS_ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW)
        return io_failed(t.db, "listing keys");
    return give_name(child.text(0), name, size);
}

int os_reg_enum_value(os_hkey_t key, uint32_t index, char *name, uint32_t name_size, uint32_t *type, void *data,
                      uint32_t *size)
{
    target_t t;
    if (int result = reach(key, &t))
        return result;
    statement_t value(t.db,
                      "SELECT name, type, data FROM vals WHERE key = ? ORDER BY name, name COLLATE BINARY LIMIT 1 OFFSET ?");
    int step = value.bind(1, t.id).bind(2, static_cast<int64_t>(index)).step();
    if (step == SQLITE_DONE)
        return OS_ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW)
        return io_failed(t.db, "listing values");
    if (int result = give_name(value.text(0), name, name_size))
        return result;
    return give_value(value.s, 1, type, data, size);
}

int os_reg_query_class(os_hkey_t key, char *key_class, uint32_t size)
{
    target_t t;
    if (int result = reach(key, &t))
        return result;
    statement_t row(t.db, "SELECT class FROM keys WHERE id = ?");
    if (row.bind(1, t.id).step() != SQLITE_ROW)
        return io_failed(t.db, "reading a key's class");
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
    sqlite3 *db;
    if (int result = use_store(0, &db))
        return result;
    int index = -1;
    bool named = false;  // a store slot given this root now
    {
        reg_hold_t hold(reg_lock);
        for (int i = 0; i < STORE_COUNT && index < 0; i++)
            if (stores[i].root == root)
                index = i;
        for (int i = 1; i < STORE_COUNT && index < 0; i++)
            if (stores[i].root.empty()) {
                stores[i].root = root;
                index = i;
                named = true;
            }
    }
    if (index < 0)
        return OS_ERROR_NO_SYSTEM_RESOURCES;
    if (int result = use_store(index, &db)) {
        if (named) {
            reg_hold_t hold(reg_lock);
            stores[index] = store_t{};
        }
        return result;
    }
    return new_handle(index, ROOT_ID, key);
}

int os_reg_transact(int (*change)(void *context), void *context)
{
    sqlite3 *db;
    if (int result = use_store(0, &db))
        return result;
    transaction_t transaction(db);  // inside another one: a savepoint of it
    if (!transaction.open)
        return OS_ERROR_REGISTRY_IO_FAILED;
    size_t made_before = made_in_transact.size();
    transact_depth++;
    int result = change(context);
    transact_depth--;
    if (!result && !transaction.commit())
        result = OS_ERROR_REGISTRY_IO_FAILED;
    if (result) {
        for (size_t i = made_before; i < made_in_transact.size(); i++)
            close_slot(made_in_transact[i]);
        made_in_transact.resize(made_before);
    }
    if (transact_depth == 0)
        made_in_transact.clear();  // kept: the outer call's to close if it is rolled back
    return result;
}

void os_reg_hurry() { busy_wait_ms = HURRIED_WAIT_MS; }

int os_reg_set_patience(int ms)
{
    return std::exchange(patience_ms, ms < 0 ? 0 : ms);
}

int os_reg_try_store()
{
    sqlite3 *db;
    if (int result = use_store(0, &db))
        return result;
    if (transact_depth > 0)
        return OS_ERROR_SUCCESS;  // this thread holds it
    int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (begun == SQLITE_BUSY || begun == SQLITE_LOCKED)
        return OS_ERROR_BUSY;
    if (begun != SQLITE_OK)
        return io_failed(db, "BEGIN IMMEDIATE");
    exec(db, "ROLLBACK");
    return OS_ERROR_SUCCESS;
}

int os_reg_new_boot()
{
    sqlite3 *db;
    if (int result = use_store(0, &db))
        return result;
    return exec(db, "DELETE FROM keys WHERE boot IS NOT NULL") ? OS_ERROR_SUCCESS : OS_ERROR_REGISTRY_IO_FAILED;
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
    if (size)
        kept[0] = 0;
    sqlite3 *db;
    if (int result = use_store(0, &db))
        return result;
    std::string found = store_check(db);
    if (found == "ok")
        return OS_ERROR_SUCCESS;
    fprintf(stderr, "registry: the store is damaged: %s\n", found.c_str());
    std::string copy;
    if (copy_aside(db, connections.root[0], &copy))
        fprintf(stderr, "registry: the damaged store is kept as %s\n", copy.c_str());
    else
        fprintf(stderr, "registry: the damaged store cannot be kept as %s\n", copy.c_str());
    snprintf(kept, size, "%s", copy.c_str());
    if (exec(db, "REINDEX") && (found = store_check(db)) == "ok")
        fprintf(stderr, "registry: its indexes are built again from its rows\n");
    else
        fprintf(stderr, "registry: the store stays damaged (%s): what it holds is read as it can be\n", found.c_str());
    return OS_ERROR_REGISTRY_IO_FAILED;
}
