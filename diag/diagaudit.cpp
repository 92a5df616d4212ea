// One audit page of a game over as many screen pages as it takes: the prompts left, the values
// right, formatted by the line's kind; Back, Next, Return and Clear.
#include "diag/diagaudit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diagscreen.h"

namespace {

constexpr const char *CRC_LOG = "cmos.log";

diag_audit_item_t *page;
std::vector<uint32_t> screen_starts;  // the first line of each screen page seen so far
uint32_t screen;                      // the one shown
uint32_t screen_end;                  // the line after the last one it drew

// An audit of the line's kind: from the image (a CRC that fails is logged) or the registry (a
// check that fails is logged there). False when it could not be read cleanly; the value is then
// shown red, as it is stored (0 when unread).
bool read_audit(const diag_audit_line_t &line, int32_t audit, int32_t *value)
{
    uint32_t v = 0;
    bool clean = diag_get_audit(page->game, audit, line.line_flags, &v);
    if (!clean && !(line.line_flags & DIAG_LINE_SYSTEM) && audit >= 0 &&
        diag_audit_record(page->game, (uint32_t)audit)) {
        if (FILE *log = fopen(CRC_LOG, "a")) {
            fprintf(log, "DIAGS CMOS CRC Error: Audit %d\n", audit);
            fclose(log);
        }
    }
    *value = (int32_t)v;
    return clean;
}

bool has_second_audit(const diag_audit_line_t &line)
{
    return (line.format >= DIAG_FORMAT_DOPERCENT && line.format <= DIAG_FORMAT_DODURATION) ||
           (line.format == DIAG_FORMAT_RATIO && (line.line_flags & DIAG_LINE_DENOMINATOR));
}

void duration_text(int64_t v, char *out, int size)
{
    snprintf(out, size, "%d days %02d:%02d:%02d", (int)(v / 86400), (int)(v / 3600 % 24), (int)(v / 60 % 60),
             (int)(v % 60));
}

// As much of the prompt as fits in `room` pixels: a long one is cut rather than run into its value.
std::string fitting(gui_hdc_t hdc, int font, const char *prompt, int room)
{
    gui_select_object(hdc, diag_font(font));
    std::string text = prompt;
    gui_size_t size{};
    while (!text.empty() && gui_get_text_extent(hdc, text.c_str(), (int)text.size(), &size) && size.cx > room)
        text.pop_back();
    return text;
}

int text_width(gui_hdc_t hdc, int font, const char *text)
{
    gui_select_object(hdc, diag_font(font));
    gui_size_t size{};
    gui_get_text_extent(hdc, text, (int)strlen(text), &size);
    return size.cx;
}

// Draws the lines from the screen page's start; the line after the last one drawn is its end. A
// prompt that does not fit beside its value but fits the column alone takes a row of its own,
// its value the row below; one too long even alone is cut short of its value.
void paint_lines(gui_hdc_t hdc, int title_height)
{
    gui_rect_t area = diag_client();
    uint32_t columns = page->columns ? page->columns : 1;
    int column_width = area.right / (int)columns, margin = area.right * 5 / 100;
    int top = diag_below_title(title_height), limit = area.bottom * 85 / 100;
    int y = top, column = 0;
    auto next_column = [&] {
        if (columns < 2 || (column + 1) * column_width >= area.right || column + 1 >= (int)columns)
            return false;
        column++;
        y = top;
        return true;
    };
    uint32_t i = screen_starts[screen];
    screen_end = page->line_count;
    for (; i < page->line_count; i++) {
        const diag_audit_line_t &line = page->lines[i];
        if (line.line_flags & DIAG_LINE_HIDDEN)
            continue;
        int32_t v = 0, d = 0;
        bool clean = read_audit(line, line.audit, &v);
        if (has_second_audit(line))
            clean = read_audit(line, line.denominator, &d) && clean;
        char value[64];
        audit_value_text(line.format, v, d, value, sizeof value);
        // Half a margin at least between a prompt and its value.
        int beside = column_width - 2 * margin - margin / 2 - text_width(hdc, line.font, value);
        int alone = column_width - 2 * margin, prompt = text_width(hdc, line.font, line.prompt);
        int rows = prompt > beside && prompt <= alone ? 2 : 1;
        if (y != top && y + (rows - 1) * title_height >= limit && !next_column()) {
            screen_end = i;
            break;
        }
        int left = column * column_width;
        diag_screen_text(hdc, left + margin, y, TA_LEFT, line.font, line.pcolor,
                         fitting(hdc, line.font, line.prompt, rows == 2 ? alone : beside).c_str());
        y += (rows - 1) * title_height;
        diag_screen_text(hdc, left + column_width - margin, y, TA_RIGHT, line.font,
                         clean ? line.acolor : diag_colors.colors[DIAG_RED], value);
        y += title_height;
        if (y < limit || next_column())
            continue;
        screen_end = i + 1;
        break;
    }
}

void audit_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = diag_screen_begin(&ps);
    char title[2 * DIAG_TEXT_SIZE + 4];
    snprintf(title, sizeof title, "%s - %s", page->game ? page->game->name : "", page->name);
    paint_lines(hdc, diag_screen_title(hdc, title));
    diag_screen_end(&ps);
}

// Return 0, Clear 1, Back 2, Next 3: the chooser that fits the screen page's place.
enum { RETURN, CLEAR, BACK, NEXT };

int choose()
{
    bool first = screen == 0, last = screen_end >= page->line_count;
    if (first && last)
        return choose_return_clear() ? CLEAR : RETURN;
    if (first) {
        static const int ids[] = {NEXT, RETURN, CLEAR};
        return ids[choose_next_return_clear() % 3];
    }
    if (last) {
        static const int ids[] = {BACK, RETURN, CLEAR};
        return ids[choose_back_return_clear() % 3];
    }
    static const int ids[] = {BACK, NEXT, RETURN, CLEAR};
    return ids[choose_back_next_return_clear() % 4];
}

}  // namespace

void audit_value_text(int32_t format, int32_t v, int32_t d, char *out, int size)
{
    switch (format) {
    case DIAG_FORMAT_MONEY: snprintf(out, size, "$ %d.%02d", v / 100, v % 100); break;
    case DIAG_FORMAT_DURATION: duration_text(v, out, size); break;
    case DIAG_FORMAT_PERCENT: snprintf(out, size, "%d%%", v); break;
    case DIAG_FORMAT_RATIO: snprintf(out, size, "%d:%d", v, d); break;
    case DIAG_FORMAT_DOPERCENT:
        if (v == 0)
            snprintf(out, size, "0.0%%");
        else if (d == 0)
            snprintf(out, size, "(%d / %d)  0.0%%", v, d);
        else
            snprintf(out, size, "(%d / %d)  %5.1f%%", v, d, 100.0 * v / d);
        break;
    case DIAG_FORMAT_DOAVERAGE:
        if (v == 0)
            snprintf(out, size, "0.0");
        else if (d == 0)
            snprintf(out, size, "(%d / %d)  0", v, d);
        else
            snprintf(out, size, "(%d / %d)  %5.1f", v, d, (double)v / d);
        break;
    case DIAG_FORMAT_DORATIO: snprintf(out, size, "%d:%d", d, v); break;
    case DIAG_FORMAT_DODURATION: duration_text(d ? (int64_t)v / d : 0, out, size); break;
    default: snprintf(out, size, "%d", v); break;
    }
}

int view_audit_page(void *arg)
{
    page = static_cast<diag_audit_item_t *>(arg);
    screen_starts.assign(1, 0);
    screen = 0;
    for (;;) {
        diag_screen_show(audit_paint);
        int chosen = choose();
        if (diag_quitting())
            return 0;
        switch (chosen) {
        case NEXT:
            if (screen + 1 == screen_starts.size())
                screen_starts.push_back(screen_end);
            screen++;
            break;
        case BACK: screen--; break;
        case CLEAR: clear_audit_item(page); return 0;
        default: return 0;
        }
    }
}
