#include "sntest.h"
#include "snselect.h"

#include "vemko/vemko.h"
#include "snatt.h"
#include "snevent.h"
#include "sngame.h"
#include "snship.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace
{
std::vector<std::string> call_log;
std::map<std::string, double> answers;
} // namespace

void sntest_reset()
{
    call_log.clear();
    answers.clear();
    sntest_install_audio();
    // The words select and the race start leave for the race, as power-up has them.
    sngame_set_track_index(0);
    sngame_set_catchup(0);
    sngame_set_clamp_turn(0);
    sngame_set_attract_tune_countdown(0);
    snevent_set_mask1(0);
    snevent_set_mask2(0);
    snselect_set_test_race(0, 0, 0);
    snselect_set_race_difficulty(0.5f, 1.0f);
    static const snselect_controls_t at_rest{};
    snselect_set_test_controls(&at_rest); // the board's channels mean nothing to these tests
    sntest_set_demo_running(0);
}

// The demo race as attract runs it: a process of its class, idle until it is ended.
void sntest_set_demo_running(int32_t running)
{
    if (!running)
        killall(SNATT_DEMO_CLASS, 0xFFFF);
    else if (!existp(SNATT_DEMO_CLASS, 0xFFFF))
        qcreate("attgame", SNATT_DEMO_CLASS, [](intptr_t *) {
            for (;;)
                sleep_me(1);
        }, 0, 0, 0, 0);
}

void sntest_call(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    call_log.emplace_back(text);
}

const std::vector<std::string> &sntest_log() { return call_log; }

bool sntest_called(const std::string &prefix)
{
    for (const std::string &call : call_log)
        if (call.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

void sntest_set(const std::string &name, double value) { answers[name] = value; }

double sntest_value(const std::string &name)
{
    auto it = answers.find(name);
    return it == answers.end() ? 0.0 : it->second;
}

int32_t sntest_entity(const snow_ship_t *ship) { return ship ? ship->entity : -1; }
