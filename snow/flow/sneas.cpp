// The scene-script reader: lines with their comments, joins and macros, the keyword table and
// the block record the keywords fill. Pass 1 knows SCRIPT, LOAD and EOF only; pass 2 all.
#include "sneas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "geolib.h"
#include "miff.h"
#include "misc.h"
#include "os/osfile.h"
#include "vemko/vemko_host.h"
#include "sncbmisc.h"
#include "sneascl.h"
#include "sneasco.h"
#include "sngame.h"

namespace
{

// The longest part of a rejected line a warning shows: a report of 255 characters or more
// would itself be an assertion.
constexpr int ECHO_SIZE = 120;

// One macro in a list kept in order of definition. sneas_add_define allocates it and cuts both
// texts to fit; free_defines releases it.
struct EASDefine {
    char name[SNEAS_DEFINE_SIZE];
    char value[SNEAS_DEFINE_SIZE];
    EASDefine *next;
};

// State shared by a script and those nested in it. kind and open are not reset per file, so a
// block can begin in one script and end in another.
struct Reader {
    int32_t stop;     // EOF seen
    int32_t keywords; // active entries of the keyword table
    int32_t pass1;
    EASKindFunction kind; // selected by FUNCTION for the next START
    int32_t open;         // a block is open
    int32_t depth;        // SCRIPT nesting
};

Reader reader;
// The keywords write here, and END hands the record to the block's kind function. It is wiped
// straight after, so that function has to take what it needs during the call.
EASScriptBlock block;
// Names of the scene files that loaded, kept so that sneas_unload_files can free them; the first
// file_count entries are in use.
char directory[SNEAS_MAX_FILES][SNEAS_NAME_SIZE];
int32_t file_count;
EASDefine *define_head;
EASKindObserver kind_observer;

// Values for the keywords a block leaves out. The path, flipbook, alpha, scale and light color
// speeds start at 1, the least their keywords accept, and the lists start out ended or unset.
// object_class 3 is what CLASS B gives ('B' - 'A' + 2).
EASScriptBlock make_default_block()
{
    EASScriptBlock b{};
    b.object_class = 3;
    b.draw_order = 503;
    for (float &c : b.color)
        c = 255.0f;
    b.strength = 1.0f;
    b.alpha = 1.0f;
    b.reaction_life = -1;
    for (EASMotionSet &m : b.motion) {
        m.path_speed = m.flipbook_speed = m.alpha_speed = m.scale_speed = m.light_color_speed = 1;
        for (int i = 0; i < SNEAS_SEQUENCE_SIZE; i++) {
            m.flipbook_sequence[i] = -1;
            m.alpha_sequence[i] = m.scale_sequence[i] = -1.0f;
            m.light_color_sequence[0][i] = m.light_color_sequence[1][i] = m.light_color_sequence[2][i] = SNEAS_UNSET;
            m.light_strength_sequence[i] = SNEAS_UNSET;
        }
    }
    b.pathpoint.group = b.pathpoint.point = -1;
    return b;
}

void clear_block()
{
    static const EASScriptBlock cleared = make_default_block();
    block = cleared;
}

// REACTION_SET turns the motion keywords after it to the second set, until the next START or END
// clears the block. Motion keywords before it fill the normal set, so their order in the script
// counts.
EASMotionSet &motion() { return block.motion[block.reaction_set ? EAS_MOTION_REACTION : EAS_MOTION_NORMAL]; }

void free_defines()
{
    while (define_head) {
        EASDefine *next = define_head->next;
        std::free(define_head);
        define_head = next;
    }
}

// ---- Lines ----------------------------------------------------------------------------------

// Text mode: a carriage return before a newline is part of the newline.
int text_getc(FILE *fp)
{
    int c = std::getc(fp);
    if (c == '\r') {
        // A lone carriage return stays an ordinary character, and the one read behind it goes back
        // to the stream.
        int next = std::getc(fp);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            std::ungetc(next, fp);
    }
    return c;
}

// Gives 0 at the end of the file, whose unfinished line is dropped; else 1 with the line, which
// is empty for a comment alone or a line too long.
int read_line(FILE *fp, char *line)
{
    int count = 0;
    int c = text_getc(fp);
    for (;;) {
        while (c == '/') { // drops itself and the next character: a slash before the newline joins
            if (text_getc(fp) == EOF)
                return 0;
            // Checked again by the loop, so a line can be joined more than once: "LOAD a/", "b/"
            // and "c" on three lines read as "LOAD abc".
            c = text_getc(fp);
        }
        if (c == EOF)
            return 0;
        // Slashes inside a comment are not looked at, so a comment that ends in one does not join
        // the next line.
        if (c == ';')
            while (c != '\n' && c != EOF)
                c = text_getc(fp);
        if (c == EOF)
            return 0;
        if (c == '\n') {
            line[count] = 0;
            return 1;
        }
        // One place is kept for the closing zero. The rest of a long line is thrown away up to its
        // newline, and the caller gets an empty line and carries on with the next.
        if (count >= MAX_LINE_SIZE - 1) {
            misc_report_failed("sneas_read_line(): Line too long", "count >= MAX_LINE_SIZE", "sneas", 262);
            while (c != '\n' && c != EOF)
                c = std::getc(fp);
            line[0] = 0;
            return c != EOF;
        }
        line[count++] = static_cast<char>(c);
        c = text_getc(fp);
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        p++;
    return p;
}

// The next token, cut to 31 characters; empty when the text has none. Gives the text after it.
const char *next_token(const char *p, char token[SNEAS_NAME_SIZE])
{
    p = skip_blanks(p);
    int n = 0;
    // The characters past 31 are still stepped over, so the tail of a long word is not taken for
    // another token.
    for (; *p && !is_blank(*p); p++)
        if (n < SNEAS_NAME_SIZE - 1)
            token[n++] = *p;
    token[n] = 0;
    return p;
}

// Moves p behind the token, which lets a loop walk the arguments until none is left.
bool take(const char *&p, char token[SNEAS_NAME_SIZE])
{
    p = next_token(p, token);
    return token[0] != 0;
}

// The first macro whose name begins with the text, any case; "" when none.
const char *macro_value(const char *text)
{
    // Only the length of the text is compared: "#SP" finds a macro SPEED. Of several that fit, the
    // earliest defined wins, because sneas_add_define appends.
    size_t n = std::strlen(text);
    for (const EASDefine *d = define_head; d; d = d->next)
        if (strncasecmp(d->name, text, n) == 0)
            return d->value;
    return "";
}

// ---- Arguments --------------------------------------------------------------------------------

// Optional sign and decimal digits, up to the first other character; held within 32 bits.
int32_t int_of(const char *t)
{
    bool negative = *t == '-';
    if (*t == '-' || *t == '+')
        t++;
    int64_t v = 0;
    // The cap at 2147483648 in each round keeps the 64-bit value from overflowing, and leaves room
    // for the one negative number without a positive twin: "99999999999" gives 2147483647,
    // "-99999999999" gives -2147483648 and "-5.7" gives -5.
    for (; std::isdigit(static_cast<unsigned char>(*t)); t++)
        v = std::min<int64_t>(v * 10 + (*t - '0'), int64_t{INT32_MAX} + 1);
    v = negative ? -v : std::min<int64_t>(v, INT32_MAX);
    return static_cast<int32_t>(v);
}

// A decimal number with optional sign, fraction and exponent, up to the first character that
// does not fit; 0.0 when none. Words such as "nan" or "inf" are no numbers here.
float float_of(const char *t)
{
    // Finds how much of the text is a plain decimal number, then converts only that part. "0x10"
    // therefore gives 0, where strtof on the whole token would read a hexadecimal 16.
    const char *p = t;
    if (*p == '-' || *p == '+')
        p++;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); p++)
        digits++;
    if (*p == '.')
        for (p++; std::isdigit(static_cast<unsigned char>(*p)); p++)
            digits++;
    if (!digits)
        return 0.0f;
    // An exponent counts only with a digit behind it: "2e3" gives 2000, while "2e+" stops before
    // the e and gives 2.
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '-' || *e == '+')
            e++;
        if (std::isdigit(static_cast<unsigned char>(*e)))
            for (p = e; std::isdigit(static_cast<unsigned char>(*p)); p++) {
            }
    }
    // Big enough as long as the text is a token from next_token, at most 31 characters and the
    // zero.
    char number[SNEAS_NAME_SIZE];
    size_t n = static_cast<size_t>(p - t);
    std::memcpy(number, t, n);
    number[n] = 0;
    return std::strtof(number, nullptr);
}

// Compares the front of the word, in any case. Everything else is false, "1" and "ON" included.
int32_t bool_of(const char *t) { return strncasecmp(t, "TRUE", 4) == 0 || strncasecmp(t, "YES", 3) == 0; }

int32_t arg_int(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    return int_of(t);
}

float arg_float(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    return float_of(t);
}

int32_t arg_bool(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    return bool_of(t);
}

// field must have room for SNEAS_NAME_SIZE characters; without an argument it becomes empty. The 1
// lets a keyword return this call as its own success.
int32_t arg_name(const char *p, char *field)
{
    next_token(p, field);
    return 1;
}

// Up to `max` numbers in order; gives how many there were.
int arg_ints(const char *p, int32_t *values, int max)
{
    char t[SNEAS_NAME_SIZE];
    int n = 0;
    // Places without a number keep what they held, so a second line with fewer numbers replaces
    // just the first ones.
    while (n < max && take(p, t))
        values[n++] = int_of(t);
    return n;
}

int arg_floats(const char *p, float *values, int max)
{
    char t[SNEAS_NAME_SIZE];
    int n = 0;
    while (n < max && take(p, t))
        values[n++] = float_of(t);
    return n;
}

// Three numbers; the missing ones take `missing`.
void arg_vector(const char *p, float *values, float missing)
{
    values[0] = values[1] = values[2] = missing;
    arg_floats(p, values, 3);
}

int32_t at_least(int32_t v, int32_t low) { return v < low ? low : v; }
float at_least(float v, float low) { return v < low ? low : v; }
float clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// A list ended by a value at or below -1.0 (or a negative frame); the end mark is stored after it.
int32_t arg_frames(const char *p, int32_t *sequence)
{
    char t[SNEAS_NAME_SIZE];
    int n = 0;
    while (n < SNEAS_SEQUENCE_VALUES && take(p, t)) {
        int32_t v = int_of(t);
        if (v < 0)
            break;
        sequence[n++] = v;
    }
    // After a full list n is SNEAS_SEQUENCE_VALUES, so the array has to be at least one longer
    // than that.
    sequence[n] = -1;
    return 1;
}

int32_t arg_ended_floats(const char *p, float *sequence, float high)
{
    char t[SNEAS_NAME_SIZE];
    int n = 0;
    while (n < SNEAS_SEQUENCE_VALUES && take(p, t)) {
        float v = float_of(t);
        // Values between -1 and 0 do not end the list and are stored as they are; those above high
        // are cut to it.
        if (v <= -1.0f)
            break;
        sequence[n++] = v > high ? high : v;
    }
    sequence[n] = -1.0f;
    return 1;
}

int32_t arg_light_sequence(const char *p, float *sequence)
{
    // No end mark is written: the places behind the last number keep SNEAS_UNSET from the cleared
    // block, unless an earlier line filled them.
    arg_floats(p, sequence, SNEAS_SEQUENCE_VALUES);
    return 1;
}

// ---- Keywords -----------------------------------------------------------------------------------

int32_t particle_kind(int32_t, EASScriptBlock *) { return 1; }

struct BlockKind {
    const char *name;
    EASKindFunction function;
};
const BlockKind kinds[] = {
    {"CREATE_OBJECT", sneasco_kind},
    {"CREATE_LIGHT", sneascl_kind},
    {"CREATE_PARTICLE", particle_kind},
    {"CREATE_PATHPOINT", sneaspp_kind},
};

int32_t kw_script(const char *p)
{
    char name[SNEAS_NAME_SIZE];
    while (take(p, name)) {
        int32_t ok = 0;
        // Stops a script that includes itself. A script at the limit counts as failed, and the 0
        // returned below ends each script above it as well.
        if (reader.depth >= SNEAS_MAX_NESTING) {
            misc_error("sneas_SCRIPT ERROR : %s nested deeper than %d scripts\n", name, SNEAS_MAX_NESTING);
        } else {
            reader.depth++;
            ok = sneas_parse_script(name, reader.pass1);
            reader.depth--;
        }
        if (!ok) {
            misc_error("sneas_SCRIPT ERROR : problem loading up script file %s.\n", name);
            return 0;
        }
    }
    return 1;
}

int32_t kw_load(const char *p)
{
    char name[SNEAS_NAME_SIZE];
    // Pass 2 accepts the same lines without loading again. A file that cannot be added is reported
    // and does not stop the script.
    if (reader.pass1)
        while (take(p, name))
            sneas_add_file(name);
    return 1;
}

int32_t kw_eof(const char *)
{
    // Ends only the script that holds the line: sneas_parse_script clears the flag before it
    // returns, so an outer script reads on.
    reader.stop = 1;
    return 1;
}

int32_t kw_function(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    for (const BlockKind &k : kinds)
        if (strncasecmp(t, k.name, std::strlen(k.name)) == 0) {
            // A kind stays chosen until END. A legal FUNCTION line before that is accepted but
            // changes nothing.
            if (!reader.kind)
                reader.kind = k.function;
            return 1;
        }
    misc_error("sneas_FUNCTION ERROR : Function %s not legal\n", t);
    return 0;
}

void call_kind(int32_t call, EASScriptBlock *b)
{
    if (kind_observer)
        kind_observer(reader.kind, call, b);
    reader.kind(call, b);
}

int32_t kw_start(const char *)
{
    // Cleared first, so values given between FUNCTION and START are lost. START without a FUNCTION
    // then fails and ends the script.
    clear_block();
    if (!reader.kind)
        return 0;
    // The last block had no END. Its kind is still selected, so it is told before the new block
    // opens with the same kind.
    if (reader.open)
        call_kind(SNEAS_KIND_REOPEN, nullptr);
    reader.open = 1;
    call_kind(SNEAS_KIND_OPEN, nullptr);
    return 1;
}

int32_t kw_end(const char *)
{
    if (!reader.kind || !reader.open) {
        clear_block();
        return 0;
    }
    // The order counts: call_kind needs reader.kind, and the kind function needs the filled block,
    // so both are reset after the call. The next block must name its FUNCTION again.
    call_kind(SNEAS_KIND_CLOSE, &block);
    reader.open = 0;
    reader.kind = nullptr;
    clear_block();
    return 1;
}

int32_t kw_define(const char *p)
{
    char name[SNEAS_NAME_SIZE];
    // The value is the whole rest of the line with its blanks: "DEFINE SPEED 5" stores " 5 ".
    // sneas_parse_line has already replaced the macros in it, so a macro can be built from earlier
    // ones.
    const char *value = next_token(p, name);
    if (!name[0])
        return 0;
    sneas_add_define(name, value);
    return 1;
}

int32_t kw_parent_link(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    // The first letter decides; any other letter leaves the link as it was.
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    if (first == 'A')
        block.parent_link = EAS_LINK_ABSOLUTE;
    else if (first == 'R')
        block.parent_link = EAS_LINK_RELATIVE;
    return 1;
}

int32_t kw_type(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    block.dummy = std::strncmp(t, "DUMMY_OBJECT", 12) == 0;
    return 1;
}

int32_t kw_class(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    int first = std::toupper(static_cast<unsigned char>(t[0]));
    // A to E become 2 to 6, so "C" gives 'C' - 'A' + 2 = 4. NONE, other letters and an absent
    // argument give 0.
    block.object_class = strcasecmp(t, "NONE") != 0 && first >= 'A' && first <= 'E' ? first - 'A' + 2 : 0;
    return 1;
}

int32_t kw_rotation(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    // USE_LOCATORS may stand anywhere among the arguments, and then the numbers are ignored. q
    // walks the text so that p still points at its start for arg_vector.
    for (const char *q = p; take(q, t);)
        if (strcasecmp(t, "USE_LOCATORS") == 0) {
            block.use_locators = 1;
            return 1;
        }
    arg_vector(p, motion().rotation, 0.0f);
    return 1;
}

int32_t kw_color(const char *p)
{
    arg_vector(p, block.color, 255.0f);
    for (float &c : block.color)
        c = clamp(c, -255.0f, 255.0f);
    return 1;
}

int32_t kw_callback_message(const char *p)
{
    char t[SNEAS_NAME_SIZE];
    next_token(p, t);
    block.callback = sneascb_find_callback(t);
    // An unknown name costs the block its callback but not the script: the keyword still succeeds.
    if (!block.callback)
        misc_warning("sneas_CALLBACK_MESSAGE WARNING: Couldn't find callback \"%s\"\n", t);
    return 1;
}

int32_t kw_path_smooth(const char *p)
{
    float v = arg_float(p);
    // Converting a float of 2^31 or more to int32_t is undefined, so it is held at INT32_MAX.
    // Fractions are cut off: 2.9 gives 2 and 0.5 gives 0.
    motion().path_smooth = v <= 0.0f ? 0 : v < 2147483648.0f ? static_cast<int32_t>(v) : INT32_MAX;
    return 1;
}

int32_t kw_flipbook_start(const char *p)
{
    int32_t v = arg_int(p);
    motion().flipbook_start = v < 0 || v > 255 ? -1 : v;
    return 1;
}

// handler gets the text right behind the keyword, macros replaced, and answers 0 to make the
// script fail.
struct Keyword {
    const char *keyword;
    int32_t (*handler)(const char *arguments);
};

// In this order: the first keyword a line begins with wins, so FACE_CAMERA_NO_Y stands before
// FACE_CAMERA; pass 1 uses the first three.
const Keyword keywords[] = {
    {"SCRIPT", kw_script},
    {"LOAD", kw_load},
    {"EOF", kw_eof},
    {"FUNCTION", kw_function},
    {"START", kw_start},
    {"END", kw_end},
    {"DEFINE", kw_define},
    {"GEOMETRY", [](const char *p) { return arg_name(p, block.geometry); }},
    {"ID", [](const char *p) { return arg_name(p, block.id); }},
    {"PARENT_ID", [](const char *p) { return arg_name(p, block.parent_id); }},
    {"PARENT_LINK", kw_parent_link},
    {"TYPE", kw_type},
    {"CLASS", kw_class},
    {"LOCATORS", [](const char *p) { return arg_name(p, block.locators); }},
    {"ROTATION", kw_rotation},
    {"INIT_DROTATION", [](const char *p) { return arg_vector(p, block.init_drotation, 0.0f), 1; }},
    {"COLOR", kw_color},
    {"STRENGTH", [](const char *p) { return block.strength = clamp(arg_float(p), -1.0f, 1.0f), 1; }},
    {"DRAW_ORDER", [](const char *p) { return block.draw_order = arg_int(p), 1; }},
    {"DRAW_BRIGHT", [](const char *p) { return block.draw_bright = arg_bool(p), 1; }},
    {"CALLBACK_MESSAGE", kw_callback_message},
    {"CALLBACK_DATA_INT",
     [](const char *p) {
         if (arg_ints(p, block.int_data, SNEAS_CALLBACK_VALUES))
             block.has_int_data = 1;
         return 1;
     }},
    {"CALLBACK_DATA_FLOAT",
     [](const char *p) {
         if (arg_floats(p, block.float_data, SNEAS_CALLBACK_VALUES))
             block.has_float_data = 1;
         return 1;
     }},
    {"CALLBACK_DATA_STRING", [](const char *p) { return block.has_string = 1, arg_name(p, block.string); }},
    {"FACE_CAMERA_NO_Y", [](const char *p) { return block.face_camera = block.face_camera_no_y = arg_bool(p), 1; }},
    {"FACE_CAMERA", [](const char *p) { return block.face_camera = arg_bool(p), 1; }},
    {"LIGHT_VERTEX", [](const char *p) { return block.light_vertex = arg_bool(p), 1; }},
    {"LIGHT_STATIC", [](const char *p) { return block.light_static = arg_bool(p), 1; }},
    {"LIGHT_DYNAMIC_VERTEX",
     [](const char *p) { return block.light_dynamic_vertex = arg_bool(p), block.light_dynamic_point = 0, 1; }},
    {"LIGHT_DYNAMIC_POINT",
     [](const char *p) { return block.light_dynamic_point = arg_bool(p), block.light_dynamic_vertex = 0, 1; }},
    {"REACTION_SET", [](const char *) { return block.reaction_set = 1; }},
    {"REACTION_RADIUS", [](const char *p) { return block.reaction_radius = arg_float(p), 1; }},
    {"REACTION_LIFE",
     [](const char *p) {
         // 0, a negative number and an absent argument become -1, the same value as without the
         // keyword.
         int32_t v = arg_int(p);
         return block.reaction_life = v < 1 ? -1 : v, 1;
     }},
    {"REACTION_RESET", [](const char *p) { return block.reaction_reset = arg_bool(p), 1; }},
    {"REACTION_STATIC_GEOMETRY", [](const char *p) { return arg_name(p, block.reaction_static_geometry); }},
    {"REACTION_DYNAMIC_GEOMETRY", [](const char *p) { return arg_name(p, block.reaction_dynamic_geometry); }},
    {"DROTATION", [](const char *p) { return arg_vector(p, motion().drotation, 0.0f), 1; }},
    {"DELAY_MOTION", [](const char *p) { return motion().delay = at_least(arg_int(p), 0), 1; }},
    {"PATH_MAIN", [](const char *p) { return arg_name(p, motion().path_main); }},
    {"PATH_UP", [](const char *p) { return arg_name(p, motion().path_up); }},
    {"PATH_ALIGN", [](const char *p) { return motion().path_align = arg_bool(p), 1; }},
    {"PATH_LOOP", [](const char *p) { return motion().path_loop = arg_bool(p), 1; }},
    {"PATH_RESET", [](const char *p) { return motion().path_reset = arg_bool(p), 1; }},
    {"PATH_SPEED", [](const char *p) { return motion().path_speed = at_least(arg_int(p), 1), 1; }},
    {"PATH_SMOOTH", kw_path_smooth},
    {"PATH_ABS", [](const char *p) { return motion().path_abs = arg_bool(p), 1; }},
    {"FLIPBOOK_START", kw_flipbook_start},
    {"FLIPBOOK_SPEED", [](const char *p) { return motion().flipbook_speed = at_least(arg_int(p), 1), 1; }},
    {"FLIPBOOK_LOOP", [](const char *p) { return motion().flipbook_loop = arg_bool(p), 1; }},
    {"FLIPBOOK_REVERSE", [](const char *p) { return motion().flipbook_reverse = arg_bool(p), 1; }},
    {"FLIPBOOK_B_AND_F", [](const char *p) { return motion().flipbook_b_and_f = arg_bool(p), 1; }},
    {"FLIPBOOK_SEQUENCE", [](const char *p) { return arg_frames(p, motion().flipbook_sequence); }},
    {"ALPHA_INIT", [](const char *p) { return block.alpha = clamp(arg_float(p), 0.0f, 1.0f), 1; }},
    {"ALPHA_LOOP", [](const char *p) { return motion().alpha_loop = arg_bool(p), 1; }},
    {"ALPHA_SPEED", [](const char *p) { return motion().alpha_speed = at_least(arg_int(p), 1), 1; }},
    {"ALPHA_SEQUENCE", [](const char *p) { return arg_ended_floats(p, motion().alpha_sequence, 1.0f); }},
    {"SCALE_INIT", [](const char *p) { return block.strength = at_least(arg_float(p), 0.0f), 1; }},
    {"SCALE_LOOP", [](const char *p) { return motion().scale_loop = arg_bool(p), 1; }},
    {"SCALE_SPEED", [](const char *p) { return motion().scale_speed = at_least(arg_int(p), 1), 1; }},
    {"SCALE_SEQUENCE", [](const char *p) { return arg_ended_floats(p, motion().scale_sequence, HUGE_VALF); }},
    {"LIGHT_INNER_RADIUS", [](const char *p) { return block.inner_radius = at_least(arg_float(p), 0.0f), 1; }},
    {"LIGHT_OUTER_RADIUS", [](const char *p) { return block.outer_radius = at_least(arg_float(p), 0.0f), 1; }},
    {"LIGHT_COLOR_SPEED", [](const char *p) { return motion().light_color_speed = at_least(arg_int(p), 1), 1; }},
    {"LIGHT_COLOR_RAND", [](const char *p) { return motion().light_color_rand = arg_bool(p), 1; }},
    {"LIGHT_COLOR_SMOOTH", [](const char *p) { return motion().light_color_smooth = arg_bool(p), 1; }},
    {"LIGHT_COLOR_LOOP", [](const char *p) { return motion().light_color_loop = arg_bool(p), 1; }},
    {"LIGHT_COLOR_MIN_RAND", [](const char *p) { return arg_vector(p, motion().light_color_min_rand, 0.0f), 1; }},
    {"LIGHT_COLOR_MAX_RAND", [](const char *p) { return arg_vector(p, motion().light_color_max_rand, 255.0f), 1; }},
    {"LIGHT_COLOR_SEQUENCE_RED", [](const char *p) { return arg_light_sequence(p, motion().light_color_sequence[0]); }},
    {"LIGHT_COLOR_SEQUENCE_GREEN",
     [](const char *p) { return arg_light_sequence(p, motion().light_color_sequence[1]); }},
    {"LIGHT_COLOR_SEQUENCE_BLUE", [](const char *p) { return arg_light_sequence(p, motion().light_color_sequence[2]); }},
    {"LIGHT_STRENGTH_SPEED",
     [](const char *p) { return motion().light_strength_speed = at_least(arg_int(p), 1), 1; }},
    {"LIGHT_STRENGTH_RAND", [](const char *p) { return motion().light_strength_rand = arg_bool(p), 1; }},
    {"LIGHT_STRENGTH_SMOOTH", [](const char *p) { return motion().light_strength_smooth = arg_bool(p), 1; }},
    {"LIGHT_STRENGTH_LOOP", [](const char *p) { return motion().light_strength_loop = arg_bool(p), 1; }},
    {"LIGHT_STRENGTH_MIN_RAND", [](const char *p) { return motion().light_strength_min_rand = arg_float(p), 1; }},
    {"LIGHT_STRENGTH_MAX_RAND", [](const char *p) { return motion().light_strength_max_rand = arg_float(p), 1; }},
    {"LIGHT_STRENGTH_SEQUENCE", [](const char *p) { return arg_light_sequence(p, motion().light_strength_sequence); }},
    {"PATHPOINT_GROUP", [](const char *p) { return block.pathpoint.group = arg_int(p), 1; }},
    {"PATHPOINT_POINT", [](const char *p) { return block.pathpoint.point = arg_int(p), 1; }},
    {"PATHPOINT_INTS", [](const char *p) { return arg_ints(p, block.pathpoint.ints, SNEASPP_VALUES), 1; }},
    {"PATHPOINT_FLOATS", [](const char *p) { return arg_floats(p, block.pathpoint.floats, SNEASPP_VALUES), 1; }},
};
// sneas_parse_line searches SNEAS_KEYWORDS entries, so a keyword added to the table needs that
// number raised too.
static_assert(sizeof keywords / sizeof keywords[0] == SNEAS_KEYWORDS);

// A pass over the global script and the track's; `pass` names it in the messages.
void read_scripts(int32_t pass1, const char *pass)
{
    reader.depth = 0;
    // A failed global script does not keep the track's from being read.
    if (!sneas_parse_script(SNEAS_GLOBAL_SCRIPT, pass1))
        misc_error("%s ERROR : Could not load up global script file %s.\n", pass, SNEAS_GLOBAL_SCRIPT);
    char name[SNEAS_NAME_SIZE];
    std::snprintf(name, sizeof name, SNEAS_TRACK_SCRIPT, sngame_get_track_index() + 1);
    if (!sneas_parse_script(name, pass1))
        misc_report_failed(misc_format_message("%s(): Major problem with script file.\n", pass), nullptr, "sneas",
                           pass1 ? 1013 : 1079);
}

} // namespace

int32_t sneas_parse_script(const char *name, int32_t pass1)
{
    os_file_info_t info;
    FILE *fp = nullptr;
    if (os_find_file(vemko_game_folder(), name, &info) && !info.is_folder)
        fp = std::fopen(info.path, "rb");
    if (!fp) {
        misc_error("sneas_parse_script ERROR : could not open %s\n", name);
        return 0;
    }
    reader.stop = 0;
    reader.keywords = pass1 ? SNEAS_PASS1_KEYWORDS : SNEAS_KEYWORDS;
    reader.pass1 = pass1;
    int32_t ok = 1;
    char line[MAX_LINE_SIZE];
    while (!reader.stop && read_line(fp, line)) {
        if (line[0] && !sneas_parse_line(line, name)) {
            misc_error("sneas_parse_script ERROR : script %s cannot be completed\n", name);
            ok = 0;
            break;
        }
    }
    // Cleared for the outer script, whose loop tests the same flag when a nested one returns.
    reader.stop = 0;
    std::fclose(fp);
    return ok;
}

int32_t sneas_parse_line(const char *line, const char *file)
{
    const char *p = skip_blanks(line);
    if (!*p)
        return 1;
    // The tokens, macros put in, each followed by one blank.
    char text[MAX_LINE_SIZE + 1];
    size_t length = 0;
    char token[SNEAS_NAME_SIZE];
    while (take(p, token)) {
        // A macro's value goes in as it is, not searched for further macros; an unknown macro adds
        // nothing but the blank. With SPEED defined as 5, "PATH_SPEED #SPEED" becomes PATH_SPEED
        // and 5 before the keyword search.
        const char *piece = token[0] == '#' ? macro_value(token + 1) : token;
        size_t n = std::strlen(piece);
        // Counts the blank too. At the limit length is MAX_LINE_SIZE, and the closing zero takes
        // the one extra place of text.
        if (length + n + 1 > MAX_LINE_SIZE) {
            misc_error("sneas_parse_line ERROR : a line of script %.64s grows past %d characters with its macros\n",
                       file, MAX_LINE_SIZE);
            return 0;
        }
        std::memcpy(text + length, piece, n);
        length += n;
        text[length++] = ' ';
    }
    text[length] = 0;
    for (int32_t k = 0; k < reader.keywords; k++) {
        size_t n = std::strlen(keywords[k].keyword);
        // The handler's answer is final: a keyword that fails is not tried against the rest of the
        // table.
        if (strncasecmp(text, keywords[k].keyword, n) == 0)
            return keywords[k].handler(text + n);
    }
    // Pass 1 knows few keywords, so a line it cannot place is left for pass 2 to judge.
    if (reader.pass1)
        return 1;
    misc_warning("sneas_parse_line(): WARNING - command line \"%.*s\" not legal in script %.64s\n", ECHO_SIZE, text,
                 file);
    return 0;
}

void sneas_add_file(const char *name)
{
    if (file_count >= SNEAS_MAX_FILES) {
        misc_error("sneas_add_file ERROR : File directory full.");
        return;
    }
    // A name the scene-file store cannot take would stop it with an assertion.
    if (!Miff_NameFits(name) || Miff_LoadFile(name) != 0) {
        misc_error("sneas_add_file ERROR : Could not add file %.64s\n", name);
        return;
    }
    // Entered only after the load worked, so that sneas_unload_files does not free a file that was
    // never loaded.
    std::snprintf(directory[file_count++], SNEAS_NAME_SIZE, "%s", name);
    Miff_ProcessChunks();
    Geolib_LoadTexturesList(0);
}

void sneas_add_define(const char *name, const char *value)
{
    EASDefine *node = static_cast<EASDefine *>(std::malloc(sizeof(EASDefine)));
    if (!node) {
        misc_assert_failed("sneas_add_define(): Out of memory for adding a new define",
                           define_head ? "!ptr->next" : "!define_head", "sneas", 1187);
        return;
    }
    std::snprintf(node->name, sizeof node->name, "%s", name);
    std::snprintf(node->value, sizeof node->value, "%s", value);
    node->next = nullptr;
    // tail points at the link to fill, so an empty list needs no case of its own: it starts at
    // define_head and ends at the last node's next.
    EASDefine **tail = &define_head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
}

void sneas_load()
{
    // The names are forgotten without freeing their files, so files of an earlier load have to go
    // through sneas_unload_files before this call.
    for (char *name : directory)
        name[0] = 0;
    file_count = 0;
    clear_block();
    read_scripts(1, "sneas_load");
}

void sneas_init()
{
    // A block left open by an earlier run must not reach the first START of this one.
    reader.kind = nullptr;
    reader.open = 0;
    free_defines();
    clear_block();
    sneascl_init();
    sneaspp_init();
    sneasco_init();
    // The kinds are set up before the scripts call them, and the patch steps wait until both
    // scripts are done.
    read_scripts(0, "sneas_init");
    sneas_patch_EASObjects();
    sneascl_patch_EASLights();
    sneaspp_patch_EASPathpoint();
    // The values were copied into the lines when they were parsed, so no macro is needed any more.
    free_defines();
}

void sneas_unload_files()
{
    for (char *name : directory)
        if (name[0]) {
            Miff_FreeFile(name);
            name[0] = 0;
        }
    file_count = 0;
}

void sneas_kill()
{
    reader.kind = nullptr;
    reader.open = 0;
    sneaspp_kill();
    sneascl_kill();
    sneasco_kill();
    sncb_level_exit(); // whatever the objects' event 5 left behind
}

// Null takes the observer away; call_kind tests for it.
void sneas_set_kind_observer(EASKindObserver observer) { kind_observer = observer; }

int32_t sneas_get_file_count() { return file_count; }

// Gives 0 after sneas_init, which frees the macros at both ends.
int32_t sneas_get_define_count()
{
    int32_t n = 0;
    for (const EASDefine *d = define_head; d; d = d->next)
        n++;
    return n;
}
