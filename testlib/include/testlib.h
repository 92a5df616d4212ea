// Shared test support: assertion failures become exceptions the tests can inspect, and
// everything the programs print through the debugger output can be captured.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

struct AssertionFailure : std::runtime_error {
    std::string message, expression, file;
    int line;
    AssertionFailure(const char *message, const char *expression, const char *file, int line);
};

// Installs the throwing handler (the default in every test program).
void testlib_throw_on_assert();
// Installs a handler that records the failure and returns, for code meant to go on after it.
void testlib_continue_on_assert();
int testlib_assert_count(); // failures recorded since the last reset
const AssertionFailure &testlib_last_assert();
void testlib_reset_asserts();

// Collects what goes to the debugger output while it lives.
class CapturedOutput
{
  public:
    CapturedOutput();
    ~CapturedOutput();
    std::string text() const;
    void clear();
};

// A fresh sample cabinet at ROOT: under CTest a copy of the one written once for the run
// (SNOW_SAMPLE_CABINET, the fixture test snow.sample_cabinet), as writing one takes seconds;
// otherwise written by the program MKDATA. False when it could not be made.
bool testlib_sample_cabinet(const std::string &mkdata, const std::filesystem::path &root);
