// Software verification against the signature file: every file under the root gets a check
// value, and each path the signature file names must be found with the value written beside it.
#pragma once
#include <cstdint>

// Menu action; gives 0.
int verify_software(void *);

constexpr int VERIFY_NAME_SIZE = 260;
constexpr int VERIFY_LINE_LIMIT = 255;  // characters of a signature line
// Results of verify_files and codes of a pair.
constexpr int VERIFY_OK = 0, VERIFY_NO_LIST = -1, VERIFY_NO_SIGNATURE = -4, VERIFY_NOT_FOUND = -5,
              VERIFY_DIFFERS = -6;
// Entry status.
constexpr int32_t VERIFY_COMPUTED = 0, VERIFY_UNREADABLE = -2, VERIFY_NOT_CHECKED = -3;

// One entry of the tree as listed.
struct verify_entry_t {
    char name[VERIFY_NAME_SIZE];
    char folder[VERIFY_NAME_SIZE];  // relative to the root, ending in '\' ("" for the root)
    uint32_t attributes;            // OS_FILE_ATTRIBUTE_*
    int32_t value;                  // -1 until computed
    int32_t status;                 // VERIFY_COMPUTED, VERIFY_UNREADABLE or VERIFY_NOT_CHECKED
};

// Called with each file entry just before its value is computed.
typedef void (*verify_progress_t)(const verify_entry_t *entry);
void set_verify_progress(verify_progress_t callback);

// The pairs of lines of the signature file (a Windows path); -1 when it cannot be opened.
int count_signature_entries(const char *path);
// The tree under `root` against the signature file (Windows paths). The mismatches go to `log`,
// created empty; with an empty or NULL log to standard output with a closing verdict.
int verify_files(const char *root, const char *signature, const char *log);

// The check value of a file (host path): the XOR of the cksum CRCs of its 512-byte blocks; -1
// for an empty file or one that cannot be read.
int32_t verify_file_value(const char *host_path);
// Writes the signature of the tree under `root` as verify_files reads it: one pair for each
// checked, readable file that `keep` accepts (given the entry and its relative path). False
// when the tree cannot be listed or the file cannot be written.
bool verify_write_signature(const char *root, const char *signature,
                            bool (*keep)(const verify_entry_t *entry, const char *relative_path));
