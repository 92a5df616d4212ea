// The built-in switch test.
#pragma once

// The test screen's layout, made at start: 1.
int switch_test_layout();
// Menu action; gives 0.
int run_switch_test(void *);
