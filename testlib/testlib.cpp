/*
 * Routes assertion failures and debugger output into state that tests can read. The handler
 * installed last decides whether a failure throws or returns, and both record it first. Captured
 * output goes to one buffer shared by all CapturedOutput objects, so only one should live at a
 * time: a second clears the text, and its end removes the sink.
 */
#include "testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "misc.h"
#include "os/osdebug.h"

// Null arguments become empty strings, as a std::string can't be built from null; for a null
// message what() reads "assertion failed" while message stays empty.
AssertionFailure::AssertionFailure(const char *m, const char *e, const char *f, int l)
    : std::runtime_error(m ? m : "assertion failed"), message(m ? m : ""), expression(e ? e : ""), file(f ? f : ""),
      line(l)
{
}

namespace
{
std::mutex capture_lock;
std::string captured;
int assert_count;
AssertionFailure last_assert{nullptr, nullptr, nullptr, 0};

void record(const char *m, const char *e, const char *f, int l)
{
    assert_count++;
    last_assert = AssertionFailure(m, e, f, l);
}

void throwing_handler(const char *m, const char *e, const char *f, int l)
{
    record(m, e, f, l);
    throw AssertionFailure(m, e, f, l);
}

void capture_sink(const char *text)
{
    std::lock_guard<std::mutex> hold(capture_lock);
    captured += text;
}

} // namespace

void testlib_throw_on_assert() { misc_set_assert_handler(throwing_handler); }
void testlib_continue_on_assert() { misc_set_assert_handler(record); }
int testlib_assert_count() { return assert_count; }
const AssertionFailure &testlib_last_assert() { return last_assert; }
// Only the count goes back to 0; the last failure stays readable.
void testlib_reset_asserts() { assert_count = 0; }

CapturedOutput::CapturedOutput()
{
    clear();
    os_set_debug_sink(capture_sink);
}

CapturedOutput::~CapturedOutput() { os_set_debug_sink(nullptr); }

std::string CapturedOutput::text() const
{
    std::lock_guard<std::mutex> hold(capture_lock);
    return captured;
}

void CapturedOutput::clear()
{
    std::lock_guard<std::mutex> hold(capture_lock);
    captured.clear();
}

bool testlib_sample_cabinet(const std::string &mkdata, const std::filesystem::path &root)
{
    const char *written = std::getenv("SNOW_SAMPLE_CABINET");
    if (!written || !*written)
        return std::system(("'" + mkdata + "' '" + root.string() + "' > /dev/null 2>&1").c_str()) == 0;
    // Given an error code, copy reports a failed file operation through ec instead of throwing, so
    // the caller gets false.
    std::error_code ec;
    std::filesystem::copy(written, root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    return !ec;
}
