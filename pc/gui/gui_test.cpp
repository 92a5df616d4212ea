// The gui headless: text, shapes, painting, popups and threads, checked on the frame the screen
// would show. Goldens are compared exactly; a mismatch writes <name>.actual.png next to the test
// program, and GUI_GOLDEN_UPDATE=1 rewrites them.
#include "guiint.h"
#include "os/ospng.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Runs the gui without a display and checks it on the composed frame, the draw log and the
// messages that reach a window. The fixture gives each of its tests one window, whose procedure
// hands every message to this replaceable function, so a test sets the window's behaviour by
// assigning a lambda; while it is empty, the default procedure answers. Popup tests queue their
// keys first and then open the popup, whose own loop runs inside the call until something is taken
// or dismissed. The last test instead starts the demo as a separate process and checks its output
// and screenshots.
std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> handler;

// An empty std::function throws when called, so emptiness is tested on every message; that is also
// how a test without a handler gets the default behaviour.
intptr_t test_procedure(gui_hwnd_t hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return handler ? handler(message, wparam, lparam) : gui_def_window_proc(hwnd, message, wparam, lparam);
}

// The 900 is the weight, which FontMetricsFollowTheCellHeight reads back from the metrics. The
// caller owns the font and has to delete it once no DC has it selected.
gui_hobj_t diag_font(int height, const char *face = "Arial")
{
    return gui_create_font(height, 0, 0, 0, 900, 0, 0, 0, 0, 6, 0, 0, 0, face);
}

class Gui : public testing::Test
{
  protected:
    gui_hwnd_t hwnd = 0;
    // A stock object, so TearDown leaves it alone. As the class brush it makes every erased pixel
    // 0, which the pixel checks and popup_box rely on.
    gui_hobj_t black = 0;

    void SetUp() override
    {
        handler = nullptr;
        gui_set_headless(true);
        black = gui_get_stock_object(BLACK_BRUSH);
        ASSERT_TRUE(gui_register_class("GuiTestClass", test_procedure, black));
        hwnd = gui_create_window("GuiTestClass", "gui_test");
        // A fatal failure here skips the test body, but googletest still runs TearDown.
        ASSERT_TRUE(hwnd);
        // Switched on last, so that the log holds the test's own drawing:
        // FillsLeaveTheRightAndBottomEdgesAndLinesTheirEndPoint compares the whole log and expects
        // the erase from paint_now as its first line.
        gui_draw_log_enable(true);
    }
    void TearDown() override
    {
        gui_draw_log_enable(false);
        // The test body has returned by now, and its lambda may refer to locals that are gone.
        // Emptying the handler first sends any message from the window's destruction to the
        // default procedure.
        handler = nullptr;
        gui_destroy_window(hwnd);
    }

    // Paints the pending first paint (an erase to the class brush).
    void paint_now() { gui_redraw_window(hwnd, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

    // Turns the frame's R, G, B bytes into a colour with red in the low byte, so 0x0000FF is red
    // and 0xFF0000 blue. Pixel 10,20 starts at byte (20 * 640 + 10) * 3 = 38430.
    static gui_colorref_t pixel(const std::vector<uint8_t> &rgb, int x, int y)
    {
        const uint8_t *p = &rgb[((size_t)y * GUI_WIDTH + x) * 3];
        return p[0] | p[1] << 8 | p[2] << 16;
    }
    // Fetches a whole frame for one pixel, which suits a few probes; loops over many pixels fetch
    // the frame once and use the overload above.
    static gui_colorref_t pixel(int x, int y)
    {
        std::vector<uint8_t> rgb;
        guiscreen_frame(&rgb);
        return pixel(rgb, x, y);
    }

    // Returns void because the ASSERT macros need that; a fatal failure in here leaves this
    // function but not the test that called it.
    static void expect_golden(const std::string &name)
    {
        std::vector<uint8_t> actual, expected;
        guiscreen_frame(&actual);
        std::string golden = std::string(test_golden_dir) + "/" + name + ".png";
        const char *update = getenv("GUI_GOLDEN_UPDATE");
        // An update run returns before any comparison, so it passes whatever was drawn: the new
        // image has to be looked at by eye.
        if (update && *update == '1') {
            ASSERT_TRUE(os_png_write(golden, actual.data(), GUI_WIDTH, GUI_HEIGHT));
            return;
        }
        int w = 0, h = 0;
        // The order matters: an unreadable golden or one of another size already counts as a
        // mismatch, and the pixels are compared only after both checks.
        if (!os_png_read(golden, &expected, &w, &h) || w != GUI_WIDTH || h != GUI_HEIGHT || expected != actual) {
            os_png_write(name + ".actual.png", actual.data(), GUI_WIDTH, GUI_HEIGHT);
            ADD_FAILURE() << name << ": frame differs from " << golden << " (actual: " << name << ".actual.png)";
        }
    }
};

// ---- text

TEST_F(Gui, TextOfTheThreeHeightsAtEachAlignmentMatchesItsGolden)
{
    // The first paint erases the window to black, so it is taken before drawing; coming later it
    // would wipe the text.
    paint_now();
    const int heights[] = {28, 19, 14};
    const uint32_t horizontal[] = {TA_LEFT, TA_CENTER, TA_RIGHT}, vertical[] = {TA_TOP, TA_BASELINE, TA_BOTTOM};
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_hobj_t red = gui_create_solid_brush(0x0000FF);
    std::vector<gui_hobj_t> fonts;
    for (int f = 0; f < 3; f++) {
        fonts.push_back(diag_font(heights[f]));
        gui_select_object(hdc, fonts.back());
        gui_set_text_color(hdc, 0xFFFF00);
        gui_set_bk_color(hdc, 0x404040);
        for (int v = 0; v < 3; v++)
            for (int h = 0; h < 3; h++) {
                // Columns stand at x = 110, 320 and 530; each font takes three rows 55 apart, and
                // the next font starts 160 lower. The first font's middle cell is therefore at
                // 320, 30 + 55 = 85, the one looked up in the log below.
                int x = 110 + 210 * h, y = 30 + 160 * f + 55 * v;
                gui_set_text_align(hdc, horizontal[h] | vertical[v]);
                gui_text_out(hdc, x, y, "Ag Test", 7);
                gui_rect_t mark = {x, y, x + 1, y + 1};  // the reference point
                // Drawn after the text, because the text's opaque background would cover it. The
                // rectangle excludes its right and bottom edges, so it is a single pixel.
                gui_fill_rect(hdc, &mark, red);
            }
    }
    gui_release_dc(hwnd, hdc);
    expect_golden("text_alignments");
    EXPECT_NE(gui_draw_log().find("text window 320,85 center|baseline fg=FFFF00 bk=404040 font=28/900 \"Ag Test\""),
              std::string::npos)
        << gui_draw_log();
    // The last font was still selected when the DC was released. A selected font cannot be
    // deleted, so success here also shows that the release lets go of it.
    for (gui_hobj_t font : fonts)
        EXPECT_TRUE(gui_delete_object(font));
    gui_delete_object(red);
}

TEST_F(Gui, FontMetricsFollowTheCellHeight)
{
    // In each row ascent and descent add up to the height, as 23 + 5 = 28. For the negative
    // request the height less the internal leading gives the size asked for: 18 - 2 = 16.
    const struct {
        int asked;
        gui_textmetric_t expected;  // height, ascent, descent, internal and external leading
    } cases[] = {
        {28, {28, 23, 5, 3, 1, 0, 0, 0}},
        {19, {19, 15, 4, 2, 1, 0, 0, 0}},
        {14, {14, 11, 3, 1, 0, 0, 0, 0}},
        {-16, {18, 15, 3, 2, 1, 0, 0, 0}},  // a negative height is the character height
    };
    gui_hdc_t hdc = gui_get_dc(hwnd);
    for (const auto &c : cases) {
        gui_hobj_t font = diag_font(c.asked);
        gui_hobj_t previous = gui_select_object(hdc, font);
        gui_textmetric_t m;
        ASSERT_TRUE(gui_get_text_metrics(hdc, &m));
        EXPECT_EQ(m.height, c.expected.height) << c.asked;
        EXPECT_EQ(m.ascent, c.expected.ascent) << c.asked;
        EXPECT_EQ(m.descent, c.expected.descent) << c.asked;
        EXPECT_EQ(m.internal_leading, c.expected.internal_leading) << c.asked;
        EXPECT_EQ(m.external_leading, c.expected.external_leading) << c.asked;
        EXPECT_EQ(m.weight, 900);
        // Extents: the cell height, and widths that add up.
        gui_size_t whole, left, right, empty;
        ASSERT_TRUE(gui_get_text_extent(hdc, "Press ANY", 9, &whole));
        gui_get_text_extent(hdc, "Press", 5, &left);
        gui_get_text_extent(hdc, " ANY", 4, &right);
        gui_get_text_extent(hdc, "", 0, &empty);
        EXPECT_EQ(whole.cy, m.height);
        // The string is split before the space, 5 + 4 = 9 characters. The sum holds only while no
        // kerning or rounding depends on the neighbouring character.
        EXPECT_EQ(whole.cx, left.cx + right.cx);
        EXPECT_GT(whole.cx, 0);
        EXPECT_EQ(empty.cx, 0);
        // The earlier font goes back in first, since deleting one that is still selected is
        // refused.
        gui_select_object(hdc, previous);
        EXPECT_TRUE(gui_delete_object(font));
    }
    gui_release_dc(hwnd, hdc);
}

TEST_F(Gui, TextIsDrawnOnAnOpaqueCellAndNothingOutsideIt)
{
    paint_now();
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_hobj_t font = diag_font(19);
    gui_select_object(hdc, font);
    gui_set_text_color(hdc, 0x00FFFF);
    gui_set_bk_color(hdc, 0xFF0000);
    gui_set_text_align(hdc, TA_CENTER | TA_BOTTOM);
    gui_size_t size;
    gui_get_text_extent(hdc, "Return", 6, &size);
    gui_text_out(hdc, 320, 240, "Return", 6);
    gui_select_object(hdc, gui_get_stock_object(SYSTEM_FONT));
    gui_release_dc(hwnd, hdc);
    gui_delete_object(font);

    std::vector<uint8_t> rgb;
    guiscreen_frame(&rgb);
    // With centre and bottom alignment the reference point is the middle of the cell's lower edge,
    // so the cell covers the rows from 240 - cy to 239, and row 240 is already outside.
    int left = 320 - size.cx / 2, top = 240 - size.cy, inked = 0;
    // The scan goes two pixels beyond the cell on every side, so that ink or background spilling
    // over an edge is caught.
    for (int y = top - 2; y < 240 + 2; y++)
        for (int x = left - 2; x < left + size.cx + 2; x++) {
            bool inside = x >= left && x < left + size.cx && y >= top && y < 240;
            gui_colorref_t p = pixel(rgb, x, y);
            if (!inside) {
                ASSERT_EQ(p, 0u) << x << "," << y;
            } else {
                // Only the two exact colours may occur, so a single blended edge pixel fails the
                // test.
                ASSERT_TRUE(p == 0x00FFFF || p == 0xFF0000) << x << "," << y;
            }
            inked += p == 0x00FFFF;
        }
    EXPECT_GT(inked, 30);  // glyphs in one colour, no smoothing in between
}

TEST_F(Gui, AnUnknownFaceIsReportedOnceAndMapsToLiberationSans)
{
    // The face is reported once in the life of the process. Under a repeated run in the same
    // process a fixed name would be silent from the second round on, and the comparison with
    // stderr would fail.
    static int run = 0;
    std::string face = "Nonesuch Grotesk " + std::to_string(++run);  // new in every repeat
    testing::internal::CaptureStderr();
    // Two heights share the unknown face, which shows that the report is made per face and not per
    // font. The exact comparison below also requires that Arial causes no line.
    gui_hobj_t known = diag_font(19), first = diag_font(19, face.c_str()), second = diag_font(14, face.c_str());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "gui: no font face \"" + face + "\", using Liberation Sans\n");
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_size_t a, b;
    gui_select_object(hdc, known);
    gui_get_text_extent(hdc, "Clear", 5, &a);
    gui_select_object(hdc, first);
    gui_get_text_extent(hdc, "Clear", 5, &b);
    gui_select_object(hdc, gui_get_stock_object(SYSTEM_FONT));
    gui_release_dc(hwnd, hdc);
    EXPECT_EQ(a.cx, b.cx);
    for (gui_hobj_t font : {known, first, second})
        EXPECT_TRUE(gui_delete_object(font));
}

// ---- shapes

TEST_F(Gui, FillsLeaveTheRightAndBottomEdgesAndLinesTheirEndPoint)
{
    paint_now();
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_hobj_t white = gui_get_stock_object(WHITE_BRUSH);
    // Covers x 10 to 29 and y 20 to 24; the probes below look on both sides of these edges.
    gui_rect_t rect = {10, 20, 30, 25};
    gui_fill_rect(hdc, &rect, white);
    gui_rect_t beyond = {630, 470, 700, 500};  // clipped at the framebuffer's edges
    gui_fill_rect(hdc, &beyond, white);
    gui_hobj_t pen = gui_create_pen(PS_SOLID, 0, 0x00FF00);
    gui_select_object(hdc, pen);
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {{100, 100, 110, 100}, {100, 110, 100, 120}, {200, 200, 190, 190}, {300, 300, 310, 305}};
    for (const auto &l : lines) {
        gui_move_to(hdc, l.x0, l.y0, nullptr);
        gui_line_to(hdc, l.x1, l.y1);
    }
    gui_release_dc(hwnd, hdc);

    EXPECT_EQ(pixel(10, 20), 0xFFFFFFu);
    EXPECT_EQ(pixel(29, 24), 0xFFFFFFu);
    EXPECT_EQ(pixel(30, 24), 0u);
    EXPECT_EQ(pixel(29, 25), 0u);
    EXPECT_EQ(pixel(9, 20), 0u);
    EXPECT_EQ(pixel(639, 479), 0xFFFFFFu);
    for (const auto &l : lines) {
        EXPECT_EQ(pixel(l.x0, l.y0), 0x00FF00u) << l.x0 << "," << l.y0;
        EXPECT_EQ(pixel(l.x1, l.y1), 0u) << "end point " << l.x1 << "," << l.y1;
        // Steps one pixel back from the end towards the start on each axis: the line from 200,200
        // to 190,190 gives 191,191, and the one from 100,100 to 110,100 gives 109,100.
        int bx = l.x1 - (l.x1 > l.x0) + (l.x1 < l.x0), by = l.y1 - (l.y1 > l.y0) + (l.y1 < l.y0);
        // Only horizontal, vertical and 45 degree lines are sure to pass through that pixel. On
        // the line to 310,305 the exact y at x = 309 is 304.5, so the answer would depend on
        // rounding.
        if (l.x0 == l.x1 || l.y0 == l.y1 || abs(l.x1 - l.x0) == abs(l.y1 - l.y0)) {
            EXPECT_EQ(pixel(bx, by), 0x00FF00u) << "the pixel before " << l.x1 << "," << l.y1;
        }
    }
    // Compares the entire log, order included. The second fill is logged with the corners that
    // were asked for, not as clipped to the screen.
    EXPECT_EQ(gui_draw_log(), "fill window 0,0-640,480 color=000000\n"
                              "fill window 10,20-30,25 color=FFFFFF\n"
                              "fill window 630,470-700,500 color=FFFFFF\n"
                              "line window 100,100-110,100 color=00FF00\n"
                              "line window 100,110-100,120 color=00FF00\n"
                              "line window 200,200-190,190 color=00FF00\n"
                              "line window 300,300-310,305 color=00FF00\n");
    EXPECT_TRUE(gui_delete_object(pen));
}

TEST_F(Gui, ACrossHatchOfSevenBySevenLandsOnItsColumnsAndRows)
{
    paint_now();
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_hobj_t pen = gui_create_pen(PS_SOLID, 0, 0xFFFFFF);
    gui_select_object(hdc, pen);
    // Integer division gives steps of 640 / 7 = 91 and 480 / 7 = 68, and the remainder is why the
    // last line on each axis is drawn separately.
    const int w = GUI_WIDTH, h = GUI_HEIGHT, sx = w / 7, sy = h / 7;
    auto line = [&](int x0, int y0, int x1, int y1) {
        gui_move_to(hdc, x0, y0, nullptr);
        gui_line_to(hdc, x1, y1);
    };
    // The bound is 640 - 91 = 549, so the last column here is 546 and 637 is left out, next to the
    // edge line at 639. Each line runs to y = h, one past the screen, because its end point is not
    // drawn and row 479 must be.
    for (int x = 0; x < w - sx; x += sx)
        line(x, 0, x, h);
    line(w - 1, 0, w - 1, h);
    for (int y = 0; y < h - sy; y += sy)
        line(0, y, w, y);
    line(0, h - 1, w, h - 1);
    gui_select_object(hdc, gui_get_stock_object(BLACK_PEN));
    gui_release_dc(hwnd, hdc);
    EXPECT_TRUE(gui_delete_object(pen));

    const std::vector<int> columns = {0, 91, 182, 273, 364, 455, 546, 639}, rows = {0, 68, 136, 204, 272, 340, 408, 479};
    std::vector<uint8_t> rgb;
    guiscreen_frame(&rgb);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool on = std::find(columns.begin(), columns.end(), x) != columns.end() ||
                      std::find(rows.begin(), rows.end(), y) != rows.end();
            // Every pixel of the frame is checked, so a stray one between the lines fails as
            // surely as a gap in them.
            ASSERT_EQ(pixel(rgb, x, y), on ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(Gui, StaleAndForeignHandlesAreRefused)
{
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_hobj_t brush = gui_create_solid_brush(0x123456), font = diag_font(14);
    gui_select_object(hdc, font);
    EXPECT_FALSE(gui_delete_object(font)) << "a selected font stays";
    gui_select_object(hdc, gui_get_stock_object(SYSTEM_FONT));
    EXPECT_TRUE(gui_delete_object(font));
    EXPECT_TRUE(gui_delete_object(brush));
    gui_rect_t all = {0, 0, 10, 10};
    EXPECT_FALSE(gui_fill_rect(hdc, &all, brush)) << "deleted";
    EXPECT_FALSE(gui_select_object(hdc, font)) << "deleted";
    EXPECT_FALSE(gui_fill_rect(hdc, &all, gui_get_stock_object(BLACK_PEN))) << "a pen is no brush";
    EXPECT_FALSE(gui_fill_rect(hwnd, &all, black)) << "a window is no DC";
    // Deleting a stock object reports success but has no effect, which the fill with the same
    // brush on the next line proves.
    EXPECT_TRUE(gui_delete_object(black)) << "stock objects stay";
    EXPECT_TRUE(gui_fill_rect(hdc, &all, black));
    EXPECT_TRUE(gui_release_dc(hwnd, hdc));
    EXPECT_FALSE(gui_release_dc(hwnd, hdc)) << "released twice";
}

// ---- painting

TEST_F(Gui, EraseFillsWithTheClassBrushAndWithoutItThePixelsStay)
{
    int paints = 0;
    // The paint touches only the 4 x 4 corner. The white pixel set at 100,100 further down
    // therefore changes only when the background is erased.
    handler = [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message != WM_PAINT)
            return 0;
        paints++;
        gui_paintstruct_t ps;
        gui_hdc_t hdc = gui_begin_paint(hwnd, &ps);
        gui_rect_t changed = {0, 0, 4, 4};
        gui_fill_rect(hdc, &changed, gui_get_stock_object(WHITE_BRUSH));
        gui_end_paint(hwnd, &ps);
        return 0;
    };
    paint_now();
    ASSERT_EQ(paints, 1);
    gui_hdc_t hdc = gui_get_dc(hwnd);
    gui_rect_t old = {100, 100, 101, 101};
    gui_fill_rect(hdc, &old, gui_get_stock_object(WHITE_BRUSH));
    gui_release_dc(hwnd, hdc);

    gui_redraw_window(hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_UPDATENOW);
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(pixel(100, 100), 0xFFFFFFu) << "no erase: the old pixels stay";
    gui_redraw_window(hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(paints, 3);
    EXPECT_EQ(pixel(100, 100), 0u) << "erased with the class brush";
    // The corner is white again because the erase comes before the handler's own drawing.
    EXPECT_EQ(pixel(3, 3), 0xFFFFFFu);
    // This asks for an update without invalidating anything. The previous paint left nothing
    // pending, so the count stays at 3.
    gui_redraw_window(hwnd, RDW_UPDATENOW);
    EXPECT_EQ(paints, 3) << "nothing invalid, nothing painted";
}

// ---- popups

struct PopupRun {
    std::vector<uint32_t> ids = {10, 20, 30};
    // track reads one entry for each id, so this must be at least as long as ids whenever a test
    // changes either.
    std::vector<uint32_t> flags = {0, 0, 0};
    // What the window answers when an item is measured; the popup adds 12 to the width for the
    // check mark.
    int width = 100, height = 20;
    std::vector<std::string> calls;      // measure ID, draw ID STATE
    // Stays all zero when no item was ever drawn highlighted, so a test that reads it has to feed
    // at least one key that moves the highlight.
    gui_rect_t box{};                    // of the popup on the screen, when an item was selected
    std::vector<gui_rect_t> rects;       // the items' rectangles as drawn first
};

// The popup's box on the screen: what is not the black window.
gui_rect_t popup_box()
{
    std::vector<uint8_t> rgb;
    guiscreen_frame(&rgb);
    // Starts inside out, so that the first lit pixel sets all four sides. On an all black screen
    // right stays 0, which the placement test uses to see that the popup is gone. Right and bottom
    // are exclusive.
    gui_rect_t box = {GUI_WIDTH, GUI_HEIGHT, 0, 0};
    for (int y = 0; y < GUI_HEIGHT; y++)
        for (int x = 0; x < GUI_WIDTH; x++)
            if (rgb[((size_t)y * GUI_WIDTH + x) * 3] | rgb[((size_t)y * GUI_WIDTH + x) * 3 + 1] |
                rgb[((size_t)y * GUI_WIDTH + x) * 3 + 2]) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
    return box;
}

class GuiPopup : public Gui
{
  protected:
    PopupRun run;

    // Opens a popup built from run and gives the id taken, or 0 when it was dismissed. Keys have
    // to be queued before the call, since it does not return while the popup is open.
    int track(uint32_t flags, int x, int y)
    {
        handler = [this](uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
            if (message == WM_MEASUREITEM) {
                auto *m = (gui_measureitem_t *)lparam;
                m->item_width = run.width;
                m->item_height = run.height;
                run.calls.push_back("measure " + std::to_string(m->item_id));
                return 1;
            }
            if (message == WM_DRAWITEM) {
                auto *d = (gui_drawitem_t *)lparam;
                // Both colours differ from black, because popup_box finds the popup by its lit
                // pixels.
                gui_hobj_t brush = gui_create_solid_brush(d->item_state & ODS_SELECTED ? 0xFF0000 : 0x808080);
                gui_fill_rect(d->hdc, &d->item, brush);
                gui_delete_object(brush);
                run.calls.push_back("draw " + std::to_string(d->item_id) + " " + std::to_string(d->item_state));
                // Only the first drawing of each item is kept. Items are first drawn in order, so
                // the index in rects matches the one in ids; redraws for a moving highlight add
                // nothing.
                if (run.rects.size() < run.ids.size())
                    run.rects.push_back(d->item);
                // The box has to be measured while the popup is still up. By the first highlighted
                // drawing all items have been drawn once, so the picture is complete.
                if (d->item_state & ODS_SELECTED)
                    run.box = popup_box();
                return 1;
            }
            return message == WM_PAINT ? gui_def_window_proc(hwnd, message, 0, 0) : 0;
        };
        paint_now();
        gui_hmenu_t menu = gui_create_popup_menu();
        // Position -1 appends, which keeps the items in the order of ids.
        for (size_t i = 0; i < run.ids.size(); i++)
            EXPECT_TRUE(gui_insert_menu(menu, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW | run.flags[i], run.ids[i], i));
        int chosen = gui_track_popup_menu(menu, TPM_RETURNCMD | TPM_NONOTIFY | flags, x, y, hwnd);
        EXPECT_TRUE(gui_destroy_menu(menu));
        return chosen;
    }
};

TEST_F(GuiPopup, KeysMoveTheHighlightInItemOrderAndTakeOrDismiss)
{
    // From no highlight DOWN goes to the first item and UP to the last, so DOWN UP UP visits 10,
    // 30 and 20. LEFT and RIGHT change nothing in a single column.
    const struct {
        const char *keys;
        int chosen;
    } cases[] = {
        {"ESCAPE", 0},
        {"DOWN RETURN", 10},
        {"UP RETURN", 30},
        {"DOWN DOWN DOWN DOWN RETURN", 10},  // n + 1 downs wrap to the first
        {"UP UP RETURN", 20},
        {"DOWN UP UP RETURN", 20},
        {"RETURN", 0},  // nothing highlighted: nothing to take
        {"LEFT RIGHT DOWN RETURN", 10},
    };
    for (const auto &c : cases) {
        run = PopupRun{};
        ASSERT_TRUE(gui_feed_keys(c.keys));
        EXPECT_EQ(track(TPM_CENTERALIGN, 320, 100), c.chosen) << c.keys;
    }
}

TEST_F(GuiPopup, KeysPostedBeforeItOpensCountAsTyped)
{
    // The diagnostics preselect so: VK_DOWN to the window, and their input thread's keys.
    gui_post_message(hwnd, WM_KEYDOWN, VK_DOWN, 0x01500001);
    gui_post_message(hwnd, WM_KEYDOWN, VK_DOWN, 0x01500001);
    // The id is taken in the capture, on the window's thread; called inside the lambda,
    // gui_thread_id would name the new thread and the key would go to the wrong queue.
    std::thread input([thread = gui_thread_id()] { gui_post_thread_message(thread, WM_KEYDOWN, VK_DOWN, 0x01500001); });
    // Joined before the popup opens, so the third DOWN is surely queued by then. Three steps reach
    // 30; a lost key would give 20.
    input.join();
    ASSERT_TRUE(gui_feed_keys("RETURN"));
    EXPECT_EQ(track(TPM_CENTERALIGN, 320, 100), 30);
}

TEST_F(GuiPopup, ItemsAreMeasuredBeforeOpeningAndAMoveRedrawsTwo)
{
    ASSERT_TRUE(gui_feed_keys("DOWN DOWN RETURN"));
    EXPECT_EQ(track(TPM_CENTERALIGN, 320, 100), 20);
    // All three items are drawn plain first. The first DOWN then draws just item 10 highlighted,
    // the second draws 10 plain and 20 highlighted, and item 30 is not touched again.
    const std::vector<std::string> expected = {"measure 10", "measure 20", "measure 30", "draw 10 0", "draw 20 0",
                                               "draw 30 0",  "draw 10 1",  "draw 10 0",  "draw 20 1"};
    EXPECT_EQ(run.calls, expected);
}

TEST_F(GuiPopup, ColumnsStandSideBySideAndDownStepsAcrossThem)
{
    run.ids = {1, 2, 3, 4};
    // Each break starts a new column, so the four items stand in one row.
    run.flags = {0, MF_MENUBARBREAK, MF_MENUBARBREAK, MF_MENUBARBREAK};
    run.width = 60;
    ASSERT_TRUE(gui_feed_keys("DOWN DOWN DOWN RETURN"));
    EXPECT_EQ(track(TPM_CENTERALIGN | TPM_BOTTOMALIGN, 320, 470), 3);
    ASSERT_EQ(run.rects.size(), 4u);
    for (int i = 0; i < 4; i++) {  // each 60 wide and 12 for a check mark
        // The rectangles are relative to the popup, starting inside its 3-pixel frame: the lefts
        // are 3, 75, 147 and 219. With the frame on both sides the whole is 4 * 72 + 6 = 294 wide.
        EXPECT_EQ(run.rects[i].left, 3 + 72 * i);
        EXPECT_EQ(run.rects[i].right, 75 + 72 * i);
        EXPECT_EQ(run.rects[i].top, 3);
        EXPECT_EQ(run.rects[i].bottom, 23);
    }
    EXPECT_EQ(run.box.bottom, 470);
    EXPECT_EQ(run.box.right - run.box.left, 294);
}

TEST_F(GuiPopup, PlacedByItsAlignmentAndKeptOnTheScreen)
{
    // Three items of 100 x 20, each with 12 for a check mark, in a 3-pixel frame: 118 x 66.
    const struct {
        // Centred on 320 the box starts at 320 - 118 / 2 = 261, and bottom aligned at 470 its top
        // is 470 - 66 = 404. Too low, it is moved to 480 - 66 = 414. The last case would start at
        // -49,-56 and is moved to 0,0.
        uint32_t flags;
        int x, y;
        gui_rect_t box;
    } cases[] = {
        {TPM_CENTERALIGN, 320, 100, {261, 100, 379, 166}},
        {TPM_CENTERALIGN | TPM_BOTTOMALIGN, 320, 470, {261, 404, 379, 470}},
        {TPM_CENTERALIGN | TPM_VCENTERALIGN, 320, 240, {261, 207, 379, 273}},
        {TPM_CENTERALIGN, 320, 450, {261, 414, 379, 480}},  // too low: moved up
        {TPM_LEFTALIGN, 600, 0, {522, 0, 640, 66}},          // too far right: moved left
        {TPM_CENTERALIGN | TPM_BOTTOMALIGN, 10, 10, {0, 0, 118, 66}},
    };
    for (const auto &c : cases) {
        run = PopupRun{};
        // DOWN is needed although nothing is taken: the box is recorded only when a highlighted
        // item is drawn.
        ASSERT_TRUE(gui_feed_keys("DOWN ESCAPE"));
        track(c.flags, c.x, c.y);
        EXPECT_EQ(run.box.left, c.box.left) << c.flags << " " << c.x << "," << c.y;
        EXPECT_EQ(run.box.top, c.box.top) << c.flags << " " << c.x << "," << c.y;
        EXPECT_EQ(run.box.right, c.box.right) << c.flags << " " << c.x << "," << c.y;
        EXPECT_EQ(run.box.bottom, c.box.bottom) << c.flags << " " << c.x << "," << c.y;
    }
    EXPECT_EQ(popup_box().right, 0) << "what lay under the popup shows again";
}

TEST_F(GuiPopup, ClosingTheWindowDismissesAndQuitsTheLoopToo)
{
    ASSERT_TRUE(gui_feed_keys("DOWN"));  // headless, the window closes when the keys run out
    EXPECT_EQ(track(TPM_CENTERALIGN, 320, 100), 0);
    gui_msg_t msg;
    // The popup's loop ended on the quit without using it up, so the loop around it still receives
    // it and ends too.
    EXPECT_EQ(gui_get_message(&msg), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
}

// The window lost as a prompt opens: the screen thread posts the quit while the popup is drawn,
// before its loop waits. The popup leaves, and the quit stays for the loops around it.
TEST_F(GuiPopup, AQuitPostedByAnotherThreadAsItOpensLeavesItAndStaysQueued)
{
    const uint32_t window_thread = gui_thread_id();
    std::thread screen;
    handler = [&](uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
        if (message == WM_MEASUREITEM) {
            ((gui_measureitem_t *)lparam)->item_width = ((gui_measureitem_t *)lparam)->item_height = 20;
            return 1;
        }
        // The joinable test starts the thread at the first drawing only; assigning to a
        // std::thread that is still joinable would end the program.
        if (message == WM_DRAWITEM && !screen.joinable())
            screen = std::thread([window_thread] { gui_post_thread_message(window_thread, WM_QUIT, 3, 0); });
        return message == WM_PAINT ? gui_def_window_proc(hwnd, message, 0, 0) : 0;
    };
    gui_post_message(hwnd, WM_KEYDOWN, VK_DOWN, 0x01500001);  // the prompt's own highlight
    gui_hmenu_t menu = gui_create_popup_menu();
    gui_insert_menu(menu, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW, 1, 0);
    int chosen = gui_track_popup_menu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_CENTERALIGN, 320, 100, hwnd);
    screen.join();
    gui_destroy_menu(menu);
    EXPECT_EQ(chosen, 0);
    gui_msg_t msg;
    // Looks without removing, so that gui_get_message below can still fetch the same quit.
    ASSERT_TRUE(gui_peek_message(&msg, WM_QUIT, WM_QUIT, false)) << "the quit was lost";
    EXPECT_EQ(gui_get_message(&msg), 0);
    // The 3 is the value the other thread posted, which tells its quit from any other.
    EXPECT_EQ(msg.wparam, 3u);
}

// ---- threads

TEST_F(Gui, AWorkerRedrawingNeverWaitsAndEveryPaintIsOnTheWindowThread)
{
    const uint32_t window_thread = gui_thread_id();
    // These are atomic because they are read and written across threads. The two plain variables
    // below belong to the window's thread alone, which is sound only while every paint runs there.
    std::atomic<int> paints = 0, redraws = 0, foreign_paints = 0;
    std::atomic<bool> stop = false;
    int paints_in_popup = 0;
    bool popup_open = false;
    handler = [&](uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
        if (message == WM_MEASUREITEM) {
            ((gui_measureitem_t *)lparam)->item_width = ((gui_measureitem_t *)lparam)->item_height = 20;
            return 1;
        }
        if (message != WM_PAINT)
            return 0;
        // Counted here and checked at the end, so one run shows how many paints ran on a wrong
        // thread.
        foreign_paints += gui_thread_id() != window_thread;
        paints++;
        gui_def_window_proc(hwnd, message, 0, 0);
        // Enough paints served by the popup's loop: leave it.
        if (popup_open && ++paints_in_popup == 20)
            gui_post_message(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        return 0;
    };
    std::thread worker([&] {
        while (!stop) {
            // Asks for an immediate update from a foreign thread; the call has to come back
            // without waiting for the paint.
            gui_redraw_window(hwnd, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_UPDATENOW);
            redraws++;
            std::this_thread::yield();
        }
    });
    gui_hmenu_t menu = gui_create_popup_menu();
    gui_insert_menu(menu, (uint32_t)-1, MF_BYPOSITION | MF_OWNERDRAW, 1, 0);
    popup_open = true;
    EXPECT_EQ(gui_track_popup_menu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_CENTERALIGN, 320, 100, hwnd), 0);
    popup_open = false;
    gui_destroy_menu(menu);
    // The window's thread stops and joins the worker while it still redraws.
    int before = redraws;
    // The window's thread handles no messages in this loop. A redraw that waited for its paint
    // would stop the worker, and the count would never get 100 further.
    while (redraws < before + 100)
        std::this_thread::yield();
    stop = true;
    // The worker uses this function's locals by reference, so it must have ended before they go.
    worker.join();
    EXPECT_EQ(paints_in_popup, 20);
    EXPECT_EQ(foreign_paints, 0);
    // Requests merge: those made while the window's thread was only counting redraws were not
    // painted one by one.
    EXPECT_GT(redraws, paints);
}

// ---- the demo

TEST(GuiDemo, AHeadlessRunWritesItsScreensAndTheMenuScreenMatchesItsGolden)
{
    // The process id keeps test programs running at the same time out of each other's directories.
    std::string dir = testing::TempDir() + "guidemo_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    // The output file stands beside the directory, not in it: the shell opens it before the demo
    // starts, when the directory has just been removed.
    std::string command = std::string(test_guidemo) + " --headless --keys \"DOWN DOWN RETURN\" --shots " + dir + " >" + dir + ".out";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::stringstream printed;
    printed << std::ifstream(dir + ".out").rdbuf();
    EXPECT_EQ(printed.str(), "chosen 2\nnumber 0\n");  // the numbers' popup closed by the end of the keys
    // Shots: the menu, DOWN, DOWN (the second item highlighted, its help below), the numbers.
    for (const char *shot : {"0001", "0002", "0003", "0004"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + shot + ".png")) << shot;
    // Three keys and the opening screen make four shots, so a fifth would mean a screen was shown
    // that no key asked for.
    EXPECT_FALSE(std::filesystem::exists(dir + "/0005.png"));
    std::vector<uint8_t> actual, expected;
    int w = 0, h = 0, gw = 0, gh = 0;
    // The third shot is the menu after the second DOWN, before RETURN opens the numbers.
    ASSERT_TRUE(os_png_read(dir + "/0003.png", &actual, &w, &h));
    std::string golden = std::string(test_golden_dir) + "/guidemo_menu.png";
    const char *update = getenv("GUI_GOLDEN_UPDATE");
    if (update && *update == '1')
        ASSERT_TRUE(std::filesystem::copy_file(dir + "/0003.png", golden, std::filesystem::copy_options::overwrite_existing));
    else if (!os_png_read(golden, &expected, &gw, &gh) || expected != actual)
        ADD_FAILURE() << "the menu screen differs from " << golden << " (actual: " << dir << "/0003.png)";
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".out");
}

}  // namespace
