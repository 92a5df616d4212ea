/*
 * Prints the program's messages and assertion reports, and checks pointers, floats, vectors,
 * matrices and 8.3 file names. All text ends in emit, which sends it to the debugger, an optional
 * log file and a standard stream under one lock. A failed check formats a message, prints the
 * report and then calls the installed handler. The default handler ends the process, but another
 * may return, so code after a failed check must still cope with the bad value. Format buffers
 * belong to a thread; the log file, debug message and handler are shared.
 */
#include "misc.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os/osdebug.h"
#include "os/osproc.h"

namespace
{
// Each thread formats into its own buffers: the link and force-feedback workers print too.
thread_local char misc_print_buffer[DEBUG_MESSAGE_SIZE];
// Separate from misc_print_buffer, so that a message built here can be an argument to misc_debug
// without being formatted onto itself.
thread_local char misc_format_buffer[DEBUG_MESSAGE_SIZE];
// Shared by all threads, unlike the buffers above. When empty, the report leaves out its debug
// line.
char misc_debug_message[DEBUG_MESSAGE_SIZE];

// Keeps the lines of one message, or of one whole assertion report, together.
std::recursive_mutex output_lock;
// Null while no log is open. It is opened, closed and written only under output_lock.
FILE *log_file = nullptr;

const char BANNER[] = "*********************************************************\n";

// Ends at once, from whichever thread, the way every quit does.
void program_assert_handler(const char *, const char *, const char *, int) { os_exit_process(1); }

// Never null, since misc_set_assert_handler swaps null for the program's handler;
// misc_assert_failed therefore calls it unchecked.
misc_assert_handler_t assert_handler = program_assert_handler;

// Debugger output, the log file, then the stream; never checks the length.
void emit(FILE *stream, const char *text)
{
    // The lock must be recursive: misc_report_failed already holds it when it calls down to here.
    std::lock_guard<std::recursive_mutex> hold(output_lock);
    os_output_debug_string(text);
    if (log_file) {
        std::fprintf(log_file, "%s", text);
        // Flushed each time, because an assertion handler may end the process right after the text
        // is written.
        std::fflush(log_file);
    }
    std::fprintf(stream, "%s", text);
    std::fflush(stream);
}

void emitf(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void emitf(FILE *stream, const char *fmt, ...)
{
    // A buffer of its own, because output may report an over-long text while misc_print_buffer
    // still holds the text to print afterwards. There is no length check, so a report cannot set
    // off another one; beyond 1023 characters it is cut.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    emit(stream, text);
}

// The three output routines: format (cut to fit), report an over-long text, print.
void output(FILE *stream, const char *too_long, int line, const char *fmt, va_list args)
{
    std::vsnprintf(misc_print_buffer, DEBUG_MESSAGE_SIZE, fmt, args);
    // After vsnprintf the length can be at most DEBUG_MESSAGE_SIZE - 1, so a full buffer is taken
    // as cut. A text that fits to the last character is reported as well.
    if (std::strlen(misc_print_buffer) >= DEBUG_MESSAGE_SIZE - 1)
        misc_assert_failed(too_long, "strlen(misc_print_buffer) >= DEBUG_MESSAGE_SIZE - 1", "misc", line);
    // Reached after an over-long text only if the handler returned; the cut text then follows the
    // report.
    emit(stream, misc_print_buffer);
}

bool float_is_bad(float f) { return !misc_is_valid_float(f); }
} // namespace

void misc_debug(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The line is a constant that the tests compare, so it does not move with this code.
    output(stdout, "misc_debug(): String too long", 159, fmt, args);
    va_end(args);
}

void misc_warning(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    output(stderr, "misc_warning(): String too long", 185, fmt, args);
    va_end(args);
}

void misc_error(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    output(stderr, "misc_error(): String too long", 211, fmt, args);
    va_end(args);
}

int misc_open_log_file(const char *path)
{
    std::lock_guard<std::recursive_mutex> hold(output_lock);
    // Closing first means that a failed open leaves no log at all, not the old one.
    misc_close_log_file();
    log_file = std::fopen(path, "a");
    return log_file != nullptr;
}

void misc_close_log_file()
{
    std::lock_guard<std::recursive_mutex> hold(output_lock);
    if (log_file)
        std::fclose(log_file);
    log_file = nullptr;
}

void misc_set_debug_message(const char *text)
{
    // strncpy adds no terminator to a text that fills its limit; the zeroed last byte supplies it.
    // Null text just clears the message.
    std::memset(misc_debug_message, 0, sizeof misc_debug_message);
    if (text)
        std::strncpy(misc_debug_message, text, DEBUG_MESSAGE_SIZE - 1);
}

const char *misc_get_debug_message() { return misc_debug_message; }

// The result is valid until the same thread calls this again, so copy it to keep it. Longer text
// is cut without a report.
const char *misc_format_message(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(misc_format_buffer, DEBUG_MESSAGE_SIZE, fmt, args);
    va_end(args);
    return misc_format_buffer;
}

// Prints the report and returns without calling the handler. A null message or expression is left
// out, but file goes straight to %s and must not be null.
void misc_report_failed(const char *message, const char *expression, const char *file, int line)
{
    std::lock_guard<std::recursive_mutex> hold(output_lock);
    emitf(stderr, "\n%s", BANNER);
    if (expression)
        emitf(stderr, "Assertion \"%s\" failed ", expression);
    else
        emit(stderr, "Assertion failed ");
    if (message)
        emitf(stderr, "at %s line %d:\n%s\n", file, line, message);
    else
        emitf(stderr, "at %s line %d.\n", file, line);
    if (misc_debug_message[0])
        emitf(stderr, "Debug message: %s\n", misc_debug_message);
    emit(stderr, BANNER);
}

// The report goes first because the handler may not return.
void misc_assert_failed(const char *message, const char *expression, const char *file, int line)
{
    misc_report_failed(message, expression, file, line);
    assert_handler(message, expression, file, line);
}

// Returns the handler it replaces, so that a caller can put it back.
misc_assert_handler_t misc_set_assert_handler(misc_assert_handler_t handler)
{
    misc_assert_handler_t previous = assert_handler;
    assert_handler = handler ? handler : program_assert_handler;
    return previous;
}

void misc_show_win32_error(unsigned long code)
{
    // errno values stand in for Win32 codes here.
    const char *text = code ? std::strerror(static_cast<int>(code)) : nullptr;
    if (text)
        misc_error("Win32 Error #%lx: %s\n", code, text);
    else
        misc_error("Win32 Error #%lx\n", code);
}

// Accepts zero of either sign and normal numbers, so denormals are refused along with infinities
// and NaN.
int misc_is_valid_float(float f)
{
    int kind = std::fpclassify(f);
    return kind == FP_ZERO || kind == FP_NORMAL;
}

void misc_check_pointer(const void *p, const char *name, const char *file, int line)
{
    if (!p)
        misc_assert_failed(misc_format_message("Pointer %s is NULL (%p)", name, p), nullptr, file, line);
}

void misc_check_float(float f, const char *name, const char *file, int line)
{
    if (float_is_bad(f))
        misc_assert_failed(misc_format_message("Float %s is bad", name), nullptr, file, line);
}

void misc_check_vector(const Vector *v, const char *name, const char *file, int line)
{
    if (!v) {
        // Reports the null, then returns: the handler may let the program go on, and there are no
        // elements to read.
        misc_check_pointer(v, name, file, line);
        return;
    }
    const float elems[3] = {v->x, v->y, v->z};
    // If the handler returns, the loop goes on, giving one report for each bad element.
    for (int i = 0; i < 3; i++)
        if (float_is_bad(elems[i]))
            misc_assert_failed(misc_format_message("Vector %s is bad (elem %d)", name, i), nullptr, file, line);
}

void misc_check_matrix(const Matrix *m, const char *name, const char *file, int line)
{
    if (!m) {
        misc_check_pointer(m, name, file, line);
        return;
    }
    for (int i = 0; i < 16; i++)
        if (float_is_bad(m->m[i]))
            misc_assert_failed(misc_format_message("Matrix %s is bad (elem %d)", name, i), nullptr, file, line);
}

void misc_check_name(const char *name, const char *context)
{
    // Only the last dot splits the name: "MAP.L1.MIF" has the extension ".MIF" and a base of 10 -
    // 4 = 6 characters.
    const char *s = std::strrchr(name, '.');
    if (s) {
        // s includes the dot, so 4 allows three letters. This test does not end the function:
        // "ABCDEFGHIJ.MIFF" fails here with 5 and again below with 15 - 5 = 10.
        if (std::strlen(s) > 4)
            misc_assert_failed(
                misc_format_message("misc_check_name(): %s has an invalid extension (from context %s)", name, context),
                "(strlen(s) > 4)", "misc", 568);
        if (std::strlen(name) - std::strlen(s) > 8)
            misc_assert_failed(misc_format_message("misc_check_name(): %s has a base that's too long (from context %s)",
                                                   name, context),
                               "(strlen(name) - strlen(s) > 8)", "misc", 569);
    } else if (std::strlen(name) > 8) {
        // Without a dot the whole name is the base.
        misc_assert_failed(
            misc_format_message("misc_check_name(): %s has a base that's too long (from context %s)", name, context),
            "(strlen(name) > 8)", "misc", 572);
    }
}

