// Scene-file reader: names, the store's limits, headers and the chunk walk.
#include <cstring>

#include "scene_test_support.h"

namespace
{

// An empty subclass: the tests get their own suite name while the set-up and helpers come from
// SceneTest.
class MiffTest : public SceneTest
{
};

// The single path makes Pathlib_GetNumPaths() a probe for the chunk walk: 0 if the chunk was not
// handed on, 1 if it was.
mkscene_bytes one_path_file()
{
    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(line_path("P1", 3)));
    return file;
}

TEST_F(MiffTest, NamesIgnoreCaseOnLoadAndFree)
{
    write("track1.mif", one_path_file());
    ASSERT_EQ(Miff_LoadFile("track1"), 0);
    Miff_ProcessChunks();
    EXPECT_EQ(Pathlib_GetNumPaths(), 1);
    ASSERT_EQ(Miff_LoadFile("TRACK1.MIF"), 0); // the same file, loaded a second time
    Miff_ProcessChunks();
    // A second load of the same name is not merged with the first. Each load takes its own place
    // in the store, so it takes two frees to get back to 0.
    EXPECT_EQ(Miff_GetFileCount(), 2);
    // Each call frees one copy, and the name matches in any case, with or without the extension.
    EXPECT_EQ(Miff_FreeFile("Track1.Mif"), 0);
    EXPECT_EQ(Miff_FreeFile("tRACK1"), 0);
    EXPECT_EQ(Miff_GetFileCount(), 0);
    EXPECT_EQ(Pathlib_GetNumPaths(), 0);
    // With both copies gone the name is no longer found, which the caller sees as -1.
    EXPECT_EQ(Miff_FreeFile("track1"), -1);
}

TEST_F(MiffTest, HeaderOnlyFileLoadsAndUnknownTagIsSkipped)
{
    EXPECT_EQ(load("EMPTY.MIF", {}), 0);
    // The unknown chunk comes first on purpose: the path behind it is reached only if the walk
    // steps over the 12 bytes by the chunk's size.
    EXPECT_EQ(
        load("SKIP.MIF", {{0xBEEF, mkscene_bytes(12, 0xAA)}, {MIFF_TAG_PATH, mkscene_path_chunk(line_path("P", 2))}}),
        0);
    // The path was written as "P", so path names ignore case as well.
    EXPECT_NE(Pathlib_FindPath("p"), nullptr);
}

TEST_F(MiffTest, StoreHoldsAtMost256Files)
{
    write("A.MIF", mkscene_header());
    // ASSERT stops at the first failed load, so the load after the loop is known to meet a full
    // store.
    for (int i = 0; i < MIFF_MAX_FILES; i++)
        ASSERT_EQ(Miff_LoadFile("a.mif"), 0);
    CapturedOutput out;
    EXPECT_EQ(Miff_LoadFile("a.mif"), -1);
    EXPECT_NE(out.text().find("Miff_LoadFile(): ERROR loading a.mif, max file count\n"), std::string::npos);
    // One free must make room for exactly one more load, which shows that a freed place is used
    // again.
    EXPECT_EQ(Miff_FreeFile("A.MIF"), 0);
    EXPECT_EQ(Miff_LoadFile("a.mif"), 0);
}

TEST_F(MiffTest, TwelfthHandlerIsRefused)
{
    // Empties the handler table, so that the loop can fill every place itself. Handlers still
    // registered would make it run out early.
    Miff_InitHandlers();
    for (int i = 0; i < MIFF_MAX_HANDLERS; i++)
        EXPECT_EQ(Miff_RegisterHandler(0x100 + i, Pathlib_MiffHandler), 0);
    CapturedOutput out;
    EXPECT_EQ(Miff_RegisterHandler(0x200, Pathlib_MiffHandler), -1);
    EXPECT_EQ(out.text(), "Miff_RegisterHandler(): ERROR too many handlers\n");
}

TEST_F(MiffTest, OverLongNamesAreRefusedAfterTheAssertion)
{
    // MIFF_NAME_SIZE works out as 13. Thirteen characters fail the first test (13 > 12). Nine
    // without an extension fail the second (9 > 8). "ABCDEFGH.TXT" has 12 and passes the first,
    // but only .MIF counts as an extension, so it is held to the limit of 8.
    struct Case {
        const char *name;
        const char *expression;
        int load_line, free_line;
    } cases[] = {
        {"ABCDEFGHIJKLM", "(strlen(szFilename) > MIFF_NAME_SIZE - 1)", 363, 224},
        {"ABCDEFGHI", "(strlen(szFilename) > MIFF_NAME_SIZE - 5)", 370, 231},
        {"ABCDEFGH.TXT", "(strlen(szFilename) > MIFF_NAME_SIZE - 5)", 370, 231},
    };
    // Lets the assertion return, so that the -1 behind it is reached; the test handler would
    // otherwise throw.
    testlib_continue_on_assert();
    for (const Case &c : cases) {
        testlib_reset_asserts();
        EXPECT_EQ(Miff_LoadFile(c.name), -1) << c.name;
        EXPECT_EQ(testlib_last_assert().expression, c.expression);
        EXPECT_EQ(testlib_last_assert().line, c.load_line);
        EXPECT_EQ(Miff_FreeFile(c.name), -1);
        EXPECT_EQ(testlib_last_assert().line, c.free_line);
        // One from the load and one from the free. Each stops at its first failed test, even for
        // the 13-character name, which is over both limits.
        EXPECT_EQ(testlib_assert_count(), 2);
    }
    EXPECT_EQ(Miff_GetFileCount(), 0);
}

TEST_F(MiffTest, MissingFileIsReported)
{
    CapturedOutput out;
    EXPECT_EQ(Miff_LoadFile("nothere"), -1);
    // The name is quoted as the caller gave it, with no extension added.
    EXPECT_EQ(out.text(), "Miff_LoadFile(): ERROR Can't find nothere\n");
}

// Bad headers fail the load; the file stays in the store (it can be freed by name) and is
// never walked.
TEST_F(MiffTest, BadHeadersFailAndAreNeverWalked)
{
    struct Case {
        const char *what;
        size_t word_offset; // 0 for none
        uint32_t value;
        size_t cut; // file length, 0 for whole
        const char *message;
    } cases[] = {
        {"tag", 0, 0xCCC1, 0, "Miff_ReadHeader(): ERROR bad header type CCC1\n"},
        {"size", 4, 160, 0, "Miff_ReadHeader(): ERROR bad header size\n"},
        {"version", 8, 6, 0, "Miff_ReadHeader(): ERROR bad version number(6 should be 7) on file BADFILE.MIF\n"},
        {"short", 0, MIFF_HEADER_TAG, 100,
         "Miff_ReadHeader(): ERROR file BADFILE.MIF has 100 bytes, less than its 172-byte header\n"},
    };
    for (const Case &c : cases) {
        mkscene_bytes file = one_path_file();
        // This write happens for every row. The "short" row puts the correct tag back at offset 0,
        // so only its cut to 100 bytes does harm.
        std::memcpy(&file[c.word_offset], &c.value, 4);
        if (c.cut)
            file.resize(c.cut);
        write("badfile.mif", file);
        CapturedOutput out;
        EXPECT_EQ(Miff_LoadFile("badfile"), -1) << c.what;
        // The rejected file is still in the store and holds a good path chunk, so a walk that did
        // not skip it would raise the path count or print a second message.
        Miff_ProcessChunks();
        EXPECT_EQ(out.text(), c.message);
        EXPECT_EQ(Pathlib_GetNumPaths(), 0);
        EXPECT_EQ(Miff_GetFileCount(), 1);
        // Also clears the store for the next row, which again expects a count of 1.
        EXPECT_EQ(Miff_FreeFile("badfile"), 0);
    }
}

TEST_F(MiffTest, ChunkPastTheEndOrOffItsWordStopsTheWalk)
{
    struct Case {
        const char *what;
        uint32_t size;
        uint32_t cut; // 0: the file whole
        const char *message;
    } cases[] = {
        {"past the end", 4000, 0,
         "Miff_ProcessChunks(): ERROR chunk CCC3 at offset 268 of file BADFILE.MIF has a bad size of 4000 bytes\n"},
        {"not a multiple of 4", 6, 0,
         "Miff_ProcessChunks(): ERROR chunk CCC3 at offset 268 of file BADFILE.MIF has a bad size of 6 bytes\n"},
        {"cut 4 bytes into its header", 0, 268 + 4,
         "Miff_ProcessChunks(): ERROR chunk at offset 268 of file BADFILE.MIF is cut short\n"},
    };
    for (const Case &c : cases) {
        mkscene_bytes file = one_path_file(); // a 96-byte path chunk at 172
        // This second chunk starts at 172 + 96 = 268, the offset in the messages, and its size
        // word is at 272.
        mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(line_path("P2", 1)));
        // A cut row ends the file at 272, just before the size word; the others keep the full
        // length and overwrite that word.
        if (c.cut)
            file.resize(c.cut);
        else
            std::memcpy(&file[268 + 4], &c.size, 4);
        write("badfile.mif", file);
        CapturedOutput out;
        // Loading succeeds because chunk sizes are looked at only by the walk.
        ASSERT_EQ(Miff_LoadFile("badfile"), 0);
        Miff_ProcessChunks();
        EXPECT_EQ(out.text(), c.message) << c.what;
        EXPECT_EQ(Pathlib_GetNumPaths(), 1); // the chunk before it went in
        EXPECT_EQ(Miff_FreeFile("badfile"), 0);
        EXPECT_EQ(Pathlib_GetNumPaths(), 0);
    }
}

TEST_F(MiffTest, RefusedChunkIsNotRemovedAgain)
{
    mkscene_bytes bad = mkscene_path_chunk(line_path("BAD", 2));
    // Four more bytes keep the size a multiple of 4, so the walk itself has no complaint and goes
    // on to the next chunk; it is the path handler that refuses this one.
    bad.resize(bad.size() + 4);
    CapturedOutput out;
    ASSERT_EQ(load("R.MIF", {{MIFF_TAG_PATH, bad}, {MIFF_TAG_PATH, mkscene_path_chunk(line_path("OK", 2))}}), 0);
    EXPECT_EQ(Pathlib_GetNumPaths(), 1);
    EXPECT_EQ(Miff_FreeFile("R.MIF"), 0); // no "Unregistered chunk removal" for the refused one
    EXPECT_EQ(Pathlib_GetNumPaths(), 0);
}

// Pure red, 255, becomes 76 (0x4C) in all three colour bytes, about 30 per cent, while the top
// byte 0x80 passes through.
TEST(MiffGrey, GreyKeepsAlpha) { EXPECT_EQ(Miff_GreyColor(0x80FF0000u), 0x804C4C4Cu); }

} // namespace
