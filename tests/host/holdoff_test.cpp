// The audio hold-off: messages 3 and 4 against a thread that renders.
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "watchdog.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A rendering loop as the host runs it: every block bracketed by
// EnterAudio/LeaveAudio, with a little work inside.
struct Renderer {
    std::atomic<bool> stop{false};
    // Above zero just between entering and leaving audio: raised after the host lets the block in
    // and lowered before LeaveAudio. A test that reads it after a hold has returned must therefore
    // find 0.
    std::atomic<int> inside{0};
    std::atomic<long> blocks{0};
    // A real-time renderer only tries, and counts the blocks it skipped.
    bool tryOnly = false;
    std::atomic<long> skipped{0};

    void Run()
    {
        TrelkHost* host = TrelkHost::Get();
        while (!stop.load()) {
            if (tryOnly) {
                if (!host->TryEnterAudio()) {
                    // A refused try skips LeaveAudio, since nothing was entered; continue goes
                    // back to the stop check, so the thread can end even while audio is held.
                    skipped.fetch_add(1);
                    std::this_thread::sleep_for(200us);
                    continue;
                }
            } else
                host->EnterAudio();
            inside.fetch_add(1);
            std::this_thread::sleep_for(200us);
            inside.fetch_sub(1);
            // Counted before LeaveAudio, so a hold that waited for this block already sees it in
            // the total. Counted afterwards, the number could still rise by one during the hold
            // and fail the tests' comparisons.
            blocks.fetch_add(1);
            host->LeaveAudio();
        }
    }
};

TEST(HoldOff, HoldWaitsForTheRunningBlockAndKeepsRenderingOut)
{
    Watchdog watchdog;
    TrelkHost* host = TrelkHost::Get();
    Renderer renderer;
    std::thread thread([&] { renderer.Run(); });
    // Without this wait the first hold could come before the thread has rendered at all, and would
    // have no running block to wait for.
    while (renderer.blocks.load() < 5)
        std::this_thread::yield();

    for (int round = 0; round < 20; round++) {
        ASSERT_EQ(host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr), B_OK);
        EXPECT_TRUE(host->IsHeld());
        // Nothing runs from the return of 3 until 4.
        EXPECT_EQ(renderer.inside.load(), 0);
        // Read only once the hold has returned, so the total is final. The 2 ms sleep leaves room
        // for up to ten blocks of 200 us, enough for a renderer that got in to show.
        long before = renderer.blocks.load();
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(renderer.inside.load(), 0);
        EXPECT_EQ(renderer.blocks.load(), before);
        ASSERT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_OK);
        // Rendering resumes.
        while (renderer.blocks.load() < before + 2)
            std::this_thread::yield();
    }
    // Each round ended with a resume, so the renderer is not left waiting in EnterAudio and can
    // reach the stop check; otherwise join would not return.
    renderer.stop = true;
    thread.join();
    EXPECT_FALSE(host->IsHeld());
}

TEST(HoldOff, TryingNeverWaitsAndStillKeepsRenderingOut)
{
    Watchdog watchdog;
    TrelkHost* host = TrelkHost::Get();
    Renderer renderer;
    renderer.tryOnly = true;
    std::thread thread([&] { renderer.Run(); });
    while (renderer.blocks.load() < 5)
        std::this_thread::yield();

    for (int round = 0; round < 10; round++) {
        ASSERT_EQ(host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr), B_OK);
        EXPECT_EQ(renderer.inside.load(), 0);
        long blocks = renderer.blocks.load();
        // Three further skips prove that the loop kept turning under the hold, so an unchanged
        // block count means refusal and not a stalled thread.
        long skipped = renderer.skipped.load();
        // The renderer goes on turning while held off: it skips, it does not wait.
        while (renderer.skipped.load() < skipped + 3)
            std::this_thread::yield();
        EXPECT_EQ(renderer.blocks.load(), blocks);
        EXPECT_EQ(renderer.inside.load(), 0);
        ASSERT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_OK);
        while (renderer.blocks.load() < blocks + 2)
            std::this_thread::yield();
    }
    renderer.stop = true;
    thread.join();
    EXPECT_FALSE(host->IsHeld());
}

TEST(HoldOff, HoldsNestAndOddCodesAreRefused)
{
    TrelkHost* host = TrelkHost::Get();
    // A resume with no hold outstanding is refused and must not count: were it to leave the depth
    // at -1, the sequence 3, 3, 4 below would end at 0 and IsHeld would be false.
    EXPECT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_BAD_VALUE);
    EXPECT_EQ(host->SendMessage(0, nullptr, nullptr), B_BAD_VALUE);
    EXPECT_EQ(host->SendMessage(5, nullptr, nullptr), B_BAD_VALUE);
    ASSERT_EQ(host->SendMessage(3, nullptr, nullptr), B_OK);
    ASSERT_EQ(host->SendMessage(3, nullptr, nullptr), B_OK);
    ASSERT_EQ(host->SendMessage(4, nullptr, nullptr), B_OK);
    EXPECT_TRUE(host->IsHeld());
    ASSERT_EQ(host->SendMessage(4, nullptr, nullptr), B_OK);
    EXPECT_FALSE(host->IsHeld());
}

TEST(HoldOff, HoldFromManyThreadsAtOnce)
{
    Watchdog watchdog;
    TrelkHost* host = TrelkHost::Get();
    Renderer renderer;
    std::thread render([&] { renderer.Run(); });
    std::atomic<int> violations{0};
    std::thread holders[4];
    for (std::thread& holder : holders) {
        holder = std::thread([&] {
            for (int i = 0; i < 50; i++) {
                host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr);
                // This thread's own hold is still outstanding here, so resumes from the other
                // three holders must not let a block in.
                if (renderer.inside.load() != 0)
                    violations++;
                host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr);
            }
        });
    }
    for (std::thread& holder : holders)
        holder.join();
    renderer.stop = true;
    render.join();
    EXPECT_EQ(violations.load(), 0);
    // All four holders made 50 holds and 50 resumes, so the 200 pairs cancel out; one lost update
    // would leave the shared host held.
    EXPECT_FALSE(host->IsHeld());
}

} // namespace
