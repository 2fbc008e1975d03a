// A scoped watchdog for threaded tests. A test that deadlocks would
// otherwise block the whole suite until CTest's own time-out; with a
// watchdog in scope the process prints what was running and aborts after
// the given number of seconds, so the hang shows as one failed test.
//
//     TEST(Looper, Something)
//     {
//         Watchdog watchdog(10, "Looper.Something");
//         ...
//     }
//
// Include it after <gtest/gtest.h> and it names the running test by
// itself. The watchdog uses only the standard library, so it keeps working when
// the code under test (our threads, semaphores and loopers) is broken.
#ifndef TRELK_TEST_WATCHDOG_H
#define TRELK_TEST_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    // Sanitizer builds run several times slower; the limit is a guard
    // against hangs, not a timing check, so it is generous.
    static constexpr int kDefaultSeconds = 30;

    explicit Watchdog(int seconds = kDefaultSeconds, std::string what = std::string())
        : fWhat(std::move(what))
    {
        if (fWhat.empty())
            fWhat = CurrentTestName();
        fThread = std::thread([this, seconds] { Watch(seconds); });
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fDone = true;
        }
        fCondition.notify_all();
        fThread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(int seconds)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        if (fCondition.wait_for(lock, std::chrono::seconds(seconds), [this] { return fDone; }))
            return;
        // Abort rather than exit: the process must fail, and a core or the
        // debugger then shows where the other threads are stuck.
        std::fprintf(stderr, "watchdog: %s still running after %d s, aborting\n",
            fWhat.c_str(), seconds);
        std::fflush(stderr);
        std::abort();
    }

    static std::string CurrentTestName()
    {
#if defined(GOOGLETEST_INCLUDE_GTEST_GTEST_H_) || defined(GTEST_INCLUDE_GTEST_GTEST_H_)
        const ::testing::TestInfo* info
            = ::testing::UnitTest::GetInstance()->current_test_info();
        if (info != nullptr)
            return std::string(info->test_suite_name()) + "." + info->name();
#endif
        return "test";
    }

    std::string fWhat;
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fDone = false;
    std::thread fThread;
};

#endif // TRELK_TEST_WATCHDOG_H
