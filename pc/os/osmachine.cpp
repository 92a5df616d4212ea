/*
 * Settles which folder stands for the machine, reads its set-up and answers from it for drives,
 * names and reboot. The accessors hold machine_lock and go through current(), which reads again
 * only when root_generation has changed since the last time. It runs in a fixed order: find_root
 * picks the folder, the path is resolved and hashed, read_ini fills in the settings, then drive C
 * and a missing name are added. os_cabinet_use only names the new root and raises the generation,
 * so the change is read at the next query.
 */
#include "os/osmachine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <strings.h>

#include "os/osclock.h"
#include "os/osfile.h"

namespace fs = std::filesystem;

namespace {

struct machine_link_t {
    char name[OS_MAX_NAME];
    char root[OS_MAX_PATH];
};

// What machine.ini says, read once per root.
struct machine_t {
    // No root has the generation -1, since root_generation starts at 0, so the first call of
    // current() reads the set-up.
    int generation = -1;
    char root[OS_MAX_PATH] = "";
    // Sixteen hex digits and the closing zero.
    char tag[17] = "";
    char name[OS_MAX_NAME] = "";
    char reboot[OS_MAX_PATH] = "";
    std::vector<os_drive_t> drives;
    std::vector<machine_link_t> machines;
};

std::mutex machine_lock;
machine_t machine;
// Raised under machine_lock, but atomic because os_cabinet_generation reads it without the lock.
std::atomic<int> root_generation{0};
// Stays empty until find_root has made a private root; from then on the same folder is used again
// whenever this process needs one.
char private_root[OS_MAX_PATH] = "";
std::string boot_override;
std::atomic<os_reboot_hook_t> reboot_hook{nullptr};

// Private roots are made here as PRIVATE_PREFIX + six characters. Each holds its owner's lock
// file, locked for the owner's life (the kernel drops the lock when the owner dies however it
// dies); the file gets its name only once it is locked.
constexpr const char *PRIVATE_FOLDER = "/tmp";
constexpr const char *PRIVATE_PREFIX = "cabinet";
constexpr const char *OWNER_FILE = "WINNT/owner";
constexpr const char *OWNER_TEMP = "WINNT/owner.new";

void remove_private_root()
{
    // The error code keeps remove_all from throwing for a file error, which would end the process
    // from inside an exit handler.
    std::error_code ec;
    fs::remove_all(private_root, ec);
}

// The private roots of this user whose owners are gone (killed before they could remove
// them): a folder without the owner file, or whose owner file is still locked, is left alone.
void remove_stale_roots()
{
    std::error_code ec;
    // The six characters are those mkdtemp puts in place of the X's.
    const size_t name_length = strlen(PRIVATE_PREFIX) + 6;
    for (fs::directory_iterator it(PRIVATE_FOLDER, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &folder = it->path();
        std::string name = folder.filename().string();
        struct stat st;
        // lstat does not follow a link, so a link with a fitting name is passed over, as are plain
        // files and the folders of other users.
        if (name.size() != name_length || name.compare(0, strlen(PRIVATE_PREFIX), PRIVATE_PREFIX) != 0 ||
            lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        int owner = open((folder / OWNER_FILE).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (owner < 0)
            continue;
        std::error_code removing;
        // The lock is tried without waiting. It is refused while the owner lives, and getting it
        // shows that the owner is gone. It is held during the removal, so a second process
        // cleaning up at the same time skips this folder.
        if (flock(owner, LOCK_EX | LOCK_NB) == 0)
            fs::remove_all(folder, removing);
        close(owner);
    }
}

// Locks the new root's owner file for the rest of this process (the descriptor stays open).
// A root whose file could not be made or locked has no owner file: it is never taken for stale.
void own_root(const char *root)
{
    std::string temp = std::string(root) + "/" + OWNER_TEMP, owner = std::string(root) + "/" + OWNER_FILE;
    // O_CLOEXEC keeps the descriptor out of programs started from here; one that inherited it
    // would hold the lock beyond the end of this process.
    int file = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Lock first, rename second: under its final name an unlocked file would look like that of a
    // dead owner, and another process could remove the new root. When both succeed the descriptor
    // is left open on purpose, because closing it would drop the lock.
    if (file >= 0 && (flock(file, LOCK_EX) != 0 || rename(temp.c_str(), owner.c_str()) != 0))
        close(file);
}

// R when nothing names it: the nearest folder above holding the machine's set-up, else a
// temporary root of this process (removed at its end; its children inherit it).
void find_root(char *root, int size)
{
    // An empty variable counts as unset, which is how os_cabinet_use("") returns to the search.
    const char *named = getenv(OS_ROOT_VARIABLE);
    if (named && named[0]) {
        snprintf(root, size, "%s", named);
        return;
    }
    std::error_code ec;
    for (fs::path folder = fs::current_path(ec); !ec && !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / OS_MACHINE_INI, ec)) {
            snprintf(root, size, "%s", folder.c_str());
            return;
        }
        // The parent of "/" is "/" itself, so the climb has to stop here or it would not end.
        if (folder == folder.parent_path())
            break;
    }
    if (!private_root[0]) {
        // Old roots are cleared only when a new one is about to be made; a process with a named or
        // found root does not look at them.
        remove_stale_roots();
        char pattern[OS_MAX_PATH];
        snprintf(pattern, sizeof pattern, "%s/%sXXXXXX", PRIVATE_FOLDER, PRIVATE_PREFIX);
        if (!mkdtemp(pattern)) {
            // Without a folder of its own the process uses the common one. private_root stays
            // empty, so no exit handler is set up to remove it.
            snprintf(root, size, "%s", PRIVATE_FOLDER);
            return;
        }
        snprintf(private_root, sizeof private_root, "%s", pattern);
        fs::create_directories(fs::path(private_root) / "WINNT", ec);
        own_root(private_root);
        setenv(OS_ROOT_VARIABLE, private_root, 1);
        atexit(remove_private_root);
        // quick_exit does not run the atexit handlers, so the removal is registered for both ways
        // out.
        at_quick_exit(remove_private_root);  // the programs end through os_exit_process too
    }
    snprintf(root, size, "%s", private_root);
}

// Cuts the blanks at the end by writing zeros into text and returns a pointer past those at its
// start, so the result lives in the caller's buffer.
char *trim(char *text)
{
    // The cast matters: a plain char may be negative for bytes above 127, which isspace does not
    // accept.
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    char *end = text + strlen(text);
    while (end > text && isspace(static_cast<unsigned char>(end[-1])))
        *--end = 0;
    return text;
}

void refuse(const char *path, int line, const char *why)
{
    fprintf(stderr, "%s line %d: %s; line ignored\n", path, line, why);
}

// A folder of machine.ini: absolute, or relative to the root.
void ini_folder(const char *value, char *folder, int size)
{
    // The relative case uses machine.root, which current() must have set before it calls read_ini.
    if (value[0] == '/')
        snprintf(folder, size, "%s", value);
    else
        snprintf(folder, size, "%s/%s", machine.root, value);
}

void read_drive(const char *path, int line, const char *key, char *value)
{
    // The last comma divides the value, so a folder may have commas in its name: "/a,b,3" gives
    // the folder "/a,b" and the type 3.
    char *comma = strrchr(value, ',');
    char *end = nullptr;
    long type = comma ? strtol(comma + 1, &end, 10) : 0;
    // C is refused because current() adds it itself, as the root folder.
    if (strlen(key) != 1 || !isalpha(static_cast<unsigned char>(key[0])) || toupper(key[0]) == 'C')
        return refuse(path, line, "drive letter must be one of A-Z but C");
    // end points behind the number. Blanks there are allowed, but "4x" leaves "x" and is refused;
    // a missing number reads as 0 and fails the range.
    if (!comma || !end || *trim(end) || type < 2 || type > 6)
        return refuse(path, line, "drive must be \"folder,type\" with a type of 2 to 6");
    *comma = 0;
    os_drive_t drive{};
    drive.letter = static_cast<char>(toupper(key[0]));
    snprintf(drive.root, sizeof drive.root, "%c:\\", drive.letter);
    ini_folder(trim(value), drive.folder, sizeof drive.folder);
    drive.type = static_cast<int>(type);
    // The first line for a letter stands, and a later one is refused.
    for (os_drive_t &other : machine.drives)
        if (other.letter == drive.letter)
            return refuse(path, line, "drive given twice");
    machine.drives.push_back(drive);
}

void read_ini()
{
    char path[OS_MAX_PATH + 32];  // any root and the set-up's place in it
    snprintf(path, sizeof path, "%s/%s", machine.root, OS_MACHINE_INI);
    std::vector<std::string> lines;
    // Without a readable set-up the defaults stay: no further drives, no other machines and no
    // reboot command.
    if (!os_read_setup_file(path, OS_MAX_PATH + 64, &lines))
        return;
    char section[32] = "";
    int line = 0;
    for (std::string &text : lines) {
        // Counted before blank lines and remarks are skipped, so that the messages give the line's
        // number in the file.
        line++;
        char *s = trim(text.data());
        if (!s[0] || s[0] == ';' || s[0] == '#')
            continue;
        if (s[0] == '[') {
            char *close = strchr(s, ']');
            // close - s - 1 is the length of the name between the brackets; with 32 bytes for the
            // section, 31 characters fit.
            if (!close || close - s - 1 >= static_cast<long>(sizeof section)) {
                refuse(path, line, "bad section");
                // Forgets the section before, so that settings under a bad heading are refused and
                // not taken as part of it.
                section[0] = 0;
                continue;
            }
            *close = 0;
            snprintf(section, sizeof section, "%s", s + 1);
            continue;
        }
        // The first '=' divides the line, so a value such as the reboot command may hold more of
        // them.
        char *equals = strchr(s, '=');
        if (!equals) {
            refuse(path, line, "no '='");
            continue;
        }
        *equals = 0;
        char *key = trim(s);
        char *value = trim(equals + 1);
        if (strcasecmp(section, OS_INI_MACHINE) == 0 && strcasecmp(key, OS_INI_NAME) == 0) {
            if (strlen(value) >= OS_MAX_NAME || !value[0])
                refuse(path, line, "machine name empty or too long");
            else
                snprintf(machine.name, sizeof machine.name, "%s", value);
        } else if (strcasecmp(section, OS_INI_MACHINE) == 0 && strcasecmp(key, OS_INI_REBOOT) == 0) {
            if (strlen(value) >= sizeof machine.reboot)
                refuse(path, line, "reboot command too long");
            else
                memcpy(machine.reboot, value, strlen(value) + 1);
        } else if (strcasecmp(section, OS_INI_DRIVES) == 0) {
            read_drive(path, line, key, value);
        } else if (strcasecmp(section, OS_INI_MACHINES) == 0) {
            if (strlen(key) >= OS_MAX_NAME || !key[0] || !value[0])
                refuse(path, line, "machine name empty or too long, or no root");
            else if (machine.machines.size() >= OS_MAX_MACHINES)
                refuse(path, line, "too many machines");
            else {
                machine_link_t link{};
                snprintf(link.name, sizeof link.name, "%s", key);
                ini_folder(value, link.root, sizeof link.root);
                machine.machines.push_back(link);
            }
        } else {
            refuse(path, line, "unknown setting");
        }
    }
}

// The machine of the current root, read when the root changed. Called with machine_lock held.
machine_t &current()
{
    if (machine.generation == root_generation)
        return machine;
    machine = machine_t{};
    machine.generation = root_generation;
    char root[OS_MAX_PATH];
    find_root(root, sizeof root);
    char real[PATH_MAX];
    // The resolved path is preferred, so that one folder reached by different paths or links gets
    // one tag. A root that does not exist, or whose resolved path is too long, is used as it was
    // given.
    const char *resolved = realpath(root, real) && strlen(real) < sizeof machine.root ? real : root;
    memcpy(machine.root, resolved, strlen(resolved) + 1);
    uint64_t hash = 1469598103934665603ull;
    // The tag depends on the bytes of the path alone, so processes using the same root work out
    // the same tag without asking one another.
    for (const char *c = machine.root; *c; c++)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    snprintf(machine.tag, sizeof machine.tag, "%016llx", static_cast<unsigned long long>(hash));
    // Must come after machine.root is set, since both the file's place and its relative folders
    // are built from it.
    read_ini();
    os_drive_t c{};
    c.letter = 'C';
    snprintf(c.root, sizeof c.root, "C:\\");
    snprintf(c.folder, sizeof c.folder, "%s", machine.root);
    c.type = OS_DRIVE_FIXED;
    machine.drives.push_back(c);
    std::sort(machine.drives.begin(), machine.drives.end(),
              [](const os_drive_t &a, const os_drive_t &b) { return a.letter < b.letter; });
    // The host name stands in, in upper case. The size less one keeps a closing zero in host even
    // if the name is cut, and machine.name was zeroed by the reset above.
    if (!machine.name[0]) {
        char host[OS_MAX_NAME] = "";
        gethostname(host, sizeof host - 1);
        for (int i = 0; host[i]; i++)
            machine.name[i] = static_cast<char>(toupper(static_cast<unsigned char>(host[i])));
    }
    return machine;
}

}  // namespace

// The pointer leads into the shared record, so the text behind it changes once a new root has been
// read.
const char *os_cabinet_root()
{
    std::lock_guard<std::mutex> hold(machine_lock);
    return current().root;
}

void os_cabinet_use(const char *root)
{
    // Absolute once and for all: the programs started from here run in folders of their own
    // and must find the same cabinet.
    std::error_code ec;
    fs::path absolute = root[0] ? fs::absolute(root, ec) : fs::path();
    std::lock_guard<std::mutex> hold(machine_lock);
    // Set under the lock because find_root reads the variable while current() holds it. An empty
    // root is stored as empty and not made absolute, since that would name the current folder.
    setenv(OS_ROOT_VARIABLE, ec || !root[0] ? root : absolute.lexically_normal().c_str(), 1);
    root_generation++;
}

// Lets callers that keep things taken from the root notice that it has changed.
int os_cabinet_generation() { return root_generation; }

const char *os_cabinet_tag()
{
    std::lock_guard<std::mutex> hold(machine_lock);
    return current().tag;
}

std::vector<os_drive_t> os_drives()
{
    std::lock_guard<std::mutex> hold(machine_lock);
    return current().drives;
}

bool os_machine_root(const char *name, char *folder, int size)
{
    std::lock_guard<std::mutex> hold(machine_lock);
    machine_t &m = current();
    const char *root = nullptr;
    // No name, "." and the machine's own name mean this machine, and they come before a link of
    // the same name.
    if (!name || !name[0] || strcmp(name, ".") == 0 || strcasecmp(name, m.name) == 0)
        root = m.root;
    // The test of root stands first for two reasons: the first matching link wins, and a null
    // name, which has set root above, does not reach strcasecmp.
    for (const machine_link_t &link : m.machines)
        if (!root && strcasecmp(link.name, name) == 0)
            root = link.root;
    if (!root)
        return false;
    int n = snprintf(folder, size, "%s", root);
    // A path that was cut to fit counts as a failure.
    return n >= 0 && n < size;
}

const char *os_computer_name()
{
    std::lock_guard<std::mutex> hold(machine_lock);
    return current().name;
}

std::string os_boot_id()
{
    {
        // The inner block gives the lock back before the file is read.
        std::lock_guard<std::mutex> hold(machine_lock);
        if (!boot_override.empty())
            return boot_override;
    }
    char id[64] = "";
    if (FILE *file = fopen("/proc/sys/kernel/random/boot_id", "r")) {
        if (!fgets(id, sizeof id, file))
            id[0] = 0;
        fclose(file);
    }
    // Drops the newline that fgets leaves at the end. If the file could not be read the result is
    // empty.
    return trim(id);
}

void os_set_boot_id(const char *id)
{
    std::lock_guard<std::mutex> hold(machine_lock);
    // Null or an empty text ends the override, and the system's own id is returned again.
    boot_override = id ? id : "";
}

os_reboot_hook_t os_set_reboot_hook(os_reboot_hook_t hook) { return reboot_hook.exchange(hook); }

bool os_reboot()
{
    // A hook takes the place of the command altogether, and its answer is the result.
    if (os_reboot_hook_t hook = reboot_hook.load())
        return hook();
    char command[OS_MAX_PATH];
    {
        std::lock_guard<std::mutex> hold(machine_lock);
        // Copied so that the lock is free while the command runs; other threads would otherwise
        // wait for it at their next query.
        memcpy(command, current().reboot, sizeof command);
    }
    if (!command[0]) {
        fprintf(stderr, "os_reboot: no reboot command in %s\n", OS_MACHINE_INI);
        return false;
    }
    int status = system(command);
    // Only a normal exit with code 0 counts as success; a command ended by a signal does not.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

os_time_t os_local_time()
{
    struct tm parts {};
    int millisecond;
    if (os_clock_is_virtual()) {
        int64_t ms = static_cast<int64_t>(os_clock_now_ms());
        // The virtual clock counts milliseconds from this date: 3661500 gives 01:01:01 and 500
        // milliseconds. gmtime_r keeps the result the same in every time zone.
        time_t seconds = 978307200 + ms / 1000; // 2001-01-01 00:00:00
        gmtime_r(&seconds, &parts);
        millisecond = static_cast<int>(ms % 1000);
    } else {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        localtime_r(&now.tv_sec, &parts);
        millisecond = static_cast<int>(now.tv_nsec / 1000000);
    }
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    return os_time_t{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                     parts.tm_min,         parts.tm_sec,     millisecond,   parts.tm_wday};
}

namespace {

// The value of `key` in one version text ("FileVersion=1, 0;ProductVersion=1, 0"), which ends
// at the first character that is not printable.
bool version_value(const char *text, size_t length, const char *key, char *out, int size)
{
    size_t key_length = strlen(key);
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != ';')
            end++;
        // The key must begin an entry and be followed directly by '=', so "Version" does not match
        // inside "FileVersion=1, 0".
        if (end - at > key_length && memcmp(text + at, key, key_length) == 0 && text[at + key_length] == '=') {
            size_t value = at + key_length + 1;
            // A value that does not fit with its closing zero is refused, not cut.
            if (static_cast<int>(end - value) >= size)
                return false;
            memcpy(out, text + value, end - value);
            out[end - value] = 0;
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

bool os_file_version(const char *path, const char *key, char *out, int size)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    static const char marker[] = "OSVERSION:";
    constexpr size_t MARKER = sizeof marker - 1;
    constexpr size_t TEXT_MAX = 256; // longest version text looked at
    constexpr size_t CHUNK = 65536;
    // Room for a new chunk behind the rest kept from the last pass, which is at most TEXT_MAX +
    // MARKER bytes, here 256 + 10.
    std::vector<char> buffer(CHUNK + TEXT_MAX + MARKER);
    size_t kept = 0;
    bool found = false;
    for (;;) {
        size_t got = fread(buffer.data() + kept, 1, CHUNK, file);
        size_t length = kept + got;
        bool last = got == 0;
        // A marker is taken only once its text is whole in the buffer, or the file has ended.
        size_t limit = last ? length : (length > TEXT_MAX + MARKER ? length - TEXT_MAX - MARKER : 0);
        size_t at = 0;
        for (; at < limit; at++) {
            if (buffer[at] != 'O' || length - at < MARKER || memcmp(&buffer[at], marker, MARKER) != 0)
                continue;
            size_t text = at + MARKER, end = text;
            while (end < length && end - text < TEXT_MAX && isprint(static_cast<unsigned char>(buffer[end])))
                end++;
            // A marker whose text lacks the key does not end the search; a later one in the file
            // may have it.
            if (version_value(&buffer[text], end - text, key, out, size)) {
                found = true;
                break;
            }
        }
        if (found || last)
            break;
        // The unsearched tail moves to the front, so a marker lying across two chunks is seen
        // whole. A first read of 65536 bytes is searched up to 65270, and 266 bytes are kept.
        kept = length - at;
        memmove(buffer.data(), buffer.data() + at, kept);
    }
    fclose(file);
    return found;
}
