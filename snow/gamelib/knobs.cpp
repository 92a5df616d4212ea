/*
 * Lets numbers in the running program be tuned from the keyboard. Callers own the knob and hook
 * records and link them into two lists here; each Knobs_ProcessInput() call reads one key at most
 * and offers it to the value being typed, then to the hooks, then to selection and stepping. Edits
 * are clamped to the knob's range and raise its changed flag, which the getters return and clear,
 * so the program polls for new values. Knobs_Init() must run before anything is added, since it
 * closes the lists into rings.
 */
#include "knobs.h"

#include <cstdlib>
#include <cstring>

#include "misc.h"
#include "misctext.h"
#include "vemko/vemko.h"

namespace
{
constexpr int KEY_ENTER = 10;
constexpr int KEY_RETURN = 13;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_LIMIT = 256; // hooks see only plain characters
constexpr int TYPING_LIMIT = KNOB_TYPING_SIZE - 2;

// Both lists are circular through a head that is never a knob or a hook.
Knob knob_head;
KnobHook hook_head;
int nKnobCount, nKnobHookCount;
Knob *selected;
bool typing;
char typing_buffer[KNOB_TYPING_SIZE];
int typing_length;
int active;

// Callers return right after this, so a handler that comes back leaves the lists and outputs
// untouched.
void fail(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "Knobs", line);
}

template <typename T> void empty_list(T &head) { head.prev = head.next = &head; }

// The head's prev is the last item, so no walk is needed; in an empty list that is the head itself
// and the same four writes hold.
template <typename T> void link_last(T &head, T *item)
{
    item->prev = head.prev;
    item->next = &head;
    head.prev->next = item;
    head.prev = item;
}

// Nulls the links afterwards, because adding and removing tell a listed item from a free one by
// them.
template <typename T> void unlink(T *item)
{
    item->prev->next = item->next;
    item->next->prev = item->prev;
    item->prev = item->next = nullptr;
}

float clamp(float v, const KnobComponent &c) { return v < c.min ? c.min : v > c.max ? c.max : v; }

// Stores the clamped value; sets the changed flag only when the value moved.
bool set_component(Knob *knob, int i, float v)
{
    KnobComponent &c = knob->c[i];
    v = clamp(v, c);
    if (v == c.value)
        return false;
    c.value = v;
    knob->changed = 1;
    return true;
}

bool in_list(const Knob *knob)
{
    // The null test covers a knob set before Knobs_Init(), while the head's links are still zero.
    for (const Knob *k = knob_head.next; k && k != &knob_head; k = k->next)
        if (k == knob)
            return true;
    return false;
}

// Clears the record; a knob set again while it is in the list keeps its links, any other
// storage (never cleared, or a copy) loses whatever its link words held.
void clear_keeping_links(Knob *knob)
{
    // Decided by address and before the wipe, since non-null link words alone do not prove
    // membership.
    bool listed = in_list(knob);
    Knob *prev = knob->prev, *next = knob->next;
    *knob = {};
    if (listed) {
        knob->prev = prev;
        knob->next = next;
    }
}

// One flag serves the whole knob, so a change is reported to the first getter that asks and not to
// the next.
int take_changed(Knob *knob)
{
    int changed = knob->changed;
    knob->changed = 0;
    return changed;
}

void select_knob(Knob *knob)
{
    selected = knob;
    Knobs_PrintKnob(selected);
}

// An empty entry leaves the value alone. Otherwise the text sets component 0, whatever the knob's
// type; text that does not start with a number reads as 0 through atof() and is then clamped.
void end_typing()
{
    typing = false;
    if (typing_length == 0) {
        misc_debug("Aborted\n");
        return;
    }
    misc_debug("\n");
    if (!selected)
        return;
    set_component(selected, 0, static_cast<float>(std::atof(typing_buffer)));
    Knobs_PrintKnob(selected);
}

void type_key(int key)
{
    if (key == KEY_ENTER || key == KEY_RETURN) {
        end_typing();
    } else if (key == KEY_BACKSPACE) {
        if (typing_length > 0) {
            typing_buffer[--typing_length] = 0;
            misc_debug("\b \b");
        }
    } else if (key >= ' ' && key < 0x7F && typing_length < TYPING_LIMIT) {
        typing_buffer[typing_length++] = static_cast<char>(key);
        typing_buffer[typing_length] = 0;
        misc_debug("%c", key);
    }
}

bool hooks_take(int key)
{
    // Zero must not reach strchr(), which would find the terminator of every key string.
    if (key <= 0 || key >= KEY_LIMIT)
        return false;
    // Hooks are asked in the order they were added; a callback returning 0 passes the key on.
    for (KnobHook *h = hook_head.next; h != &hook_head; h = h->next)
        if (std::strchr(h->keys, key) && h->callback(key))
            return true;
    return false;
}

// '1'/left and '2'/right step component 1, '3'/'4' component 2, '5'/'6' component 3.
void step_key(int key)
{
    int component, direction;
    if (key == MISC_KEY_LEFT || key == MISC_KEY_RIGHT) {
        component = 0;
        direction = key == MISC_KEY_LEFT ? -1 : 1;
    } else if (key >= '1' && key <= '6') {
        // For '4' the offset is 3: 3 / 2 picks component index 1, and the odd remainder means a
        // step up.
        component = (key - '1') / 2;
        direction = (key - '1') % 2 ? 1 : -1;
    } else {
        return;
    }
    const KnobComponent &c = selected->c[component];
    if (set_component(selected, component, c.value + direction * c.step))
        Knobs_PrintKnob(selected);
}

// Steps over the head so that the selection wraps; a single knob is its own neighbour. Given the
// head itself, it returns the first or last knob. The list must not be empty, or the head would
// come back as a knob.
Knob *neighbour(Knob *knob, bool forward)
{
    Knob *n = forward ? knob->next : knob->prev;
    return n == &knob_head ? (forward ? n->next : n->prev) : n;
}
} // namespace

// Forgets both lists without touching the records in them, so a knob linked earlier keeps its
// links and Knobs_Add() refuses it until a setter has cleared them.
void Knobs_Init()
{
    empty_list(knob_head);
    empty_list(hook_head);
    nKnobCount = nKnobHookCount = 0;
    selected = nullptr;
    typing = false;
    typing_length = 0;
    active = 1;
}

void Knobs_SetActive(int on) { active = on; }

void Knobs_SetFloat(Knob *knob, const char *name, float value, float step, float min, float max)
{
    if (!knob) {
        fail("Knobs_SetFloat(): NULL knob", nullptr, 93);
        return;
    }
    clear_keeping_links(knob);
    knob->name = name;
    knob->type = KNOB_FLOAT;
    // The starting value is stored as given; clamping applies to later edits.
    knob->c[0] = {value, step, min, max};
}

void Knobs_SetVector(Knob *knob, const char *name, const float *values, const float *steps, const float *mins,
                     const float *maxes)
{
    if (!knob) {
        fail("Knobs_SetVector(): NULL knob", nullptr, 111);
        return;
    }
    if (!values || !steps || !mins || !maxes) {
        fail("Knobs_SetVector(): NULL values", nullptr, 112);
        return;
    }
    clear_keeping_links(knob);
    knob->name = name;
    knob->type = KNOB_VECTOR;
    for (int i = 0; i < KNOB_COMPONENTS; i++)
        knob->c[i] = {values[i], steps[i], mins[i], maxes[i]};
}

int Knobs_GetFloat(Knob *knob, float *value)
{
    if (!knob) {
        fail("Knobs_GetFloat(): NULL knob", nullptr, 130);
        return 0;
    }
    if (!value) {
        fail("Knobs_GetFloat(): NULL value", nullptr, 131);
        return 0;
    }
    *value = knob->c[0].value;
    return take_changed(knob);
}

int Knobs_GetInt(Knob *knob, int *value)
{
    if (!knob) {
        fail("Knobs_GetInt(): NULL knob", nullptr, 70);
        return 0;
    }
    if (!value) {
        fail("Knobs_GetInt(): NULL value", nullptr, 71);
        return 0;
    }
    *value = static_cast<int>(knob->c[0].value);
    return take_changed(knob);
}

int Knobs_GetColor(Knob *knob, float *color)
{
    if (!knob) {
        fail("Knobs_GetColor(): NULL knob", nullptr, 147);
        return 0;
    }
    if (!color) {
        fail("Knobs_GetColor(): NULL color", nullptr, 149);
        return 0;
    }
    for (int i = 0; i < KNOB_COMPONENTS; i++)
        color[i] = knob->c[i].value;
    return take_changed(knob);
}

// Packs components 0, 1 and 2 into bits 16-23, 8-15 and 0-7 under a full top byte, dropping
// fractions: 10, 30, 30 gives 0xFF0A1E1E.
int Knobs_GetColorAsDWORD(Knob *knob, uint32_t *color)
{
    if (!knob) {
        fail("Knobs_GetColorAsDWORD(): NULL knob", nullptr, 166);
        return 0;
    }
    if (!color) {
        fail("Knobs_GetColorAsDWORD(): NULL color", nullptr, 167);
        return 0;
    }
    uint32_t packed = 0xFF000000;
    for (int i = 0; i < KNOB_COMPONENTS; i++) {
        float v = knob->c[i].value;
        // Limited before the cast, since converting an out-of-range float is undefined and a
        // larger number would spill into the neighbouring byte.
        uint32_t byte = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<uint32_t>(v);
        packed |= byte << (16 - 8 * i);
    }
    *color = packed;
    return take_changed(knob);
}

void Knobs_Add(Knob *knob)
{
    if (!knob) {
        fail("Knobs_Add(): NULL knob", nullptr, 185);
        return;
    }
    // Either link counts as membership, so storage must be zeroed or passed through a setter
    // first.
    if (knob->prev || knob->next) {
        fail("Knobs_Add(): knob already in list", "knob->prev || knob->next", 186);
        return;
    }
    link_last(knob_head, knob);
    nKnobCount++;
}

void Knobs_Remove(Knob *knob)
{
    if (!knob) {
        fail("Knobs_Remove(): NULL knob", nullptr, 199);
        return;
    }
    if (!(knob->prev && knob->next)) {
        fail("Knobs_Remove(): knob not in list", "!(knob->prev && knob->next)", 200);
        return;
    }
    if (!nKnobCount) {
        fail("Knobs_Remove(): No knobs in list", "!nKnobCount", 201);
        return;
    }
    // Must come before unlink(), which nulls the links neighbour() follows. With one knob left
    // neighbour() would return that same knob, hence the count test.
    if (selected == knob)
        selected = nKnobCount > 1 ? neighbour(knob, true) : nullptr;
    unlink(knob);
    nKnobCount--;
}

void Knobs_AddHook(KnobHook *hook)
{
    if (!hook) {
        fail("Knobs_AddHook(): NULL hook", nullptr, 222);
        return;
    }
    if (!hook->callback) {
        fail("Knobs_AddHook(): NULL hook callback", "!hook->callback", 223);
        return;
    }
    if (hook->prev || hook->next) {
        fail("Knobs_AddHook(): hook already in list", "hook->prev || hook->next", 224);
        return;
    }
    link_last(hook_head, hook);
    nKnobHookCount++;
}

void Knobs_RemoveHook(KnobHook *hook)
{
    if (!hook) {
        fail("Knobs_Remove(): NULL hook", nullptr, 237);
        return;
    }
    if (!(hook->prev && hook->next)) {
        fail("Knobs_Remove(): knob not in list", "!(hook->prev && hook->next)", 238);
        return;
    }
    if (!nKnobHookCount) {
        fail("Knobs_Remove(): No knobs in list", "!nKnobHookCount", 239);
        return;
    }
    unlink(hook);
    nKnobHookCount--;
}

void Knobs_PrintKnob(const Knob *knob)
{
    if (!knob) {
        fail("Knobs_PrintKnob(): NULL knob", nullptr, 252);
        return;
    }
    if (knob->type == KNOB_FLOAT)
        misc_debug("%16s: %10.5f\n", knob->name, knob->c[0].value);
    else
        misc_debug("%16s: %10.5f, %10.5f, %10.5f\n", knob->name, knob->c[0].value, knob->c[1].value, knob->c[2].value);
}

void Knobs_ProcessInput()
{
    if (!active)
        return;
    int key = misc_get_key();
    if (key < 0)
        return;
    if (typing) {
        type_key(key);
        return;
    }
    if (hooks_take(key))
        return;
    // With nothing selected the search starts from the head: down picks the first knob, up the
    // last. The count test keeps neighbour() off an empty list.
    if ((key == MISC_KEY_UP || key == MISC_KEY_DOWN) && nKnobCount) {
        select_knob(neighbour(selected ? selected : &knob_head, key == MISC_KEY_DOWN));
        return;
    }
    if (!selected)
        return;
    if (key == KEY_ENTER || key == KEY_RETURN) {
        misc_debug("Value for %s: ", selected->name);
        typing = true;
        typing_length = 0;
        typing_buffer[0] = 0;
    } else {
        step_key(key);
    }
}

// Process body that never returns. It mirrors component 0 of the knob in args[0] into the float at
// args[1], so both must outlive the process, and it clears the changed flag that a getter on the
// same knob would otherwise report.
void Knobs_WatchProcess(intptr_t *args)
{
    Knob *knob = reinterpret_cast<Knob *>(args[0]);
    float *value = reinterpret_cast<float *>(args[1]);
    for (;;) {
        *value = knob->c[0].value;
        knob->changed = 0;
        sleep_me(1);
    }
}
