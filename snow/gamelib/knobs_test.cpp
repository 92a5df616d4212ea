/*
 * Drives the knob console through the same key path as the game: the fixture queues window
 * messages in the fake and calls Knobs_ProcessInput() once for each. The tests then check the
 * stored values, the changed flag and the exact text printed. Three knobs are prepared but none is
 * added, so each test builds the list it needs. A failed assertion throws here, which is how
 * misuse is observed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "knobs.h"
#include "misctext.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "testlib.h"

namespace
{
// Console editing driven by keys from the window, one key a frame as the game reads them.
struct Knobs : testing::Test {
    Knob speed{}, gravity{}, sky{};
    void SetUp() override
    {
        vemko_reset();
        pexa_fake_install();
        // Must precede the setters: they walk the list, which may still hold knobs of an earlier
        // test's fixture.
        Knobs_Init();
        Knobs_SetFloat(&speed, "speed", 10, 1, 0, 12);
        Knobs_SetFloat(&gravity, "gravity", -9.8f, 0.1f, -20, 0);
        const float v[3] = {10, 20, 30}, s[3] = {5, 5, 5}, lo[3] = {0, 0, 0}, hi[3] = {255, 255, 255};
        Knobs_SetVector(&sky, "sky", v, s, lo, hi);
        // Knobs_SetVector() stores KNOB_VECTOR, so the colour type has to be set after it.
        sky.type = KNOB_COLOR;
    }
    void keys(const std::string &text) // '^' up, 'v' down, '<' left, '>' right
    {
        for (char c : text) {
            if (c == '^' || c == 'v' || c == '<' || c == '>') {
                int vk = c == '^' ? PEXA_VK_UP : c == 'v' ? PEXA_VK_DOWN : c == '<' ? PEXA_VK_LEFT : PEXA_VK_RIGHT;
                pexa_fake.messages.push_back({PEXA_MSG_KEYDOWN, vk});
            } else {
                pexa_fake.messages.push_back({PEXA_MSG_CHAR, c});
            }
            Knobs_ProcessInput();
        }
    }
    // Reading through the getter also clears the changed flag, so tests of the flag call the
    // getters directly.
    float value(Knob &k)
    {
        float v;
        Knobs_GetFloat(&k, &v);
        return v;
    }
};
} // namespace

TEST_F(Knobs, TypedValuesClampToTheRange)
{
    Knobs_Add(&speed);
    struct Case {
        const char *typed;
        float stored;
    } cases[] = {{"11.5", 11.5f}, {"99", 12}, {"-3", 0}, {"7\b8", 8}};
    // Each round selects the knob, opens the prompt, types and confirms. The knob's range is 0 to
    // 12, so 99 is stored as 12 and -3 as 0; in the last case the backspace removes the 7 before
    // the 8 is typed.
    for (const Case &c : cases) {
        keys(std::string("v\r") + c.typed + "\r");
        EXPECT_FLOAT_EQ(value(speed), c.stored) << c.typed;
    }
    CapturedOutput out;
    // The first return opens the prompt, the second closes it with nothing typed.
    keys("\r\r");
    EXPECT_EQ(out.text(), "Value for speed: Aborted\n");
}

TEST_F(Knobs, StepsChangeAComponentUntilItsBound)
{
    Knobs_Add(&speed);
    keys("v");
    float v;
    Knobs_GetFloat(&speed, &v);
    keys(">");
    EXPECT_EQ(Knobs_GetFloat(&speed, &v), 1);
    EXPECT_FLOAT_EQ(v, 11);
    keys(">>"); // 12 is the bound: the second step changes nothing
    EXPECT_EQ(Knobs_GetFloat(&speed, &v), 1);
    // '2' steps the same component as the right arrow; at the bound it must not raise the flag
    // either.
    keys("2");
    EXPECT_EQ(Knobs_GetFloat(&speed, &v), 0);
    EXPECT_FLOAT_EQ(v, 12);
    // Both keys step down, from 12 to 10.
    keys("1<");
    EXPECT_FLOAT_EQ(value(speed), 10);
}

TEST_F(Knobs, VectorComponentsStepByTheirOwnKeys)
{
    Knobs_Add(&sky);
    CapturedOutput out;
    // The selection prints once, then 4 raises the second component twice by 5, and 5 and 6 lower
    // and restore the third.
    keys("v4456");
    EXPECT_EQ(out.text(), "             sky:   10.00000,   20.00000,   30.00000\n"
                          "             sky:   10.00000,   25.00000,   30.00000\n"
                          "             sky:   10.00000,   30.00000,   30.00000\n"
                          "             sky:   10.00000,   30.00000,   25.00000\n"
                          "             sky:   10.00000,   30.00000,   30.00000\n");
    uint32_t packed;
    EXPECT_EQ(Knobs_GetColorAsDWORD(&sky, &packed), 1);
    // 10, 30 and 30 are 0A, 1E and 1E in hexadecimal.
    EXPECT_EQ(packed, 0xFF0A1E1Eu);
    float color[3];
    // The packed getter has already taken the change, as all getters share one flag.
    EXPECT_EQ(Knobs_GetColor(&sky, color), 0);
}

TEST_F(Knobs, SelectionWrapsAndASingleKnobStaysSelected)
{
    Knobs_Add(&speed);
    CapturedOutput out;
    // Nothing is selected yet, so up starts from the list's head and finds the last knob, here the
    // only one.
    keys("^v^");
    EXPECT_EQ(out.text(), std::string(3, ' ') + std::string(8, ' ') + "speed:   10.00000\n" + std::string(11, ' ') +
                              "speed:   10.00000\n" + std::string(11, ' ') + "speed:   10.00000\n");
    Knobs_Add(&gravity);
    out.clear();
    // From speed, down reaches gravity, down again wraps to speed, and up wraps back to gravity.
    keys("vv^");
    EXPECT_EQ(out.text(), "         gravity:   -9.80000\n"
                          "           speed:   10.00000\n"
                          "         gravity:   -9.80000\n");
}

TEST_F(Knobs, GetterReportsAChangeOnce)
{
    Knobs_Add(&speed);
    keys("v>");
    int v;
    EXPECT_EQ(Knobs_GetInt(&speed, &v), 1);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(Knobs_GetInt(&speed, &v), 0);
}

TEST_F(Knobs, SettingAKnobInTheListKeepsTheList)
{
    Knobs_Add(&speed);
    Knobs_Add(&gravity);
    Knobs_SetFloat(&speed, "speed", 3, 1, 0, 5);
    const float v[3] = {1, 2, 3};
    Knobs_SetVector(&sky, "sky", v, v, v, v);
    Knobs_Remove(&gravity); // walks the links the setter would have cleared
    Knobs_Remove(&speed);
    EXPECT_EQ(speed.prev, nullptr);
    // The first removal nulled the links, so a second one is caught.
    EXPECT_THROW(Knobs_Remove(&speed), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().expression, "!(knob->prev && knob->next)");
}

// Storage the game never cleared, or a copy of a knob in the list, holds link words that are
// not links: the setters drop them, so the knob can be added.
TEST_F(Knobs, SettingAKnobNotInTheListDropsStaleLinks)
{
    Knobs_Add(&gravity);
    Knob garbage;
    memset(&garbage, 0xA5, sizeof garbage);
    // The copy carries gravity's links but has another address, and membership goes by address.
    Knob copy = gravity;
    const float v[3] = {1, 2, 3};
    for (Knob *k : {&garbage, &copy}) {
        if (k == &garbage)
            Knobs_SetFloat(k, "fresh", 1, 1, 0, 2);
        else
            Knobs_SetVector(k, "copy", v, v, v, v);
        EXPECT_EQ(k->prev, nullptr);
        EXPECT_EQ(k->next, nullptr);
        EXPECT_NO_THROW(Knobs_Add(k)) << k->name;
    }
    Knobs_Remove(&copy);
    Knobs_Remove(&garbage);
    Knobs_Remove(&gravity);  // the list is whole
}

TEST_F(Knobs, RemovingTheSelectedKnobMovesTheSelection)
{
    Knobs_Add(&speed);
    Knobs_Add(&gravity);
    keys("v");
    // Speed is the selected knob, so the selection has to pass to gravity before the links are
    // cut.
    Knobs_Remove(&speed);
    CapturedOutput out;
    keys("\r");
    EXPECT_EQ(out.text(), "Value for gravity: ");
    // Closes the open prompt; otherwise the keys below would be taken as typed text.
    keys("\r");
    Knobs_Remove(&gravity);
    out.clear();
    // With an empty list and no selection, return, step and down must all do nothing.
    keys("\r>v");
    EXPECT_EQ(out.text(), "");
}

int hook_calls;
// Counts every key offered but takes only 'x'.
int take_x(int key) { return hook_calls++, key == 'x'; }

TEST_F(Knobs, HooksSeeTheirKeysFirstAndInactiveMeansDeaf)
{
    hook_calls = 0;
    Knobs_Add(&speed);
    KnobHook hook{"x2", take_x, nullptr, nullptr};
    Knobs_AddHook(&hook);
    keys("vx2");
    // The down key is not in the hook's string, so only 'x' and '2' are offered.
    EXPECT_EQ(hook_calls, 2);
    EXPECT_FLOAT_EQ(value(speed), 11); // '2' was offered and declined
    EXPECT_THROW(Knobs_AddHook(&hook), AssertionFailure);
    Knobs_RemoveHook(&hook);
    Knobs_SetActive(0);
    keys(">");
    EXPECT_FLOAT_EQ(value(speed), 11);
    EXPECT_EQ(pexa_fake.messages.size(), 1u); // not even read
}

TEST_F(Knobs, NullArgumentsAreReported)
{
    float f;
    EXPECT_THROW(Knobs_GetFloat(nullptr, &f), AssertionFailure);
    EXPECT_THROW(Knobs_GetFloat(&speed, nullptr), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().message, "Knobs_GetFloat(): NULL value");
    EXPECT_THROW(Knobs_Add(nullptr), AssertionFailure);
    Knobs_Add(&speed);
    EXPECT_THROW(Knobs_Add(&speed), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().expression, "knob->prev || knob->next");
}

TEST_F(Knobs, WatcherCopiesTheValueEveryFrame)
{
    vemko_set_step_mode(true);
    float seen = 0;
    qcreate("knobwatch", 1, Knobs_WatchProcess, reinterpret_cast<intptr_t>(&speed), reinterpret_cast<intptr_t>(&seen),
            0, 0);
    // Raised by hand to show that the watcher clears the flag along with copying the value.
    speed.changed = 1;
    vemko_step(1);
    EXPECT_FLOAT_EQ(seen, 10);
    EXPECT_EQ(speed.changed, 0);
    // Written directly, without a flag: the watcher copies the value whether or not it is marked
    // as changed.
    speed.c[0].value = 4;
    vemko_step(1);
    EXPECT_FLOAT_EQ(seen, 4);
    // The process holds pointers to the local float and the fixture's knob, so the scheduler is
    // reset before they go.
    vemko_reset();
}
