// Unhandled exceptions: the fatal signals of a program mapped to the exception codes of the
// platform, with the failing thread's registers, handed to one installed filter on an
// alternate stack (so a stack overflow reaches it too).
#pragma once
#include <cstdint>

constexpr int OS_EXCEPTION_FP_AREA = 80;

constexpr uint32_t OS_EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t OS_EXCEPTION_BREAKPOINT = 0x80000003u;
constexpr uint32_t OS_EXCEPTION_SINGLE_STEP = 0x80000004u;
constexpr uint32_t OS_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;

// The context record of a failing thread, as its log shows it: values wider than 32 bits keep
// all their bits. The debug registers stay 0 (user space cannot read them).
struct os_exception_t {
    uint32_t code;
    uint64_t address;     // the failing instruction
    int64_t local_time;   // local seconds since 1970
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t seg_gs, seg_fs, seg_es, seg_ds;
    uint64_t edi, esi, ebx, edx, ecx, eax;
    uint64_t ebp, eip, seg_cs, eflags, esp, seg_ss;
    uint64_t fp_control, fp_status, fp_tag, fp_error_selector, fp_error_offset, fp_data_selector, fp_data_offset,
        fp_cr0_npx_state;
    uint8_t fp_registers[OS_EXCEPTION_FP_AREA];  // the eight x87 registers, 10 bytes each
};

// The filter: 0 lets the signal take its default course (a debugger's), anything else means
// it ended the process itself.
typedef int (*os_exception_filter_t)(uint32_t code, const os_exception_t *context);

// Installs the filter for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP. A fault inside the
// filter ends the process at once with `exit_code`. The local time's offset is taken now:
// the handler reads the clock without the C library's locks.
bool os_crash_install(os_exception_filter_t filter, int exit_code);
// Back to the default actions.

// The exception code of a signal and its si_code.
uint32_t os_exception_code(int signal_number, int signal_code);
// The record of a signal's ucontext_t (nullptr: registers 0).
void os_exception_fill(uint32_t code, const void *ucontext, os_exception_t *out);
