// The file side of the software verification: the tree listed by paths (the working folder is
// never changed, as other threads write files relative to it), the check value of each file,
// and the signature file read pair by pair.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "diag/diagverify.h"
#include "os/ospath.h"

namespace {

// Checks a folder tree against a signature file, or writes such a file from the tree. Both ways
// list the tree into a flat vector of entries and then fill in a value for each file that is
// subject to checking. Verification next reads the signature as pairs of lines, a relative path
// and a decimal value, and looks each path up in the list; writing puts out the same pairs. The
// progress callback is shared by the whole file, so it has to be set before either run starts.
constexpr int BLOCK_SIZE = 512;
constexpr size_t LIST_GROWTH = 100;
// Compared without regard to case and without the dot. Files with these extensions get no value,
// so they neither enter a written signature nor match a pair.
constexpr const char *const UNCHECKED_EXTENSIONS[] = {"DAT", "LOG", "FMT"};
constexpr const char *UNCHECKED_NAME = "WORKING";

verify_progress_t progress;

typedef std::vector<verify_entry_t> file_list_t;

// Makes room for LIST_GROWTH more entries whenever the vector is full, and turns a failed
// allocation into false so that the listing can stop in an orderly way.
bool append(file_list_t *list, const verify_entry_t &entry)
{
    try {
        if (list->size() == list->capacity())
            list->reserve(list->capacity() + LIST_GROWTH);
        list->push_back(entry);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The entries of `root`\`folder`, folders entered where they stand; false when a folder cannot
// be listed, memory runs out or a path would not fit.
bool list_tree(const char *root, const char *folder, file_list_t *list)
{
    char windows[OS_MAX_PATH];
    // `folder` is empty for the top or ends in a backslash: root "C:\GAME" with folder "SOUND\"
    // lists "C:\GAME\SOUND\". snprintf returns the length it needed, so a result as large as the
    // buffer means the path was cut.
    if (snprintf(windows, sizeof windows, "%s\\%s", root, folder) >= (int)sizeof windows)
        return false;
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(windows, "*", &entries))
        return false;
    for (const os_folder_entry_t &e : entries) {
        // The folder itself and its parent must be skipped, or the recursion would not end.
        if (!strcmp(e.name, ".") || !strcmp(e.name, ".."))
            continue;
        verify_entry_t entry{};
        if (snprintf(entry.name, sizeof entry.name, "%s", e.name) >= (int)sizeof entry.name)
            return false;
        snprintf(entry.folder, sizeof entry.folder, "%s", folder);
        entry.attributes = e.attributes;
        // -1 stands for no value until compute_values has read the file.
        entry.value = -1;
        entry.status = VERIFY_COMPUTED;
        if (!append(list, entry))
            return false;
        // A folder is listed as an entry of its own, directly ahead of its contents. The trailing
        // backslash added here is what relative_path and the deeper calls rely on.
        if (e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) {
            char inner[VERIFY_NAME_SIZE];
            if (snprintf(inner, sizeof inner, "%s%s\\", folder, e.name) >= (int)sizeof inner ||
                !list_tree(root, inner, list))
                return false;
        }
    }
    return true;
}

bool checked(const verify_entry_t &entry)
{
    if (entry.attributes & OS_FILE_ATTRIBUTE_DIRECTORY || !strcasecmp(entry.name, UNCHECKED_NAME))
        return false;
    // Only the part after the last dot counts: "A.DAT" is left out, "A.DAT.BAK" is checked.
    // UNCHECKED_NAME has to match the whole name, so "WORKING.TXT" is checked too.
    const char *dot = strrchr(entry.name, '.');
    for (const char *extension : UNCHECKED_EXTENSIONS)
        if (dot && !strcasecmp(dot + 1, extension))
            return false;
    return true;
}

std::string relative_path(const verify_entry_t &entry) { return std::string(entry.folder) + entry.name; }

// Every checked file's value, the progress told before each.
void compute_values(const char *root, file_list_t *list)
{
    for (verify_entry_t &entry : *list) {
        if (!checked(entry)) {
            entry.status = VERIFY_NOT_CHECKED;
            continue;
        }
        if (progress)
            progress(&entry);
        char windows[OS_MAX_PATH], host[OS_MAX_PATH];
        bool mapped = snprintf(windows, sizeof windows, "%s\\%s", root, relative_path(entry).c_str()) <
                          (int)sizeof windows &&
                      os_path_to_host(windows, host, sizeof host);
        // A path that can't be mapped ends up as VERIFY_UNREADABLE, just like a file that fails to
        // read, and the run goes on with the next entry.
        entry.value = mapped ? verify_file_value(host) : -1;
        entry.status = entry.value == -1 ? VERIFY_UNREADABLE : VERIFY_COMPUTED;
    }
}

bool make_list(const char *root, file_list_t *list)
{
    list->clear();
    return list_tree(root, "", list);
}

FILE *open_windows(const char *path, const char *mode)
{
    char host[OS_MAX_PATH];
    return path && os_path_to_host(path, host, sizeof host) ? fopen(host, mode) : nullptr;
}

// One line without its LF and CR characters; false at the end of the file.
bool read_line(FILE *file, std::string *line)
{
    line->clear();
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n')
        if (c != '\r')
            line->push_back((char)c);
    // A last line without an LF still counts. An empty line in the middle gives true with an empty
    // string, which next_pair takes as the end of the list when a path is due.
    return c != EOF || !line->empty();
}

struct pair_t {
    std::string path;
    int32_t value;
    bool valid;  // both lines within the limit and the value a number
};

// The next pair; false at the end of the list (the end of the file or an empty line).
bool next_pair(FILE *file, pair_t *pair)
{
    std::string value;
    // A path with no line after it ends the list and is not reported as a pair.
    if (!read_line(file, &pair->path) || pair->path.empty() || !read_line(file, &value))
        return false;
    char *end = nullptr;
    // Parsed wider than the 32 bits stored, so that an overflow shows: 4294967295 would become -1
    // in `value`, but the range test marks the pair invalid. An invalid pair is still returned, so
    // counting includes it and judge rejects it.
    long long number = strtoll(value.c_str(), &end, 10);
    pair->value = (int32_t)number;
    pair->valid = pair->path.size() <= VERIFY_LINE_LIMIT && value.size() <= VERIFY_LINE_LIMIT &&
                  end != value.c_str() && number >= INT32_MIN && number <= INT32_MAX;
    return true;
}

int judge(const file_list_t &list, const pair_t &pair)
{
    if (!pair.valid)
        return VERIFY_NOT_FOUND;
    // Paths match without regard to case and the first match decides. Entries that are not checked
    // are passed over, so a pair naming a folder or a LOG file gives VERIFY_NOT_FOUND.
    for (const verify_entry_t &entry : list)
        if (entry.status != VERIFY_NOT_CHECKED && !strcasecmp(relative_path(entry).c_str(), pair.path.c_str()))
            return entry.value == pair.value ? VERIFY_OK : VERIFY_DIFFERS;
    return VERIFY_NOT_FOUND;
}

}  // namespace

void set_verify_progress(verify_progress_t callback) { progress = callback; }

// The value is the XOR of the CRCs of the file's blocks: 1300 bytes give blocks of 512, 512 and
// 276. BLOCK_SIZE is therefore part of the signature format, and changing it would invalidate
// existing signatures. An empty file gives -1, as a failed open or read does.
int32_t verify_file_value(const char *host_path)
{
    FILE *file = fopen(host_path, "rb");
    if (!file)
        return -1;
    uint8_t block[BLOCK_SIZE];
    uint32_t value = 0;
    size_t total = 0, n;
    while ((n = fread(block, 1, sizeof block, file)) > 0) {
        value ^= cmos_crc32(block, (uint32_t)n);
        total += n;
    }
    // Asked before fclose, since fread returns 0 both at the end of the file and on an error.
    bool failed = ferror(file);
    fclose(file);
    return failed || !total ? -1 : (int32_t)value;
}

int count_signature_entries(const char *path)
{
    FILE *file = open_windows(path, "rb");
    if (!file)
        return -1;
    int count = 0;
    pair_t pair;
    while (next_pair(file, &pair))
        count++;
    fclose(file);
    return count;
}

int verify_files(const char *root, const char *signature, const char *log)
{
    FILE *sig = open_windows(signature, "rb");
    // A null or empty log name sends the report to stdout, which is then left open at the end.
    bool to_stdout = !log || !*log;
    if (!sig) {
        if (to_stdout)
            printf("Unable to open signature file: [%s]\n", signature);
        return VERIFY_NO_SIGNATURE;
    }
    FILE *out = to_stdout ? stdout : open_windows(log, "w");
    file_list_t list;
    int result = VERIFY_OK;
    if (!make_list(root, &list)) {
        result = VERIFY_NO_LIST;
    } else {
        compute_values(root, &list);
        pair_t pair;
        while (next_pair(sig, &pair)) {
            int code = judge(list, pair);
            if (code == VERIFY_OK)
                continue;
            // A log that could not be opened silences the lines, but the mismatch still counts in
            // the result.
            if (out)
                fprintf(out, "Mismatch: %d %s (%d)\n", code, pair.path.c_str(), (int)pair.value);
            // The last mismatch decides: VERIFY_DIFFERS followed by VERIFY_NOT_FOUND returns
            // VERIFY_NOT_FOUND, and a later match doesn't clear it.
            result = code;
        }
    }
    if (to_stdout)
        printf(result == VERIFY_OK ? "Files Verify\n" : "Files Do Not Verify\n");
    else if (out)
        fclose(out);
    fclose(sig);
    return result;
}

bool verify_write_signature(const char *root, const char *signature,
                            bool (*keep)(const verify_entry_t *entry, const char *relative_path))
{
    file_list_t list;
    if (!make_list(root, &list))
        return false;
    compute_values(root, &list);
    std::string text;
    for (const verify_entry_t &entry : list) {
        std::string path = relative_path(entry);
        // `keep` must not be null; it is asked only about files that have a value, so folders,
        // unchecked and unreadable files never reach it.
        if (entry.status == VERIFY_COMPUTED && keep(&entry, path.c_str()))
            text += path + "\n" + std::to_string(entry.value) + "\n";
    }
    char host[OS_MAX_PATH];
    // The text is complete before the file is written, so a listing that fails leaves an existing
    // signature as it was.
    return os_path_to_host(signature, host, sizeof host) && os_write_file(host, text.data(), text.size());
}
