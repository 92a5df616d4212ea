// Per-frame timing of processes and draws, the performance log "perflog.txt", and debug
// printers of the process list and of the graphics library's objects.
#pragma once
#include <cstdint>

// Metric value types: what the value pointer points at and how it is printed.
enum misc_perf_type_t {
    mpt_None = 0,
    mpt_UChar = 1, // uint8_t, "%u"
    mpt_Int = 2,   // int32_t, "%d"
    mpt_ULong = 3, // uint32_t, "%lu"
    mpt_Float = 4, // float, "%f"
    mpt_Bad = 5,
};

constexpr int MISC_MAX_PERF_METRICS = 64;
constexpr int MISC_PERF_NAME_SIZE = 32;

// The timing values behind the four built-in metrics (milliseconds of timer_get_time).
extern uint32_t misc_perf_proc_time, misc_perf_draw_time;
extern uint32_t misc_perf_proc_start, misc_perf_proc_end;
extern uint32_t misc_perf_draw_start, misc_perf_draw_end;

void misc_init_perf();
void misc_add_peformance_metric(const void *value, int type, const char *name, const char *display_name);
void misc_remove_peformance_metric(const void *value);
void misc_set_perf_log(int on);
void misc_update_perf_proc();

void misc_show_process_list();
void misc_show_object_list();
void misc_show_texture_list();
void misc_show_font_list();
void misc_show_sprite_list();
void misc_show_alpha_sprite_list();
void misc_show_string_list();
void misc_show_all_lists();
void misc_show_heap_available();
