/*
 * Checks that race points add up and that the stop clears the total and ends the class's process,
 * without deleting texts that were not made.
 */
#include <gtest/gtest.h>

#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "snpoint.h"

namespace
{
// Does not return by itself, so the process can be gone only because the stop killed it.
void sleeper(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

TEST(Points, AddUpAndStopClears)
{
    vemko_reset();
    pexa_fake_install();
    snpoint_init();
    snpoint_add(5);
    snpoint_add(10);
    EXPECT_EQ(snpoint_get(), 15);
    qcreate("points", SNPOINT_PROCESS_CLASS, sleeper, 0, 0, 0, 0);
    snpoint_stop();
    EXPECT_EQ(snpoint_get(), 0);
    EXPECT_FALSE(existp(SNPOINT_PROCESS_CLASS, 0xFFFF));
    for (const std::string &call : pexa_fake.calls)
        EXPECT_EQ(call.rfind("delete", 0), std::string::npos) << call; // no texts, nothing deleted
    vemko_reset();
}
} // namespace
