// Mist processes over small scene files and script objects built from a script, in step mode:
// the texture shift and its wrap, missing objects, the private draw state, and the lists by track.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "drstate.h"
#include "vemko/vemko.h"
#include "scene_test_support.h"
#include "sndraw.h"
#include "sneas.h"
#include "sneas_test_support.h"
#include "sneasco.h"
#include "sntest.h"
#include "sngame.h"
#include "snmist.h"
#include "testlib.h"

namespace
{

struct MistTest : SceneTest {
    void SetUp() override
    {
        SceneTest::SetUp();
        sneas_test_start();
        sntest_reset();
        sngame_set_track_index(0);
        GameDrawState_Reset();
        Draw_InitDrawStates();
        load_three_sectors();
    }
    void TearDown() override
    {
        killall(SNMIST_CLASS, 0xFFFF);
        sneas_kill();
        sneas_unload_files();
        sneas_test_stop();
        SceneTest::TearDown();
    }
    // The geometry in a scene file and the script's objects, through both passes.
    void build(const std::vector<mkscene_geometry> &geometry, const std::string &script = "")
    {
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        for (const mkscene_geometry &g : geometry)
            chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g)});
        chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(locators("LOC", 1))});
        ASSERT_EQ(load("T.MIF", chunks), 0);
        std::ofstream(folder / SNEAS_GLOBAL_SCRIPT) << "";
        std::ofstream(folder / "easlvl1.txt") << script;
        sneas_init();
    }
    // Three vertices whose s and t start at s0 and t0 and step by 64 and 10.
    static mkscene_geometry strip(const std::string &name, float s0, float t0)
    {
        mkscene_geometry g = small_geometry(name, 3);
        for (int i = 0; i < 3; i++) {
            g.verts[i].s = s0 + 64.0f * i;
            g.verts[i].t = t0 + 10.0f * i;
        }
        return g;
    }
    static void run(const snmist_entry_t *entry)
    {
        qcreate("mist", SNMIST_CLASS, snmist_animate_proc, reinterpret_cast<intptr_t>(entry), 0, 0, 0);
    }
    static int mist_processes()
    {
        int n = 0;
        for (process_record_t *p = get_process_head(); p; p = p->next)
            n += p->class_id == SNMIST_CLASS;
        return n;
    }
};

// Every vertex moves by the same step, which wraps by 256 by the first vertex.
TEST_F(MistTest, TextureSlidesAndWrapsByTheFirstVertex)
{
    struct Case {
        snmist_entry_t entry;
        float s0, t0;
        float ds, dt; // after one frame
    } cases[] = {
        {{"below", -5.5f, SNMIST_S, nullptr, 0}, -0.1f, 5.0f, 250.5f, 0.0f},
        {{"above", 8.0f, SNMIST_T, nullptr, 0}, 10.0f, 256.5f, 0.0f, -248.0f},
        {{"within", -4.0f, SNMIST_T, nullptr, 0}, 10.0f, 256.0f, 0.0f, -4.0f},
        {{"both", 1.0f, SNMIST_BOTH, nullptr, 0}, -1.0f, 300.0f, 257.0f, -255.0f},
        {{"ray", 0.0f, SNMIST_T, nullptr, 0}, 10.0f, 20.0f, 0.0f, 0.0f},
    };
    std::vector<mkscene_geometry> geometry;
    for (const Case &c : cases)
        geometry.push_back(strip(c.entry.name, c.s0, c.t0));
    build(geometry);
    for (const Case &c : cases)
        run(&c.entry);
    vemko_step(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.name);
        const GeolibObject *g = Geolib_FindObject(c.entry.name, 0);
        ASSERT_NE(g, nullptr);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(g->verts[i].s, c.s0 + 64.0f * i + c.ds) << i;
            EXPECT_FLOAT_EQ(g->verts[i].t, c.t0 + 10.0f * i + c.dt) << i;
        }
    }
    EXPECT_EQ(mist_processes(), 5); // the still one runs too
}

TEST_F(MistTest, MissingOrEmptyGeometryEndsTheProcess)
{
    mkscene_geometry empty = strip("empty", 0.0f, 0.0f);
    build({empty});
    Geolib_FindObject("empty", 0)->numVerts = 0;
    static const snmist_entry_t entries[] = {{"nothing", 1.0f, SNMIST_S, nullptr, 0},
                                             {"empty", 1.0f, SNMIST_S, nullptr, 0}};
    CapturedOutput out;
    for (const snmist_entry_t &e : entries)
        run(&e);
    vemko_step(1);
    EXPECT_EQ(out.text(), "snmist_animate_proc(): Couldn't find mist object nothing\n"
                          "snmist_animate_proc(): Couldn't find mist object empty\n");
    EXPECT_EQ(mist_processes(), 0);
}

// The named script object gets a draw state of its own, copied from its own, with the depth mask
// off when asked; a missing one is reported and the mist goes on.
TEST_F(MistTest, ScriptObjectDrawStateMadePrivate)
{
    build({strip("mist1", 0.0f, 0.0f), strip("mist2", 0.0f, 0.0f), strip("mist3", 0.0f, 0.0f)},
          "FUNCTION CREATE_OBJECT\nSTART\nGEOMETRY mist1\nID mist_id1\nLOCATORS LOC\nEND\n"
          "FUNCTION CREATE_OBJECT\nSTART\nGEOMETRY mist2\nID mist_id2\nLOCATORS LOC\nEND\n");
    static const snmist_entry_t entries[] = {{"mist1", 1.0f, SNMIST_S, "mist_id1", 1},
                                             {"mist2", 1.0f, SNMIST_S, "mist_id2", 0},
                                             {"mist3", 1.0f, SNMIST_S, "nobody", 1}};
    ObjlibObject *dobj[2] = {sneas_find_EASObject("mist_id1")->dobj, sneas_find_EASObject("mist_id2")->dobj};
    ASSERT_EQ(dobj[0]->drawState, draw_state_scenery);
    CapturedOutput out;
    for (const snmist_entry_t &e : entries)
        run(&e);
    vemko_step(2);
    EXPECT_EQ(out.text(), "snmist_animate_proc(): Couldn't find mist script object nobody\n");
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const GameDrawState *own = dobj[k]->drawState;
        ASSERT_NE(own, draw_state_scenery);
        for (int w = 0; w < GAMEDRAWSTATE_WORDS; w++)
            EXPECT_EQ(own->words[w], w == GDS_DEPTH_MASK && k == 0 ? 0u : draw_state_scenery->words[w]) << w;
    }
    EXPECT_EQ(draw_state_scenery->words[GDS_DEPTH_MASK], 1u);
    EXPECT_FLOAT_EQ(Geolib_FindObject("mist3", 0)->verts[0].s, 2.0f);
    EXPECT_EQ(mist_processes(), 3);
}

// One process per entry of the current track's list; the swirls of track index 7 have two.
TEST_F(MistTest, ListsByTrack)
{
    for (int32_t track : {0, 2, 5, 8, 19}) {
        SCOPED_TRACE(track);
        sngame_set_track_index(track);
        snmist_start();
        EXPECT_EQ(mist_processes(), 0);
    }
    const int32_t sizes[][2] = {{1, 13}, {3, 2}, {4, 8}, {6, 5}, {7, 15}};
    for (auto [track, size] : sizes) {
        SCOPED_TRACE(track);
        sngame_set_track_index(track);
        snmist_start();
        EXPECT_EQ(mist_processes(), size);
        killall(SNMIST_CLASS, 0xFFFF);
    }
    EXPECT_EQ(snmist_get_list(20), nullptr);
    int swirls = 0;
    for (const snmist_entry_t *e = snmist_get_list(7); e->name; e++)
        if (std::string(e->name) == "swirl02")
            swirls |= 1 << e->direction;
    EXPECT_EQ(swirls, 3); // one process for t, one for s
    const snmist_entry_t *mist = snmist_get_list(4);
    EXPECT_STREQ(mist[0].script_object, "mist_id1");
    EXPECT_EQ(mist[0].clear_depth_mask, 1);
}

} // namespace
