#pragma once

// Where a test program finds its golden files and the programs it starts. These are absolute
// paths of the clone, so each program has them in one small generated unit (snow_test_paths in
// cmake/snow.cmake): its other objects stay the same in every clone and come from the cache.
// A program defines only those it uses.
extern const char test_golden_dir[];
extern const char test_guidemo[];
extern const char test_crash_child[];
extern const char test_kelbrin_module[];
extern const char test_kblink_node[];
extern const char test_mkdata[];
extern const char test_snlink_node[];
extern const char test_net_node[];
