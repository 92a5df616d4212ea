// The diagnostics on a headless window with tolvar's service in this process over the virtual
// board: the screens that read the buttons themselves run on button scripts at virtual
// milliseconds (the screens' own 1 ms polls move the counter on).
#pragma once
#include <string>

#include "diagtest.h"

struct DiagButtons : DiagWindow {
    void SetUp() override;
    void TearDown() override;
    // init_diag, the input thread stopped (no keys but the test's), the service attached.
    void start_served();
    // A board script of "ms N command" lines from the next scan on, every switch open first;
    // "grab NAME" lines become screen grabs into `grabs`/NAME.png. A script that leaves its
    // screen running fails the test a minute later (the window closes).
    void script(const std::string &text);
    // Each button (VOL- VOL+ ENTER CREDIT, or a switch as "dc5") pressed for 20 ms, one every
    // 50 ms from the next scan on; "@NAME" grabs the screen there.
    void presses(const std::string &buttons);
    std::filesystem::path grabs;
};
