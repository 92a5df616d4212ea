// The scene-script reader on scripts written into a folder of the test's own: lines, macros,
// keywords and blocks, seen through the recording object and light kinds and the real path
// points; the faults a script could cause; both passes over the sample cabinet's scripts.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "miff.h"
#include "mkscript.h"
#include "mktrack.h"
#include "scene_test_support.h"
#include "sncb_l1.h"
#include "sneas.h"
#include "sneascl.h"
#include "sneasco.h"
#include "sneas_test_support.h"
#include "sntest.h"
#include "sngame.h"
#include "testlib.h"

namespace
{

// The blocks closed with the object and light kinds, in order, as the reader handed them over.
struct SneasBlock {
    // One of the two names observe() passes in. Tests compare it and the sample test counts
    // objects and lights by it.
    std::string kind; // "sneasco" or "sneascl"
    // A copy by value, not a pointer to the reader's record: a later START clears that record, and
    // blocks saved earlier must keep their contents.
    EASScriptBlock block;
};
// The observer is a plain function pointer without a context argument, so what it records has to
// live outside the fixture. Blocks pile up over several parse() calls of one test until reset() or
// the test itself clears them.
std::vector<SneasBlock> closed_blocks;

// Runs just before the real kind function, so the copy shows the record as the reader filled it,
// not as the kind may leave it.
void observe(EASKindFunction kind, int32_t call, const EASScriptBlock *block)
{
    // Path points and particles pass unrecorded. A script that closes a particle block therefore
    // gives result 1 and an empty block list.
    if (kind != sneasco_kind && kind != sneascl_kind)
        return;
    const char *name = kind == sneasco_kind ? "sneasco" : "sneascl";
    // Logs the open, reopen and close calls alike, so a test can compare their exact order through
    // sntest_log().
    sntest_call("%s_kind(%d)", name, call);
    // The block is null when START opens a kind, so it may be dereferenced only once the call is
    // known to be the closing one.
    if (call == SNEAS_KIND_CLOSE)
        closed_blocks.push_back({name, *block});
}

struct SneasTest : SceneTest {
    void SetUp() override
    {
        // The base fixture goes first: the scripts that reset() writes go into its folder.
        SceneTest::SetUp();
        sneas_test_start();
        load_three_sectors(); // the lights' pool
        // Set before reset(), which is harmless because reset() empties both the log and the block
        // list as its last steps.
        sneas_set_kind_observer(observe);
        reset();
    }
    // An empty pass forgets the macros, the open block and the path points of earlier scripts.
    void reset()
    {
        sntest_reset();
        // Both scripts must exist, even empty, for the pass to run without reporting a file it
        // could not open.
        script(SNEAS_GLOBAL_SCRIPT, "");
        script("easlvl1.txt", "");
        sneas_init();
        sneas_kill();
        // The empty scripts are taken away again so that a test starts without them; the
        // missing-script test depends on gscript.txt not being there.
        std::filesystem::remove(folder / SNEAS_GLOBAL_SCRIPT);
        std::filesystem::remove(folder / "easlvl1.txt");
        // Cleared a second time because the pass and the kill above may have logged calls, and
        // some tests compare the whole log.
        sntest_reset();
        closed_blocks.clear();
    }
    void TearDown() override
    {
        // Detached first, so that nothing during the clean-up below is recorded.
        sneas_set_kind_observer(nullptr);
        // Objects go before the scene files, as in the sample test: an object holds a pointer to
        // its geometry, which must not outlive the data it came from.
        sneas_kill();
        sneas_unload_files();
        sneas_test_stop();
        SceneTest::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // reader opens the file. An existing file of that name is replaced.
    void script(const std::string &name, const std::string &text) { std::ofstream(folder / name) << text; }
    // Writes the text as t.txt, the name the expected messages quote, and reads it at once. By
    // default this is pass 2, where blocks are built; 1 selects pass 1. State such as macros or an
    // open block carries over from one call to the next unless reset() comes between.
    int32_t parse(const std::string &text, int32_t pass1 = 0)
    {
        script("t.txt", text);
        return sneas_parse_script("t.txt", pass1);
    }
    // Wraps the lines in a complete object block. They must end with a newline, or END would be
    // glued to the last of them and the block would stay open.
    static std::string object(const std::string &lines) { return "FUNCTION CREATE_OBJECT\nSTART\n" + lines + "END\n"; }
    static const std::vector<SneasBlock> &blocks() { return closed_blocks; }
};

// One script that must be accepted and close exactly one object block, with the checks for the
// record it leaves.
struct BlockCase {
    const char *name;
    std::string text; // the whole script
    std::function<void(const EASScriptBlock &)> check;
};

// Each case runs from a fresh reader state. Most checks use values that differ from the defaults
// in the first case, so a keyword that did nothing would show.
TEST_F(SneasTest, LinesMacrosAndKeywordsFillTheBlock)
{
    const std::string normal = "", define_speed = "DEFINE SPEED 4\n";
    const BlockCase cases[] = {
        {"defaults", object(""),
         [](const EASScriptBlock &b) {
             EXPECT_EQ(b.draw_order, 503);
             EXPECT_EQ(b.object_class, 3);
             EXPECT_EQ(b.color[0], 255.0f);
             EXPECT_EQ(b.color[2], 255.0f);
             EXPECT_EQ(b.strength, 1.0f);
             EXPECT_EQ(b.alpha, 1.0f);
             EXPECT_EQ(b.reaction_life, -1);
             EXPECT_EQ(b.pathpoint.group, -1);
             EXPECT_EQ(b.pathpoint.point, -1);
             // Both sets start with the same defaults, though this block never names REACTION_SET.
             for (const EASMotionSet &m : b.motion) {
                 EXPECT_EQ(m.path_speed, 1);
                 EXPECT_EQ(m.flipbook_speed, 1);
                 EXPECT_EQ(m.alpha_speed, 1);
                 EXPECT_EQ(m.scale_speed, 1);
                 EXPECT_EQ(m.light_color_speed, 1);
                 // The odd one out: the other speeds start at 1, this one at 0.
                 EXPECT_EQ(m.light_strength_speed, 0);
                 EXPECT_EQ(m.flipbook_sequence[0], -1);
                 EXPECT_EQ(m.alpha_sequence[0], -1.0f);
                 // An entry from the middle, because the whole table has to be filled: light
                 // sequences have no end mark, so the unset value tells where the script's values
                 // stop.
                 EXPECT_EQ(m.light_color_sequence[1][7], SNEAS_UNSET);
                 EXPECT_EQ(m.light_strength_sequence[255], SNEAS_UNSET);
             }
         }},
        {"blanks and a comment after a name", object("GEOMETRY rock_1   \t ; a rock/\n"),
         [](const EASScriptBlock &b) { EXPECT_STREQ(b.geometry, "rock_1"); }},
        {"a slash at the end joins the next line", object("ID a/\nb\n"),
         [](const EASScriptBlock &b) { EXPECT_STREQ(b.id, "ab"); }},
        {"a slash inside drops the next character", object("ID a/xb\n"),
         [](const EASScriptBlock &b) { EXPECT_STREQ(b.id, "ab"); }},
        {"a line text-mode ends with CR LF", object("ID crlf\r\nGEOMETRY g\r\n"),
         [](const EASScriptBlock &b) { EXPECT_STREQ(b.id, "crlf"); }},
        {"keywords match by prefix and in any case", object("IDENT x\ngeometry Tree\n"),
         [](const EASScriptBlock &b) {
             // IDENT begins with the keyword ID, so the rest of the word, ENT, becomes the
             // argument and x is left over.
             EXPECT_STREQ(b.id, "ENT");
             EXPECT_STREQ(b.geometry, "Tree");
         }},
        {"a macro by its whole name", define_speed + object("PATH_SPEED #SPEED\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.motion[0].path_speed, 4); }},
        {"a macro by a prefix, any case", define_speed + object("PATH_SPEED #sp\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.motion[0].path_speed, 4); }},
        {"an unmatched macro leaves no argument", define_speed + object("DRAW_ORDER #QUICK\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.draw_order, 0); }},
        {"a macro of several words", "DEFINE SPIN 1.5 2 3\n" + object("DROTATION #SPIN\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.motion[0].drotation[2], 3.0f); }},
        {"a token keeps its first 31 characters", object("ID abcdefghijklmnopqrstuvwxyz0123456789\n"),
         [](const EASScriptBlock &b) { EXPECT_STREQ(b.id, "abcdefghijklmnopqrstuvwxyz01234"); }},
        {"missing numbers", object("DRAW_ORDER\nALPHA_INIT\nDRAW_BRIGHT\nCOLOR 10\nROTATION 1 2\n"),
         [](const EASScriptBlock &b) {
             // A keyword without its number does not keep the default: the draw order goes from
             // 503 to 0, and alpha below from 1 to 0.
             EXPECT_EQ(b.draw_order, 0);
             EXPECT_EQ(b.alpha, 0.0f);
             EXPECT_EQ(b.draw_bright, 0);
             EXPECT_EQ(b.color[0], 10.0f);
             // COLOR 10 gives red alone. The missing green stays at 255, whereas a missing
             // ROTATION number becomes 0.
             EXPECT_EQ(b.color[1], 255.0f);
             EXPECT_EQ(b.motion[0].rotation[1], 2.0f);
             EXPECT_EQ(b.motion[0].rotation[2], 0.0f);
         }},
        {"numbers stop at the first character that does not fit",
         object("DRAW_ORDER -12x\nREACTION_RADIUS 2.5e1z\nSTRENGTH nan\nDELAY_MOTION 99999999999\n"),
         [](const EASScriptBlock &b) {
             // The digits before the x still count. In the same way 2.5e1z is read as 2.5e1, which
             // is 25.
             EXPECT_EQ(b.draw_order, -12);
             EXPECT_EQ(b.reaction_radius, 25.0f);
             // The word nan is not taken as a number, so the field becomes 0 instead of a NaN that
             // would spread through later arithmetic.
             EXPECT_EQ(b.strength, 0.0f);
             // 99999999999 does not fit 32 bits and saturates instead of wrapping round.
             EXPECT_EQ(b.motion[0].delay, INT32_MAX);
         }},
        {"clamps", object("COLOR 300 -300 7\nSTRENGTH 2\nREACTION_LIFE 0\nPATH_SPEED 0\nPATH_SMOOTH 3.9\n"
                          "FLIPBOOK_START 256\nALPHA_INIT 1.5\nDELAY_MOTION -4\nLIGHT_INNER_RADIUS -1\n"),
         [](const EASScriptBlock &b) {
             // Colours are limited to -255..255: 300 comes down to 255 and -300 up to -255, so
             // negative colours are legal.
             EXPECT_EQ(b.color[0], 255.0f);
             EXPECT_EQ(b.color[1], -255.0f);
             EXPECT_EQ(b.color[2], 7.0f);
             EXPECT_EQ(b.strength, 1.0f);
             // A life of 0 is turned into -1, the endless value; a positive life such as 5 is
             // kept, as the next case shows.
             EXPECT_EQ(b.reaction_life, -1);
             EXPECT_EQ(b.motion[0].path_speed, 1);
             // The fraction is cut off, not rounded: 3.9 gives 3.
             EXPECT_EQ(b.motion[0].path_smooth, 3);
             // 256 is out of range and becomes -1 rather than the nearest legal frame; 255 passes
             // in the next case.
             EXPECT_EQ(b.motion[0].flipbook_start, -1);
             EXPECT_EQ(b.alpha, 1.0f);
             EXPECT_EQ(b.motion[0].delay, 0);
             EXPECT_EQ(b.inner_radius, 0.0f);
         }},
        {"more clamps", object("STRENGTH -3\nREACTION_LIFE 5\nPATH_SMOOTH -2.5\nFLIPBOOK_START 255\nSCALE_INIT -2\n"),
         [](const EASScriptBlock &b) {
             EXPECT_EQ(b.strength, 0.0f); // SCALE_INIT shares the field, below 0 becomes 0
             EXPECT_EQ(b.reaction_life, 5);
             // Cutting off the fraction of -2.5 would leave -2, so this 0 shows the lower limit at
             // work.
             EXPECT_EQ(b.motion[0].path_smooth, 0);
             EXPECT_EQ(b.motion[0].flipbook_start, 255);
         }},
        {"a huge smoothing stays an int", object("PATH_SMOOTH 1e30\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.motion[0].path_smooth, INT32_MAX); }},
        {"class words", object("CLASS bravo\n"), [](const EASScriptBlock &b) { EXPECT_EQ(b.object_class, 3); }},
        {"class E", object("CLASS e\n"), [](const EASScriptBlock &b) { EXPECT_EQ(b.object_class, 6); }},
        {"class NONE", object("CLASS none\n"), [](const EASScriptBlock &b) { EXPECT_EQ(b.object_class, 0); }},
        {"class NONEX is N", object("CLASS NONEX\n"), [](const EASScriptBlock &b) { EXPECT_EQ(b.object_class, 0); }},
        {"parent links", object("PARENT_LINK abs\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.parent_link, EAS_LINK_ABSOLUTE); }},
        {"parent link R, then an unknown word keeps it", object("PARENT_LINK Rel\nPARENT_LINK x\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.parent_link, EAS_LINK_RELATIVE); }},
        {"dummy type", object("TYPE DUMMY_OBJECT_2\n"), [](const EASScriptBlock &b) { EXPECT_EQ(b.dummy, 1); }},
        {"other type", object("TYPE DUMMY\n"), [](const EASScriptBlock &b) { EXPECT_EQ(b.dummy, 0); }},
        {"rotation from the locators", object("ROTATION 1 USE_LOCATORS 3\n"),
         [](const EASScriptBlock &b) {
             // The word may stand anywhere among the numbers and cancels them all: the 1 before it
             // is not stored either.
             EXPECT_EQ(b.use_locators, 1);
             EXPECT_EQ(b.motion[0].rotation[0], 0.0f);
         }},
        {"REACTION_SET steers the motion into the second set",
         object("PATH_SPEED 3\nREACTION_SET\nPATH_SPEED 5\nROTATION 9\nCOLOR 1 2 3\n"),
         [](const EASScriptBlock &b) {
             // The value given before REACTION_SET must survive the second PATH_SPEED, which goes
             // to the other set.
             EXPECT_EQ(b.motion[0].path_speed, 3);
             EXPECT_EQ(b.motion[1].path_speed, 5);
             EXPECT_EQ(b.motion[1].rotation[0], 9.0f);
             EXPECT_EQ(b.motion[0].rotation[0], 0.0f);
             EXPECT_EQ(b.color[0], 1.0f); // one set only
         }},
        {"flipbook frames end at a negative number", object("FLIPBOOK_SEQUENCE 0 1 2 -5 7\n"),
         [](const EASScriptBlock &b) {
             // Any negative number ends the list and is stored as -1, so -5 becomes the end mark
             // and the 7 after it is ignored.
             const int32_t *s = b.motion[0].flipbook_sequence;
             EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{0, 1, 2, -1}));
         }},
        {"alpha values above 1 become 1; -1 ends", object("ALPHA_SEQUENCE 0.5 3 -1 0.2\nSCALE_SEQUENCE 3 -1.5\n"),
         [](const EASScriptBlock &b) {
             // Alpha 3 is cut to 1 while scale 3 stays as it is. Both lists store -1.0 as their
             // end mark, even where the script says -1.5.
             const float *a = b.motion[0].alpha_sequence, *s = b.motion[0].scale_sequence;
             EXPECT_EQ(std::vector<float>(a, a + 3), (std::vector<float>{0.5f, 1.0f, -1.0f}));
             EXPECT_EQ(std::vector<float>(s, s + 2), (std::vector<float>{3.0f, -1.0f}));
         }},
        {"light sequences have no end mark", object("LIGHT_COLOR_SEQUENCE_GREEN 1 -2\nLIGHT_STRENGTH_SEQUENCE -0.5\n"),
         [](const EASScriptBlock &b) {
             // Index 1 is green. The -2 is kept as a value and does not end the list; the entry
             // after it is simply still unset.
             const float *g = b.motion[0].light_color_sequence[1];
             EXPECT_EQ(std::vector<float>(g, g + 3), (std::vector<float>{1.0f, -2.0f, SNEAS_UNSET}));
             EXPECT_EQ(b.motion[0].light_strength_sequence[0], -0.5f);
             // The green keyword must leave the red list untouched.
             EXPECT_EQ(b.motion[0].light_color_sequence[0][0], SNEAS_UNSET);
         }},
        {"light colour limits default per keyword", object("LIGHT_COLOR_MIN_RAND 5\nLIGHT_COLOR_MAX_RAND 7\n"),
         [](const EASScriptBlock &b) {
             // Missing entries are filled differently by the two keywords: 0 for the lower limit
             // and 255 for the upper, which leaves the widest range.
             EXPECT_EQ(b.motion[0].light_color_min_rand[1], 0.0f);
             EXPECT_EQ(b.motion[0].light_color_max_rand[0], 7.0f);
             EXPECT_EQ(b.motion[0].light_color_max_rand[2], 255.0f);
         }},
        {"face camera without y sets both; the plain one only itself",
         object("FACE_CAMERA_NO_Y yes\nLIGHT_DYNAMIC_VERTEX true\nLIGHT_DYNAMIC_POINT TRUEISH\n"),
         [](const EASScriptBlock &b) {
             EXPECT_EQ(b.face_camera, 1);
             EXPECT_EQ(b.face_camera_no_y, 1);
             // TRUEISH counts as true, so the start of the word is enough. With both light lines
             // given, the later one, for points, is the one left set.
             EXPECT_EQ(b.light_dynamic_point, 1);
             EXPECT_EQ(b.light_dynamic_vertex, 0);
         }},
        {"face camera", object("FACE_CAMERA Yes\n"),
         [](const EASScriptBlock &b) {
             EXPECT_EQ(b.face_camera, 1);
             EXPECT_EQ(b.face_camera_no_y, 0);
         }},
        {"callback and its data",
         object("CALLBACK_MESSAGE lvl1_train_cb\nCALLBACK_DATA_INT 1 2 3\nCALLBACK_DATA_FLOAT\n"
                "CALLBACK_DATA_STRING hello\n"),
         [](const EASScriptBlock &b) {
             // The script writes the name in lower case, so callbacks are found in any case. The
             // name must be whole, though: LVL1_TRAIN alone is refused in a later test.
             EXPECT_EQ(b.callback, LVL1_TRAIN_CB);
             EXPECT_EQ(b.has_int_data, 1);
             EXPECT_EQ(b.int_data[2], 3);
             // The keyword without values leaves the flag at 0, so the flag means that data was
             // given, not that the keyword was seen.
             EXPECT_EQ(b.has_float_data, 0);
             EXPECT_EQ(b.has_string, 1);
             EXPECT_STREQ(b.string, "hello");
         }},
        {"at most 16 callback ints", object("CALLBACK_DATA_INT 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"),
         [](const EASScriptBlock &b) { EXPECT_EQ(b.int_data[15], 16); }},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a macro from an earlier case could still match, and the block count below
        // would include earlier blocks.
        reset();
        EXPECT_EQ(parse(c.text), 1);
        // An assertion rather than an expectation, because the lines below read the first entry.
        ASSERT_EQ(blocks().size(), 1u);
        EXPECT_EQ(blocks()[0].kind, "sneasco");
        c.check(blocks()[0].block);
    }
}

TEST_F(SneasTest, LastLineWithoutNewlineIsDropped)
{
    // END has no newline and is dropped, so the block stays open although the file counts as
    // accepted.
    EXPECT_EQ(parse("FUNCTION CREATE_OBJECT\nSTART\nID a\nEND"), 1);
    EXPECT_TRUE(blocks().empty());
    // The block from the first call is still open here. START clears it and begins again, so the
    // result is one closed block, not two.
    EXPECT_EQ(parse("FUNCTION CREATE_OBJECT\nSTART\nID a\nEND\n"), 1);
    EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(SneasTest, EofStopsOnlyItsOwnFile)
{
    script("inner.txt", "EOF\nFOO\n");
    // FOO is an unknown command that would fail the file, so result 1 proves that both EOF lines
    // hid what follows them. The object between them shows that the inner EOF did not end the
    // outer script.
    EXPECT_EQ(parse("SCRIPT inner.txt\n" + object("ID after\n") + "EOF\nFOO\n"), 1);
    ASSERT_EQ(blocks().size(), 1u);
    EXPECT_STREQ(blocks()[0].block.id, "after");
}

TEST_F(SneasTest, UnknownCallbackWarnsAndGivesNone)
{
    CapturedOutput out;
    // An unknown callback is only a warning: the script is still accepted and the block closes
    // with a null callback.
    EXPECT_EQ(parse(object("CALLBACK_MESSAGE LVL1_TRAIN\n")), 1);
    EXPECT_NE(out.text().find("sneas_CALLBACK_MESSAGE WARNING: Couldn't find callback \"LVL1_TRAIN\"\n"),
              std::string::npos);
    ASSERT_EQ(blocks().size(), 1u);
    EXPECT_EQ(blocks()[0].block.callback, nullptr);
}

TEST_F(SneasTest, PassOneKnowsOnlyScriptLoadAndEof)
{
    CapturedOutput out;
    // In pass 1 other words are passed over in silence, even FOO, which no pass knows. The same
    // text fails in pass 2 below.
    EXPECT_EQ(parse("GEOMETRY rock\nFOO 1\n" + object("ID x\n"), 1), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(blocks().empty());

    EXPECT_EQ(parse("GEOMETRY rock\nFOO 1\n" + object("ID x\n"), 0), 0);
    // The echoed line carries a blank after its last word, and the expected text has to match it.
    EXPECT_NE(out.text().find("sneas_parse_line(): WARNING - command line \"FOO 1 \" not legal in script t.txt\n"),
              std::string::npos);
    EXPECT_NE(out.text().find("sneas_parse_script ERROR : script t.txt cannot be completed\n"), std::string::npos);
    EXPECT_TRUE(blocks().empty()); // the file stopped at FOO
}

// FUNCTION selects a kind, START opens a block of it and END closes the block and drops the
// selection. While a kind is selected, a further FUNCTION does not replace it: CREATE_LIGHT
// followed by CREATE_OBJECT closes a light.
TEST_F(SneasTest, BlocksNeedTheirKind)
{
    struct Case {
        const char *name;
        std::string text;
        int32_t result;
        std::vector<std::string> kinds; // of the closed blocks
        // Null when the case expects no particular message.
        const char *message;
    } cases[] = {
        {"the first kind named stays selected", "FUNCTION CREATE_LIGHT\nFUNCTION CREATE_OBJECT\nSTART\nEND\n", 1,
         {"sneascl"}, nullptr},
        {"a kind name is a prefix of the word", "FUNCTION create_objects\nSTART\nEND\n", 1, {"sneasco"}, nullptr},
        {"START without FUNCTION", "START\n" + object(""), 0, {}, "cannot be completed"},
        {"END closes the kind: a second START fails", object("") + "START\nEND\n", 0, {"sneasco"},
         "cannot be completed"},
        {"END without START", "FUNCTION CREATE_OBJECT\nEND\n", 0, {}, "cannot be completed"},
        {"an unknown kind", "FUNCTION CREATE_WIDGET\nSTART\nEND\n", 0, {},
         "sneas_FUNCTION ERROR : Function CREATE_WIDGET not legal\n"},
        {"particles do nothing", "FUNCTION CREATE_PARTICLE\nSTART\nID smoke\nEND\n", 1, {}, nullptr},
        {"DEFINE without a name", "DEFINE\n", 0, {}, "cannot be completed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Failed cases leave state behind, for instance a kind selected by FUNCTION that would let
        // a later START succeed.
        reset();
        CapturedOutput out;
        EXPECT_EQ(parse(c.text), c.result);
        std::vector<std::string> kinds;
        for (const SneasBlock &b : blocks())
            kinds.push_back(b.kind);
        EXPECT_EQ(kinds, c.kinds);
        if (c.message) {
            EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        }
    }
}

TEST_F(SneasTest, StartOnAnOpenBlockTellsTheKind)
{
    EXPECT_EQ(parse("FUNCTION CREATE_LIGHT\nSTART\nID lost\nSTART\nID kept\nEND\n"), 1);
    // The second START first tells the kind that its block was still open (-1), then opens anew
    // (0). Only the last block reaches the closing call.
    EXPECT_EQ(sntest_log(),
              (std::vector<std::string>{"sneascl_kind(0)", "sneascl_kind(-1)", "sneascl_kind(0)", "sneascl_kind(1)"}));
    ASSERT_EQ(blocks().size(), 1u);
    EXPECT_STREQ(blocks()[0].block.id, "kept"); // START clears the record
}

TEST_F(SneasTest, LoadFillsTheDirectoryUntilItIsFull)
{
    // A bare header is enough of a scene file to be loaded. The script names it in lower case and
    // without the extension.
    write("ROCK.MIF", mkscene_header());
    std::string loads;
    for (int i = 0; i < SNEAS_MAX_FILES; i++)
        loads += "LOAD rock\n";
    CapturedOutput out;
    // The directory is already full after 256 loads of the same name, since repeats are not
    // merged. The four further names are refused, yet the script still counts as accepted.
    EXPECT_EQ(parse(loads + "LOAD rock missing averyverylongname\nLOAD rock\n", 1), 1);
    EXPECT_EQ(sneas_get_file_count(), SNEAS_MAX_FILES);
    EXPECT_EQ(Miff_GetFileCount(), SNEAS_MAX_FILES);
    std::string text = out.text();
    size_t full = text.find("sneas_add_file ERROR : File directory full.");
    EXPECT_NE(full, std::string::npos);
    // Searching on from just past the first message shows that it is printed again, not once only.
    EXPECT_NE(text.find("File directory full.", full + 1), std::string::npos); // every later name
    sneas_unload_files();
    EXPECT_EQ(sneas_get_file_count(), 0);
    EXPECT_EQ(Miff_GetFileCount(), 0);
}

TEST_F(SneasTest, LoadSkipsNamesItCannotLoad)
{
    write("ROCK.MIF", mkscene_header());
    CapturedOutput out;
    // A name that fails does not end the line: rock, after two bad names, is still loaded, and the
    // second line makes it two files.
    EXPECT_EQ(parse("LOAD missing averyverylongname rock\nLOAD rock\n", 1), 1);
    EXPECT_NE(out.text().find("sneas_add_file ERROR : Could not add file missing\n"), std::string::npos);
    EXPECT_NE(out.text().find("sneas_add_file ERROR : Could not add file averyverylongname\n"), std::string::npos);
    EXPECT_EQ(sneas_get_file_count(), 2);
    EXPECT_EQ(parse("LOAD rock\n", 0), 1); // pass 2 loads nothing
    EXPECT_EQ(sneas_get_file_count(), 2);
}

// Faults a script could cause: each is refused with a message and the game goes on.
TEST_F(SneasTest, ScriptThatIncludesItselfStopsAtTheNestingLimit)
{
    script("self.txt", "SCRIPT self.txt\n");
    CapturedOutput out;
    // The failure at the innermost level passes up through each SCRIPT line, so the outer file
    // stops as well and its object is never built.
    EXPECT_EQ(parse("SCRIPT self.txt\n" + object("ID never\n")), 0);
    EXPECT_NE(out.text().find("sneas_SCRIPT ERROR : self.txt nested deeper than 16 scripts\n"), std::string::npos);
    EXPECT_NE(out.text().find("sneas_SCRIPT ERROR : problem loading up script file self.txt.\n"), std::string::npos);
    EXPECT_TRUE(blocks().empty());
    // Sixteen levels are fine.
    for (int i = 1; i < SNEAS_MAX_NESTING; i++)
        script("n" + std::to_string(i) + ".txt", "SCRIPT n" + std::to_string(i + 1) + ".txt\n");
    // The loop chained n1 to n15, so this is the sixteenth file below t.txt, the deepest level
    // allowed.
    script("n16.txt", object("ID deep\n"));
    EXPECT_EQ(parse("SCRIPT n1.txt\n"), 1);
    EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(SneasTest, LineTooLongIsReportedAndSkipped)
{
    CapturedOutput out;
    // The ID line has 1103 characters. It must be skipped to its newline: were the tail read as a
    // line of its own, it would be an unknown command and the result 0.
    EXPECT_EQ(parse("FUNCTION CREATE_OBJECT\nSTART\nID " + std::string(1100, 'x') + "\nID next\nEND\n"), 1);
    EXPECT_NE(out.text().find("Assertion \"count >= MAX_LINE_SIZE\" failed at sneas line"), std::string::npos);
    EXPECT_NE(out.text().find("sneas_read_line(): Line too long"), std::string::npos);
    ASSERT_EQ(blocks().size(), 1u);
    EXPECT_STREQ(blocks()[0].block.id, "next");
    // 1023 characters are a line.
    std::string longest = "ID " + std::string(MAX_LINE_SIZE - 5, ' ') + "y";
    // 3 characters for the keyword and its blank, 1019 blanks and the y make 1023, the longest
    // line that fits with its terminator.
    ASSERT_EQ(longest.size(), static_cast<size_t>(MAX_LINE_SIZE - 1));
    out.clear();
    EXPECT_EQ(parse(object(longest + "\n")), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_STREQ(blocks().back().block.id, "y");
}

TEST_F(SneasTest, LineGrownPastItsBufferByMacrosFails)
{
    std::string words;
    for (int i = 0; i < 40; i++)
        words += "abc ";
    CapturedOutput out;
    // The written line is short, but each #W grows to the 127 characters a macro keeps: nine of
    // them make 1143, more than the 1024 of the line buffer. Here the script fails instead of
    // skipping the line.
    EXPECT_EQ(parse("DEFINE W " + words + "\n" + object("GEOMETRY #W #W #W #W #W #W #W #W #W\nID x\n")), 0);
    EXPECT_NE(out.text().find("sneas_parse_line ERROR : a line of script t.txt grows past 1024 characters"),
              std::string::npos);
    EXPECT_TRUE(blocks().empty());
}

TEST_F(SneasTest, RejectedLongLineEchoesAShortPrefix)
{
    CapturedOutput out; // the tests' handler throws on any assertion, an over-long report among them
    std::string words;
    // 300 characters, well below the line limit, so the line is read normally and fails only as an
    // unknown command.
    for (int i = 0; i < 150; i++)
        words += "Q ";
    EXPECT_EQ(parse(words + "\n"), 0);
    std::string text = out.text();
    size_t at = text.find("not legal in script t.txt");
    ASSERT_NE(at, std::string::npos);
    // Searching backwards from the end of the message finds the beginning of the same report, so
    // the distance covers its prefix and the echoed text.
    size_t begin = text.rfind("sneas_parse_line(): WARNING", at);
    EXPECT_LT(at - begin, 200u);
}

TEST_F(SneasTest, DefineKeepsAValueOf127Characters)
{
    std::string ones;
    for (int i = 0; i < 70; i++)
        ones += "1 ";
    // The value begins at the blank after the name: 127 characters hold 63 ones.
    EXPECT_EQ(parse("DEFINE V " + ones + "\n" + object("FLIPBOOK_SEQUENCE #V\n")), 1);
    ASSERT_EQ(blocks().size(), 1u);
    const int32_t *s = blocks()[0].block.motion[0].flipbook_sequence;
    // One blank and 63 pairs of a 1 and a blank are exactly 127 characters. The sixty-third value
    // is the last, and the end mark follows it; one character more would let in a sixty-fourth.
    EXPECT_EQ(s[62], 1);
    EXPECT_EQ(s[63], -1);
}

// Both passes over the sample cabinet's scripts of two tracks.
TEST_F(SneasTest, SampleScriptsLoadAndBuild)
{
    ASSERT_TRUE(mkscript_write_all(folder.string()));
    fake_pexa().textures.resize(256); // two tracks' scenery and behaviour objects
    // Two rounds in one test, so anything the first track left behind would upset the counts of
    // the second.
    for (int track : {0, 1}) {
        SCOPED_TRACE(track);
        sngame_set_track_index(track);
        // reset() is not called between the rounds, so the blocks of the first track have to be
        // dropped by hand.
        closed_blocks.clear();
        CapturedOutput out;
        // Pass 1 must come before pass 2, because the blocks refer to geometry from the scene
        // files it loads.
        sneas_load();
        EXPECT_EQ(sneas_get_file_count(), MKSCRIPT_FILES);
        EXPECT_EQ(Miff_GetFileCount(), MKSCRIPT_FILES);
        EXPECT_NE(Geolib_FindObject(("S" + std::to_string(track + 1) + "LOCLAMP").c_str(), 0), nullptr);
        sneas_init();
        EXPECT_EQ(out.text(), "");
        // The macros last no longer than the pass, so one track's definitions cannot reach the
        // next.
        EXPECT_EQ(sneas_get_define_count(), 0);
        EXPECT_EQ(sneaspp_get_count(), MKSCRIPT_PATHPOINTS);
        int objects = 0, lights = 0;
        for (const SneasBlock &b : blocks())
            (b.kind == "sneasco" ? objects : lights)++;
        const int extra = mkscript_mist_objects(track) + mkscript_behaviour_objects(track);
        // Blocks closed and objects built are counted against separate constants, so a block that
        // was read but built nothing would be noticed.
        EXPECT_EQ(objects, MKSCRIPT_OBJECT_BLOCKS + extra);
        EXPECT_EQ(lights, MKSCRIPT_LIGHT_BLOCKS);
        EXPECT_EQ(sneasco_get_count(), MKSCRIPT_OBJECTS + extra);
        EXPECT_EQ(sneascl_get_count(), MKSCRIPT_LIGHTS);
        EXPECT_EQ(sneasco_get_object(0)->geometry->levels, 2);
        // The light must point at the callback record inside the object itself, not at a copy.
        EXPECT_EQ(sneascl_get_light(4)->carrier, &sneasco_get_object(4)->cb);
        // Indices into blocks() follow the order of reading, with objects and lights mixed, so
        // reordering the sample scripts would break these checks.
        EXPECT_STREQ(blocks()[1].block.id, ("sign" + std::to_string(track + 1)).c_str());
        EXPECT_NE(blocks()[1].block.callback, nullptr);
        EXPECT_EQ(blocks()[1].block.float_data[1], 1.5f);
        EXPECT_EQ(blocks()[1].block.motion[EAS_MOTION_REACTION].drotation[1], 3.0f);
        EXPECT_EQ(blocks()[2].block.inner_radius, 12.0f);
        EXPECT_STREQ(blocks()[3].block.parent_id, ("flag" + std::to_string(track + 1)).c_str());
        for (int k = 0; k < MKSCRIPT_CHECKPOINTS; k++) {
            // The point comes first and the group second.
            const EASPathpoint *p = sneas_find_EASPathpoint(mkscript_checkpoint(track, k), 2);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->ints[0], mkscript_checkpoint_bonus(track, k));
        }
        const EASPathpoint *fog = sneas_find_first_EASPathpoint(1);
        ASSERT_NE(fog, nullptr);
        EXPECT_EQ(fog->floats[3], 197.0f);
        EASPathpoint *before, *after;
        // A position a quarter of the way through the path's vertices, chosen so that group 3 has
        // a point on either side of it.
        sneas_find_EASPathpoints(MKTRACK_PATH_VERTS / 4, 3, &before, &after);
        EXPECT_NE(before, nullptr);
        EXPECT_NE(after, nullptr);
        sneas_kill();
        sneas_unload_files();
        // After the kill and the unload every count must be back at zero and the display object
        // gone, or the next track would start on top of the old one.
        EXPECT_EQ(sneasco_get_count(), 0);
        EXPECT_EQ(sneascl_get_count(), 0);
        EXPECT_EQ(Objlib_FindObjectById(SNEASCO_DISPLAY_ID), nullptr);
        EXPECT_EQ(sneaspp_get_count(), 0);
        EXPECT_EQ(sneas_get_file_count(), 0);
        EXPECT_EQ(Miff_GetFileCount(), 0);
    }
}

TEST_F(SneasTest, MissingScriptsAreReportedAndThePassGoesOn)
{
    CapturedOutput out;
    // Script names use the index plus one, so index 4 reads easlvl5.txt.
    sngame_set_track_index(4);
    script("easlvl5.txt", "FUNCTION CREATE_PATHPOINT\nSTART\nPATHPOINT_GROUP 2\nPATHPOINT_POINT 7\nEND\n");
    sneas_init();
    EXPECT_NE(out.text().find("sneas_parse_script ERROR : could not open gscript.txt\n"), std::string::npos);
    EXPECT_NE(out.text().find("sneas_init ERROR : Could not load up global script file gscript.txt.\n"),
              std::string::npos);
    // The track script is still read after the global one could not be opened, so its path point
    // exists.
    EXPECT_NE(sneas_find_EASPathpoint(7, 2), nullptr);
    out.clear();
    sneas_kill();
    // Index 5 asks for easlvl6.txt, which was never written, so this time pass 1 meets a missing
    // track script.
    sngame_set_track_index(5);
    sneas_load();
    EXPECT_NE(out.text().find("sneas_parse_script ERROR : could not open easlvl6.txt\n"), std::string::npos);
    EXPECT_NE(out.text().find("sneas_load(): Major problem with script file.\n"), std::string::npos);
}

} // namespace
