// The behaviour callback registry: the names a script's CALLBACK_MESSAGE may give, and the
// track scenery's functions behind them.
#pragma once
#include <cstdint>

#define SNEASCB_COUNT 84
#define SNEASCB_NAME_SIZE 32

// Messages: 0 init, 1 normal frame, 2 reaction edge, 3 reaction frame, 4 back to normal,
// 5 reaction exit (race end, or a reaction's life run out).
struct EASCallbackObject;
typedef void (*EASCallback)(int32_t message, EASCallbackObject *object);

struct EASCallbackEntry {
    char name[SNEASCB_NAME_SIZE];
    EASCallback callback;
};
extern const EASCallbackEntry sneas_callback_table[SNEASCB_COUNT];

EASCallback sneascb_find_callback(const char *name); // whole name, any case; 0 when none
void sneascb_callback_test(int32_t message, EASCallbackObject *object);
