// The attract text scroller. The line processes share the record and its text pointer; they
// give way only in sleep_me, so taking a line and moving the pointer are never interleaved.
#include "scroll.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mainlib.h"
#include "misc.h"
#include "misctext.h"
#include "os/osfile.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace
{
// FOLD is twice TOP, so FOLD - v mirrors v at 255: 260 becomes 250.
constexpr int32_t FOLD = 510, TOP = 255;
constexpr uint32_t WHITE = 0xFFFFFFFF, YELLOW = 0xFFFFFF00, OPAQUE = 0xFF000000;
constexpr int BUFFER_SLACK = 8;

// A component or phase moved by its step, reflected at 0 and 255.
void reflect_step(int32_t *value, int32_t *step)
{
    *value += *step;
    // One mirroring is enough as long as the step is no larger than the range. From 250 with step
    // 10 the value passes through 260 to 250 again and the step turns to -10. Landing exactly on
    // 255 or 0 does not turn the step; the next move does.
    if (*value > TOP) {
        *value = FOLD - *value;
        *step = -*step;
    }
    if (*value < 0) {
        *value = -*value;
        *step = -*step;
    }
}

// Takes 0 to 510, which covers the sum of a component and a phase that each stay within 0 to 255.
int32_t fold(int32_t v) { return v > TOP ? FOLD - v : v; }

// The parts are added, not masked, so a component outside 0 to 255 would spill into its neighbour.
uint32_t rgb(int32_t red, int32_t green, int32_t blue)
{
    return OPAQUE + (static_cast<uint32_t>(red) << 16) + (static_cast<uint32_t>(green) << 8) +
           static_cast<uint32_t>(blue);
}

// A line longer than a string holds is cut.
void set_text(pexa_string_t *string, const char *line)
{
    // The line goes in as an argument and not as the format, so a percent sign in the text is
    // shown as it stands.
    std::snprintf(string->text, sizeof string->text, "%s", line);
}

pexa_string_t *print_line(const char *line)
{
    char text[PEXA_STRING_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", line);
    return pexa_print_string(text);
}

int truncated(float v) { return static_cast<int>(v); }

// A font without height still moves the lines apart.
int32_t pitch_of(int32_t height, int32_t spacing) { return height + spacing > 0 ? height + spacing : 1; }
} // namespace

char *load_text(const char *name)
{
    char file_name[SCROLL_NAME_SIZE];
    os_file_info_t info;
    // A name that does not fit its field is refused as a file that cannot be opened.
    const bool fits = std::strlen(name) <= SCROLL_NAME_MAX;
    if (fits)
        std::snprintf(file_name, sizeof file_name, "%s.TXT", name);
    // The test of fits has to come first: for a longer name file_name was not filled in. Fifteen
    // characters, ".TXT" and the NUL take up all 20 bytes.
    FILE *file = fits && os_find_file(vemko_game_folder(), file_name, &info) && !info.is_folder
                     ? std::fopen(info.path, "rb")
                     : nullptr;
    if (!file) {
        misc_error("load_text(): ERROR cannot open file %s.TXT for reading.\n", name);
        return nullptr;
    }
    const long size = static_cast<long>(info.size);
    char *buffer = static_cast<char *>(std::malloc(static_cast<size_t>(size) + BUFFER_SLACK));
    if (!buffer) {
        misc_error("ERROR allocating %ld bytes for scroll text data.\n", size);
        std::fclose(file);
        return nullptr;
    }
    char byte = 0; // a first byte that cannot be read stands as a NUL
    for (long i = 0; i < size; i++) {
        // A failed read leaves byte unchanged, so the byte before is stored again and the buffer
        // still fills to its full size.
        if (std::fread(&byte, 1, 1, file) != 1)
            misc_error("ERROR reading scroll text file: %s\n", file_name);
        // A CR turns into a space, so a blank line ending in CR LF is " " and the text goes on,
        // while a blank line ending in a bare LF is empty and ends it.
        buffer[i] = byte == '\r' ? ' ' : byte == '\n' ? '\0' : byte;
    }
    // Two NULs: a last line without its LF is still followed by the empty line that ends the text.
    buffer[size] = buffer[size + 1] = '\0';
    std::fclose(file);
    return buffer;
}

void scroll_init(scroll_t *s)
{
    *s = {};
    s->font = 6;
    s->x = 320.0f;
    s->y_start = -13.0f;
    s->z = 25.0f;
    s->h_scale = s->w_scale = 1.0f;
    s->color = 0xFF00FF00;
    s->bgnd_color = 0xFFFF00FF;
    s->id = 1211;
    s->justify = PEXA_JUSTIFY_CENTER;
    s->spacing = 0;
    s->speed = 4;
    s->ticks = 1;
    s->color_mode = 0;
    s->phase_step = 10;
}

scroll_t *scroll_start(const char *name)
{
    char *text = load_text(name);
    if (!text)
        return nullptr;
    auto *s = static_cast<scroll_t *>(std::malloc(sizeof(scroll_t)));
    if (!s) {
        misc_error("ERROR allocating the scroller for %s.\n", name);
        std::free(text);
        return nullptr;
    }
    scroll_init(s);
    // This must follow scroll_init, which clears the whole record. buffer keeps the start for
    // free, while text moves on through the lines.
    s->text = s->buffer = text;
    qcreate("scroll", SCROLL_CLASS, scroll_proc, reinterpret_cast<intptr_t>(s), 0, 0, 0);
    return s;
}

void scroll_stop(scroll_t *s)
{
    if (s) {
        pexa_delete_strings_by_id(s->id, -1);
        // The record is freed before its processes end, which holds only while nothing in between
        // lets them run. killall goes by class, so it ends the processes of any other scroller
        // too.
        std::free(s->buffer);
        std::free(s);
    }
    for (uint16_t c : {SCROLL_LINE_CLASS, SCROLL_SFX_CLASS, SCROLL_CLASS, SCROLL_SPARE_CLASS})
        killall(c, 0xFFFF);
}

int32_t scroll_pitch(const scroll_t *s) { return pitch_of(pexa_get_font_height(s->font), s->spacing); }

// The extra line covers the gap that opens while lines move: a height of 480 at pitch 45 gives
// 11.67, cut to 11. The pitch must not be zero, which pitch_of sees to.
int32_t scroll_line_count(int32_t pitch) { return static_cast<int32_t>(screen_height / pitch + 1.0); }

void scroll_step_phase(scroll_t *s) { reflect_step(&s->phase, &s->phase_step); }

void scroll_next_line(scroll_t *s)
{
    // At the empty line that ends the text the pointer stays put, so further calls cannot run past
    // the buffer.
    if (*s->text)
        s->text += std::strlen(s->text) + 1;
}

void scroll_setup_color_mode(scroll_t *s)
{
    if (s->color_mode == 1) {
        // The order of the three draws matters: with a given seed it decides which component gets
        // which number.
        s->red = os_rand() % 255;
        s->green = os_rand() % 255;
        s->blue = os_rand() % 255;
        s->red_step = 4;
        s->green_step = -2;
        s->blue_step = 2;
    } else if (s->color_mode == 2) {
        s->red = 80;
        s->green = 0;
        s->blue = 150;
        s->red_step = -5;
        s->green_step = 5;
        s->blue_step = -5;
    }
}

void scroll_apply_settings(const scroll_t *s, pexa_string_t *string)
{
    string->font = pexa_get_font(s->font);
    string->justify = s->justify;
    string->h_scale = s->h_scale;
    string->w_scale = s->w_scale;
    string->color = s->color;
    string->bgnd_color = s->bgnd_color;
    string->id = s->id;
}

void scroll_style_line(pexa_string_t *string)
{
    // Replaces the colour and font that scroll_apply_settings gave the string, so it has to run
    // after it. The record's own font then counts only for the pitch.
    const char first = string->text[0];
    string->color = first >= 'A' && first <= 'Z' ? WHITE : YELLOW;
    string->font = pexa_get_font(SCROLL_STYLE_FONT);
}

uint32_t scroll_line_color(const scroll_t *s, const pexa_string_t *string, int32_t phase)
{
    if (s->color_mode == 1)
        return s->cycle_color;
    // With components 80, 0, 150 and phase 200 the sums 280, 200 and 350 fold to 230, 200 and 160.
    if (s->color_mode == 2)
        return rgb(fold(s->red + phase), fold(s->green + phase), fold(s->blue + phase));
    return string->color;
}

void scroll_proc(intptr_t *args)
{
    auto *s = reinterpret_cast<scroll_t *>(args[0]);
    const int32_t pitch = scroll_pitch(s), n = scroll_line_count(pitch);
    s->phase = 0;
    s->phase_step = 10;
    scroll_setup_color_mode(s);
    qcreate("scrsfx", SCROLL_SFX_CLASS, scroll_sfx_proc, args[0], 0, 0, 0);
    for (int32_t i = 0; i < n; i++) {
        if (!*s->text)
            break;
        // The pointer moves before a line is handed out, so it rests on the last line given and
        // the first line to leave the top takes the one after it. A short text can hand out its
        // closing empty line here; that process deletes its string and ends, and the next turn
        // breaks.
        if (i > 0)
            scroll_next_line(s);
        qcreate("scrline", SCROLL_LINE_CLASS, scroll_line_proc, reinterpret_cast<intptr_t>(s->text), args[0],
                -i * pitch, s->phase);
        scroll_step_phase(s);
    }
    for (;;)
        sleep_me(1);
}

void scroll_line_proc(intptr_t *args)
{
    const char *line = reinterpret_cast<const char *>(args[0]);
    auto *s = reinterpret_cast<scroll_t *>(args[1]);
    float y = static_cast<float>(args[2]) + s->y_start;
    int32_t phase = static_cast<int32_t>(args[3]);
    const int32_t height = pexa_get_font_height(s->font);
    pexa_set_text_position(truncated(s->x), truncated(y), s->z);
    pexa_set_text_id(s->id);
    pexa_string_t *string = print_line(line);
    if (!string)
        return;
    scroll_apply_settings(s, string);
    scroll_style_line(string);
    pexa_change_string(string);
    if (!*line) {
        pexa_delete_string(string);
        return;
    }
    for (;;) {
        // y grows towards the top of the screen, which is why later lines start at negative
        // offsets.
        while (y < screen_height) {
            y += static_cast<float>(s->speed);
            misc_set_string_color(string, scroll_line_color(s, string, phase));
            misc_move_string(string, static_cast<float>(truncated(s->x)), static_cast<float>(truncated(y)));
            sleep_me(static_cast<uint16_t>(s->ticks));
        }
        // At the top: the next line of the text, below the lowest line.
        scroll_next_line(s);
        const int32_t pitch = pitch_of(height, s->spacing);
        // Dropping by the whole stack puts the line one pitch below the lowest. At pitch 40 there
        // are 13 lines, so a line at 480 goes to -40 while the others stand at 440 down to 0.
        y -= static_cast<float>(scroll_line_count(pitch) * pitch);
        set_text(string, s->text);
        string->y = y;
        scroll_step_phase(s);
        phase = s->phase;
        scroll_style_line(string);
        pexa_change_string(string);
        // Once the text has run out, every line that reaches the top ends here, and the screen
        // empties line by line.
        if (!*s->text) {
            pexa_delete_string(string);
            return;
        }
    }
}

void scroll_sfx_proc(intptr_t *args)
{
    auto *s = reinterpret_cast<scroll_t *>(args[0]);
    for (;;) {
        // The components move in every mode. Mode 1 shows them through cycle_color, mode 2 adds
        // each line's phase to them, and with steps of zero they stand still.
        reflect_step(&s->green, &s->green_step);
        reflect_step(&s->red, &s->red_step);
        reflect_step(&s->blue, &s->blue_step);
        s->cycle_color = rgb(s->red, s->green, s->blue);
        sleep_me(1);
    }
}
