#include "os/osreg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/osproc.h"
#include "ostest.h"

namespace {

constexpr const char *TOLVAR = "Software\\Tavren Games\\Tolvar";

struct OsReg : CabinetTest {
    std::string machine_ini() override { return "[machine]\nname=CAB1\n[machines]\nCAB2=other\n"; }

    os_hkey_t create(const char *path, bool is_volatile = false, uint32_t *disposition = nullptr, os_hkey_t parent = OS_HKEY_LOCAL_MACHINE)
    {
        os_hkey_t key = 0;
        EXPECT_EQ(os_reg_create_key(parent, path, "TavrenIPCClass", is_volatile, &key, disposition), OS_ERROR_SUCCESS) << path;
        return key;
    }
    static uint32_t dword(os_hkey_t key, const char *name)
    {
        uint32_t value = 0, size = 4, type = 0;
        EXPECT_EQ(os_reg_query_value(key, name, &type, &value, &size), OS_ERROR_SUCCESS) << name;
        EXPECT_EQ(type, OS_REG_DWORD);
        return value;
    }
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
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, "OtherClass", false, &again, &disposition), 0);
    EXPECT_EQ(disposition, OS_REG_OPENED_EXISTING_KEY);
    os_hkey_t found;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "software\\TAVREN games\\tolvar", &found), OS_ERROR_SUCCESS);
    char key_class[64];
    ASSERT_EQ(os_reg_query_class(found, key_class, sizeof key_class), 0);
    EXPECT_STREQ(key_class, "TavrenIPCClass");  // the first creator's class stays
    uint32_t one = 1;
    ASSERT_EQ(os_reg_set_value(key, "Count", OS_REG_DWORD, &one, 4), 0);
    EXPECT_EQ(dword(found, "COUNT"), 1u);
    os_hkey_t software;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "SOFTWARE", &software), 0);
    char name[64];
    ASSERT_EQ(os_reg_enum_key(software, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Tavren Games");  // the case it was made with
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Nobody", &found), OS_ERROR_FILE_NOT_FOUND);
    for (os_hkey_t k : {key, again, found, software})
        EXPECT_EQ(os_reg_close_key(k), 0);
    EXPECT_EQ(os_reg_close_key(key), OS_ERROR_INVALID_HANDLE);
    uint32_t size = 4;
    EXPECT_EQ(os_reg_query_value(key, "Count", nullptr, &one, &size), OS_ERROR_INVALID_HANDLE);
}

TEST_F(OsReg, EachTypeRoundTrips)
{
    std::vector<uint8_t> pricing(856);
    for (size_t i = 0; i < pricing.size(); i++)
        pricing[i] = static_cast<uint8_t>(i * 7);
    static const char usa[] = "USA 13";
    static const char boot[] = "autocheck autochk /p \\??\\C:\0autocheck autochk *\0";
    uint32_t audit = 0xDEADBEEF;
    struct Case {
        const char *name;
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
        std::vector<uint8_t> data(1024, 0xAA);
        uint32_t type = 0, size = 1024;
        ASSERT_EQ(os_reg_query_value(key, c.name, &type, data.data(), &size), 0) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(size, c.size) << c.name;
        EXPECT_TRUE(c.size == 0 || memcmp(data.data(), c.data, c.size) == 0) << c.name;
    }
    EXPECT_EQ(value_count(key), 5);
    EXPECT_EQ(os_reg_flush_key(key), 0);
}

TEST_F(OsReg, ShortBufferAndShortValue)
{
    os_hkey_t key = create(TOLVAR);
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(os_reg_set_value(key, "", OS_REG_BINARY, eight, 8), 0);
    uint8_t buffer[856];
    memset(buffer, 0xEE, sizeof buffer);
    uint32_t size = 4;
    EXPECT_EQ(os_reg_query_value(key, nullptr, nullptr, buffer, &size), OS_ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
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
    os_reg_write_t both[] = {{a, nullptr, OS_REG_DWORD, &one, 4}, {b, "n", OS_REG_DWORD, &two, 4}};
    ASSERT_EQ(os_reg_set_values(both, 2), 0);
    EXPECT_EQ(dword(a, nullptr), 1u);
    EXPECT_EQ(dword(b, "n"), 2u);
    // The second key is gone: the first write of the batch is undone with it.
    ASSERT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Batch\\B"), 0);
    os_reg_write_t broken[] = {{a, nullptr, OS_REG_DWORD, &three, 4}, {b, "n", OS_REG_DWORD, &three, 4}};
    EXPECT_EQ(os_reg_set_values(broken, 2), OS_ERROR_KEY_DELETED);
    EXPECT_EQ(dword(a, nullptr), 1u);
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
    os_reg_write_t refused[] = {{a, nullptr, OS_REG_DWORD, &two, 4},
                                {OS_HKEY_LOCAL_MACHINE, "Software\\Batch\\Gone", OS_REG_KEY_DELETION, nullptr, 0},
                                {OS_HKEY_LOCAL_MACHINE, "Software\\Batch\\Parent", OS_REG_KEY_DELETION, nullptr, 0}};
    EXPECT_EQ(os_reg_set_values(refused, 3), OS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(dword(a, nullptr), 1u);
    EXPECT_TRUE(exists("Software\\Batch\\Gone"));
    for (int round = 0; round < 2; round++) {  // the second finds it gone already
        SCOPED_TRACE(round);
        EXPECT_EQ(os_reg_set_values(refused, 2), 0);
        EXPECT_EQ(dword(a, nullptr), 2u);
        EXPECT_FALSE(exists("Software\\Batch\\Gone"));
    }
}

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
    EXPECT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Games\\Snow"), OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(OsReg, SubkeysListInCaseBlindNameOrder)
{
    os_hkey_t games = create("Software\\Tavren Games\\Tolvar\\Games");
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
    std::filesystem::create_directories(root / "other");
    os_hkey_t remote, local;
    ASSERT_EQ(os_reg_connect("\\\\CAB2", &remote), 0);
    os_hkey_t key;
    ASSERT_EQ(os_reg_create_key(remote, TOLVAR, "", false, &key, nullptr), 0);
    uint32_t v = 9;
    ASSERT_EQ(os_reg_set_value(key, "", OS_REG_DWORD, &v, 4), 0);
    EXPECT_TRUE(std::filesystem::exists(root / "other/WINNT/registry.db"));
    EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOLVAR, &key), OS_ERROR_FILE_NOT_FOUND);
    for (const char *self : std::vector<const char *>{".", "cab1", nullptr}) {
        ASSERT_EQ(os_reg_connect(self, &local), 0);
        EXPECT_EQ(os_reg_open_key(local, TOLVAR, &key), OS_ERROR_FILE_NOT_FOUND);
    }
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
    int acknowledged = lines();
    os_cabinet_use(root.c_str());  // open the store afresh, as after the crash
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Test", &key), 0);
    int stored = value_count(key);
    EXPECT_GE(stored, acknowledged);
    EXPECT_LE(stored, acknowledged + 1);  // at most the write it was killed in
    for (int i = 0; i < acknowledged; i += 37)
        EXPECT_EQ(dword(key, ("K" + std::to_string(i)).c_str()), static_cast<uint32_t>(i));
}

}  // namespace
