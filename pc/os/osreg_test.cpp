/*
 * Exercises the os_reg_ calls with GoogleTest against a registry kept in a SQLite database below
 * the fixture's root directory. Tests make keys through the fixture's create helper, write and
 * read through the handles, and often call os_cabinet_use with the same root so that later reads
 * come from a freshly opened store, not from anything held in memory. Reboots are played by
 * changing the boot id, and competing writers by child processes, threads or a raw SQLite
 * connection holding the write lock. The transaction test passes a callback that nests itself
 * through a linked context.
 */
#include "os/osreg.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "os/osproc.h"
#include "ostest.h"

namespace {

constexpr const char *TOLVAR = "Software\\Tavren Games\\Tolvar";

struct OsReg : CabinetTest {
    // The remote test relies on both sections: this machine answers to CAB1, and CAB2 maps to the
    // directory "other" beside this machine's own files.
    std::string machine_ini() override { return "[machine]\nname=CAB1\n[machines]\nCAB2=other\n"; }

    // Failure is reported with EXPECT, not ASSERT, because a function that returns a value cannot
    // use ASSERT; the test then goes on with whatever handle came back, 0 if the call left it
    // alone. The class is the same for each key made here, which the first test checks.
    os_hkey_t create(const char *path, bool is_volatile = false, uint32_t *disposition = nullptr, os_hkey_t parent = OS_HKEY_LOCAL_MACHINE)
    {
        os_hkey_t key = 0;
        EXPECT_EQ(os_reg_create_key(parent, path, "TavrenIPCClass", is_volatile, &key, disposition), OS_ERROR_SUCCESS) << path;
        return key;
    }
    static uint32_t dword(os_hkey_t key, const char *name)
    {
        // The size goes in as the buffer's capacity and comes back as the value's length, so it
        // has to be set before the query.
        uint32_t value = 0, size = 4, type = 0;
        EXPECT_EQ(os_reg_query_value(key, name, &type, &value, &size), OS_ERROR_SUCCESS) << name;
        EXPECT_EQ(type, OS_REG_DWORD);
        return value;
    }
    // Counts by asking for index 0, 1, 2 and so on until a call does not succeed. An error other
    // than running out of items also ends the count, so it shows up as a number that is too low.
    static int value_count(os_hkey_t key)
    {
        char name[OS_REG_MAX_NAME];
        int count = 0;
        while (os_reg_enum_value(key, count, name, sizeof name, nullptr, nullptr, nullptr) == OS_ERROR_SUCCESS)
            count++;
        return count;
    }
};

TEST_F(OsReg, CreatesOrOpensKeysNamedInAnyCase)
{
    uint32_t disposition = 0;
    os_hkey_t key = create(TOLVAR, false, &disposition);
    EXPECT_EQ(disposition, OS_REG_CREATED_NEW_KEY);
    os_hkey_t again;
    // The second creation asks for a different class on purpose: it must open the existing key and
    // ignore the new class.
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, "OtherClass", false, &again, &disposition), 0);
    EXPECT_EQ(disposition, OS_REG_OPENED_EXISTING_KEY);
    os_hkey_t found;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "software\\TAVREN games\\tolvar", &found), OS_ERROR_SUCCESS);
    char key_class[64];
    ASSERT_EQ(os_reg_query_class(found, key_class, sizeof key_class), 0);
    EXPECT_STREQ(key_class, "TavrenIPCClass");  // the first creator's class stays
    uint32_t one = 1;
    ASSERT_EQ(os_reg_set_value(key, "Count", OS_REG_DWORD, &one, 4), 0);
    // Written as "Count" through one handle and read as "COUNT" through another, so this checks
    // both that value names ignore case and that separate handles share one key.
    EXPECT_EQ(dword(found, "COUNT"), 1u);
    os_hkey_t software;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "SOFTWARE", &software), 0);
    char name[64];
    ASSERT_EQ(os_reg_enum_key(software, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Tavren Games");  // the case it was made with
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Nobody", &found), OS_ERROR_FILE_NOT_FOUND);
    // Three of these handles name the same key, yet each must close by itself. The variable found
    // must also still hold a closable handle after the failed open of "Nobody".
    for (os_hkey_t k : {key, again, found, software})
        EXPECT_EQ(os_reg_close_key(k), 0);
    // A closed handle must be refused from here on, both by a second close and by a query.
    EXPECT_EQ(os_reg_close_key(key), OS_ERROR_INVALID_HANDLE);
    uint32_t size = 4;
    EXPECT_EQ(os_reg_query_value(key, "Count", nullptr, &one, &size), OS_ERROR_INVALID_HANDLE);
}

TEST_F(OsReg, EachTypeRoundTrips)
{
    std::vector<uint8_t> pricing(856);
    // The cast keeps the low byte, so the pattern wraps: i = 37 gives 259, stored as 3. As 7 is
    // odd, the bytes repeat only after 256 entries, so shifted or cut data would not match.
    for (size_t i = 0; i < pricing.size(); i++)
        pricing[i] = static_cast<uint8_t>(i * 7);
    static const char usa[] = "USA 13";
    // The text has embedded terminators, so strlen would stop at the first string. The size of 49
    // used below is 27 characters and a null, 19 characters and a null, then the literal's own
    // closing null that ends the list.
    static const char boot[] = "autocheck autochk /p \\??\\C:\0autocheck autochk *\0";
    uint32_t audit = 0xDEADBEEF;
    struct Case {
        const char *name;
        // Holds both text and binary types, so the checks below compare raw bytes and lengths,
        // never strings.
        uint32_t type;
        const void *data;
        uint32_t size;
    } cases[] = {
        {"", OS_REG_DWORD, &audit, 4},
        {"pricing", OS_REG_BINARY, pricing.data(), 856},
        {"name", OS_REG_SZ, usa, sizeof usa},
        {"BootExecute", OS_REG_MULTI_SZ, boot, 49},
        {"empty", OS_REG_BINARY, nullptr, 0},
    };
    os_hkey_t key = create(TOLVAR);
    for (const Case &c : cases)
        ASSERT_EQ(os_reg_set_value(key, c.name, c.type, c.data, c.size), 0) << c.name;
    os_cabinet_use(root.c_str());  // read back through a fresh store
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, &key), 0);
    for (const Case &c : cases) {
        // Filled with 0xAA so that bytes the query failed to write cannot pass for stored data.
        std::vector<uint8_t> data(1024, 0xAA);
        uint32_t type = 0, size = 1024;
        ASSERT_EQ(os_reg_query_value(key, c.name, &type, data.data(), &size), 0) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(size, c.size) << c.name;
        // The size test comes first because the empty case has a null data pointer, which must not
        // reach memcmp.
        EXPECT_TRUE(c.size == 0 || memcmp(data.data(), c.data, c.size) == 0) << c.name;
    }
    // The unnamed value and the zero-length one count as values like the others.
    EXPECT_EQ(value_count(key), 5);
    EXPECT_EQ(os_reg_flush_key(key), 0);
}

// Pins the size protocol of a query: too small a buffer fails but reports the length needed, a
// large one is filled only as far as the value goes, and a null buffer just asks for the length.
TEST_F(OsReg, ShortBufferAndShortValue)
{
    os_hkey_t key = create(TOLVAR);
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Stored under the empty name and read below with a null name: both mean the key's unnamed
    // value.
    ASSERT_EQ(os_reg_set_value(key, "", OS_REG_BINARY, eight, 8), 0);
    uint8_t buffer[856];
    memset(buffer, 0xEE, sizeof buffer);
    uint32_t size = 4;
    EXPECT_EQ(os_reg_query_value(key, nullptr, nullptr, buffer, &size), OS_ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    // The failed query has overwritten size with 8, so the real capacity must be set again.
    size = sizeof buffer;
    ASSERT_EQ(os_reg_query_value(key, nullptr, nullptr, buffer, &size), 0);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(memcmp(buffer, eight, 8), 0);
    EXPECT_EQ(buffer[8], 0xEE);  // the rest of the record untouched
    size = 0;
    EXPECT_EQ(os_reg_query_value(key, nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(os_reg_query_value(key, "missing", nullptr, buffer, &size), OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(OsReg, ABatchOfValuesIsWrittenWholeOrNotAtAll)
{
    os_hkey_t a = create("Software\\Batch\\A"), b = create("Software\\Batch\\B");
    uint32_t one = 1, two = 2, three = 3;
    // The two writes go to different keys, so the batch has to be atomic across keys and not
    // merely within one.
    os_reg_write_t both[] = {{a, nullptr, OS_REG_DWORD, &one, 4}, {b, "n", OS_REG_DWORD, &two, 4}};
    ASSERT_EQ(os_reg_set_values(both, 2), 0);
    EXPECT_EQ(dword(a, nullptr), 1u);
    EXPECT_EQ(dword(b, "n"), 2u);
    // The second key is gone: the first write of the batch is undone with it.
    ASSERT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Batch\\B"), 0);
    // The write to a is valid and comes first; only the second entry fails. That a still reads 1
    // afterwards, not 3, shows the first write was rolled back.
    os_reg_write_t broken[] = {{a, nullptr, OS_REG_DWORD, &three, 4}, {b, "n", OS_REG_DWORD, &three, 4}};
    EXPECT_EQ(os_reg_set_values(broken, 2), OS_ERROR_KEY_DELETED);
    EXPECT_EQ(dword(a, nullptr), 1u);
    // A null pointer with a non-zero size is a bad argument, unlike the null pointer with size 0
    // that stores an empty value.
    os_reg_write_t bad[] = {{a, nullptr, OS_REG_DWORD, nullptr, 4}};
    EXPECT_EQ(os_reg_set_values(bad, 1), OS_ERROR_INVALID_PARAMETER);
}

// A key deleted in a batch goes with the batch's values or stays with them; one already gone is
// no failure, one with subkeys refuses the batch.
TEST_F(OsReg, AKeyDeletedInABatchGoesWithItsValues)
{
    os_hkey_t a = create("Software\\Batch\\A"), gone = create("Software\\Batch\\Gone");
    os_reg_close_key(gone);
    create("Software\\Batch\\Parent\\Child");
    uint32_t one = 1, two = 2;
    ASSERT_EQ(os_reg_set_value(a, nullptr, OS_REG_DWORD, &one, 4), 0);
    auto exists = [](const char *path) {
        os_hkey_t key;
        bool found = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path, &key) == 0;
        os_reg_close_key(key);
        return found;
    };
    // In a deletion entry the handle is the parent and the name is the path below it. The entry
    // that must be refused, Parent with its Child, stands last, so the new value and the deletion
    // of Gone have to be undone.
    os_reg_write_t refused[] = {{a, nullptr, OS_REG_DWORD, &two, 4},
                                {OS_HKEY_LOCAL_MACHINE, "Software\\Batch\\Gone", OS_REG_KEY_DELETION, nullptr, 0},
                                {OS_HKEY_LOCAL_MACHINE, "Software\\Batch\\Parent", OS_REG_KEY_DELETION, nullptr, 0}};
    EXPECT_EQ(os_reg_set_values(refused, 3), OS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dword(a, nullptr), 1u);
    EXPECT_TRUE(exists("Software\\Batch\\Gone"));
    for (int round = 0; round < 2; round++) {  // the second finds it gone already
        SCOPED_TRACE(round);
        // Passes a count of 2 to leave out the Parent entry, so the same array that was refused
        // whole now succeeds.
        EXPECT_EQ(os_reg_set_values(refused, 2), 0);
        EXPECT_EQ(dword(a, nullptr), 2u);
        EXPECT_FALSE(exists("Software\\Batch\\Gone"));
    }
}

// Deletion is not recursive: Sub must go before Snow can. A handle still open on a deleted key
// stays a known handle but answers OS_ERROR_KEY_DELETED.
TEST_F(OsReg, DeleteIsRefusedWhileSubkeysRemain)
{
    os_hkey_t game = create("Software\\Games\\Snow\\Sub");
    uint32_t v = 3;
    ASSERT_EQ(os_reg_set_value(game, "x", OS_REG_DWORD, &v, 4), 0);
    EXPECT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Games\\Snow"), OS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "software\\games\\snow\\SUB"), 0);
    EXPECT_EQ(os_reg_set_value(game, "x", OS_REG_DWORD, &v, 4), OS_ERROR_KEY_DELETED);
    EXPECT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Games\\Snow"), 0);
    os_hkey_t key;
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Games\\Snow", &key), OS_ERROR_FILE_NOT_FOUND);
    // Deleting a missing key directly is an error, while the same deletion inside a batch passes.
    EXPECT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Games\\Snow"), OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(OsReg, SubkeysListInCaseBlindNameOrder)
{
    os_hkey_t games = create("Software\\Tavren Games\\Tolvar\\Games");
    // Made out of order and in mixed case: sorting by byte value would put "Bobsled" and "Default
    // Game" ahead of "alpine", so the expected list holds only for a case-blind order.
    for (const char *name : {"snow", "Default Game", "Bobsled", "!first", "alpine"})
        os_reg_close_key(create(name, false, nullptr, games));
    std::vector<std::string> names;
    char name[OS_REG_MAX_NAME];
    uint32_t i = 0;
    int result;
    while ((result = os_reg_enum_key(games, i++, name, sizeof name)) == 0)
        names.push_back(name);
    EXPECT_EQ(result, OS_ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::string>{"!first", "alpine", "Bobsled", "Default Game", "snow"}));
    EXPECT_EQ(os_reg_enum_key(games, 3, name, 12), OS_ERROR_MORE_DATA);  // "Default Game" needs 13
}

TEST_F(OsReg, VolatileKeysVanishUnderANewBoot)
{
    os_set_boot_id("boot-1");
    os_hkey_t base = create(TOLVAR);
    // A volatile key may sit under a lasting one; the refused creation below shows that the
    // reverse is not allowed.
    os_hkey_t block = create("IOBlock", true, nullptr, base);
    uint32_t address = 0x1234;
    ASSERT_EQ(os_reg_set_value(block, "", OS_REG_DWORD, &address, 4), 0);
    os_hkey_t child;
    EXPECT_EQ(os_reg_create_key(block, "lasting", "", false, &child, nullptr), OS_ERROR_CHILD_MUST_BE_VOLATILE);
    os_cabinet_use(root.c_str());  // same boot, new store: still there
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\IOBlock", &block), 0);
    EXPECT_EQ(dword(block, ""), 0x1234u);

    os_set_boot_id("boot-2");
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\IOBlock", &child), OS_ERROR_FILE_NOT_FOUND);
    // The handle was opened under the old boot id, and it must report its key as deleted instead
    // of reaching the purged data.
    EXPECT_EQ(os_reg_flush_key(block), OS_ERROR_KEY_DELETED);
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, &base), 0);  // the lasting key stays
    char name[OS_REG_MAX_NAME];
    EXPECT_EQ(os_reg_enum_key(base, 0, name, sizeof name), OS_ERROR_NO_MORE_ITEMS);
    os_set_boot_id("boot-1");  // purged, not hidden
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\IOBlock", &child), OS_ERROR_FILE_NOT_FOUND);
    os_set_boot_id(nullptr);
}

TEST_F(OsReg, ConnectsToAnotherMachinesRoot)
{
    // The directory that the ini file maps CAB2 to is made first, so the remote store has a place
    // to be created in.
    std::filesystem::create_directories(root / "other");
    os_hkey_t remote, local;
    ASSERT_EQ(os_reg_connect("\\\\CAB2", &remote), 0);
    os_hkey_t key;
    ASSERT_EQ(os_reg_create_key(remote, TOLVAR, "", false, &key, nullptr), 0);
    uint32_t v = 9;
    ASSERT_EQ(os_reg_set_value(key, "", OS_REG_DWORD, &v, 4), 0);
    EXPECT_TRUE(std::filesystem::exists(root / "other/WINNT/registry.db"));
    // The key was made on the remote machine only, so finding it here would mean both roots lead
    // to one store.
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, &key), OS_ERROR_FILE_NOT_FOUND);
    // A dot, the machine's own name in any case and a null all mean the local machine. The vector
    // type is spelled out because a bare list mixing strings and nullptr has no deducible type.
    for (const char *self : std::vector<const char *>{".", "cab1", nullptr}) {
        ASSERT_EQ(os_reg_connect(self, &local), 0);
        EXPECT_EQ(os_reg_open_key(local, TOLVAR, &key), OS_ERROR_FILE_NOT_FOUND);
    }
    // Connects again, without the leading backslashes and in lower case, and must reach the value
    // written through the first connection.
    ASSERT_EQ(os_reg_connect("cab2", &remote), 0);
    ASSERT_EQ(os_reg_open_key(remote, TOLVAR, &key), 0);
    EXPECT_EQ(dword(key, nullptr), 9u);
    EXPECT_EQ(os_reg_connect("NOWHERE", &remote), OS_ERROR_BAD_NETPATH);
}

TEST_F(OsReg, TwoProcessesWritingAtOnceKeepEveryValue)
{
    link_child(root / "WINNT/child.exe");
    os_process_t a, b;
    std::string command = "child.exe regwrite ";
    ASSERT_TRUE(os_process_start((command + "A 1000").c_str(), nullptr, &a)) << os_process_error();
    ASSERT_TRUE(os_process_start((command + "B 1000").c_str(), nullptr, &b)) << os_process_error();
    // Starting at -1 means an exit code that was never filled in cannot pass as success.
    int code_a = -1, code_b = -1;
    EXPECT_EQ(os_process_wait(a, 0xFFFFFFFFu), OS_PROCESS_ENDED);
    EXPECT_EQ(os_process_wait(b, 0xFFFFFFFFu), OS_PROCESS_ENDED);
    EXPECT_TRUE(os_process_exit_code(a, &code_a) && os_process_exit_code(b, &code_b));
    EXPECT_EQ(code_a, 0);
    EXPECT_EQ(code_b, 0);
    os_process_close(a);
    os_process_close(b);
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test", &key), 0);
    // Each process writes 1000 values under its own prefix, so the names never collide and any
    // lost write lowers the total below 2000.
    EXPECT_EQ(value_count(key), 2000);
    EXPECT_EQ(dword(key, "A999"), 999u);
    EXPECT_EQ(dword(key, "b500"), 500u);
}

TEST_F(OsReg, AWriterKilledMidwayLeavesEveryAcknowledgedWrite)
{
    std::filesystem::path acks = root / "acks";
    link_child(root / "WINNT/child.exe");
    os_process_t writer;
    std::string command = "child.exe regwrite K 1000000 " + acks.string();
    // A million writes is far more than the 300 acknowledgements awaited below, so the writer is
    // still busy when it is terminated.
    ASSERT_TRUE(os_process_start(command.c_str(), nullptr, &writer)) << os_process_error();
    // Let it get well into its writes; a real process, so real time.
    auto lines = [&] {
        std::string text = read(acks);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    while (lines() < 300)
        usleep(2000);
    ASSERT_TRUE(os_process_terminate(writer, 1));
    os_process_close(writer);
    // Counted again after the termination, since the writer went on past the count that ended the
    // loop.
    int acknowledged = lines();
    os_cabinet_use(root.c_str());  // open the store afresh, as after the crash
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test", &key), 0);
    int stored = value_count(key);
    // Fewer stored values than acknowledged lines would mean a write was reported as done and then
    // lost.
    EXPECT_GE(stored, acknowledged);
    EXPECT_LE(stored, acknowledged + 1);  // at most the write it was killed in
    // Samples K0, K37, K74 and so on, checking that each holds its own index and not just that the
    // count is right.
    for (int i = 0; i < acknowledged; i += 37)
        EXPECT_EQ(dword(key, ("K" + std::to_string(i)).c_str()), static_cast<uint32_t>(i));
}

// Another program's write transaction on the cabinet's store, held until let go.
struct other_writer_t {
    sqlite3 *db = nullptr;
    bool held = false;
    explicit other_writer_t(const std::filesystem::path &root)
    {
        // Opened without the create flag, so the store must already exist: a test has to make a
        // key first, or held stays false. BEGIN IMMEDIATE takes SQLite's write lock at once
        // instead of at the first write.
        std::string store = (root / OS_REGISTRY_DB).string();
        held = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Clearing held makes a second call do nothing, so a test may release the lock early and leave
    // the destructor to call this again.
    void let_go()
    {
        if (held)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        held = false;
    }
    ~other_writer_t()
    {
        // The transaction is ended before the connection is closed.
        let_go();
        sqlite3_close(db);
    }
};

// A change for os_reg_transact: writes `value` as "V<depth>" under Software\Test, makes a key
// "Made<depth>" there, runs the next change nested, and gives its `result`.
struct change_t {
    // Serves as both the data and the number in the names, so a value of 2 writes V2 and makes
    // Made2.
    uint32_t value;
    int result;
    change_t *nested;
    os_hkey_t made = 0;
    // Stays -1 if the nested transaction was never run, which matches none of the expected
    // results.
    int nested_result = -1;
};

// Does its own writes before starting the nested transaction, so they are pending when the nested
// one succeeds or fails. The nested result is only recorded, never returned, which lets the outer
// change stand after an inner failure. The handle in made is left open for the test to probe.
int change(void *context)
{
    change_t &c = *static_cast<change_t *>(context);
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test", "", false, &key, nullptr))
        return 1;
    std::string name = "V" + std::to_string(c.value);
    os_reg_set_value(key, name.c_str(), OS_REG_DWORD, &c.value, sizeof c.value);
    os_reg_create_key(key, ("Made" + std::to_string(c.value)).c_str(), "", false, &c.made, nullptr);
    os_reg_close_key(key);
    if (c.nested)
        c.nested_result = os_reg_transact(change, c.nested);
    return c.result;
}

// A transaction keeps its writes only when it and every part around it stand; a nested one is a
// part of its own: its failure leaves none of its writes and closes the handles it made, while
// the outer one goes on; the outer one's failure takes everything, both handles too.
TEST_F(OsReg, TransactionsKeepTheirPartsWholeOrNotAtAll)
{
    struct {
        const char *name;
        // These are the results the callbacks return: 0 commits and anything else rolls back. In
        // the last case the inner change returns 0 and still loses its writes, because the outer
        // one returns 9.
        int outer, inner;
        bool outer_kept, inner_kept;
    } cases[] = {
        {"both stand", 0, 0, true, true},
        {"the nested one fails", 0, 7, true, false},
        {"the outer one fails", 9, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, children first because a key with subkeys cannot be
        // deleted. Results are ignored, since the keys may not exist.
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test\\Made1");
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test\\Made2");
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test");
        change_t inner{2, c.inner, nullptr};
        change_t outer{1, c.outer, &inner};
        EXPECT_EQ(os_reg_transact(change, &outer), c.outer);
        EXPECT_EQ(outer.nested_result, c.inner);
        os_hkey_t key = 0;
        bool any = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test", &key) == OS_ERROR_SUCCESS;
        EXPECT_EQ(any, c.outer_kept);
        uint32_t value, size = sizeof value;
        // Testing any first keeps the query away from a key that was not opened.
        EXPECT_EQ(any && os_reg_query_value(key, "V1", nullptr, &value, &size) == OS_ERROR_SUCCESS, c.outer_kept);
        EXPECT_EQ(any && os_reg_query_value(key, "V2", nullptr, &value, &size) == OS_ERROR_SUCCESS, c.inner_kept);
        // A handle stands only for a key that was kept.
        char key_class[8];
        EXPECT_EQ(os_reg_query_class(outer.made, key_class, sizeof key_class) == OS_ERROR_SUCCESS, c.outer_kept);
        EXPECT_EQ(os_reg_query_class(inner.made, key_class, sizeof key_class) == OS_ERROR_SUCCESS, c.inner_kept);
        // The results are not checked, because a rolled-back transaction has already closed the
        // handles it made.
        os_reg_close_key(outer.made);
        os_reg_close_key(inner.made);
        os_reg_close_key(key);
    }
}

// While another program holds the store, a thread waiting to write holds up no other: reads, a
// store opened afresh, and a write that may not wait answer at once (the last refused, busy), and
// the waiting write is kept once the store is let go.
TEST_F(OsReg, AThreadWaitingForTheStoreHoldsUpNoOther)
{
    os_hkey_t key = create(TOLVAR);
    uint32_t one = 1;
    ASSERT_EQ(os_reg_set_value(key, "before", OS_REG_DWORD, &one, 4), 0);
    other_writer_t other(root);
    ASSERT_TRUE(other.held);
    // The explicit launch policy guarantees a thread of its own; a deferred task would not start
    // until get was called and could not be seen waiting.
    auto waiting = std::async(std::launch::async, [key] {
        uint32_t two = 2;
        return os_reg_set_value(key, "waited", OS_REG_DWORD, &two, 4);
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // it waits
    auto others = std::async(std::launch::async, [this, key] {
        uint32_t three = 3;
        bool read = dword(key, "before") == 1;
        // Stays in force to the end of the lambda, covering the write and the store probe below.
        // The read comes before it, so it must succeed without this limit.
        os_reg_patience_t none(0);
        bool refused = os_reg_set_value(key, "refused", OS_REG_DWORD, &three, 4) != OS_ERROR_SUCCESS;
        bool busy = os_reg_try_store() == OS_ERROR_BUSY;
        os_cabinet_use(root.c_str());  // the store opened afresh, as a program starting now does
        os_hkey_t again;
        bool opened = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, &again) == OS_ERROR_SUCCESS && dword(again, "before") == 1;
        return read && refused && busy && opened;
    });
    // The lock is still held here, so finishing in time shows that none of these calls queued
    // behind the first thread.
    ASSERT_EQ(others.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "held up behind the waiting write";
    EXPECT_TRUE(others.get());
    // Must come before waiting.get(), as the pending write can succeed only once the lock is
    // released.
    other.let_go();
    EXPECT_EQ(waiting.get(), OS_ERROR_SUCCESS);
    EXPECT_EQ(os_reg_try_store(), OS_ERROR_SUCCESS);
    os_hkey_t again;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, &again), OS_ERROR_SUCCESS);
    EXPECT_EQ(dword(again, "waited"), 2u);
}

// Once hurried (a stop), a write waiting for another program gives up within a moment, and so
// does every later one; in a process of its own, since the hurry is for good.
TEST_F(OsReg, AHurriedWriteGivesUpWithinAMoment)
{
    // The threadsafe style runs the test binary anew for the child instead of continuing in a bare
    // fork, which matters because the statement below starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The other writer keeps its lock throughout, so only os_reg_hurry can end the wait. The first
    // write must be seen waiting for 300 ms, then fail within ten seconds; a write begun
    // afterwards must fail the same way. The line on stderr shows which stage went wrong, and the
    // exit code is 0 only if all of them held.
    EXPECT_EXIT(
        {
            os_hkey_t key = create(TOLVAR);
            other_writer_t other(root);
            auto waiting = std::async(std::launch::async, [key] {
                uint32_t two = 2;
                return os_reg_set_value(key, "waited", OS_REG_DWORD, &two, 4);
            });
            bool waits = waiting.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
            os_reg_hurry();
            bool ended = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                         waiting.get() == OS_ERROR_REGISTRY_IO_FAILED;
            auto start = std::chrono::steady_clock::now();
            uint32_t three = 3;
            bool later = os_reg_set_value(key, "later", OS_REG_DWORD, &three, 4) == OS_ERROR_REGISTRY_IO_FAILED &&
                         std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
            fprintf(stderr, "waits %d ended %d later %d\n", waits, ended, later);
            exit(other.held && waits && ended && later ? 0 : 1);
        },
        testing::ExitedWithCode(0), "waits 1 ended 1 later 1");
}

}  // namespace
