// A writer of the CMOS image killed at random moments, and what the image holds after each
// kill: shared by the tests and the stress program.
#pragma once
#include <cstdint>
#include <string>

struct cmos_kill_t {
    uint32_t acknowledged;  // the last value the writer was told is on disk
    uint32_t loaded;        // the value the image gave back after the kill
    std::string fault;      // what was wrong with the image or the writer; empty when nothing
};

// One cycle in `folder`, whose image holds `value` (0 for an empty folder): a child process
// takes up the image and writes value + 1, value + 2, ... into audits, an adjustment and
// records, each acknowledged once force_cmos_update() returned. After a random count of
// acknowledgements (0 to `max_acks`) and a random delay it is killed with SIGKILL, and the
// image is loaded in this process.
cmos_kill_t cmos_kill_cycle(const char *folder, uint32_t value, int max_acks);
