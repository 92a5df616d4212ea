// Performance graphs: small live bar graphs of per-frame measurements, rendered into one shared
// pixel buffer and written straight into the back buffer over the finished frame.
#pragma once
#include <cstdint>

#define PERF_MAX_PIXELS_IN_GRAPH 5000
#define PERF_MAX_ELEMS_IN_GROUP 40 // for the overlap renderer

struct PerfElement;
struct PerfGroup;
// Called with the element and the group's width on every group update.
typedef void (*PerfUpdateFunc)(PerfElement *elem, int32_t count);
typedef void (*PerfDrawFunc)(PerfGroup *group);

struct PerfElement {
    const char *name;
    uint32_t color; // ARGB
    float scale;    // pixels per unit of value
    float *values;  // newest first: value 0 is the leftmost column
    PerfUpdateFunc updateFunction;
    int32_t numValues; // as made: the group's width then
};

struct PerfGroup {
    const char *name;
    uint32_t bgColor; // ARGB
    int32_t x, y;     // top-left corner on the screen
    int32_t h;
    PerfDrawFunc drawFunction;
    int32_t w; // also the samples each element keeps
    int32_t numElements;
    int32_t unused; // -1
    PerfElement **elements;
};

PerfGroup *Perf_NewGroup(const char *name);
// The element stays where it is for the group's life.
PerfElement *Perf_AddElementToGroup(PerfGroup *group, const char *name, PerfUpdateFunc updateFunction);
void Perf_ShiftElementValues(PerfElement *elem, int32_t count);
void Perf_UpdateGroup(PerfGroup *group);
void Perf_DrawGroup(PerfGroup *group);
void Perf_RenderSimpleGraph(PerfGroup *group);  // stacked bars
void Perf_RenderOverlapGraph(PerfGroup *group); // bars from the bottom, shorter in front
void Perf_RenderBlit(PerfGroup *group);
void Perf_FreeGroup(PerfGroup *group);

// The race's monitor: the first start installs the update of its groups before every pass; with
// GAME_PERF_MONITOR on, the group "PerfMon" (process and draw time) is drawn over every frame.
#define SNPERF_DRAW_ID 1318
#define SNPERF_DRAW_ORDER 10000
#define SNPERF_MONITOR_GROUPS 2
extern PerfGroup *sngame_perf_groups[SNPERF_MONITOR_GROUPS];
void sngame_perf_monitor_start();
void sngame_perf_monitor_free(); // the groups; the draw object goes with its id
