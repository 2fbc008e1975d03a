// Rendering on one thread while other threads send notes, silence the
// plug-in, ask the host callback and run the idle thread: every event
// reaches the plug-in on the rendering thread, in the order each sender
// sent it. The thread-sanitizer build runs this to show that the hand-over
// is race-free.

#include <gtest/gtest.h>

#include "watchdog.h"

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <atomic>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(RenderThread, NotesFromOtherThreadsArriveOnTheRendererInOrder)
{
    Watchdog watchdog(120);
    TestInstrumentLog log("ti_idle");
    VSTInstrumentPlugin instrument(test_instrument_path("ti_idle").c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    int32 mark = log.Mark();

    const int kNotes = 300;
    std::atomic<bool> sent{false};
    std::atomic<bool> rendered{false};
    std::atomic<int32> blocks{0};
    std::thread sender([&] {
        for (int i = 0; i < kNotes; i++) {
            instrument.SendNote(i % 100, 1.0f, true);
            snooze(100);
            // Every eight notes, let the renderer take what was sent (two
            // renders begin after the last note), so that however the
            // threads are scheduled, no block holds more events than the
            // log keeps.
            if (i % 8 == 7) {
                int32 now = blocks.load();
                while (blocks.load() < now + 2)
                    snooze(100);
            }
        }
        sent = true;
    });
    std::thread stopper([&] {
        while (!sent) {
            instrument.StopAll();
            snooze(5000);
        }
    });
    std::thread asker([&] {
        while (!rendered) {
            log.CallHost(instrument.fEffect, audioMasterGetBlockSize);
            log.CallHost(instrument.fEffect, audioMasterGetTime);
            instrument.setBPM(90);
            snooze(1000);
        }
    });

    std::vector<float> left(8192), right(8192);
    float* channels[2] = {left.data(), right.data()};
    int64_t renderer = int64_t(syscall(SYS_gettid));
    for (int32 block = 0; !sent || block < 10; block++) {
        // Now and then a longer block, so that the block size grows while
        // the plug-in is asked for it.
        int32 frames = block % 50 == 49 ? 4096 + block % 4000 : 256;
        instrument.FilterFloat(channels, channels, frames, NULL);
        blocks++;
        // Paced like a host, so that the test instrument's log (a fixed
        // array) holds the whole run.
        snooze(50);
    }
    instrument.FilterFloat(channels, channels, 256, NULL);
    rendered = true;
    sender.join();
    stopper.join();
    asker.join();

    std::vector<int> noteOns;
    bool complete = true;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch)) {
        if (call.opcode != effProcessEvents && call.opcode != effMainsChanged
            && call.opcode != effSetBlockSize)
            continue;
        ASSERT_EQ(call.thread, renderer) << "opcode " << call.opcode;
        if (call.opcode != effProcessEvents)
            continue;
        if (call.numEvents > kTILoggedEvents)
            complete = false;
        for (int i = 0; i < call.numEvents && i < kTILoggedEvents; i++) {
            if (call.midi[i][0] == 0x90)
                noteOns.push_back(call.midi[i][1]);
        }
    }
    ASSERT_TRUE(complete) << "a block held more events than the log keeps";
    ASSERT_EQ(noteOns.size(), size_t(kNotes));
    for (int i = 0; i < kNotes; i++)
        ASSERT_EQ(noteOns[i], i % 100) << "note " << i;
}
