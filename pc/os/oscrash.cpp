/*
 * Turns fatal signals into exception records and hands them to one installed filter.
 * os_crash_install prepares the exit code, time offset, alternate stack and filter before it hooks
 * the signals, because the handler reads them all. On a signal the handler translates the code,
 * fills a record from the saved registers and calls the filter. A nonzero answer ends the process,
 * and zero gives the signal back to its default action.
 */
#include "os/oscrash.h"

#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr size_t ALT_STACK_SIZE = 64 * 1024;

// A stack overflow leaves no room on the normal stack, so the handler runs on this one.
alignas(16) char alt_stack[ALT_STACK_SIZE];
std::atomic<os_exception_filter_t> filter{nullptr};
std::atomic<bool> inside{false};
int end_code = 1;
// Seconds east of UTC, worked out at install because localtime_r is not async-signal-safe.
long utc_offset;

void handler(int signal_number, siginfo_t *info, void *ucontext)
{
    if (inside.exchange(true))
        _exit(end_code);  // a second fault while logging: end, never hang
    os_exception_t record;
    os_exception_fill(os_exception_code(signal_number, info->si_code), ucontext, &record);
    os_exception_filter_t f = filter.load();
    if (f && f(record.code, &record))
        _exit(end_code);
    // Continue the search: the default action (or the debugger) takes the signal.
    signal(signal_number, SIG_DFL);
    // Returning re-executes a faulting instruction, which now meets the default action. The guard
    // is cleared so that a different signal can still be handled.
    inside = false;
}

}  // namespace

// Maps a signal and its si_code to a Windows-style status code. SIGSEGV takes the default branch,
// and an integer division by zero arrives as SIGFPE with FPE_INTDIV.
uint32_t os_exception_code(int signal_number, int signal_code)
{
    switch (signal_number) {
    case SIGBUS: return signal_code == BUS_ADRALN ? 0x80000002u : OS_EXCEPTION_ACCESS_VIOLATION;
    case SIGFPE:
        switch (signal_code) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;  // FPE_FLTINV and the rest
        }
    case SIGILL: return signal_code == ILL_PRVOPC ? 0xC0000096u : OS_EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return signal_code == TRAP_TRACE ? OS_EXCEPTION_SINGLE_STEP : OS_EXCEPTION_BREAKPOINT;
    default: return OS_EXCEPTION_ACCESS_VIOLATION;
    }
}

void os_exception_fill(uint32_t code, const void *context, os_exception_t *out)
{
    // Fields with no source below, such as the debug registers, stay zero. Without a context only
    // the code and time are set.
    memset(out, 0, sizeof *out);
    out->code = code;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out->local_time = now.tv_sec + utc_offset;
#if defined(__x86_64__)
    if (!context)
        return;
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    const greg_t *g = uc->uc_mcontext.gregs;
    out->edi = (uint64_t)g[REG_RDI];
    out->esi = (uint64_t)g[REG_RSI];
    out->ebx = (uint64_t)g[REG_RBX];
    out->edx = (uint64_t)g[REG_RDX];
    out->ecx = (uint64_t)g[REG_RCX];
    out->eax = (uint64_t)g[REG_RAX];
    out->ebp = (uint64_t)g[REG_RBP];
    out->eip = (uint64_t)g[REG_RIP];
    out->esp = (uint64_t)g[REG_RSP];
    out->eflags = (uint64_t)g[REG_EFL];
    // For example 0x002B000000000033 gives cs 0x33 and ss 0x2B, with gs and fs zero.
    uint64_t segments = (uint64_t)g[REG_CSGSFS];  // cs, gs, fs, ss: 16 bits each
    out->seg_cs = segments & 0xFFFF;
    out->seg_gs = segments >> 16 & 0xFFFF;
    out->seg_fs = segments >> 32 & 0xFFFF;
    out->seg_ss = segments >> 48 & 0xFFFF;
    out->address = out->eip;
    if (const _libc_fpstate *fp = uc->uc_mcontext.fpregs) {
        out->fp_control = fp->cwd;
        out->fp_status = fp->swd;
        out->fp_tag = fp->ftw;
        out->fp_error_offset = fp->rip;
        out->fp_data_offset = fp->rdp;
        // Each x87 register has 10 significant bytes in a 16-byte slot. They are packed without
        // gaps, so register 7 lands at bytes 70 to 79.
        for (int r = 0; r < 8; r++)
            memcpy(out->fp_registers + 10 * r, &fp->_st[r], 10);
    }
#else
    (void)context;
#endif
}

bool os_crash_install(os_exception_filter_t f, int exit_code)
{
    end_code = exit_code;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    utc_offset = local.tm_gmtoff;
    stack_t stack{};
    stack.ss_sp = alt_stack;
    stack.ss_size = sizeof alt_stack;
    if (sigaltstack(&stack, nullptr) != 0)
        return false;
    filter = f;
    inside = false;
    struct sigaction action{};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;  // NODEFER: a fault inside reaches the guard
    sigemptyset(&action.sa_mask);
    bool all = true;
    // sigaction stands before `&& all`, so one failure doesn't stop the remaining signals from
    // being hooked. False can therefore mean that some handlers are in place.
    for (int s : SIGNALS)
        all = sigaction(s, &action, nullptr) == 0 && all;
    return all;
}
