/*
 * Checks named events, mutexes and shared memory blocks through the calls of ossync.h. Each test
 * makes an object by name, drives it through its handles or pointers and then checks what the next
 * wait, open or create reports. The first two tests switch to a virtual clock so that long
 * time-outs cost no real time. The two that start a child program and the one with threads stay on
 * the real clock that the fixture sets.
 */
#include "os/ossync.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "os/osproc.h"
#include "ostest.h"

namespace {

// Each test gets a new temporary cabinet root from CabinetTest, so names reused between tests,
// such as GameInitEvent, start unused.
struct OsSync : CabinetTest {};

TEST_F(OsSync, AnAutoResetEventIsTakenByOneWait)
{
    os_clock_use_virtual(0);
    // Starts as true so that the false expected below shows that the call wrote it.
    bool existed = true;
    os_handle_t event = os_event_create("GameInitEvent", &existed);
    ASSERT_NE(event, OS_NO_HANDLE);
    EXPECT_FALSE(existed);
    EXPECT_EQ(os_event_wait(event, 0), OS_WAIT_TIMEOUT);
    ASSERT_TRUE(os_event_set(event));
    ASSERT_TRUE(os_event_set(event));  // a set event stays set once, not twice
    EXPECT_EQ(os_event_wait(event, 60000), OS_WAIT_OBJECT_0);
    // Had the wait run to its time-out, the virtual clock would read 60000; 0 shows that a set
    // event ends the wait at once.
    EXPECT_EQ(os_clock_now_ms(), 0.0);
    EXPECT_EQ(os_event_wait(event, 0), OS_WAIT_TIMEOUT);
    os_event_set(event);
    os_event_reset(event);
    EXPECT_EQ(os_event_wait(event, 0), OS_WAIT_TIMEOUT);
    os_event_close(event);
    // A closed handle gives a failure, distinct from the time-out of an event that is merely not
    // set.
    EXPECT_EQ(os_event_wait(event, 0), OS_WAIT_FAILED);
    EXPECT_FALSE(os_event_set(event));
}

TEST_F(OsSync, WaitsRunOnVirtualTime)
{
    os_clock_use_virtual(0);
    os_handle_t event = os_event_create("GameInitEvent", nullptr);
    EXPECT_EQ(os_event_wait(event, 60000), OS_WAIT_TIMEOUT);
    EXPECT_EQ(os_clock_now_ms(), 60000.0);
    // Something due at 65 s sets it: the wait ends then, not at its time-out.
    os_clock_at(os_ms_to_ticks(65000), [](void *e) { os_event_set(*static_cast<os_handle_t *>(e)); }, &event);
    // Begins at 60000 and could last until 120000; the callback at 65000 ends it after 5000 ms.
    EXPECT_EQ(os_event_wait(event, 60000), OS_WAIT_OBJECT_0);
    EXPECT_EQ(os_clock_now_ms(), 65000.0);
    os_event_close(event);
}

TEST_F(OsSync, AnEventNobodyHoldsStartsAfresh)
{
    bool existed;
    os_handle_t first = os_event_create("GameInitEvent", &existed);
    os_handle_t second = os_event_create("GameInitEvent", &existed);
    EXPECT_TRUE(existed);
    os_handle_t opened = os_event_open("GameInitEvent");
    ASSERT_NE(opened, OS_NO_HANDLE);
    os_event_set(first);
    EXPECT_EQ(os_event_wait(opened, 0), OS_WAIT_OBJECT_0);  // one event behind every handle
    // Left untaken on purpose, so that the event made later under this name can show that it does
    // not inherit the set.
    os_event_set(second);
    // The name goes only with its last handle, so all three are closed before the open below is
    // expected to fail.
    for (os_handle_t h : {first, second, opened})
        os_event_close(h);
    EXPECT_EQ(os_event_open("GameInitEvent"), OS_NO_HANDLE);
    os_handle_t fresh = os_event_create("GameInitEvent", &existed);
    EXPECT_FALSE(existed);
    EXPECT_EQ(os_event_wait(fresh, 0), OS_WAIT_TIMEOUT);  // the old set is gone with the old event
    os_event_close(fresh);
}

TEST_F(OsSync, NamesBelongToTheirCabinet)
{
    bool existed;
    // Stays open across the switch of cabinet; otherwise the name would be free anyway and the
    // check on the second create would prove nothing.
    os_handle_t here = os_event_create("GameKillEvent", &existed);
    std::filesystem::path other = root / "other";
    std::filesystem::create_directories(other);
    os_cabinet_use(other.c_str());
    os_handle_t there = os_event_create("GameKillEvent", &existed);
    EXPECT_FALSE(existed);
    os_event_close(there);
    os_cabinet_use(root.c_str());
    os_event_close(here);
}

TEST_F(OsSync, AChildsSetWakesTheParentOnce)
{
    link_child(root / "WINNT/child.exe");
    os_handle_t event = os_event_create("GameInitEvent", nullptr);
    os_process_t child;
    ASSERT_TRUE(os_process_start("child.exe setevent GameInitEvent", nullptr, &child)) << os_process_error();
    EXPECT_EQ(os_event_wait(event, 30000), OS_WAIT_OBJECT_0);  // real time: the child runs in it
    EXPECT_EQ(os_event_wait(event, 0), OS_WAIT_TIMEOUT);
    int code = -1;
    os_process_wait(child, OS_INFINITE);
    EXPECT_TRUE(os_process_exit_code(child, &code));
    EXPECT_EQ(code, 0);
    os_process_close(child);
    os_event_close(event);
}

TEST_F(OsSync, OneSetWakesOneOfTwoWaiters)
{
    os_handle_t event = os_event_create("GameKillEvent", nullptr);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (os_event_wait(event, OS_INFINITE) == OS_WAIT_OBJECT_0)
            woken++;
    };
    std::thread a(waiter), b(waiter);
    // It does not matter whether the threads are waiting yet: the event stays set until one wait
    // takes it.
    os_event_set(event);
    while (woken == 0)
        std::this_thread::yield();
    EXPECT_EQ(os_event_wait(event, 0), OS_WAIT_TIMEOUT);  // the set was taken, not kept for the other
    EXPECT_EQ(woken, 1);
    // Releases the remaining waiter, whose infinite wait would otherwise keep its join from
    // returning.
    os_event_set(event);
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
    os_event_close(event);
}

TEST_F(OsSync, AMutexIsFreedWhenItsHolderDies)
{
    bool existed = true;
    os_handle_t mine = os_mutex_create("DiagsExistMutex", true, &existed);
    ASSERT_NE(mine, OS_NO_HANDLE);
    EXPECT_FALSE(existed);
    os_handle_t second = os_mutex_create("DiagsExistMutex", true, &existed);
    EXPECT_TRUE(existed);
    os_mutex_close(second);
    os_mutex_close(mine);
    EXPECT_FALSE(os_mutex_held("DiagsExistMutex"));

    link_child(root / "WINNT/child.exe");
    std::filesystem::path ready = root / "ready";
    os_process_t holder;
    ASSERT_TRUE(os_process_start(("child.exe holdmutex TolvarExistsMutex " + ready.string()).c_str(), nullptr, &holder));
    // A started process need not have reached its mutex yet, so the test waits for the child's
    // text in the ready file before it looks.
    while (read(ready).empty())
        usleep(1000);  // a real process: real time
    EXPECT_EQ(read(ready), "new");
    EXPECT_TRUE(os_mutex_held("TolvarExistsMutex"));
    os_handle_t refused = os_mutex_create("TolvarExistsMutex", true, &existed);
    EXPECT_TRUE(existed);
    // Closed before the holder is ended, so that no handle of this process can keep the name in
    // use for the checks that follow.
    os_mutex_close(refused);
    os_process_terminate(holder, 1);
    os_process_close(holder);
    EXPECT_FALSE(os_mutex_held("TolvarExistsMutex"));
    os_handle_t owned = os_mutex_create("TolvarExistsMutex", true, &existed);
    EXPECT_FALSE(existed);
    os_mutex_close(owned);
}

TEST_F(OsSync, SharedMemoryIsOneBlockWhileHeld)
{
    bool existed = true;
    auto *block = static_cast<uint8_t *>(os_shm_create("IOBlock", 992, &existed));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(existed);
    // Index 991 is the last of the 992 bytes, so the checks reach the very end of the block.
    EXPECT_EQ(block[991], 0);
    block[991] = 7;
    auto *seen = static_cast<uint8_t *>(os_shm_open("IOBlock", 992));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen[991], 7);
    EXPECT_EQ(os_shm_open("IOBlock", 993), nullptr);  // larger than the block
    os_shm_close(seen);
    os_shm_close(block);
    EXPECT_EQ(os_shm_open("IOBlock", 992), nullptr);
    block = static_cast<uint8_t *>(os_shm_create("IOBlock", 992, &existed));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[991], 0);  // fresh
    os_shm_close(block);
}

}  // namespace
