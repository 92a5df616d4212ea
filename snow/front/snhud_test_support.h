// The race screen's tests: a game folder with the sample HUD images, the graphics library itself
// (headless, step mode) with the game's fonts and draw states, sled records filled by hand and
// the recording audio library.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drstate.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "mainlib.h"
#include "mkhud.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sample_images_test_support.h"
#include "sntest.h"
#include "snselect.h"
#include "sndraw.h"
#include "sngame.h"
#include "snship.h"
#include "testlib.h"

// Builds a race screen without a window, so that tests can step frames and inspect what the HUD
// left in the graphics library. SetUp fills a folder with sample images, loads the fonts, then
// puts the game on track 0 in the racing state with an empty roster. Tests add sleds with racer,
// start the parts they need, advance with step and look sprites and strings up by texture or text.
// TearDown resets the library, so pointers returned by the lookups do not outlive the test.
PexaInterface *pexa_table();
void pexa_reset();

struct RaceScreenTest : testing::Test {
    FlowFolder folder;
    static constexpr uint32_t CONTEXT = 1322;

    void SetUp() override
    {
        sample_images_copy<mkhud_write_all>(folder.game);
        flow_start(folder.game.c_str());
        for (auto [font, id] : {std::pair{&pexa_font_HT12, 4}, {&pexa_font_HT14, 5}, {&pexa_font_HT18, 6},
                                {&pexa_font_HT32, 7}})
            ASSERT_TRUE(pexa_load_font(font, id));
        // The HUD layout and map rows are in pixels of this 640 by 480 screen.
        screen_width = 640;
        screen_height = 480;
        Geolib_SetTextureContextBase(CONTEXT);
        GameDrawState_Init();
        Draw_InitDrawStates();
        sntest_reset();
        // A fixed seed makes the tremble the same on each run.
        os_srand(1); // the needle's tremble
        sngame_set_track_index(0);
        // Empty slots, so the racers are those a test adds itself.
        for (auto &row : entity_roster)
            row = {SNSHIP_NONE, 0, 0};
        snship_init();
        sngame_set_game_state(GS_RACE);
    }
    void TearDown() override
    {
        testlib_throw_on_assert();
        GameDrawState_Shutdown();
        pexa_reset();
        vemko_reset();
    }

    // A racer of the class at (x, z), in the roster too.
    static snow_ship_t *racer(int32_t entity, int32_t type, float x = 0.0f, float z = 0.0f)
    {
        // Roster and sled record must agree on the type; snmap_init goes by the record's when it
        // chooses which racers get a blip. Add racers before the HUD starts.
        entity_roster[entity] = {type, 0, 0};
        snow_ship_t *s = snship_get_ship(entity);
        s->type = type;
        s->entity = entity;
        s->position = {x, 0.0f, z};
        s->track_progress = -1;
        return s;
    }
    static void step(int passes = 1) { vemko_step(passes); }

    static std::vector<pexa_sprite_t *> sprites_named(const char *texture)
    {
        std::vector<pexa_sprite_t *> out;
        // Sprites with an owner are skipped. Inserting at the front reverses the library's list,
        // so its last match comes first in the result.
        for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_SPRITES)); s; s = s->next)
            if (!s->owner && std::strcmp(s->name, texture) == 0)
                out.insert(out.begin(), s);
        return out;
    }
    static pexa_sprite_t *sprite(const char *texture)
    {
        auto all = sprites_named(texture);
        return all.empty() ? nullptr : all.front();
    }
    // Tests the flag alone: a sprite at scale 0 still counts as shown.
    static bool hidden(const pexa_sprite_t *s) { return s->flags & PEXA_SPRITE_HIDDEN; }
    static std::vector<pexa_string_t *> strings()
    {
        std::vector<pexa_string_t *> out;
        for (auto *s = static_cast<pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next)
            out.insert(out.begin(), s);
        return out;
    }
    static pexa_string_t *string_with(const char *text)
    {
        // The whole text must match, including the newline the HUD puts after a count.
        for (pexa_string_t *s : strings())
            if (std::strcmp(s->text, text) == 0)
                return s;
        return nullptr;
    }
};
