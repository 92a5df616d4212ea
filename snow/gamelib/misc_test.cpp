/*
 * Tests assertion reports and handlers, the three output routines, the value and name checks, the
 * paranoia check and the checksum. By default a failed assertion throws AssertionFailure here.
 * Tests that must see what happens after one call testlib_continue_on_assert, which lets the code
 * run on and keeps a count and the last failure for inspection. CapturedOutput collects the
 * printed text, so that whole reports can be compared character by character.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "mem.h"
#include "misc.h"
#include "testlib.h"

namespace
{
// A second copy of the banner, so a change to the one in misc.cpp shows up as a failure here.
const std::string STARS = "*********************************************************\n";

std::string report_of(const char *message, const char *expression, const char *debug)
{
    misc_set_debug_message(debug);
    CapturedOutput out;
    // The handler throws only after the report is printed, so the text is complete although the
    // call never returns normally.
    EXPECT_THROW(misc_assert_failed(message, expression, "miff", 363), AssertionFailure);
    misc_set_debug_message(nullptr);
    return out.text();
}
} // namespace

// The program's handler ends at once, but through the quick-exit handlers, where the console
// gives the terminal its echo back.
TEST(AssertDeathTest, TheProgramsHandlerEndsThroughTheQuickExitHandlers)
{
    // The statement runs in a child process, so neither the handler nor the quick-exit function is
    // left behind in this one. The pattern also fixes the order: message, closing banner, then the
    // quick-exit output.
    EXPECT_EXIT(
        {
            std::at_quick_exit([] { std::fputs("quick-exit handlers ran\n", stderr); });
            misc_set_assert_handler(nullptr);
            misc_assert_failed("main_check_exists(): Data not present!", nullptr, "main", 61);
        },
        testing::ExitedWithCode(1), "Data not present!\n\\*+\nquick-exit handlers ran");
}

TEST(Assert, BannersByMessageExpressionAndDebugMessage)
{
    struct Case {
        const char *message, *expression, *debug;
        // The place ends in a full stop when there is no message, and in a colon with the message
        // on the next line when there is one.
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "\n" + STARS + "Assertion failed at miff line 363.\n" + STARS},
        {nullptr, "x > 1", nullptr, "\n" + STARS + "Assertion \"x > 1\" failed at miff line 363.\n" + STARS},
        {"Bad index", nullptr, nullptr, "\n" + STARS + "Assertion failed at miff line 363:\nBad index\n" + STARS},
        {"Bad index", "(which < 0)", "proc: shipmain",
         "\n" + STARS +
             "Assertion \"(which < 0)\" failed at miff line 363:\nBad index\nDebug message: proc: shipmain\n" + STARS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(report_of(c.message, c.expression, c.debug), c.expected);
}

// A report the game goes on after prints the same banner and never reaches the handler, even
// the program's, which would end the program.
TEST(Assert, NonFatalReportPrintsTheBannerAndReturns)
{
    misc_assert_handler_t previous = misc_set_assert_handler(nullptr);
    CapturedOutput out;
    misc_report_failed("snlink_recv_game_over(): Bad entity number", nullptr, "snlink", 0);
    // Put back before the checks, so that later tests do not run with a handler that ends the
    // process.
    misc_set_assert_handler(previous);
    EXPECT_EQ(out.text(),
              "\n" + STARS + "Assertion failed at snlink line 0:\nsnlink_recv_game_over(): Bad entity number\n" + STARS);
}

TEST(Assert, HandlerSeesTheFailureAndMayContinue)
{
    testlib_continue_on_assert();
    misc_assert_failed("mem_check_paranoia(): Lockup", nullptr, "memory", 118);
    // Getting here at all shows that misc_assert_failed returns when its handler does.
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "mem_check_paranoia(): Lockup");
    EXPECT_EQ(testlib_last_assert().file, "memory");
    EXPECT_EQ(testlib_last_assert().line, 118);
}

TEST(Output, TextOf254CharactersPassesAnd255IsCutAndReported)
{
    testlib_continue_on_assert();
    CapturedOutput out;
    // The longest text that passes: one more character would fill the buffer, which counts as too
    // long.
    std::string fits(254, 'a');
    misc_debug("%s", fits.c_str());
    EXPECT_EQ(testlib_assert_count(), 0);
    EXPECT_EQ(out.text(), fits);

    struct Case {
        // All three routines have the same signature, so one loop can run them through a pointer.
        void (*print)(const char *, ...);
        const char *message;
        int line;
    } cases[] = {
        {misc_debug, "misc_debug(): String too long", 159},
        {misc_warning, "misc_warning(): String too long", 185},
        {misc_error, "misc_error(): String too long", 211},
    };
    std::string too_long(300, 'b');
    for (const Case &c : cases) {
        // Output and assertions pile up, so both are cleared to judge each routine by itself.
        out.clear();
        testlib_reset_asserts();
        c.print("%s", too_long.c_str());
        ASSERT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
        EXPECT_EQ(testlib_last_assert().expression, "strlen(misc_print_buffer) >= DEBUG_MESSAGE_SIZE - 1");
        EXPECT_EQ(testlib_last_assert().line, c.line);
        // The report comes whole, then the text cut to 255 characters.
        std::string text = out.text();
        EXPECT_NE(text.find(c.message), std::string::npos);
        // The text survives because the report is formatted in another buffer than the one it is
        // waiting in.
        EXPECT_EQ(text.substr(text.size() - 255), std::string(255, 'b'));
    }
}

TEST(Output, LongReportDoesNotRecurse)
{
    testlib_continue_on_assert();
    // 600 characters are too many for the output routines but fit the 1023 of a report. If reports
    // went through those routines, their length check would raise an assertion inside an
    // assertion.
    std::string message(600, 'm');
    CapturedOutput out;
    misc_assert_failed(message.c_str(), nullptr, "misc", 1);
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_NE(out.text().find(message), std::string::npos);
}

TEST(Checks, FloatsVectorsAndMatrices)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A quarter of the smallest normal number: not zero, yet too small to be normal.
    const float denormal = FLT_MIN / 4;
    struct Case {
        float f;
        int valid;
    } floats[] = {{0.0f, 1},     {-0.0f, 1}, {1.5f, 1}, {-FLT_MAX, 1}, {FLT_MIN, 1},
                  {denormal, 0}, {inf, 0},   {-inf, 0}, {nan, 0}};
    testlib_continue_on_assert();
    for (const Case &c : floats) {
        EXPECT_EQ(misc_is_valid_float(c.f), c.valid) << c.f;
        testlib_reset_asserts();
        misc_check_float(c.f, "speed", "snphysic", 10);
        EXPECT_EQ(testlib_assert_count(), c.valid ? 0 : 1);
    }
    // The count is reset at the start of a row, so the failure of the last row, the NaN, is still
    // held here.
    EXPECT_EQ(testlib_last_assert().message, "Float speed is bad");

    testlib_reset_asserts();
    // Elements 1 and 2 are bad, so two reports are due and the last one names elem 2.
    Vector v = {1.0f, nan, denormal};
    misc_check_vector(&v, "pos", "snship", 20);
    EXPECT_EQ(testlib_assert_count(), 2); // goes on to the next element
    EXPECT_EQ(testlib_last_assert().message, "Vector pos is bad (elem 2)");

    testlib_reset_asserts();
    Matrix m = {};
    // Matrix elements are numbered straight through from 0 to 15, and the report uses the same
    // number.
    m.m[7] = inf;
    misc_check_matrix(&m, "cam", "camera", 30);
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "Matrix cam is bad (elem 7)");
}

TEST(Checks, NullPointersReportOnceAndReadNothing)
{
    testlib_continue_on_assert();
    misc_check_vector(nullptr, "pos", "snship", 20);
    misc_check_matrix(nullptr, "cam", "camera", 30);
    misc_check_pointer(nullptr, "data", "geolib", 40);
    // One for each call: the vector and matrix checks report the null and return before they look
    // at an element.
    EXPECT_EQ(testlib_assert_count(), 3);
    // rfind with position 0 is a test for how the text starts. The rest is left out because the
    // way %p prints null depends on the C library.
    EXPECT_EQ(testlib_last_assert().message.rfind("Pointer data is NULL", 0), 0u);
    EXPECT_EQ(testlib_last_assert().line, 40);
}

namespace
{
// Outside the test because the handler is a plain function pointer, and only a lambda without
// captures converts to one.
std::vector<int> failed_lines;
}

TEST(Checks, EightThreeNames)
{
    struct Case {
        const char *name;
        // 568 is the extension test, 569 the base before a dot, 572 a name without a dot.
        // "ABCDEFGHIJK.MIF" has a base of 15 - 4 = 11, over 8, so it gives 569 alone.
        std::vector<int> lines; // the failing tests, in order
    } cases[] = {
        {"ABCDEFGH.MIF", {}},
        {"TRACK", {}},
        {"ABCDEFGHIJK.MIF", {569}},
        {"TRACK.MIFF", {568}},
        {"ABCDEFGHIJ.MIFF", {568, 569}}, // both tests are made
        {"ABCDEFGHI", {572}},
        {"MAP.L1.MIF", {}}, // only the last dot counts
    };
    // Records every failure in order; the last assertion alone could not show that a name failed
    // two tests.
    misc_set_assert_handler([](const char *, const char *, const char *, int line) { failed_lines.push_back(line); });
    for (const Case &c : cases) {
        failed_lines.clear();
        misc_check_name(c.name, "MIFF");
        EXPECT_EQ(failed_lines, c.lines) << c.name;
    }
    // Replaces the recording handler, so that the message and expression can be read as well.
    testlib_continue_on_assert();
    misc_check_name("ABCDEFGHI", "MIFF");
    EXPECT_EQ(testlib_last_assert().message,
              "misc_check_name(): ABCDEFGHI has a base that's too long (from context MIFF)");
    EXPECT_EQ(testlib_last_assert().expression, "(strlen(name) > 8)");
}

TEST(Memory, ParanoiaMismatchLocksUp)
{
    testlib_continue_on_assert();
    // The setting 0 agrees with the one mem has here and passes quietly; 1 below is the mismatch.
    mem_check_paranoia(0, "snmain", 12);
    EXPECT_EQ(testlib_assert_count(), 0);
    CapturedOutput out;
    mem_check_paranoia(1, "snmain", 12);
    EXPECT_EQ(testlib_last_assert().message, "mem_check_paranoia(): Lockup");
    // The caller's module and line appear in the printed text, while the assertion's own message
    // stays the same short one.
    EXPECT_NE(out.text().find("set differently in module snmain, line 12"), std::string::npos);
}

TEST(Checksum, KnownVectors)
{
    struct Case {
        const char *bytes;
        // Given separately because the data may hold a zero byte. With a length of 0 or less no
        // byte is read, and the result is the start value 0xB704CE.
        int length;
        uint32_t expected;
    } cases[] = {
        {"", 0, 0xB704CE},
        {"", -3, 0xB704CE},
        {"\0", 1, 0x2385},
        {"123456789", 9, 0x26E7},
        {"abc", 3, 0xDE1B},
    };
    for (const Case &c : cases)
        EXPECT_EQ(misc_checksum(c.bytes, c.length), c.expected) << c.bytes << " " << c.length;
}

// One byte b gives table[0xCE ^ b] ^ 0xB704, the table entry worked out bit by bit here.
TEST(Checksum, EverySingleByte)
{
    for (int b = 0; b < 256; b++) {
        // For b = 0 the eight steps turn 0xCE into 0x9481, and 0x9481 ^ 0xB704 = 0x2385, the value
        // listed for a single zero byte in the test above.
        uint32_t entry = 0xCE ^ b;
        for (int bit = 0; bit < 8; bit++)
            entry = (entry & 1) ? (entry >> 1) ^ 0xA001 : entry >> 1;
        // A real one-byte copy: in the int b, the place of the low byte would depend on the
        // machine's byte order.
        uint8_t byte = static_cast<uint8_t>(b);
        EXPECT_EQ(misc_checksum(&byte, 1), entry ^ 0xB704) << b;
    }
}
