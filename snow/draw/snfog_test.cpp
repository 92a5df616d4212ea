// Fog against the recording Glide: the w and density tables, the table sent for a density and
// for each table size Glide may report, the far cut-off, the transitions that fog path points
// start, and the start and stop of a race's fog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drstate.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "render_fakes.h"
#include "scene_fixture.h"
#include "sfxfixture.h"
#include "snbgrnd.h"
#include "sneas.h"
#include "sneaspp.h"
#include "sntest.h"
#include "snfog.h"
#include "testlib.h"

namespace
{

using Table = std::vector<uint8_t>;

class FogTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        sfx_fixture_setup();
        pexa_interface->set_clear_enable = [](int) {};
        pexa_interface->set_background_color = [](uint32_t) {};
        scene_fixture_init();
        sntest_reset();
        rec_set_fog_table_entries(64);
        {
            CapturedOutput quiet; // the default background has no objects
            snbgrnd_init();
        }
        sneaspp_init();
        snfog_reset();
        rec_clear();
    }
    void TearDown() override
    {
        testlib_throw_on_assert();
        snfog_stop();
        sneaspp_kill();
        snbgrnd_exit();
        rec_set_fog_table_entries(64);
        sfx_fixture_teardown();
    }

    // A fog path point (kind 1) as a script's CREATE_PATHPOINT block gives it.
    static void add_point(int32_t point, int32_t frames, int32_t background, float density, float r, float g, float b,
                          float level)
    {
        EASScriptBlock *block = new EASScriptBlock{};
        block->pathpoint = {SNFOG_PATHPOINT_KIND, point, {frames, background}, {density, r, g, b, level}};
        sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
        sneaspp_kind(SNEAS_KIND_CLOSE, block);
        delete block;
    }
    static std::vector<Table> tables()
    {
        std::vector<Table> t;
        for (const RecCall &c : rec_calls())
            if (c.text.rfind("grFogTable(", 0) == 0)
                t.push_back(c.data);
        return t;
    }
    // The table sent for a density, alone.
    static Table table_for(float density)
    {
        rec_clear();
        snfog_set_fog(density);
        std::vector<Table> t = tables();
        rec_clear();
        return t.empty() ? Table{} : t.back();
    }
    static Table row(int32_t r)
    {
        const uint8_t *p = snfog_get_density_row(r);
        return Table(p, p + SNFOG_ENTRIES);
    }
    static uint32_t background_fog_mode() { return snbgrnd_get_draw_state()->words[GDS_FOG_MODE]; }
};

TEST_F(FogTest, DepthAndDensityTables)
{
    const float *w = snfog_get_w_table();
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[4], 2.0f);
    EXPECT_EQ(w[39], 819.2f);
    EXPECT_EQ(w[63], 52428.8f);

    const Table r0 = row(0), r1 = row(1), r99 = row(99);
    EXPECT_EQ(Table(r0.begin(), r0.begin() + 12), Table(12, 0));
    EXPECT_EQ(r0[12], 1);
    EXPECT_EQ(r0[40], 102);
    EXPECT_EQ(Table(r1.begin(), r1.begin() + 4), (Table{1, 1, 1, 2}));
    EXPECT_EQ(r1[40], 253);
    EXPECT_EQ(r1[41], 254);
    EXPECT_EQ(Table(r99.begin(), r99.begin() + 5), (Table{56, 63, 72, 84, 100}));
    EXPECT_EQ(r99[29], 254);
    EXPECT_EQ(Table(r99.begin() + 30, r99.end()), Table(34, 255));
    for (int32_t r = 0; r < SNFOG_ROWS; r++)
        EXPECT_EQ(snfog_get_density_row(r)[63], 255) << r;
    EXPECT_EQ(snfog_get_density_row(100), nullptr);
    EXPECT_EQ(snfog_get_density_row(-1), nullptr);
}

// Without a cut-off: density 0 clears the table, from 0.99 on it is row 99, between rows the
// entries blend by the density's hundredths.
TEST_F(FogTest, TableForADensity)
{
    snfog_set_far_cutoff(0.0f, 2.0f);
    snfog_set_fog_color(0x00112233);
    rec_clear();
    snfog_set_fog(0.3f);
    EXPECT_EQ(rec_texts(), (std::vector<std::string>{"grFogTable(64)", "grFogColorValue(0x00112233)", "grFogMode(1)"}));

    const Table r50 = row(50), r51 = row(51);
    Table half(SNFOG_ENTRIES);
    for (int i = 0; i < SNFOG_ENTRIES; i++)
        half[i] = static_cast<uint8_t>(r50[i] + (r51[i] - r50[i]) * 0.5f);
    struct Case {
        float density;
        Table expected;
    } cases[] = {
        {0.0f, Table(SNFOG_ENTRIES, 0)},
        {-0.2f, Table(SNFOG_ENTRIES, 0)},
        {0.505f, half},
        {0.99f, row(99)},
        {1.0f, row(99)},
        {0.3f, row(30)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table_for(c.density), c.expected) << c.density;
}

// Entry j of an n-entry table stands for entry j x 64 / n: a 128-entry table is the 64-entry one
// at its even entries, row 99 and the cut-off included, and half-way between at its odd ones; a
// 32-entry table takes every second entry, its cut-off scaled with it.
TEST_F(FogTest, TableSizesGlideMayReport)
{
    for (float density : {0.3f, 0.505f, 0.99f}) {
        SCOPED_TRACE(density);
        const Table t64 = table_for(density);
        rec_set_fog_table_entries(128);
        const Table t128 = table_for(density);
        rec_set_fog_table_entries(32);
        const Table t32 = table_for(density);
        rec_set_fog_table_entries(64);
        ASSERT_EQ(t128.size(), 128u);
        ASSERT_EQ(t32.size(), 32u);
        for (int j = 0; j < 64; j++)
            EXPECT_EQ(t128[2 * j], t64[j]) << j;
        for (int j = 0; j < 32; j++)
            EXPECT_EQ(t32[j], t64[2 * j]) << j;
        EXPECT_EQ(t32[19], t64[38]); // w 682.7: before the cut-off
        EXPECT_EQ(t32[20], t64[4]);  // w 1024: past it, the fog at w 2
    }
    rec_set_fog_table_entries(128);
    snfog_set_far_cutoff(0.0f, 0.0f);
    const Table t = table_for(0.99f), r99 = row(99);
    for (int j = 0; j < 63; j++)
        EXPECT_EQ(t[2 * j + 1], static_cast<uint8_t>((r99[j] + r99[j + 1]) * 0.5f)) << j;
    EXPECT_EQ(t[127], r99[63]);
    rec_set_fog_table_entries(9);
    EXPECT_EQ(table_for(0.5f).size(), 9u);
}

TEST_F(FogTest, TableSizeOfEightOrLessIsReported)
{
    testlib_continue_on_assert();
    for (int size : {8, 0}) {
        SCOPED_TRACE(size);
        testlib_reset_asserts();
        rec_set_fog_table_entries(size);
        rec_clear();
        snfog_set_fog(0.5f);
        EXPECT_TRUE(rec_texts().empty()); // nothing sent
        ASSERT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, "snfog_set_fog(): Bad table size");
        EXPECT_EQ(testlib_last_assert().expression, "fog_table_size <= 8");
    }
}

// The reset's cut-off (800 with fill 2): from entry 39 (w 819.2) on, the fog of entry 4 (w 2).
TEST_F(FogTest, FarCutOff)
{
    const Table t = table_for(0.3f), plain = row(30);
    EXPECT_EQ(t[4], 36);
    EXPECT_EQ(Table(t.begin(), t.begin() + 39), Table(plain.begin(), plain.begin() + 39));
    EXPECT_EQ(Table(t.begin() + 39, t.end()), Table(25, 36));
    struct Case {
        float far, fill;
        int32_t first_cut, fill_index; // first_cut 64: none
    } cases[] = {
        {819.2f, 2.0f, 39, 4}, {819.3f, 2.0f, 40, 4}, {1e9f, 1e9f, 63, 63}, {0.0f, 2.0f, 64, 0}, {100.0f, 0.5f, 27, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.far);
        snfog_set_far_cutoff(c.far, c.fill);
        const Table cut = table_for(0.3f);
        for (int i = 0; i < SNFOG_ENTRIES; i++)
            EXPECT_EQ(cut[i], i >= c.first_cut ? plain[c.fill_index] : plain[i]) << i;
    }
}

// The race's fog: the first fog point at once, then a transition to each point passed; a point
// of 0 or fewer frames changes nothing but the background's fog switch.
TEST_F(FogTest, TransitionsFromPathPoints)
{
    add_point(0, 30, 1, 0.3f, 10.0f, 20.0f, 30.0f, 2.0f);
    add_point(40, 60, 0, 0.6f, 200.0f, 300.0f, -5.0f, 4.0f);
    add_point(50, 0, 1, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f);
    add_point(60, -5, 0, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f);
    sneaspp_patch_EASPathpoint();
    snfog_start();
    EXPECT_TRUE(existp(SNFOG_CLASS, 0xFFFF));
    EXPECT_EQ(snfog_get_density(), 0.3f);
    EXPECT_EQ(background_fog_mode(), 1u);
    vemko_step(1); // the start's setting, once
    const std::vector<Table> first = tables();
    EXPECT_EQ(first, std::vector<Table>{table_for(0.3f)});
    snfog_set_fog(0.3f);
    EXPECT_EQ(rec_texts()[1], "grFogColorValue(0x000A141E)");
    rec_clear();
    vemko_step(5);
    EXPECT_TRUE(tables().empty());

    snfog_set_from_pathpoint(40);
    EXPECT_EQ(background_fog_mode(), 0u);
    vemko_step(30);
    EXPECT_NEAR(snfog_get_density(), 0.45f, 1e-6f);
    vemko_step(30);
    std::vector<Table> sent = tables();
    ASSERT_EQ(sent.size(), 60u);
    EXPECT_EQ(snfog_get_density(), 0.6f);
    const float *rgb = snfog_get_color();
    EXPECT_EQ((std::vector<float>{rgb[0], rgb[1], rgb[2]}), (std::vector<float>{200.0f, 255.0f, 0.0f}));
    EXPECT_EQ(rec_texts()[rec_texts().size() - 2], "grFogColorValue(0x00C8FF00)");
    EXPECT_EQ(sent.back(), table_for(0.6f));
    vemko_step(3);
    EXPECT_TRUE(tables().empty());

    for (int32_t point : {50, 60}) {
        SCOPED_TRACE(point);
        snfog_set_from_pathpoint(point);
        EXPECT_EQ(background_fog_mode(), point == 50 ? 1u : 0u);
        vemko_step(3);
        EXPECT_TRUE(tables().empty());
        EXPECT_EQ(snfog_get_density(), 0.6f);
    }
    snfog_set_from_pathpoint(41); // no fog point there
    vemko_step(1);
    EXPECT_TRUE(tables().empty());

    snfog_stop();
    EXPECT_FALSE(existp(SNFOG_CLASS, 0xFFFF));
    EXPECT_EQ(snfog_get_density(), 0.005f);
}

TEST_F(FogTest, WithoutAFogPointTheResetValues)
{
    EASScriptBlock *block = new EASScriptBlock{};
    block->pathpoint = {2, 0, {20}, {}}; // a checkpoint only
    sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
    sneaspp_kind(SNEAS_KIND_CLOSE, block);
    delete block;
    sneaspp_patch_EASPathpoint();
    snfog_start();
    vemko_step(1);
    EXPECT_EQ(snfog_get_density(), 0.005f);
    const float *rgb = snfog_get_color();
    EXPECT_EQ((std::vector<float>{rgb[0], rgb[1], rgb[2]}), (std::vector<float>{187.0f, 193.0f, 197.0f}));
    const std::vector<std::string> texts = rec_texts();
    const std::vector<Table> sent = tables();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "grFogColorValue(0x00BBC1C5)");
    EXPECT_EQ(sent, std::vector<Table>{table_for(0.005f)});
}

} // namespace
