// The sled record and race set-up over the sample kit: the models load into their level-of-detail
// sets, the roster becomes sleds with their processes, and the calls into the other modules go
// out in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "mksled.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_test_support.h"
#include "hobj.h"
#include "sntest.h"
#include "sngame.h"
#include "sneasco_test_target.h"
#include "snremloc.h"
#include "snship.h"

namespace
{

const int KIT_VERTS[SNSHIP_FILE_LODS] = {9 * 22, 9 * 14, 9 * 6, 9 * 3};

class SledTest : public SceneTest
{
  protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        vemko_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.c_str());
        ASSERT_TRUE(mksled_write_all(folder.string()));
        fake_pexa().textures.resize(1024); // every piece loads its texture
        sntest_reset();
        GameDrawState_Reset();
        for (int e = 0; e < MAX_ENTITIES; e++)
            snship_set_roster_entry(e, SNSHIP_NONE, 0, 0);
    }
    void TearDown() override
    {
        snship_remove(); // the display objects go while their draw list is still this case's
        snremloc_stop();
        vemko_reset();
        SceneTest::TearDown();
    }
    void load_kit()
    {
        snship_init_skeletons();
        snship_load();
        headlight_load();
    }
    // Live processes by name, all of class 2000, the objects' matrix processes or counted under
    // "other class".
    std::map<std::string, int> processes()
    {
        std::map<std::string, int> count;
        for (process_record_t *p = get_process_head(); p; p = p->next)
            count[p->class_id == SNSHIP_PROCESS_CLASS ? p->name
                  : p->class_id == HOBJ_PROCESS_CLASS ? "matrix"
                                                      : "other class"]++;
        return count;
    }
    static int live_draw_objects()
    {
        const auto &list = fake_pexa().draw_objects;
        return static_cast<int>(std::count_if(list.begin(), list.end(), [](const auto &o) { return o.data && o.id != SPEW_DRAW_ID; }));
    }
    // Spews stay on the draw list until the level exits.
    static std::vector<int> spew_orders()
    {
        std::vector<int> orders;
        for (const auto &o : fake_pexa().draw_objects)
            if (o.data && o.id == SPEW_DRAW_ID)
                orders.push_back(o.order);
        return orders;
    }
    static int logged(const std::string &prefix)
    {
        const auto &log = sntest_log();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string &call) {
            return call.compare(0, prefix.size(), prefix) == 0;
        }));
    }
};

TEST_F(SledTest, KitLoadsIntoTwentyFourModelSets)
{
    load_kit();
    EXPECT_EQ(Miff_GetFileCount(), 31); // with the tail light's
    // Every joint stands at its parent's place plus its offset.
    const skeleton_row &row = snship_find_model_set("catl3")->skeleton->row;
    for (int j = 0; j < SNSHIP_PARTS; j++) {
        int parent = snship_joint_places[j].parent;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(row.joints[j].absolute[k],
                            (parent < 0 ? 0.0f : row.joints[parent].absolute[k]) + row.joints[j].offset[k]);
    }
    const char *stems[] = {"HOGL", "catl", "SpyL", "jaml", "apel", "cisl"};
    for (const char *stem : stems)
        for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++) {
            std::string name = stem + std::to_string(lod + 1);
            snship_model_set_t *set = snship_find_model_set(name.c_str());
            ASSERT_NE(set, nullptr) << name;
            EXPECT_EQ(set->lod_data.num_verts, KIT_VERTS[lod]) << name;
            for (int part = 0; part < SNSHIP_PARTS; part++)
                EXPECT_GE(set->skeleton->part[part], 0) << name << " part " << part;
        }
    EXPECT_EQ(snship_find_model_set("shog"), nullptr); // shadows are no model sets
    // The first level of each skeleton row is centred on its joints, the later ones stay as
    // modelled; every scratch object is gone again.
    EXPECT_TRUE(*Geolib_FindObject("hogl1_body", 0)->userData & OTAG_ZEROED);
    EXPECT_FALSE(*Geolib_FindObject("hogl2_body", 0)->userData & OTAG_ZEROED);
    EXPECT_EQ(static_cast<int>(fake_pexa().draw_objects.size()), SNSHIP_MODEL_SETS);
    EXPECT_EQ(live_draw_objects(), 0);
    EXPECT_EQ(processes(), (std::map<std::string, int>{}));
}

// Row 0 local, rows 1-11 drones with models and characters in turn.
TEST_F(SledTest, MixedRosterCreatesTwelveSledsAndTheirProcesses)
{
    load_kit();
    snship_set_roster_entry(0, SNSHIP_LOCAL, 0, 0);
    for (int e = 1; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, SNSHIP_DRONE, e % SNSHIP_MODELS, e % SNSHIP_MODELS);
    snremloc_start(); // the race-start list starts the locators before the sleds
    snship_init();
    int located = 0; // every sled but the local one
    for (int e = 0; e < MAX_ENTITIES; e++)
        located += snremloc_get(e)->entity == e;
    EXPECT_EQ(located, 11);
    snremloc_stop(); // its process is not the sleds'
    snship_start_data_proc();

    EXPECT_EQ(snship_get_num_ships(), MAX_ENTITIES);
    EXPECT_EQ(snship_get_local_ship(), 0);
    EXPECT_EQ(snship_get_view_ship(), -1);
    std::map<std::string, int> expected = {{"shipmain", 1},   {"shipdata", 1},   {"skisproc", 12},
                                           {"bodyproc", 12},  {"treadproc", 12}, {"shiptrick", 12},
                                           {"shipcntr", 12},  {"engsnd", 1},     {"matrix", 12}};
    EXPECT_EQ(processes(), expected);

    int lod0_total = 0;
    for (int e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = snship_get_ship(e);
        SCOPED_TRACE(e);
        EXPECT_EQ(ship->entity, e);
        EXPECT_EQ(ship->type, e == 0 ? SNSHIP_LOCAL : SNSHIP_DRONE);
        EXPECT_EQ(ship->model, e % SNSHIP_MODELS);
        EXPECT_EQ(ship->flags, e == 0 ? 0x6000u : 0x4000u);
        EXPECT_EQ(ship->position.x, snship_start_grid[e][0]);
        EXPECT_EQ(ship->position.z, snship_start_grid[e][2]);
        EXPECT_EQ(ship->heading, 180.0f);
        EXPECT_EQ(ship->lod, 0);
        EXPECT_EQ(ship->hobj.placement, &ship->matrix);
        EXPECT_TRUE(ship->hobj.flags & HOBJ_FLAG_KEEP_GOING);
        ASSERT_EQ(ship->lod_table.count, SNSHIP_FILE_LODS);
        const float thresholds[] = {1024, 4096, 16384, 65536};
        for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++) {
            auto *set = static_cast<snship_model_set_t *>(ship->lod_table.entry[lod].data);
            EXPECT_EQ(ship->lod_table.entry[lod].threshold, thresholds[lod]);
            EXPECT_EQ(set->lod_data.num_verts, KIT_VERTS[lod]);
        }
        EXPECT_EQ(ship->hobj.num_verts, KIT_VERTS[0]);
        EXPECT_EQ(ship->object_count, SNSHIP_PARTS);
        lod0_total += ship->hobj.num_verts;
        int glass = ship->skeleton.part[SNSHIP_PART_WINDSHIELD];
        EXPECT_EQ(ship->hobj.objects[glass].object.drawState, &ship->windshield_draw_state);
        EXPECT_EQ(ship->hobj.objects[ship->body_index].object.drawState, &ship->body_draw_state);
    }
    EXPECT_GT(lod0_total, 1800); // the sled processes must lower the farther ones
    // Models 6 and 7 draw model 1's files.
    EXPECT_STREQ(snship_get_ship(6)->name, "catl1");
    EXPECT_STREQ(snship_get_ship(7)->taillight_name, "");
    // A wash for every sled, a tail light for every sled with a tail-light name.
    for (int e = 0; e < MAX_ENTITIES; e++) {
        const snow_ship_t *s = snship_get_ship(e);
        const FakeDrawObject *wash = fake_pexa_draw_object(s->headlight.draw_object);
        ASSERT_NE(wash, nullptr) << e;
        EXPECT_EQ(wash->data, s) << e;
        EXPECT_EQ(s->headlight.has_tail, s->taillight_name[0] != 0) << e;
    }
    EXPECT_EQ(snship_get_ship(0)->headlight.tail_state.words[GDS_CONSTANT_COLOR], 0xFCF800u);
    EXPECT_EQ(snship_get_ship(7)->headlight.has_tail, 0);

    snship_remove();
    EXPECT_EQ(processes(), (std::map<std::string, int>{}));
    EXPECT_EQ(live_draw_objects(), 0);
    for (int e = 0; e < MAX_ENTITIES; e++)
        EXPECT_EQ(snship_get_ship(e)->ai, nullptr);
    EXPECT_EQ(spew_orders().size(), 5u * MAX_ENTITIES);
}

TEST_F(SledTest, EachClassStartsItsControl)
{
    load_kit();
    qcreate("engsnd", SNSHIP_PROCESS_CLASS, [](intptr_t *) {}, 0, 0, 0, 0); // one already runs
    struct Row {
        int32_t type;
        bool shaped;
        int32_t locator;
        uint32_t flags;
    } rows[] = {
        // A mark of each control's own: one frame of control shaping for the player and the
        // drones (a linked drone drives as a drone until its state arrives), the remote's object
        // query as class 2.
        {SNSHIP_LOCAL, true, -1, 0x6000},
        {SNSHIP_REMOTE, false, 0, 0}, // asks the objects: below
        {SNSHIP_DRONE_B, true, 1, 0x4000},
        {SNSHIP_LINKED_DRONE, true, 1, 0},
        {SNSHIP_LINKED_DRONE_B, true, 1, 0},
    };
    for (int e = 0; e < 5; e++)
        snship_set_roster_entry(e, rows[e].type, e, e);
    snremloc_start();
    snship_init();
    EXPECT_EQ(processes()["engsnd"], 1);
    EXPECT_EQ(processes()["shiptrick"], 2);
    EXPECT_EQ(processes()["shipcntr"], 5);
    EASObject *target = sneasco_test_target(snship_get_ship(1)->position, 0.5f);
    vemko_step(1);
    EXPECT_EQ(target->hit_kind, 2);
    EXPECT_EQ(target->hitter, snship_get_ship(1));
    target->message = EAS_MSG_REMOVED;
    for (int e = 0; e < 5; e++) {
        SCOPED_TRACE(e);
        EXPECT_EQ(snship_get_ship(e)->flags, rows[e].flags);
        // The carve step counts its frames from 1000 (a start too slow to carve).
        EXPECT_EQ(snship_get_ship(e)->carve_sound, rows[e].shaped ? 1001 : 1000);
        EXPECT_EQ(snship_get_ship(e)->control_running, 1);
        if (rows[e].locator >= 0) { // the locator's kind; the local sled has none
            EXPECT_EQ(snremloc_get(e)->entity, e);
            EXPECT_EQ(snremloc_get(e)->kind, rows[e].locator);
        }
    }
    EXPECT_EQ(snremloc_get(0)->entity, -1);
}

TEST_F(SledTest, EmptyRosterRunsOnlyTheMainProcess)
{
    load_kit();
    sntest_reset();
    snship_init();
    EXPECT_EQ(snship_get_num_ships(), 0);
    EXPECT_EQ(processes(), (std::map<std::string, int>{{"shipmain", 1}}));
    for (int e = 0; e < MAX_ENTITIES; e++)
        EXPECT_EQ(snship_get_ship(e)->type, SNSHIP_NONE);
    EXPECT_TRUE(sntest_log().empty());
}

TEST_F(SledTest, CreationCallsTheOtherModulesInOrder)
{
    load_kit();
    sngame_set_track_index(3);
    snship_set_roster_entry(5, SNSHIP_DRONE, 5, 2);
    sntest_reset();
    sngame_set_track_index(3);
    CapturedOutput out;
    snship_init();
    EXPECT_EQ(snship_get_ship(5)->boost_level, 5); // the thruster made, idle
    EXPECT_EQ(snship_get_ship(5)->headlight.has_tail, 1); // "tail_lite_ca"
    // The model's shadow lies under the sled, on the draw list at 303.
    const snshadow_t &shadow = snship_get_ship(5)->shadow;
    EXPECT_EQ(shadow.object.geometry, Geolib_FindObject("scis", 0));
    const FakeDrawObject *entry = fake_pexa_draw_object(shadow.object.drawObject);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, SNSHADOW_ID);
    EXPECT_EQ(entry->order, SNSHADOW_DRAW_ORDER);
    ASSERT_NE(snship_get_ship(5)->ai, nullptr);
    EXPECT_EQ(snship_get_ship(5)->ai->kind, 2); // the drone's template
    EXPECT_EQ(spew_orders(), (std::vector<int>{506, 506, 302, 301, 301}));
    EXPECT_EQ(snship_get_ship(5)->trail_spew.num_points, 32);
    EXPECT_EQ(snship_get_ship(5)->tread_spew[1].segment_length, 6.0f);
    // No race data loaded the shield geometry nor the trail and sheet textures: each create says
    // so and starts nothing.
    EXPECT_EQ(out.text(), "snhield_create ERROR: no geometry loaded up\n"
                          "sntrail_create : ERROR Global init failed. trail_t cannot be created\n"
                          "snsheet_create : ERROR Global init failed. Sheets cannot be created\n"
                          "snsheet_create : ERROR Global init failed. Sheets cannot be created\n");
    EXPECT_EQ(snship_get_ship(5)->collision.spheres[2].radius, 1.25f); // the collision block is set
}

TEST_F(SledTest, LevelsOfDetailFallBackToAPresentLevel)
{
    load_kit();
    snship_set_roster_entry(0, SNSHIP_LOCAL, 2, 0);
    snship_init();
    snow_ship_t *ship = snship_get_ship(0);
    struct Case {
        float distance;
        int lod;
    } cases[] = {{63, 0}, {64, 1}, {128, 2}, {256, 3}, {10000, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(lod_select_by_distance2(&ship->lod_table, c.distance * c.distance), c.lod) << c.distance;

    // A piece's callback follows its joint to the new level.
    int tread = ship->skeleton.part[SNSHIP_PART_TREAD];
    hobj_callback_t callback = [](hobj_t *, int, void *) {};
    ship->hobj.objects[tread].callback = callback;
    ship->hobj.objects[tread].callback_data = 77;
    snship_set_lod(ship, 2);
    EXPECT_EQ(ship->lod, 2);
    EXPECT_EQ(ship->hobj.num_verts, KIT_VERTS[2]);
    int tread2 = ship->skeleton.part[SNSHIP_PART_TREAD];
    EXPECT_EQ(ship->hobj.objects[tread2].callback, callback);
    EXPECT_EQ(ship->hobj.objects[tread2].callback_data, 77u);
    // A table of one level: every request comes back to level 0.
    ship->lod_table.count = 1;
    ship->lod_changed = 0;
    snship_set_lod(ship, 3);
    EXPECT_EQ(ship->lod, 0);
    EXPECT_EQ(ship->lod_changed, 1);
    EXPECT_EQ(ship->hobj.num_verts, KIT_VERTS[0]);
}

TEST_F(SledTest, SetUpFailuresGiveTheirTexts)
{
    testlib_continue_on_assert();
    struct Case {
        const char *remove; // a file of the kit taken away or emptied of its tread
        bool tread_only;
        const char *message;
    } cases[] = {
        {"SPYL3.MIF", false, "snship_load(): MIFF spyl3 failed to load"},
        {"JAML2.MIF", true, "snship_load(): User mapping failure for jaml2"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(mksled_write_all(folder.string()));
        Miff_FreeAll();
        if (c.tread_only) {
            mkscene_bytes file = mkscene_header();
            mkscene_geometry body = small_geometry("jaml2_body");
            mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(body));
            write(c.remove, file);
        } else {
            std::filesystem::remove(folder / c.remove);
        }
        testlib_reset_asserts();
        load_kit();
        ASSERT_GE(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
    }
    // After the failed load the later sets are missing.
    testlib_reset_asserts();
    EXPECT_EQ(snship_setup(4, SNSHIP_DRONE, 4), 0);
    EXPECT_EQ(testlib_last_assert().message, "snship_setup(): Couldn't find LOD apel1 for ship apel1");

    hobj_t hobj{};
    snship_skeleton_t skeleton{};
    skeleton.part[SNSHIP_PART_WINDSHIELD] = -1;
    hobj.skeleton = &skeleton.row;
    testlib_reset_asserts();
    snship_assign_draw_states_to_ship_hobj(&hobj, nullptr, nullptr);
    EXPECT_EQ(testlib_last_assert().message,
              "snship_assign_draw_states_to_ship_hobj(): Can't find windshield object");
}

TEST_F(SledTest, BadRowsAndEntitiesAreRefused)
{
    load_kit();
    testlib_continue_on_assert();
    for (int32_t entity : {-1, MAX_ENTITIES}) {
        testlib_reset_asserts();
        EXPECT_EQ(snship_get_ship(entity), nullptr);
        EXPECT_EQ(testlib_last_assert().message, "snship_get_ship(): Bad entity number");
    }
    // A model past the tables is refused at set-up and the row stays empty.
    snship_set_roster_entry(0, SNSHIP_LOCAL, 8, 0);
    snship_set_roster_entry(1, SNSHIP_DRONE, 1, 1);
    testlib_reset_asserts();
    snship_init();
    EXPECT_EQ(testlib_last_assert().message, "snship_setup(): Bad model");
    EXPECT_EQ(snship_get_ship(0)->type, SNSHIP_NONE);
    EXPECT_EQ(snship_get_num_ships(), 1);

    vemko_reset();
    vemko_set_step_mode(true);
    testlib_throw_on_assert();
    snship_set_roster_entry(0, 7, 0, 0);
    try {
        snship_init();
        ADD_FAILURE() << "class 7 was taken";
    } catch (const AssertionFailure &failure) {
        EXPECT_EQ(failure.message, "snship_init_ship(): Bad ship->type");
    }
}

TEST_F(SledTest, AttributesComeFromTheRowsOrStayAtBaseline)
{
    load_kit();
    snship_set_roster_entry(0, SNSHIP_LOCAL, 2, 3);
    snship_init();
    const snship_attributes_t &a = snship_get_ship(0)->attributes;
    const float mult[] = {1.0f, 1.6f, 1.2f, 1.0f, 1.0f, 0.75f, 0.65f};
    for (int i = 0; i < 7; i++)
        EXPECT_FLOAT_EQ(a.mult[i], mult[i]) << i;
    EXPECT_EQ(a.stat[0], 75);
    EXPECT_EQ(a.stat[1], 70);
    EXPECT_EQ(a.stat[2], 75);

    snship_attributes_t unchanged{};
    EXPECT_EQ(snattrib_get_rider_attributes(8, &unchanged), 0);
    EXPECT_EQ(snattrib_get_sled_attributes(8, &unchanged), 0);
    EXPECT_EQ(snattrib_get_rider_attributes(-1, &unchanged), 0);
    EXPECT_EQ(unchanged.mult[0], 0.0f);

    snow_ship_t *ship = snship_get_ship(0);
    entity_roster[0].character = 8;
    ship->model = 8;
    CapturedOutput out;
    snship_attribute_setup(ship);
    for (float m : ship->attributes.mult)
        EXPECT_EQ(m, 1.0f);
    EXPECT_NE(out.text().find("player type cannot influence attributes. Setting to baseline"), std::string::npos);
    EXPECT_NE(out.text().find("sled type cannot influence attributes. Setting to baseline"), std::string::npos);
}

TEST_F(SledTest, TreadPolygonsAreMarkedAndFewEnough)
{
    // The tread's texture coordinates are scrolled through a list of at most 49 vertices.
    for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++) {
        EXPECT_LE(mksled_piece_verts(lod), 49);
        ASSERT_EQ(Miff_LoadFile(snship_model_files[lod]), 0);
        Miff_ProcessChunks();
        std::string stem = snship_model_files[lod];
        GeolibObject *tread = Geolib_FindObject((stem + "_tread").c_str(), 0);
        GeolibObject *body = Geolib_FindObject((stem + "_body").c_str(), 0);
        ASSERT_NE(tread, nullptr);
        for (int i = 0; i < tread->numPolys; i++)
            EXPECT_TRUE(tread->polys[i].flags & MKSLED_TREAD_FLAG);
        for (int i = 0; i < body->numPolys; i++)
            EXPECT_FALSE(body->polys[i].flags & MKSLED_TREAD_FLAG);
        Miff_FreeAll();
    }
}

} // namespace
