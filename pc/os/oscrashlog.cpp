// The crash handler's log. Everything after the start runs inside a signal handler: only
// open, write, mkdir and close, and text built in fixed buffers.
#include "os/oscrashlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "os/osdebug.h"
#include "os/ospath.h"

namespace {

constexpr const char *EXCEPTION_LOGS = "\\Tavren Games\\Exception Logs";
constexpr int MODULE_NAME = 256;
constexpr int FIRST_LOG = 2;  // "exc2" reads "Reset 1"
// Bounds the search in open_log, so a full folder ends in a message.
constexpr int LAST_LOG = 99999;

// Pairs a code with its wording in the log. The small codes 2 to 6 in the table come from no
// signal, since os_exception_code doesn't return them.
struct name_t {
    uint32_t code;
    const char *name;
};
constexpr name_t NAMES[] = {
    {0xC0000005, "ACCESS VIOLATION"},
    {0x80000003, "BREAKPOINT"},
    {0x80000002, "DATA TYPE MISALIGNMENT"},
    {0x80000004, "SINGLE STEP"},
    {0xC000008C, "ARRAY BOUNDS EXCEEDED"},
    {0xC000008D, "FLOATING POINT DENORMALIZED OPERNAND"},
    {0xC000008E, "FLOATING POINT DIVIDE BY ZERO"},
    {0xC000008F, "FLOATING POINT INEXACT RESULT"},
    {0xC0000090, "FLOATING POINT INVALID OPERATION"},
    {0xC0000091, "FLOATING POINT OVERFLOW"},
    {0xC0000092, "FLOATING POINT STACK CHECK"},
    {0xC0000093, "FLOATING POINT UNDERFLOW"},
    {0xC0000094, "INTEGER DIVISION BY ZERO"},
    {0xC0000095, "INTEGER OVERFLOW"},
    {0xC0000096, "PRIVILEDGED INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE EXCEPTION"},
    {2, "USER LOCKUP"},
    {3, "PROCESSING LOOP TIMEOUT"},
    {4, "PROCESS TIMEOUT"},
    {5, "VEMKO FATAL ERROR"},
    {6, "OBJECT MANAGER FATAL ERROR"},
};

// Filled by exc_locate at start, so that the handler has no path to translate or link to read.
char log_folder[OS_MAX_PATH];
char module_name[MODULE_NAME + 1];
int end_code = 1;

// Tells whether a debugger is attached, from the TracerPid line of /proc/self/status, which is 0
// without one. A file that can't be read counts as no debugger.
bool tracer_pid()
{
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return false;
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    text[n > 0 ? n : 0] = 0;
    const char *at = strstr(text, "TracerPid:");
    if (!at)
        return false;
    // Skips the 10 characters of "TracerPid:" and the blanks after it. A pid has no leading zero,
    // so its first digit settles the answer.
    for (at += 10; *at == ' ' || *at == '\t'; at++) {
    }
    return *at >= '1' && *at <= '9';
}
std::atomic<exc_debugger_probe_t> debugger_probe{tracer_pid};

// A text built in place, cut at its size.
struct text_t {
    char buffer[OS_MAX_PATH + 64];
    int n = 0;
    text_t &add(const char *s)
    {
        // Stops one byte short of the end to leave room for the NUL. Longer text is dropped
        // silently.
        while (*s && n < (int)sizeof buffer - 1)
            buffer[n++] = *s++;
        buffer[n] = 0;
        return *this;
    }
    // At least `digits` upper-case hex digits, and all of a wider value.
    text_t &hex(uint64_t v, int digits)
    {
        // Digits are taken lowest first, padded, then reversed. hex(0x1F, 8) gives 0x0000001F,
        // while a 12-digit address keeps its 12 digits. The do-while gives zero its one digit.
        char digit[17];
        int count = 0;
        do {
            digit[count++] = "0123456789ABCDEF"[v & 15];
            v >>= 4;
        } while (v);
        while (count < digits)
            digit[count++] = '0';
        char out[20] = "0x";
        for (int i = 0; i < count; i++)
            out[2 + i] = digit[count - 1 - i];
        out[2 + count] = 0;
        return add(out);
    }
    // `width` counts digits and padding without the sign, which goes in front of both. number(7,
    // 2) gives "07" and number(5, 3, ' ') gives "  5".
    text_t &number(int64_t v, int width = 0, char pad = '0')
    {
        char digit[24];
        int count = 0;
        bool negative = v < 0;
        // Negated as unsigned, because the lowest int64_t has no positive counterpart.
        uint64_t u = negative ? 0 - (uint64_t)v : (uint64_t)v;
        do {
            digit[count++] = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        while (count < width)
            digit[count++] = pad;
        char out[26];
        int k = 0;
        if (negative)
            out[k++] = '-';
        while (count)
            out[k++] = digit[--count];
        out[k] = 0;
        return add(out);
    }
};

// `ctime`'s text of local seconds ("Mon Jan  1 00:00:00 2001\n"), by the civil calendar.
void time_text(int64_t seconds, text_t &t)
{
    // Day 0, 1 January 1970, was a Thursday, so the list starts there.
    static const char *const DAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Rounds down for times before 1970 too: -1 gives day -1 and rest 86399, which is 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    // Days are counted from 1 March of year 0 in eras of 400 years, 146097 days each. Starting
    // years in March puts the leap day last, so month lengths need no leap-year case. Day 0 gives
    // z 719468, era 4, doe 135080 and yoe 369.
    int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // `mp` counts months from March as 0. Day 0 goes on with doy 306 and mp 10, hence day 1, month
    // 1. January and February belong to the next calendar year, which makes it 369 + 1600 + 1 =
    // 1970.
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    // The double modulo keeps the index within 0 to 6 for negative days. Width 3 supplies both the
    // separating space and ctime's blank before a one-digit day.
    t.add(DAYS[((days % 7) + 7) % 7]).add(" ").add(MONTHS[month - 1]).number(day, 3, ' ');
    t.add(" ").number(rest / 3600, 2).add(":").number(rest / 60 % 60, 2).add(":").number(rest % 60, 2);
    t.add(" ").number(year).add("\n");
}

struct sink_t {
    int fd;
};

void put_both(const char *text, void *user)
{
    os_output_debug_string(text);
    int fd = static_cast<sink_t *>(user)->fd;
    // write may take only part of the text, so the rest is sent again. An interrupted call is
    // repeated, and another failure gives up this piece while the dump carries on with the next.
    for (size_t left = strlen(text); left;) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= (size_t)n;
    }
}

// A failure: to the debugger output and standard error.
void report(const char *before, const char *path, const char *after)
{
    text_t t;
    t.add(before).add(path).add(after);
    os_output_debug_string(t.buffer);
    ssize_t ignored = write(2, t.buffer, (size_t)t.n);
    (void)ignored;
}

// The lowest free "exc<N>" from 2, made exclusively; -1 after its message.
int open_log()
{
    struct stat st;
    // mkdir makes just the last folder of the path; its parent must exist already.
    if (stat(log_folder, &st) != 0 && mkdir(log_folder, 0777) != 0) {
        report("Can not create directory ", log_folder, "\n");
        return -1;
    }
    for (int n = FIRST_LOG; n <= LAST_LOG; n++) {
        text_t path;
        path.add(log_folder).add("/exc").number(n);
        // O_EXCL tests and creates in one step, so two processes crashing together get different
        // numbers and no earlier log is overwritten.
        int fd = open(path.buffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        // A taken name leads to the next number. Other errors end the search with a message.
        if (errno != EEXIST) {
            report("Could not open file ", path.buffer, " for writing\n");
            return -1;
        }
    }
    report("Could not create temporary file name in directory ", log_folder, "\n");
    return -1;
}

}  // namespace

// Gives nullptr for a code outside the table; exc_write_dump then prints the number itself.
const char *exc_name(uint32_t code)
{
    for (const name_t &n : NAMES)
        if (n.code == code)
            return n.name;
    return nullptr;
}

// Sends the dump to `put` in small pieces, in order, so no buffer has to hold it whole. `user` is
// passed through untouched, which leaves the destination to the caller.
void exc_write_dump(const os_exception_t *c, const char *module, exc_put_t put, void *user)
{
    text_t t;
    time_text(c->local_time, t);
    // The time text already ends its line, so this newline leaves a blank one below it.
    put(t.add("\n").buffer, user);
    t = text_t();
    if (const char *name = exc_name(c->code))
        t.add(name).add(" EXCEPTION");
    else
        t.add("UNKNOWN EXCEPTION (").hex(c->code, 8).add(")");
    put(t.buffer, user);
    put((t = text_t()).add(" at address ").hex(c->address, 8).add(" in ").buffer, user);
    put(module, user);
    put("\n", user);
    // Labels and values pair up by index, so `count` must fit both arrays. The labels carry their
    // own spacing.
    auto row = [&](const char *const *labels, const uint64_t *values, int count) {
        text_t r;
        r.add("\t");
        for (int i = 0; i < count; i++)
            r.add(labels[i]).hex(values[i], 8);
        put(r.add("\n").buffer, user);
    };
    put("Debug registers:\n", user);
    const char *const dr_a[] = {"Dr0:", "   Dr1:", "   Dr2:"}, *const dr_b[] = {"Dr3:", "   Dr6:", "   Dr7:"};
    // os_exception_fill doesn't set the debug registers, es, ds, the floating point selectors or
    // Cr0NpxState, so records made by it show zeros there.
    const uint64_t dr_a_v[] = {c->dr0, c->dr1, c->dr2}, dr_b_v[] = {c->dr3, c->dr6, c->dr7};
    row(dr_a, dr_a_v, 3);
    row(dr_b, dr_b_v, 3);
    put("Context registers:\n", user);
    const char *const seg[] = {"SGs:", "   SFs:", "   SEs:", "   SDs:"};
    const uint64_t seg_v[] = {c->seg_gs, c->seg_fs, c->seg_es, c->seg_ds};
    row(seg, seg_v, 4);
    put("Integer registers:\n", user);
    const char *const int_a[] = {"Edi:", "   Esi:", "   Ebx:"}, *const int_b[] = {"Edx:", "   Ecx:", "   Eax:"};
    const uint64_t int_a_v[] = {c->edi, c->esi, c->ebx}, int_b_v[] = {c->edx, c->ecx, c->eax};
    row(int_a, int_a_v, 3);
    row(int_b, int_b_v, 3);
    put("Control registers:\n", user);
    const char *const ctl_a[] = {"   Ebp:", "   Eip:", "   SegCS:"}, *const ctl_b[] = {"EFlags:", "   Esp:", "   SegSs:"};
    const uint64_t ctl_a_v[] = {c->ebp, c->eip, c->seg_cs}, ctl_b_v[] = {c->eflags, c->esp, c->seg_ss};
    row(ctl_a, ctl_a_v, 3);
    row(ctl_b, ctl_b_v, 3);
    put("Floating point information:\n", user);
    const char *const fp_a[] = {"    Control:", "    Status:", "   TagWord:"};
    const char *const fp_b[] = {"  ESelector:", "   EOffset:"}, *const fp_c[] = {"  DSelector:", "   DOffset:"};
    const char *const fp_d[] = {"Cr0NpxState:"};
    const uint64_t fp_a_v[] = {c->fp_control, c->fp_status, c->fp_tag};
    const uint64_t fp_b_v[] = {c->fp_error_selector, c->fp_error_offset};
    const uint64_t fp_c_v[] = {c->fp_data_selector, c->fp_data_offset}, fp_d_v[] = {c->fp_cr0_npx_state};
    row(fp_a, fp_a_v, 3);
    row(fp_b, fp_b_v, 2);
    row(fp_c, fp_c_v, 2);
    row(fp_d, fp_d_v, 1);
    put("Floating point registers:", user);
    for (int i = 0; i < OS_EXCEPTION_FP_AREA; i++) {
        // Every 16th byte opens a new indented line, the first included, which is why the heading
        // above has no newline.
        text_t b;
        put(b.add(i % 16 == 0 ? "\n\t" : " ").hex(c->fp_registers[i], 2).buffer, user);
    }
    put("\n", user);
}

// The filter that exc_install hands to os_crash_install. It returns only 0, which lets the signal
// go on to the debugger; otherwise it ends the process here.
int evaluate_exception(uint32_t code, const os_exception_t *context)
{
    // Loaded once, so both questions below go to the same probe even if it is exchanged meanwhile.
    exc_debugger_probe_t attached = debugger_probe.load();
    // Breakpoints and single steps under a debugger are its normal work and leave no log.
    if ((code == OS_EXCEPTION_BREAKPOINT || code == OS_EXCEPTION_SINGLE_STEP) && attached())
        return 0;
    sink_t sink{open_log()};
    // Without a log file the dump is skipped altogether, but the process still ends as it would
    // have.
    if (sink.fd >= 0) {
        exc_write_dump(context, module_name, put_both, &sink);
        close(sink.fd);
    }
    if (attached())
        return 0;
    // _exit runs no exit handlers and flushes no stdio buffers, which could be in any state after
    // a fault.
    _exit(end_code);
}

bool exc_locate(int exit_code)
{
    end_code = exit_code;
    // readlink adds no NUL, so the array has one byte beyond MODULE_NAME for it. A failure leaves
    // an empty name.
    ssize_t n = readlink("/proc/self/exe", module_name, MODULE_NAME);
    module_name[n > 0 ? n : 0] = 0;
    return os_path_to_host(EXCEPTION_LOGS, log_folder, sizeof log_folder);
}

// Locating comes first because the handler needs the folder and module name. If it fails, no
// signal is hooked.
bool exc_install(int exit_code) { return exc_locate(exit_code) && os_crash_install(evaluate_exception, exit_code); }

// Returns the probe that was set before, so a caller can put it back later. nullptr restores
// tracer_pid, so the stored pointer is never null.
exc_debugger_probe_t exc_set_debugger_probe(exc_debugger_probe_t probe)
{
    return debugger_probe.exchange(probe ? probe : tracer_pid);
}
