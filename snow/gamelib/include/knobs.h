// Tuning knobs: named values a developer steps or types from the console at run time, read by
// the game with a changed flag; key hooks see console keys before the knobs do.
#pragma once
#include <cstdint>

constexpr int KNOB_FLOAT = 0;
constexpr int KNOB_VECTOR = 1;
constexpr int KNOB_COLOR = 2; // components 0..255: red, green, blue

constexpr int KNOB_COMPONENTS = 3;
constexpr int KNOB_HOOK_KEYS = 16;
constexpr int KNOB_TYPING_SIZE = 256;

struct KnobComponent {
    float value, step, min, max;
};

// Caller storage; the list links are 0 while the knob is not in the list.
struct Knob {
    const char *name;
    int32_t type;
    int32_t changed;
    KnobComponent c[KNOB_COMPONENTS];
    Knob *prev, *next;
};

struct KnobHook {
    char keys[KNOB_HOOK_KEYS + 1]; // the key characters the hook wants
    int (*callback)(int key);      // non-zero when it took the key
    KnobHook *prev, *next;
};

void Knobs_Init();
void Knobs_SetActive(int active);
void Knobs_SetFloat(Knob *knob, const char *name, float value, float step, float min, float max);
void Knobs_SetVector(Knob *knob, const char *name, const float *values, const float *steps, const float *mins,
                     const float *maxes);
int Knobs_GetFloat(Knob *knob, float *value);
int Knobs_GetInt(Knob *knob, int *value);
int Knobs_GetColor(Knob *knob, float *color);
int Knobs_GetColorAsDWORD(Knob *knob, uint32_t *color);
void Knobs_Add(Knob *knob);
void Knobs_Remove(Knob *knob);
void Knobs_AddHook(KnobHook *hook);
void Knobs_RemoveHook(KnobHook *hook);
void Knobs_PrintKnob(const Knob *knob);
void Knobs_ProcessInput();

// Process entry: args[0] a Knob *, args[1] a float *; copies the knob's value every frame.
void Knobs_WatchProcess(intptr_t *args);
