// Backgrounds against the recording Glide, a graphics-object table with a real draw list and the
// scheduler in step mode: background files and substitutes written into a temporary game folder.
#include "snbgrnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "camera.h"
#include "glide.h"
#include "miff.h"
#include "mkbank.h"
#include "mkscene.h"
#include "mkvrk.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sfxfixture.h"
#include "sntest.h"
#include "sneas.h"
#include "sneaspp.h"
#include "snfog.h"
#include "testlib.h"

namespace
{

namespace fs = std::filesystem;

// Forty rows make the sixteen-row download end on a short step: rows 0 to 15, 16 to 31, then 32 to
// 39. A height divisible by 16 would not exercise that last step.
constexpr int W = 64, H = 40; // not a power of two: a fixture record only

// Both hooks log their call as text, so a test can compare the exact string, such as
// "pexa_set_clear_enable(0)" after snbgrnd_init.
void clear_enable(int on) { rec_call("pexa_set_clear_enable(%d)", on); }
void background_color(uint32_t color) { rec_call("pexa_set_background_color(0x%08X)", color); }

class Bgrnd : public ::testing::Test
{
  protected:
    fs::path folder;

    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("snbgrnd_test_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        sfx_fixture_setup();
        vemko_set_game_folder(folder.c_str());
        // The hooks go in before a test body runs, so the calls snbgrnd_init makes through them
        // are already recorded.
        pexa_interface->set_clear_enable = clear_enable;
        pexa_interface->set_background_color = background_color;
        scene_fixture_init();
        sntest_reset();
        camera_reset();
    }

    void TearDown() override
    {
        // MissingBackgroundFile lets execution continue past asserts; throwing is restored here so
        // that the setting does not leak into the next test.
        testlib_throw_on_assert();
        // Some tests have already called exit and unload themselves, and others never called init,
        // so both calls have to cope with having nothing to release.
        snbgrnd_exit();
        snbgrnd_unload();
        Miff_FreeAll();
        sfx_fixture_teardown();
        // The game folder is pointed elsewhere before the temporary one is deleted, so it never
        // names a folder that is gone.
        vemko_set_game_folder(".");
        fs::remove_all(folder);
    }

    void write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        // A failed ASSERT returns from this helper only. The test is marked as failed but its body
        // carries on.
        ASSERT_TRUE(mkbank_write_file((folder / name).string(), bytes));
    }

    // A background file of one geometry per texture list.
    void write_background(const std::string &file, const std::vector<std::vector<std::string>> &textures,
                          const std::string &prefix = "SKY1")
    {
        mkscene_bytes bytes = mkscene_header();
        // Object names are the prefix, "PART" and the index, as in SKY1PART0. The prefix has to
        // suit the track being loaded: track 0 looks for "sky1", which is why SKY1 is the default.
        for (size_t i = 0; i < textures.size(); i++) {
            mkscene_geometry g;
            g.name = prefix + "PART" + std::to_string(i);
            g.verts = {{-1, 0, -5, 0, 0, 0, 0}, {1, 0, -5, 255, 0, 0, 0}, {0, 1, -5, 128, 255, 0, 0}};
            g.polys = {{{0, 1, 2}, 0, 0, 0}};
            g.textures = textures[i];
            mkscene_add_chunk(&bytes, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
        }
        write(file, bytes);
    }

    // The texture the scene loads, as the graphics-object library holds it.
    static void texture(const char *name, int width, int height, int32_t format)
    {
        // The fields are overwritten on the texture the library returns, so this must run before
        // snbgrnd_load, which checks a substitute against them. The tmu, address, lod and aspect
        // values reappear as arguments in the recorded downloads.
        pexa_texture_t *t = pexa_load_texture(name, 0, 0, 0, 0, 0, 1, 1);
        t->width = width;
        t->height = height;
        t->format = format;
        t->tmu = 1;
        t->start_address = 0x2000;
        t->large_lod = 6;
        t->aspect = 1;
    }

    // A substitute whose rows start with their row number.
    void substitute(const std::string &name, int width, int height, int32_t format)
    {
        // With the row number as texel value, the recorder's "texel 16" proves that the data
        // pointer handed to Glide really stood at row 16.
        write(name, mkvrk_image(width, height, format, [](int, int y) { return static_cast<uint16_t>(y); }));
    }

    // Track 0's background with the one swapped texture, loaded and started.
    void start_track0()
    {
        // Files and texture come first, then load, then init: load reads the files and compares
        // the substitute with the texture, and init builds on what load found.
        write_background("BG_LVL1.MIF", {{"bga01_t3.vrk"}});
        texture("bga01_t3.vrk", W, H, GR_TEXFMT_RGB_565);
        substitute("bgb01_t3.vrk", W, H, GR_TEXFMT_RGB_565);
        snbgrnd_load(0);
        snbgrnd_init();
    }

    static std::vector<uint8_t> image(int width, int height, int32_t format)
    {
        // The texels are all zero because these images are meant to be refused, so their contents
        // are never compared.
        return mkvrk_image(width, height, format, [](int, int) { return static_cast<uint16_t>(0); });
    }

    static std::vector<std::string> downloads() { return sfx_calls({"grTexDownloadMipMapLevelPartial"}); }
};

TEST_F(Bgrnd, QualifyingNamesAndOneRecordPerName)
{
    // Each failing case breaks the pattern in one place: a wrong letter after the underscore, a
    // digit as third character, one digit instead of two, a last character of g where f passes,
    // capitals, and a name cut short.
    const struct {
        const char *name;
        int qualifies;
    } cases[] = {{"bga01_t3.vrk", 1}, {"bgz99_af.vrk", 1}, {"bga01_x3.vrk", 0}, {"bg101_t3.vrk", 0},
                 {"bga1_t3.vrk", 0},  {"bga01_tg.vrk", 0}, {"BGA01_T3.VRK", 0}, {"bga01_t", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(snbgrnd_name_qualifies(c.name), c.qualifies) << c.name;

    // Six names give four records. The repeated name and its upper-case spelling add none, while
    // the three names that do not qualify still get a record, with loaded left at 0.
    write_background("BG_LVL1.MIF", {{"bga01_t3.vrk", "bga01_x3.vrk", "bg101_t3.vrk", "bga1_t3.vrk"},
                                     {"BGA01_T3.VRK"},
                                     {"bga01_t3.vrk"}});
    texture("bga01_t3.vrk", W, H, GR_TEXFMT_RGB_565);
    substitute("BGB01_T3.VRK", W, H, GR_TEXFMT_RGB_565); // found ignoring case
    snbgrnd_load(0);
    ASSERT_EQ(snbgrnd_get_tex_sub_count(), 4);
    const snbgrnd_tex_sub_t *first = snbgrnd_get_tex_sub(0);
    EXPECT_STREQ(first->texture_name, "bga01_t3.vrk");
    // The substitute's name is the texture's with the third letter moved on by one, so bga01
    // becomes bgb01.
    EXPECT_STREQ(first->file_name, "bgb01_t3.vrk");
    EXPECT_EQ(first->loaded, 1);
    EXPECT_NE(first->data, nullptr);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(snbgrnd_get_tex_sub(i)->loaded, 0) << snbgrnd_get_tex_sub(i)->texture_name;
}

TEST_F(Bgrnd, DownloadSixteenRowsAFrameFromTheTrigger)
{
    start_track0();
    // Track 0 triggers at 284. One point earlier must start nothing, even after frames have
    // passed.
    snbgrnd_trigger_tex_sub(283);
    vemko_step(2);
    EXPECT_EQ(snbgrnd_get_download_started(), 0);
    EXPECT_TRUE(downloads().empty());

    snbgrnd_trigger_tex_sub(284);
    EXPECT_EQ(snbgrnd_get_download_started(), 1);
    vemko_step(3);
    // These are the arguments from texture(): tmu 1, address 0x2000, lod 6 twice and aspect 1,
    // followed by format 10 (RGB 565) and 3 for both even and odd levels. The tail gives the first
    // texel, the first row and the last row.
    const std::string head = "grTexDownloadMipMapLevelPartial(1, 0x2000, 6, 6, 1, 10, 3, ";
    EXPECT_EQ(downloads(), (std::vector<std::string>{head + "texel 0, 0, 15)", head + "texel 16, 16, 31)",
                                                     head + "texel 32, 32, 39)"}));
    // Three frames send all 40 rows, but the record is marked as downloaded only on the fourth,
    // which finds no rows left. The whole pass is done within two frames more.
    EXPECT_EQ(snbgrnd_get_tex_sub(0)->downloaded, 0);
    vemko_step(1);
    EXPECT_EQ(snbgrnd_get_tex_sub(0)->downloaded, 1); // frame 4
    EXPECT_EQ(snbgrnd_get_download_done(), 0);
    vemko_step(2);
    EXPECT_EQ(snbgrnd_get_download_done(), 1);
    EXPECT_EQ(snbgrnd_get_download_started(), 0);

    // A finished pass blocks later triggers, so the download count stays at the three from before.
    snbgrnd_trigger_tex_sub(900); // once a race
    vemko_step(3);
    EXPECT_EQ(snbgrnd_get_download_started(), 0);
    EXPECT_EQ(downloads().size(), 3u);
}

// Track 1 never swaps; track 2 has no file and takes the default, which starts at any point;
// so does a track index outside the table.
TEST_F(Bgrnd, TriggerPointsOfTheRecords)
{
    const struct {
        int32_t track;
        const char *file, *prefix, *texture;
        int32_t point;
        int started;
    } cases[] = {{1, "BG_LVL2.MIF", "SKY2", "bga02_t1.vrk", 100000, 0},
                 {2, "BG_LVL0.MIF", "SKY0", "bga00_a1.vrk", 0, 1},
                 {25, "BG_LVL0.MIF", "SKY0", "bga00_a1.vrk", 0, 1},
                 {-1, "BG_LVL0.MIF", "SKY0", "bga00_a1.vrk", 0, 1}};
    for (const auto &c : cases) {
        // Files are written afresh for each case, and exit and unload close each round, so no
        // record or slot carries over into the next track.
        write_background(c.file, {{c.texture}}, c.prefix);
        texture(c.texture, W, H, GR_TEXFMT_ARGB_4444);
        std::string second = c.texture;
        // This turns the third letter a into b, which is the name the module derives for the
        // substitute.
        second[2]++;
        substitute(second, W, H, GR_TEXFMT_ARGB_4444);
        snbgrnd_load(c.track);
        snbgrnd_init();
        ASSERT_EQ(snbgrnd_get_tex_sub_count(), 1) << c.track;
        // The substitute loads on track 1 as well. What keeps that track from swapping is its
        // trigger, not a missing image.
        EXPECT_EQ(snbgrnd_get_tex_sub(0)->loaded, 1) << c.track;
        snbgrnd_trigger_tex_sub(c.point);
        EXPECT_EQ(snbgrnd_get_download_started(), c.started) << c.track;
        snbgrnd_exit();
        snbgrnd_unload();
    }
    // A null file in the table is what sends track 2 to the default background.
    EXPECT_EQ(snbgrnd_get_table()[2].file, nullptr);
    EXPECT_EQ(snbgrnd_get_table()[7].trigger, 865);
}

// A substitute that does not cover its texture exactly is refused at load: the scene's texture
// stays and nothing goes down.
TEST_F(Bgrnd, RefusedSubstitutes)
{
    std::vector<uint8_t> short_image = image(W, H, GR_TEXFMT_RGB_565);
    // Two bytes are one 16-bit texel, the smallest possible shortfall.
    short_image.resize(short_image.size() - 2);
    // Format 11 has the same 16-bit texel size as 565, so a check on the byte count alone would
    // let it through. A missing file is silent, while a file that exists but cannot be read gives
    // a warning.
    const struct {
        const char *what;
        std::vector<uint8_t> file; // empty with `present`: an empty file, which cannot be read
        bool present;
        const char *warning;
    } cases[] = {
        {"short", short_image, true, "does not fit its texture"},
        {"format 11", image(W, H, 11), true, "does not fit its texture"},
        {"64x32", image(W, 32, GR_TEXFMT_RGB_565), true, "does not fit its texture"},
        {"header only", std::vector<uint8_t>(20, 0), true, "does not fit its texture"},
        {"missing", {}, false, nullptr},
        {"unreadable", {}, true, "WARNING - couldn't load \"bgb01_t3.vrk\""},
    };
    for (const auto &c : cases) {
        write_background("BG_LVL1.MIF", {{"bga01_t3.vrk"}});
        texture("bga01_t3.vrk", W, H, GR_TEXFMT_RGB_565);
        // The previous round's substitute has to go, or the "missing" case would find it.
        fs::remove(folder / "bgb01_t3.vrk");
        if (c.present)
            write("bgb01_t3.vrk", c.file);
        CapturedOutput out;
        snbgrnd_load(0);
        snbgrnd_init();
        if (c.warning)
            EXPECT_NE(out.text().find(c.warning), std::string::npos) << c.what << ": " << out.text();
        else
            EXPECT_EQ(out.text(), "") << c.what;
        ASSERT_EQ(snbgrnd_get_tex_sub_count(), 1) << c.what;
        EXPECT_EQ(snbgrnd_get_tex_sub(0)->loaded, 0) << c.what;
        EXPECT_EQ(snbgrnd_get_tex_sub(0)->data, nullptr) << c.what;
        snbgrnd_trigger_tex_sub(284);
        // Four frames are enough to expose a wrong download, since a valid substitute of this size
        // goes down in three.
        vemko_step(4);
        EXPECT_TRUE(downloads().empty()) << c.what;
        snbgrnd_exit();
        snbgrnd_unload();
    }
}

// A texture reloaded under another handle since the load is passed over.
TEST_F(Bgrnd, StaleTextureHandleIsSkipped)
{
    start_track0();
    // Changing the handle after the load imitates a reload. The pass still runs to its end and
    // reports done, although it sent nothing.
    snbgrnd_get_tex_sub(0)->texture->handle = 0xDEAD;
    snbgrnd_trigger_tex_sub(284);
    vemko_step(3);
    EXPECT_TRUE(downloads().empty());
    EXPECT_EQ(snbgrnd_get_download_done(), 1);
}

TEST_F(Bgrnd, FortyFirstNameWarnsOnceAndIsDropped)
{
    // None of these names qualifies for a swap, yet each takes a record, so 46 different names
    // overrun the table.
    std::vector<std::string> names;
    for (int i = 0; i < 45; i++)
        names.push_back("tex" + std::to_string(i) + ".vrk");
    write_background("BG_LVL1.MIF", {names, {"more.vrk"}});
    CapturedOutput out;
    snbgrnd_load(0);
    EXPECT_EQ(snbgrnd_get_tex_sub_count(), MAX_TEX_SUBS);
    const std::string text = out.text(), warning = "MAX_TEX_SUBS exceeded";
    // This has to be an ASSERT: with no first match, npos + 1 wraps to 0 and the second search
    // would mean nothing.
    ASSERT_NE(text.find(warning), std::string::npos);
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos);
}

TEST_F(Bgrnd, ObjectsFollowTheCameraInTheFogColour)
{
    start_track0();
    // Initialising the background turns screen clearing off and sets the background colour once.
    EXPECT_EQ(sfx_calls({"pexa_set_clear"}), std::vector<std::string>{"pexa_set_clear_enable(0)"});
    EXPECT_EQ(sfx_calls({"pexa_set_background"}), std::vector<std::string>{"pexa_set_background_color(0xFF4270B5)"});
    ASSERT_EQ(snbgrnd_get_slot_count(), 1);
    const snbgrnd_slot_t *slot = snbgrnd_get_slot(0);
    EXPECT_EQ(slot->flags, 3u);
    const std::vector<pexa_draw_object_t> entries = sfx_draw_entries(SNBGRND_DISPLAY_ID);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].order, SNBGRND_DRAW_ORDER);
    // The draw list holds a pointer to the object inside the slot, so the slot must stay in place
    // while it is listed.
    EXPECT_EQ(entries[0].data, &slot->objs[0]);

    GameDrawState *state = snbgrnd_get_draw_state();
    ASSERT_NE(state, nullptr);
    // Until a frame applies the fog, the constant colour has alpha 0, so the blend starts without
    // any fog.
    EXPECT_EQ(state->words[GDS_COLOR_FUNCTION], (uint32_t)GR_COMBINE_FUNCTION_BLEND);
    EXPECT_EQ(state->words[GDS_CONSTANT_COLOR], 0x00FFFFFFu);
    EXPECT_EQ(state->words[GDS_DEPTH_FUNCTION], (uint32_t)GR_CMP_ALWAYS);

    camera_get_camera()->target = {100, 20, -300};
    // The race's fog from a script's first fog point: density 0.5, colour (10, 20, 30).
    EASScriptBlock block{};
    block.pathpoint = {SNFOG_PATHPOINT_KIND, 0, {1, 0}, {0.5f, 10.0f, 20.0f, 30.0f, 0.4f}};
    // The path point has to be registered and patched before snfog_start, which takes its density
    // and colour from it. The block lives on the stack and outlasts the fog.
    sneaspp_init();
    sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
    sneaspp_kind(SNEAS_KIND_CLOSE, &block);
    sneaspp_patch_EASPathpoint();
    snfog_start();
    snbgrnd_set_fog_level(0.4f);
    vemko_step(1);
    const Matrix &m = slot->objs[0].ownMatrix;
    EXPECT_FLOAT_EQ(m.m[3], 100.0f);
    EXPECT_FLOAT_EQ(m.m[7], 20.0f);
    EXPECT_FLOAT_EQ(m.m[11], -300.0f);
    EXPECT_FLOAT_EQ(m.m[0], 1.0f); // no turn
    // Alpha is level times density: 0.4 x 0.5 = 0.2, and 0.2 x 255 = 51 = 0x33. The other bytes
    // are 10, 20 and 30 in hex.
    EXPECT_EQ(state->words[GDS_CONSTANT_COLOR], 0x330A141Eu);

    snbgrnd_set_fog_level(3.0f);
    vemko_step(1);
    // 3.0 x 0.5 = 1.5 is clamped to 1, giving alpha 0xFF instead of wrapping round.
    EXPECT_EQ(state->words[GDS_CONSTANT_COLOR], 0xFF0A141Eu);

    snbgrnd_set_fog_enable(1);
    // Unlike the fog level, the fog mode is written at once, so no frame is stepped before the
    // check.
    EXPECT_EQ(state->words[GDS_FOG_MODE], 1u);
    snbgrnd_set_fog_enable(0);
    EXPECT_EQ(state->words[GDS_FOG_MODE], 0u);
    snfog_stop();
    sneaspp_kill();
}

TEST_F(Bgrnd, ExitLeavesNothingBehind)
{
    start_track0();
    EXPECT_TRUE(existp(SNBGRND_CLASS, 0xFFFF));
    // The log is emptied so that the clear-enable call found below can only come from
    // snbgrnd_exit.
    rec_clear();
    snbgrnd_exit();
    EXPECT_FALSE(existp(SNBGRND_CLASS, 0xFFFF));
    EXPECT_TRUE(sfx_draw_entries(SNBGRND_DISPLAY_ID).empty());
    EXPECT_EQ(sfx_calls({"pexa_set_clear"}), std::vector<std::string>{"pexa_set_clear_enable(1)"});
    EXPECT_EQ(snbgrnd_get_draw_state(), nullptr);
    EXPECT_EQ(snbgrnd_get_slot_count(), 0);
    // With the draw state gone, the setter asserts, and the test library turns that into an
    // exception.
    EXPECT_THROW(snbgrnd_set_fog_enable(1), AssertionFailure);
}

// No background file: a debug line, no slot, no record.
TEST_F(Bgrnd, MissingBackgroundFile)
{
    CapturedOutput out;
    // Execution must get past any assert on the way, so that both messages and the empty counts
    // can be checked.
    testlib_continue_on_assert();
    snbgrnd_load(0);
    snbgrnd_init();
    EXPECT_NE(out.text().find("file bg_lvl1 failed to load"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("Failed to find any objects with prefix \"sky1\""), std::string::npos);
    EXPECT_EQ(snbgrnd_get_tex_sub_count(), 0);
    EXPECT_EQ(snbgrnd_get_slot_count(), 0);
}

} // namespace
