// Render allocates nothing: the song's timeline makes each step's events
// into buffers it sized before playing. Every allocation of the process is
// counted while the test asks for it (allocation_counter.h). Nor does the
// audio file's writer, whose buffers are made when it opens.
#include <AudioFile.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "RecordingTrack.h"
#include "TestFolder.h"
#include "allocation_counter.h"

#include <string>
#include <vector>

namespace {

TEST(SongEngineAllocation, RenderAllocatesNothing)
{
    // Sections that start and end notes on every track, ties across them,
    // and a track that plays nothing in some.
    const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 999,
        "steps-per-beat": 32, "tail": 0.5, "tracks": [
        {"name": "a", "kind": "Q", "patterns": {"x": "C4 D4~ E4 - . F4:0.5", "y": "- G4"}},
        {"name": "b", "kind": "Q", "patterns": {"x": "C3 C3 C3"}},
        {"name": "c", "kind": "Q"}],
        "arrangement": [{"play": {"a": "x", "b": "x"}, "repeat": 40},
                        {"play": {"a": "y"}, "repeat": 30, "tempo": 120},
                        {"play": {"b": "x", "a": "x"}, "length": 7, "repeat": 20}]})";
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(kSong, "song.json", &song, &document, &error)) << error.Text();
    Timeline timeline;
    compile_song(song, &timeline);
    // One job, and the threads of several (made with the engine); each with
    // the tracks' stems too, whose buffers are the caller's.
    for (int32 jobs : {1, 3})
    for (bool withStems : {false, true}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + (withStems ? ", stems" : ""));
        std::vector<std::vector<float>> stemChannels(6, std::vector<float>(4096));
        std::vector<float*> stems;
        for (std::vector<float>& channel : stemChannels)
            stems.push_back(channel.data());
        // The tracks' records have room enough beforehand: what is counted
        // is the engine's own.
        RecordingTrack a, b, c;
        for (RecordingTrack* track : {&a, &b, &c}) {
            track->keepProcessCalls = false;
            track->calls.reserve(100000);
        }
        SongEngine engine(timeline, {&a, &b, &c}, jobs);
        EXPECT_EQ(engine.Jobs(), jobs);
        std::vector<float> left(4096), right(4096);

        ASSERT_NE(allocation_counter::kHooksInstalled, 0);
        allocation_counter::Counting counting;
        int64_t frames = 0;
        while (!engine.IsDone())
            frames += engine.Render(left.data(), right.data(),
                withStems ? stems.data() : nullptr, 333);
        engine.Finish();
        counting.Stop();
        EXPECT_EQ(frames, timeline.Length());
        EXPECT_EQ(counting.Allocations(), 0);
        EXPECT_EQ(a.Calls(RecordedCall::kNewVoice).size(), 40u * 4 + 30 + 20 * 4);
    }
}

// Calls of a few frames and of more than the writer converts at a time,
// dithered or not.
TEST(AudioFileAllocation, WritingAllocatesNothing)
{
    TestFolder folder;
    std::vector<float> left(20000, 0.001f), right(20000, -0.25f);
    const AudioDither kDithers[] = {AudioDither::kNone, AudioDither::kTpdf};
    for (AudioEncoding encoding : {AudioEncoding::kPcm16, AudioEncoding::kPcm24}) {
        for (AudioDither dither : kDithers) {
            AudioFileWriter writer;
            std::string why;
            ASSERT_TRUE(writer.Open(folder.Path() + "/out.wav", AudioContainer::kWav, encoding,
                44100, 40000, dither, &why))
                << why;
            allocation_counter::Counting counting;
            bool written = writer.Write(left.data(), right.data(), 3, &why)
                && writer.Write(left.data(), right.data(), 20000, &why);
            counting.Stop();
            EXPECT_TRUE(written) << why;
            EXPECT_EQ(counting.Allocations(), 0);
            writer.Abandon();
        }
    }
}

} // namespace
