// The high-score tests' cabinet: a game folder of the test's own with a CMOS image holding the
// default tables, the graphics library itself (headless, step mode) with the game's fonts, the
// recording audio library, and the state machine's high-score step.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "adjust.h"
#include "drstate.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "hstd.h"
#include "hstdpage.h"
#include "iolib/vboard.h"
#include "mainlib.h"
#include "mkhstd.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sample_images_test_support.h"
#include "sncmos.h"
#include "sntest.h"
#include "sngame.h"
#include "snhstdhud.h"
#include "snselect.h"
#include "testlib.h"

PexaInterface *pexa_table();
void pexa_reset();

struct HstdTest : testing::Test {
    FlowFolder folder;
    static constexpr uint32_t CONTEXT_BASE = 1322;

    void SetUp() override
    {
        sample_images_copy<mkhstd_write_images>(folder.game);
        start_cabinet();
    }
    void TearDown() override { stop_cabinet(); }

    // A cabinet as at power-up, with a new CMOS image each time.
    void start_cabinet()
    {
        for (const auto &entry : std::filesystem::directory_iterator(folder.game))
            if (entry.path().filename().string().rfind("cmos", 0) == 0)
                std::filesystem::remove(entry.path());
        vboard_reset();
        flow_start(folder.game.c_str());
        setup_tables(true);
        for (auto [font, id] : {std::pair{&pexa_font_HT18, 6}, {&pexa_font_HT26, 8}})
            ASSERT_TRUE(pexa_load_font(font, id));
        screen_width = 640;
        screen_height = 480;
        Geolib_SetTextureContextBase(CONTEXT_BASE);
        sntest_reset();
        sngame_history = {};
        sngame_race_end_reason = 0;
        hstd_set_page_done(0);
        sngame_set_game_state(GS_HSTD_ENTRY);
    }
    void stop_cabinet()
    {
        testlib_throw_on_assert();
        hstd_stop();
        hstdpage_cleanup();
        pexa_reset();
        vemko_reset();
    }
    // A new image takes the default tables through the reset, as at a cabinet's first start;
    // without the adjustments' definitions none can be read.
    static void setup_tables(bool adjustments)
    {
        const cmos_setup_t setup = {nullptr,
                                    nullptr,
                                    hstd_cmos_reset_hstd,
                                    cmos_layout_block,
                                    adjustments ? adjust_definitions : nullptr,
                                    adjustments ? ADJUST_COUNT : 0,
                                    CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
        hstd_copy_cmos_to_ram();
    }

    // The state machine's high-score step, as the game flow runs it.
    struct step_args_t {
        int32_t time, track, sled, character;
    };
    static inline step_args_t step_args;
    static void high_score_step(intptr_t *)
    {
        const step_args_t a = step_args;
        if (hstd_check_for_high_score(a.time, a.track)) {
            hstd_start_entry(a.time, a.track, a.sled, a.character);
            while (sngame_get_raw_game_state() == GS_HSTD_ENTRY)
                sleep_me(1);
            hstd_stop();
            if (!hstd_debug_check_table(a.track)) {
                iqcreate("attpage", HSTDPAGE_CLASS, hstdpage_proc, a.track, 360, HSTDPAGE_AFTER_ENTRY, 0);
                while (existp(HSTDPAGE_CLASS, 0xFFFF))
                    sleep_me(1);
            }
        }
        sngame_set_game_state(GS_BEGIN_SELECT);
    }
    static void start_step(int32_t time, int32_t track, int32_t sled = 2, int32_t character = 4)
    {
        step_args = {time, track, sled, character};
        qcreate("sngame", 0, high_score_step, 0, 0, 0, 0);
    }

    // The controls sample the select screens would take: steering, throttle, player switches.
    static void controls(float steering, float throttle = 0.0f, uint32_t switches = 0)
    {
        static snselect_controls_t sample;
        sample = {throttle, steering, switches};
        snselect_set_test_controls(&sample);
    }
    static void step(int passes = 1) { vemko_step(passes); }

    // The strings and sprites on screen.
    static std::vector<pexa_string_t *> strings(int id)
    {
        std::vector<pexa_string_t *> out;
        for (auto *s = static_cast<pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next)
            if (s->id == id)
                out.insert(out.begin(), s);
        return out;
    }
    static pexa_string_t *string_at(int id, float x, float y)
    {
        for (pexa_string_t *s : strings(id))
            if (s->x == x && s->y == y)
                return s;
        return nullptr;
    }
    static std::vector<pexa_sprite_t *> sprites_named(const char *texture)
    {
        std::vector<pexa_sprite_t *> out;
        for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_SPRITES)); s; s = s->next)
            if (!s->owner && std::strcmp(s->name, texture) == 0)
                out.insert(out.begin(), s);
        return out;
    }
    // The effect calls (bank "standfxw") and speech calls logged so far, as "call/volume/flags".
    static std::vector<std::string> sounds(const char *bank = "standfxw")
    {
        std::vector<std::string> out;
        std::string prefix = std::string("audio_thunk_SoundCall(") + bank + ", ";
        for (const std::string &c : sntest_log())
            if (c.rfind(prefix, 0) == 0) {
                unsigned call, flags;
                int volume, pan;
                std::sscanf(c.c_str() + prefix.size(), "%u, %d, %d, 0x%x", &call, &volume, &pan, &flags);
                out.push_back(std::to_string(call) + "/" + std::to_string(volume) + "/" + hex(flags));
            }
        return out;
    }
    static std::string hex(unsigned value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", value);
        return text;
    }
};
