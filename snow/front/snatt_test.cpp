// Attract: the page cycle on the virtual clock, linked cabinets in step, the demo race, the
// join screen, the soak test, the backdrops and the tear-down in the middle of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adjust.h"
#include "coin.h"
#include "cont.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "iolib/vboard.h"
#include "mainlib.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "scroll.h"
#include "sncmos.h"
#include "snatt.h"
#include "sntest.h"
#include "sngame.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "snmain.h"
#include "snship.h"
#include "timer.h"

namespace
{
constexpr int DEMO_SETUP_TICKS = 30, DEMO_RACE_TICKS = 60;
constexpr int ADJ_FREE_PLAY = 0;

struct Attract : testing::Test {
    FlowFolder folder;
    int demo_ticks = 0;
    std::vector<int> demo_tracks;
    std::vector<std::string> log; // "name class ticks" per page shown

    void SetUp() override { start_cabinet(true); }
    void start_cabinet(bool cmos)
    {
        vemko_reset();
        vboard_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.game.c_str());
        if (cmos) {
            const cmos_setup_t setup = {nullptr,           nullptr,        nullptr,         cmos_layout_block,
                                        adjust_definitions, ADJUST_COUNT, CMOS_GAME_AUDITS};
            ASSERT_EQ(setup_cmos(&setup), 0);
        }
        timer_init();
        pexa_fake_install();
        sntest_reset();
        snlink_medium_start(2);
        coin_init();
        Geolib_SetTextureContextBase(0x100);
        screen_width = 640;
        screen_height = 480;
        sngame_set_attract_volume_pending(0);
        sngame_set_game_state(GS_ATTRACT);
    }
    void TearDown() override
    {
        snatt_stop();
        vemko_reset();
        snlink_medium_stop();
        unsetenv("ATTRACT_GAME_ONLY");
        unsetenv("GAME_CYCLE_MODE");
        sngame_load_settings();
    }

    // What the screen shows: the backdrop's page (its first tile's name less "00.vrk"), the logo.
    static std::string on_screen()
    {
        for (pexa_sprite_t *s = pexa_fake_sprites(); s; s = s->next) {
            std::string name = s->name;
            if (name == SNATT_LOGO_IMAGE)
                return "logo";
            int track;
            if (std::sscanf(s->name, "t%dhstd00.vrk", &track) == 1)
                return "table";
            if (name.size() > 6 && name.compare(name.size() - 6, 6, "00.vrk") == 0)
                return name.substr(0, name.size() - 6);
        }
        return "";
    }
    // One pass, with the race of the state machine standing in around the demo: its set-up,
    // the race with the pages gone, and the tear-down back to attract.
    void pass()
    {
        if (snatt_attract_game_running() && sngame_get_raw_game_state() == GS_RACE_SETUP) {
            if (demo_ticks == 0)
                demo_tracks.push_back(sngame_get_track_index());
            if (++demo_ticks == DEMO_SETUP_TICKS) {
                snatt_stop_pages();
                sngame_set_game_state(GS_RACE);
            }
        } else if (sngame_get_raw_game_state() == GS_RACE && ++demo_ticks == DEMO_SETUP_TICKS + DEMO_RACE_TICKS) {
            snatt_cleanup();
            snatt_restart_coin_messages();
            sngame_set_game_state(GS_ATTRACT);
            demo_ticks = 0;
        }
        vemko_step(1);
    }
    // The pages shown over `passes`, with their class and the passes each stood on the screen.
    void run(int passes)
    {
        std::string shown;
        int since = 0, shown_class = 0;
        for (int n = 0; n < passes; n++) {
            pass();
            std::string now = on_screen();
            int now_class = existp(SNATT_CREDITS_CLASS, 0xFFFF) ? 2037 : 2036;
            if (now != shown) {
                if (!shown.empty())
                    log.push_back(shown + " " + std::to_string(shown_class) + " " + std::to_string(n - since));
                shown = now;
                shown_class = now_class;
                since = n;
            }
        }
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const std::string &l : log)
            out.push_back(l.substr(0, l.find(' ')));
        return out;
    }
    // The demo tracks seen follow the demo order, from wherever the last demo left it.
    void expect_demo_order(size_t count) const
    {
        ASSERT_EQ(demo_tracks.size(), count);
        const int32_t *at = std::find(SNATT_DEMO_TRACK, SNATT_DEMO_TRACK + SNATT_DEMO_TRACKS, demo_tracks[0]);
        ASSERT_NE(at, SNATT_DEMO_TRACK + SNATT_DEMO_TRACKS);
        for (size_t i = 0; i < count; i++)
            EXPECT_EQ(demo_tracks[i], SNATT_DEMO_TRACK[(at - SNATT_DEMO_TRACK + i) % SNATT_DEMO_TRACKS]) << i;
    }
    static void heartbeat(uint16_t node)
    {
        uint32_t beat[2] = {timer_get_time(), 0};
        snlink_medium_receive(node, SNLINK_HEARTBEAT, beat, sizeof beat);
    }
};

// Two cycles on a lone cabinet: the title first, then 1 to 11 again; the demo tracks in turn,
// the rotating pages and tips advancing; each page on the screen for its ticks and the fade.
TEST_F(Attract, TwoCyclesOnALoneCabinet)
{
    set_adjustment(SNATT_ADJ_FAMILY_MODE, 0);
    set_adjustment(SNGAME_ADJ_SINGLE_FREE_RACE, 1);
    snatt_setup();
    run(6600);
    // A page stands for its ticks less the fade in, and the 20 after its fade out; the table
    // page sleeps 10 first.
    std::vector<std::string> expected = {
        "title 2036 243", "quan 2036 244",   "logo 2036 30",  "table 2036 609", "web 2036 304",
        "freeat 2036 364", "tip1 2036 544",  "title 2036 244", "quan 2036 244", "logo 2036 30",
        "table 2036 609",  "legal 2036 304", "freeat 2036 364", "tip2 2036 544"};
    ASSERT_GE(log.size(), expected.size());
    log.resize(expected.size());
    EXPECT_EQ(log, expected);
    expect_demo_order(3);
}

// One cycle's pages by the settings: family mode, the free-game adjustments, free play, the
// number of linked cabinets heard.
TEST_F(Attract, PagesBySettings)
{
    struct Case {
        const char *name;
        bool readable;
        int32_t family, single, linked, free_play, nodes;
        std::vector<std::string> pages;
    } cases[] = {
        {"plain", true, 0, 0, 0, 0, 1, {"title", "quan", "logo", "table", "web", "tip1"}},
        {"family", true, 1, 0, 0, 0, 1, {"ftitle", "quan", "logo", "table", "web", "tip1"}},
        {"single free", true, 0, 1, 0, 0, 2, {"title", "quan", "link_2", "logo", "table", "web", "freeat", "tip1"}},
        {"linked free", true, 0, 0, 1, 0, 3, {"title", "quan", "link_3", "logo", "table", "web", "freeat", "tip1"}},
        {"free play", true, 0, 1, 1, 1, 4, {"title", "quan", "link_4", "logo", "table", "web", "tip1"}},
        {"five cabinets", true, 0, 0, 0, 0, 5, {"title", "quan", "logo", "table", "web", "tip1"}},
        {"unreadable", false, 0, 0, 0, 0, 1, {"ftitle", "quan", "logo", "table", "web", "tip1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snatt_stop();
        start_cabinet(c.readable);
        log.clear();
        demo_ticks = 0;
        set_adjustment(SNATT_ADJ_FAMILY_MODE, c.family);
        set_adjustment(SNGAME_ADJ_SINGLE_FREE_RACE, c.single);
        set_adjustment(SNGAME_ADJ_LINKED_FREE_RACE, c.linked);
        set_adjustment(ADJ_FREE_PLAY, c.free_play);
        coin_read_free_play();
        for (uint16_t node = 2; node <= c.nodes; node++)
            heartbeat(node);
        snatt_setup();
        run(3000);
        std::vector<std::string> shown = names();
        shown.resize(std::min(shown.size(), c.pages.size()));
        EXPECT_EQ(shown, c.pages);
    }
}

// Attract ended in the middle of a page: its tiles go once, its contexts close, no attract
// text is left, and the scroller of the credits page stops with it.
TEST_F(Attract, TornDownMidPage)
{
    const uint32_t context = Geolib_GetTextureContext();
    for (void (*end)() : {snatt_stop, snatt_exit}) {
        snatt_setup();
        run(100); // the title page
        ASSERT_EQ(on_screen(), "title");
        pexa_set_text_id(SNATT_TEXT_ID);
        pexa_print_string("1 CREDIT");
        pexa_fake.calls.clear();
        end();
        int deleted = 0;
        for (const std::string &call : pexa_fake.calls)
            deleted += call.rfind("delete sprite title", 0) == 0;
        EXPECT_EQ(deleted, SNATT_TILES);
        EXPECT_EQ(pexa_fake_sprites(), nullptr);
        EXPECT_EQ(Geolib_GetTextureContext(), context);
        for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
            EXPECT_NE(s->id, SNATT_TEXT_ID) << s->text;
        for (uint16_t c = SNATT_FIRST_PAGE_CLASS; c <= SNATT_LAST_PAGE_CLASS; c++)
            EXPECT_FALSE(existp(c, 0xFFFF)) << c;
        snatt_cleanup(); // nothing is deleted twice
        snatt_stop();
    }

    // The credits page with its scroller, ended while the text runs.
    std::ofstream(folder.game / "credits.TXT") << "CREDITS\r\nthe team\r\n";
    iqcreate("attmain", SNATT_MAIN_CLASS, [](intptr_t *) {
        iqcreate("attpage", SNATT_CREDITS_CLASS, snatt_page_proc, reinterpret_cast<intptr_t>("creds%02d.vrk"), 2340,
                 reinterpret_cast<intptr_t>(SNATT_CREDITS_TEXT), 0);
        for (;;)
            sleep_me(1);
    }, 0, 0, 0, 0);
    run(120);
    bool lines = false;
    for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
        lines = lines || s->id == 1211;
    EXPECT_TRUE(lines);
    snatt_stop();
    EXPECT_EQ(pexa_fake_strings(), nullptr);
    EXPECT_EQ(pexa_fake_sprites(), nullptr);
    for (uint16_t c : {SCROLL_CLASS, SCROLL_LINE_CLASS, SCROLL_SFX_CLASS})
        EXPECT_FALSE(existp(c, 0xFFFF)) << c;
    EXPECT_EQ(Geolib_GetTextureContext(), context);
}

// A tile that cannot be made undoes the tiles before it, once; a kind that is neither
// background nor foreground builds nothing; a foreground is alpha sprites in front.
TEST_F(Attract, BackdropFailures)
{
    const char *names[SNATT_TILES];
    char text[SNATT_TILES][16];
    for (int i = 0; i < SNATT_TILES; i++) {
        std::snprintf(text[i], sizeof text[i], "bd%02d.vrk", i);
        names[i] = text[i];
    }
    snatt_tile_t tiles[SNATT_TILES] = {};
    pexa_fake.failing_sprite = "bd04.vrk";
    snatt_backdrop(tiles, SNATT_TILES, names, 1319, SNATT_BACKGROUND);
    EXPECT_EQ(pexa_fake_sprites(), nullptr);
    for (const snatt_tile_t &t : tiles)
        EXPECT_TRUE(!t.sprite && !t.image);
    pexa_fake.calls.clear();
    snatt_tile_delete(tiles, SNATT_TILES, SNATT_BACKGROUND); // the page's clean-up after it
    EXPECT_TRUE(pexa_fake.calls.empty());

    pexa_fake.failing_sprite.clear();
    snatt_backdrop(tiles, SNATT_TILES, names, 1319, 2);
    EXPECT_TRUE(!tiles[0].sprite && !tiles[0].image);
    EXPECT_EQ(pexa_fake_sprites(), nullptr);

    snatt_backdrop(tiles, SNATT_TILES, names, 77, SNATT_FOREGROUND);
    int n = 0;
    for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_ALPHA_SPRITES)); s; s = s->next, n++) {
        EXPECT_EQ(s->z, -10.0f);
        EXPECT_EQ(s->id, 77);
    }
    EXPECT_EQ(n, SNATT_TILES);
    // Tile 2 (128 x 256 at 512, 224) centred on its cell, its image its cell's size.
    EXPECT_EQ(tiles[2].sprite->x, 576.0f);
    EXPECT_EQ(tiles[2].sprite->y, 352.0f);
    EXPECT_EQ(tiles[2].image->width, 128.0f);
    EXPECT_EQ(tiles[2].image->anchor_y, -128.0f);
    EXPECT_EQ(tiles[2].sprite->mode, PEXA_SPRITE_MODE_POINT);
    snatt_tile_delete(tiles, SNATT_TILES, SNATT_FOREGROUND);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_ALPHA_SPRITES), nullptr);
}

// The grid covers every pixel of the screen once.
TEST(AttractGrid, CoversTheScreenOnce)
{
    std::vector<int> covered(640 * 480);
    for (const snatt_grid_t &g : SNATT_GRID)
        for (int y = g.y; y < g.y + g.height; y++)
            for (int x = g.x; x < g.x + g.width; x++)
                covered[static_cast<size_t>(y * 640 + x)]++;
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 640 * 480);
}

// The demo race: the roster of drones, the next demo track, state 7, running while it lives and
// ending once the outside state leaves 9; with ATTRACT_GAME_ONLY only demo races run.
TEST_F(Attract, DemoRacesOnly)
{
    setenv("ATTRACT_GAME_ONLY", "1", 1);
    snatt_setup();
    pass();
    EXPECT_EQ(snatt_attract_game_running(), 1);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_RACE_SETUP);
    const int32_t models[8] = {0, 1, 2, 3, 4, 3, 2, 1};
    for (int32_t row = 0; row < MAX_ENTITIES; row++) {
        EXPECT_EQ(entity_roster[row].type, row < 8 ? SNSHIP_DRONE : SNSHIP_NONE) << row;
        if (row < 8) {
            EXPECT_EQ(entity_roster[row].model, models[row]) << row;
            EXPECT_EQ(entity_roster[row].character, models[row]) << row;
        }
    }
    run(8 * (DEMO_SETUP_TICKS + DEMO_RACE_TICKS) - 1);
    expect_demo_order(8);
    EXPECT_EQ(names(), (std::vector<std::string>(8, "logo"))); // only the logo between races
}

// The soak test: a random wait (0 counts as 1), then a start; a second one is refused. The start
// is taken in attract; a game paid for during the wait keeps its race.
TEST_F(Attract, MonkeyPressesStart)
{
    setenv("GAME_CYCLE_MODE", "1", 1);
    sngame_load_settings();
    for (auto [when_due, after] : {std::pair{GS_ATTRACT, GS_BEGIN_SELECT}, {GS_RACE, GS_RACE}}) {
        SCOPED_TRACE(when_due);
        sngame_set_game_state(GS_ATTRACT);
        os_srand(11);
        int32_t r = os_rand() % 4000;
        os_srand(11);
        snatt_setup();
        EXPECT_TRUE(existp(SNATT_MONKEY_CLASS, 0xFFFF));
        snatt_stop(); // attract ends and starts again while it waits
        snatt_setup(); // refused: one runs
        snatt_stop();
        sngame_set_game_state(when_due);
        int n = 0;
        while (existp(SNATT_MONKEY_CLASS, 0xFFFF) && n < 5000) {
            vemko_step(1);
            n++;
        }
        EXPECT_EQ(n, (r == 0 ? 1 : r) + 1);
        EXPECT_EQ(sngame_get_raw_game_state(), after);
    }
}

// The join screen: the coin messages, the join page and the speech.
TEST_F(Attract, JoinScreen)
{
    snatt_start_join();
    run(30);
    EXPECT_TRUE(existp(SNATT_JOIN_CLASS, 0xFFFF));
    EXPECT_EQ(on_screen(), "join");
    EXPECT_TRUE(sntest_called("audio_thunk_SoundCall(speechw, 1001, 140"));
    snatt_stop();
    EXPECT_EQ(pexa_fake_sprites(), nullptr);
}

using sync_t = std::array<int32_t, SNATT_SYNC_WORDS>;

// The attract record this cabinet sent last in this pass, if it sent one.
bool sent_sync(sync_t *record)
{
    std::vector<snlink_datagram_t> &sent = snlink_medium_sent();
    bool found = false;
    for (const snlink_datagram_t &d : sent) {
        NetHeader header;
        std::memcpy(&header, d.data(), sizeof header);
        if (header.kind == SNLINK_ATTRACT_SYNC) {
            std::memcpy(record->data(), d.data() + sizeof header, sizeof(sync_t));
            found = true;
        }
    }
    sent.clear();
    return found;
}

struct Linked : Attract {
    static inline std::vector<std::pair<bool, sync_t>> peer; // the other cabinet's records, a pass each
    static inline size_t peer_at;
    static constexpr uint16_t PEER_NODE = 5;
    // The other cabinet's record of this pass, sent as it sends it: first in the pass.
    static void peer_proc(intptr_t *)
    {
        for (;; sleep_me(1))
            if (peer_at < peer.size() && peer[peer_at++].first) {
                sync_t r = peer[peer_at - 1].second;
                r[SNATT_SYNC_CLOCK] = static_cast<int32_t>(timer_get_time());
                snlink_medium_receive(PEER_NODE, SNLINK_ATTRACT_SYNC, r.data(), sizeof r);
            }
    }
};

// Two cabinets entering attract 100 ticks apart: the later one takes the earlier one's page,
// both end their pages within 5 ticks and make the same choices after. The earlier cabinet is
// the higher node, so it follows nobody: its records are those of a run of its own.
TEST_F(Linked, CabinetsKeepInStep)
{
    constexpr int LATE = 100, PASSES = 2400;
    snatt_setup();
    std::vector<std::pair<bool, sync_t>> a;
    for (int n = 0; n < LATE + PASSES; n++) {
        pass();
        sync_t r{};
        bool sent = sent_sync(&r);
        a.push_back({sent, r});
    }
    snatt_stop();
    start_cabinet(true);
    peer.assign(a.begin() + LATE, a.end());
    peer_at = 0;
    qcreate("peer", 0, peer_proc, 0, 0, 0, 0);
    snatt_setup();
    int compared = 0, apart = 0;
    std::vector<int32_t> rotating_a, rotating_b;
    for (int n = 0; n < PASSES; n++) {
        pass();
        sync_t b{};
        if (!sent_sync(&b) || !a[LATE + n].first || n == 0) // it hears the other after its first record
            continue;
        const sync_t &p = a[LATE + n].second;
        compared++;
        EXPECT_EQ(b[SNATT_SYNC_PAGE], p[SNATT_SYNC_PAGE]) << n;
        if (b[SNATT_SYNC_PAGE] == p[SNATT_SYNC_PAGE])
            apart = std::max(apart, std::abs(b[SNATT_SYNC_TICKS] - p[SNATT_SYNC_TICKS]));
        EXPECT_EQ(b[SNATT_SYNC_ROTATING], p[SNATT_SYNC_ROTATING]) << n;
        EXPECT_EQ(b[SNATT_SYNC_TIP], p[SNATT_SYNC_TIP]) << n;
        EXPECT_EQ(b[SNATT_SYNC_DEMO_TRACK], p[SNATT_SYNC_DEMO_TRACK]) << n;
    }
    EXPECT_GT(compared, 1500);
    EXPECT_LE(apart, SNATT_SYNC_SLACK + 1);

    // A record with a value out of its range is counted and changes nothing.
    const int32_t errors = snatt_get_sync_errors();
    peer.clear();
    for (int32_t word : {SNATT_SYNC_PAGE, SNATT_SYNC_TICKS, SNATT_SYNC_DEMO_TRACK, SNATT_SYNC_TIP, SNATT_SYNC_ROTATING,
                         SNATT_SYNC_CREDITS}) {
        sync_t before{};
        pass();
        ASSERT_TRUE(sent_sync(&before));
        sync_t bad = before;
        bad[word] = word == SNATT_SYNC_TIP ? -2 : word == SNATT_SYNC_TICKS ? -5 : 9999; // the link keeps the least ticks
        bad[SNATT_SYNC_CLOCK] = static_cast<int32_t>(timer_get_time()) + 17; // fresh in the next pass
        snlink_medium_receive(PEER_NODE + 1, SNLINK_ATTRACT_SYNC, bad.data(), sizeof bad);
        pass();
        sync_t after{};
        ASSERT_TRUE(sent_sync(&after));
        before[SNATT_SYNC_TICKS]--;
        before[SNATT_SYNC_CLOCK] = after[SNATT_SYNC_CLOCK];
        EXPECT_EQ(after, before) << word;
        EXPECT_EQ(snatt_get_sync_errors(), errors + 1 + word - SNATT_SYNC_PAGE) << word;
    }
}
} // namespace
