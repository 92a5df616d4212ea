// osreg: the cabinet's registry from the shell (CABINET_ROOT or the cabinet above the working
// folder).
//   osreg dump [KEY]                    every key below KEY with its class and values
//   osreg set KEY NAME TYPE DATA...     TYPE dword|sz|binary|multi_sz; NAME "@" is the default
//   osreg delete KEY [NAME]             a value, or the key with everything below it
//   osreg newboot                       as after a reboot: the volatile keys go
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "os/osreg.h"

namespace {

const char *type_name(uint32_t type)
{
    switch (type) {
    case OS_REG_SZ: return "REG_SZ";
    case OS_REG_BINARY: return "REG_BINARY";
    case OS_REG_DWORD: return "REG_DWORD";
    case OS_REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "REG_NONE";
    }
}

// Prints a value on one line, with @ standing for the empty name. Numbers and strings get a
// readable form and return early; whatever is left, including a dword whose data is not four bytes
// long, falls through to the plain hex bytes at the end.
void print_value(const char *name, uint32_t type, const std::vector<unsigned char> &data)
{
    printf("  %s%s%s = %s", name[0] ? "\"" : "@", name, name[0] ? "\"" : "", type_name(type));
    if (type == OS_REG_DWORD && data.size() == 4) {
        uint32_t v;
        memcpy(&v, data.data(), 4);
        printf(" 0x%08x (%u)\n", v, v);
        return;
    }
    if (type == OS_REG_SZ || type == OS_REG_MULTI_SZ) {
        // Steps from string to string and stops at the first empty one, which in a multi_sz is the
        // closing null. The strnlen bound keeps the scan inside the data when the last string
        // lacks its terminator. For the bytes a 0 b 0 0, `at` goes 0, 2, 4 and data[4] ends the
        // loop.
        for (size_t at = 0; at < data.size() && data[at];) {
            std::string text(reinterpret_cast<const char *>(&data[at]), strnlen(reinterpret_cast<const char *>(&data[at]), data.size() - at));
            printf(" \"%s\"", text.c_str());
            at += text.size() + 1;
        }
        printf("\n");
        return;
    }
    for (unsigned char byte : data)
        printf(" %02x", byte);
    printf("\n");
}

// Prints the key's heading and values, then calls itself for each subkey, so a parent comes before
// its children. `path` serves only the headings, since children are opened relative to `key`. The
// caller keeps ownership of `key`; only the child handles opened here are closed here.
int dump(os_hkey_t key, const std::string &path)
{
    char key_class[OS_REG_MAX_NAME] = "";
    os_reg_query_class(key, key_class, sizeof key_class);
    printf("HKEY_LOCAL_MACHINE%s%s%s%s%s\n", path.empty() ? "" : "\\", path.c_str(), key_class[0] ? " (" : "", key_class,
           key_class[0] ? ")" : "");
    for (uint32_t i = 0;; i++) {
        char name[OS_REG_MAX_NAME];
        uint32_t type, size = 0;
        // Passing no buffer makes this call yield just the name, type and size; the query below
        // then fetches the data into a vector of that size. Any result but success ends the list.
        if (os_reg_enum_value(key, i, name, sizeof name, &type, nullptr, &size) != OS_ERROR_SUCCESS)
            break;
        std::vector<unsigned char> data(size);
        if (os_reg_query_value(key, name, &type, data.data(), &size) == OS_ERROR_SUCCESS)
            print_value(name, type, data);
    }
    for (uint32_t i = 0;; i++) {
        char name[OS_REG_MAX_NAME];
        if (os_reg_enum_key(key, i, name, sizeof name) != OS_ERROR_SUCCESS)
            break;
        os_hkey_t child;
        // A subkey that cannot be opened is passed over, and the walk goes on with the next index.
        if (os_reg_open_key(key, name, &child) != OS_ERROR_SUCCESS)
            continue;
        dump(child, path.empty() ? name : path + "\\" + name);
        os_reg_close_key(child);
    }
    return 0;
}

// Empties the key depth first and then removes it through its parent. The first error stops the
// whole deletion and is returned; subkeys removed before it stay removed.
int delete_tree(os_hkey_t parent, const char *path)
{
    os_hkey_t key;
    if (int result = os_reg_open_key(parent, path, &key))
        return result;
    char name[OS_REG_MAX_NAME];
    // The index stays 0 because each pass deletes the key found there and the next one moves up; a
    // rising index would skip every second subkey. For the same reason an error has to return, as
    // the same child would otherwise come up forever.
    while (os_reg_enum_key(key, 0, name, sizeof name) == OS_ERROR_SUCCESS)
        if (int result = delete_tree(key, name)) {
            os_reg_close_key(key);
            return result;
        }
    os_reg_close_key(key);
    return os_reg_delete_key(parent, path);
}

// The bytes of a value given on the command line; false with a message when they make none.
bool parse_data(const char *type, char **args, int count, uint32_t *reg_type, std::vector<unsigned char> *data)
{
    // Base 0 lets the prefix choose the notation: 16, 0x10 and 020 all give sixteen.
    if (strcasecmp(type, "dword") == 0 && count == 1) {
        char *end;
        unsigned long v = strtoul(args[0], &end, 0);
        // Text left after the digits, as in 12x, is refused. The range is tested before the cast,
        // which would turn 0x100000000 into 0.
        if (*end || v > 0xFFFFFFFFul) {
            fprintf(stderr, "osreg: \"%s\" is no 32-bit number\n", args[0]);
            return false;
        }
        uint32_t word = static_cast<uint32_t>(v);
        data->resize(4);
        memcpy(data->data(), &word, 4);
        *reg_type = OS_REG_DWORD;
        return true;
    }
    // An sz takes exactly one argument, so text with spaces must be quoted in the shell; a
    // multi_sz takes one string per argument.
    if ((strcasecmp(type, "sz") == 0 && count == 1) || strcasecmp(type, "multi_sz") == 0) {
        // The extra 1 copies each argument's terminating null, which is part of the stored data.
        for (int i = 0; i < count; i++)
            data->insert(data->end(), args[i], args[i] + strlen(args[i]) + 1);
        *reg_type = OS_REG_SZ;
        // A multi_sz is closed by one more null: the arguments ab and c become a b 0 c 0 0, six
        // bytes.
        if (strcasecmp(type, "multi_sz") == 0) {
            data->push_back(0);
            *reg_type = OS_REG_MULTI_SZ;
        }
        return true;
    }
    if (strcasecmp(type, "binary") == 0) {
        std::string hex;
        for (int i = 0; i < count; i++)
            hex += args[i];
        // The arguments were joined first, so the bytes may be spaced freely: 01 ff and 01ff give
        // the same two bytes. The condition amounts to i < hex.size(), which lets an odd last
        // digit into the loop to be refused there: with abc, i reaches 2 and finds no partner.
        for (size_t i = 0; i + 1 < hex.size() + 1; i += 2) {
            if (i + 1 >= hex.size() || !isxdigit(static_cast<unsigned char>(hex[i])) || !isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
                fprintf(stderr, "osreg: \"%s\" is not an even run of hex digits\n", hex.c_str());
                return false;
            }
            data->push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        *reg_type = OS_REG_BINARY;
        return true;
    }
    fprintf(stderr, "osreg: type must be dword, sz, binary or multi_sz, with data to match\n");
    return false;
}

// Exit status 2 marks a wrong command line, as opposed to the 1 that report() gives when the
// registry refuses.
int usage()
{
    fprintf(stderr, "usage: osreg dump [KEY] | set KEY NAME TYPE DATA... | delete KEY [NAME] | newboot\n");
    return 2;
}

// Turns a registry result into the exit status: 0 stays 0, and any error is printed with its
// number and becomes 1.
int report(int result, const char *what)
{
    if (result)
        fprintf(stderr, "osreg: %s failed (error %d)\n", what, result);
    return result ? 1 : 0;
}

}  // namespace

// Each command is matched together with its argument count, so a known command with too few or too
// many arguments drops through to the usage text at the end.
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "dump" && argc <= 3) {
        const char *path = argc == 3 ? argv[2] : "";
        os_hkey_t key;
        if (int result = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path, &key))
            return report(result, "opening the key");
        return dump(key, path);
    }
    if (command == "set" && argc >= 6) {
        uint32_t type;
        std::vector<unsigned char> data;
        // The data is parsed before the key is created, so a mistyped value leaves no new key
        // behind.
        if (!parse_data(argv[4], argv + 5, argc - 5, &type, &data))
            return 2;
        os_hkey_t key;
        if (int result = os_reg_create_key(OS_HKEY_LOCAL_MACHINE, argv[2], "", false, &key, nullptr))
            return report(result, "creating the key");
        // The default value is stored under the empty name, which is awkward to type in a shell; @
        // stands in for it here and in delete.
        const char *name = strcmp(argv[3], "@") == 0 ? "" : argv[3];
        return report(os_reg_set_value(key, name, type, data.data(), static_cast<uint32_t>(data.size())), "setting the value");
    }
    if (command == "delete" && (argc == 3 || argc == 4)) {
        if (argc == 3)
            return report(delete_tree(OS_HKEY_LOCAL_MACHINE, argv[2]), "deleting the key");
        os_hkey_t key;
        if (int result = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, argv[2], &key))
            return report(result, "opening the key");
        return report(os_reg_delete_value(key, strcmp(argv[3], "@") == 0 ? "" : argv[3]), "deleting the value");
    }
    if (command == "newboot" && argc == 2)
        return report(os_reg_new_boot(), "the new boot");
    return usage();
}
