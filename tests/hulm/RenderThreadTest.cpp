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

namespace {

// Follows the note-ons that the plug-in receives, reading the log a little
// further at every call. An entry that another thread is still writing ends
// the reading until the next call, so none is skipped.
class NoteOnReader {
public:
    NoteOnReader(const TestInstrumentLog& log, int32_t mark)
        : fLog(log), fNext(mark) {}

    // Waits until the plug-in has received a note-on for note, looking only
    // at what it received since the last call. False when the log cannot
    // tell: it is full, or a block held more events than it keeps (the
    // test then fails on what the log holds).
    bool WaitFor(int note)
    {
        for (;;) {
            int32_t end = fLog.Mark();
            TestInstrumentCall call;
            while (fNext < end && fLog.Get(fNext, &call)) {
                fNext++;
                if (call.kind != kTICallDispatch || call.opcode != effProcessEvents)
                    continue;
                if (call.numEvents > kTILoggedEvents)
                    return false;
                for (int i = 0; i < call.numEvents; i++) {
                    if (call.midi[i][0] == 0x90 && call.midi[i][1] == note)
                        return true;
                }
            }
            if (end >= kTILogCapacity && fNext == end)
                return false;
            snooze(100);
        }
    }

private:
    const TestInstrumentLog& fLog;
    int32_t fNext;
};

} // namespace

TEST(RenderThread, NotesFromOtherThreadsArriveOnTheRendererInOrder)
{
    Watchdog watchdog(120);
    TestInstrumentLog log("ti_idle");
    VSTInstrumentPlugin instrument(test_instrument_path("ti_idle").c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    int32 mark = log.Mark();

    // Every thread below is paced by what the others have done, never by
    // time alone, so that however the threads are scheduled no block holds
    // more events than the log keeps and the log holds the whole run.
    const int kNotes = 300;
    std::atomic<bool> sent{false};
    std::atomic<bool> rendered{false};
    std::atomic<int32> notes{0};
    std::atomic<int32> commands{0};
    std::atomic<int32> blocks{0};
    std::thread sender([&] {
        NoteOnReader received(log, mark);
        for (int i = 0; i < kNotes; i++) {
            instrument.SendNote(i % 100, 1.0f, true);
            notes++;
            commands++;
            snooze(100);
            // Every eight notes, and after the last one, wait until the
            // plug-in has received the note just sent, and with it every
            // command queued before it, so that a block holds at most
            // eight notes. Waiting for a number of renders would not do:
            // a render takes the queue only up to the first command that
            // is still being written, so a StopAll that is preempted
            // inside its call holds back the notes queued after it, and
            // the first render after it ends hands them all over at once.
            if ((i % 8 == 7 || i == kNotes - 1) && !received.WaitFor(i % 100))
                break;
        }
        sent = true;
    });
    std::thread stopper([&] {
        // At most one StopAll for each note sent, so that the queue never
        // fills, whatever the renderer's pace.
        int32 seen = 0;
        while (!sent) {
            int32 now = notes.load();
            if (now == seen) {
                snooze(100);
                continue;
            }
            seen = now;
            instrument.StopAll();
            commands++;
            snooze(5000);
        }
    });
    std::thread asker([&] {
        // At most once for each block rendered.
        int32 seen = -1;
        while (!rendered) {
            int32 now = blocks.load();
            if (now == seen) {
                snooze(100);
                continue;
            }
            seen = now;
            log.CallHost(instrument.fEffect, audioMasterGetBlockSize);
            log.CallHost(instrument.fEffect, audioMasterGetTime);
            instrument.setBPM(90);
            snooze(1000);
        }
    });

    std::vector<float> left(8192), right(8192);
    float* channels[2] = {left.data(), right.data()};
    int64_t renderer = int64_t(syscall(SYS_gettid));
    // Two renders follow every command: a command counts once its call has
    // returned, so the first render that begins after it takes it, unless
    // an earlier command is still being written, which counts later and
    // brings its own renders. Between commands the renderer waits.
    int32 counted = 0;
    int32 owed = 0;
    while (!sent) {
        int32 now = commands.load();
        if (now != counted) {
            counted = now;
            owed = 2;
        }
        if (owed == 0) {
            snooze(50);
            continue;
        }
        // Now and then a longer block, so that the block size grows while
        // the plug-in is asked for it.
        int32 block = blocks.load();
        int32 frames = block % 50 == 49 ? 4096 + block % 4000 : 256;
        instrument.FilterFloat(channels, channels, frames, NULL);
        blocks++;
        owed--;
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
