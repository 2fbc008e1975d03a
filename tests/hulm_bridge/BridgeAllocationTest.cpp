// The render path of an isolated instrument allocates nothing after its
// first block: the calls gathered for the render, the block in the shared
// segment, the wait for its answer and the callbacks served meanwhile, a
// block longer than the segment holds included. Only the rendering thread
// is counted, while another thread sends notes and parameter values.

#include <gtest/gtest.h>

#include "allocation_counter.h"

#include "BridgeSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(BridgeAllocation, AnIsolatedRenderAllocatesNothing)
{
    for (const char* name : {"ti_synth", "ti_synth_replacing", "ti_17out"}) {
        SCOPED_TRACE(name);
        IsolationScope scope(true);
        VSTInstrumentPlugin instrument(test_instrument_path(name).c_str());
        ASSERT_TRUE(instrument.IsIsolated());
        std::vector<float> left(10000), right(10000);
        float* channels[2] = {left.data(), right.data()};
        // The first block of the longest size may set up what the thread
        // and the plug-in need once.
        instrument.SendNote(60, 1.0f, true);
        instrument.FilterFloat(channels, channels, 10000, NULL);

        std::atomic<bool> sending{true};
        std::thread sender([&] {
            for (int i = 0; sending.load(); i++) {
                if (i % 17 == 16)
                    instrument.StopAll();
                else if (i % 5 == 1)
                    instrument.QueueParameter(i % 4, float(i % 11) / 10.0f);
                else
                    instrument.SendNote(40 + i % 40, 0.8f, i % 3 != 2);
                std::this_thread::yield();
            }
        });
        allocation_counter::gThreadAllocations = 0;
        allocation_counter::tCountThisThread = true;
        const int32 sizes[] = {1024, 333, 64, 10000, 1};
        for (int block = 0; block < 500; block++)
            instrument.FilterFloat(channels, channels, sizes[block % 5], NULL);
        allocation_counter::tCountThisThread = false;
        sending = false;
        sender.join();
        EXPECT_EQ(allocation_counter::gThreadAllocations.load(), 0);
        EXPECT_FALSE(instrument.Bridge()->IsLost());
        EXPECT_FALSE(silent(left));
    }
}

} // namespace
