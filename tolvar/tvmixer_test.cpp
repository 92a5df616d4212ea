/*
 * Runs mixer_setup on a fake table of operations backed by a list in memory, and checks both what
 * it prints and the state it leaves, so no sound card is needed. The fixture installs the fake
 * table before each test and puts ALSA's back afterwards. The fakes read the shared globals at the
 * moment of the call, so a test must fill them in before it calls set_up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvar/tvmixer.h"

namespace {

// An element starts unmuted and not at full volume, so both a muting and a raised volume show up
// as a change.
struct fake_element_t {
    std::string name;
    bool has_volume, has_switch;
    bool full = false, on = true;
};
std::vector<fake_element_t> elements;
int cards;
bool opens;

int fake_devices() { return cards; }
// Only device 0 opens, so a set-up that tried another card would fail here.
bool fake_open(int device) { return opens && device == 0; }
int fake_elements() { return static_cast<int>(elements.size()); }
const char *fake_name(int i) { return elements[i].name.c_str(); }
bool fake_has_volume(int i) { return elements[i].has_volume; }
bool fake_has_switch(int i) { return elements[i].has_switch; }
// The assignment yields true, which is also the answer for success.
bool fake_set_volume_full(int i) { return elements[i].full = true; }
bool fake_set_switch(int i, bool on)
{
    elements[i].on = on;
    return true;
}
const tvmixer_ops_t fake_ops = {fake_devices,    fake_open,       fake_elements,        fake_name,
                                fake_has_volume, fake_has_switch, fake_set_volume_full, fake_set_switch};

struct Mixer : testing::Test {
    void SetUp() override { tvmixer_set_ops(&fake_ops); }
    void TearDown() override { tvmixer_set_ops(nullptr); }
    // What the set-up prints: standard output, then standard error.
    static std::pair<std::string, std::string> set_up()
    {
        // Both captures must be running before the call. Fetching the text of a stream also ends
        // its capture.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mixer_setup("tolvar");
        std::string err = testing::internal::GetCapturedStderr();
        return {testing::internal::GetCapturedStdout(), err};
    }
};

TEST_F(Mixer, OnlyTheWaveOutputReachesTheSpeakersAtFullLevel)
{
    cards = 2;
    opens = true;
    // Six elements less the speakers make the 5 connections expected below. The beep is element 5
    // and so source 4, the number in its message.
    elements = {{"Master", true, true}, {"PCM", true, true}, {"CD", true, true},
                {"Line", true, true},   {"Mic", true, true}, {"Beep", true, false}};
    auto [out, err] = set_up();
    EXPECT_EQ(out, "2 mixer devices are present.\n"
                   "1 audio line destinations are present for mixer device #0\n"
                   "5 connections are present for mixer device #0\n");
    EXPECT_EQ(err, "tolvar: mixerGetLineControls failed. (4)\n");  // the beep has no switch to mute
    for (const fake_element_t &e : elements) {
        bool opened_up = e.name == "Master" || e.name == "PCM";
        // PCM is muted with the sources and then unmuted, so it ends on. CD, Line and Mic stay
        // muted, and the beep stays on because set_switch is not called for it.
        EXPECT_EQ(e.on, opened_up || e.name == "Beep") << e.name;
        EXPECT_EQ(e.full, opened_up) << e.name;
    }
}

// No card: one line says so, no failures. A card whose mixer fails: every failure is printed.
TEST_F(Mixer, WithoutAMixerTheStartGoesOn)
{
    struct Case {
        int cards;
        const char *out, *err;
    } cases[] = {
        {0, "0 mixer devices are present.\ntolvar: no mixer on this machine; its set-up is skipped.\n", ""},
        {1,
         "1 mixer devices are present.\n"
         "0 audio line destinations are present for mixer device #0\n"
         "0 connections are present for mixer device #0\n",
         "tolvar: Could not open the mixer.\n"
         "tolvar: mixerGetDevCaps failed.\n"
         "tolvar: mixerGetLineInfo failed.\n"
         "tolvar: mixerGetLineInfo failed. (1)\n"
         "tolvar: mixerGetLineInfo failed. (1)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cards);
        cards = c.cards;
        // With no card the set-up returns before it tries to open, so this matters only to the
        // case with one card.
        opens = false;
        elements.clear();
        auto [out, err] = set_up();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
