// The table of lost tracks in the host's services: reports from many
// threads at once, a full table, a deleted track forgotten, and a report
// that allocates nothing.
#include <TrelkHost.h>
#include <Track.h>

#include <gtest/gtest.h>

#include "allocation_counter.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The least a Track must define to be created. These tests never play it: the host is only handed
// its address, so the empty bodies do not matter.
class SilentTrack : public Track {
public:
    SilentTrack() { ResetName(); }
    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override {}
    int getModel() override { return 0; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "Silent"; }
};

// Each test leaves the table empty for the next: every track it reported
// is forgotten when it goes.
struct Tracks {
    // The host is given raw pointers to these tracks, so they must stay alive until they are
    // forgotten.
    std::vector<std::unique_ptr<SilentTrack>> all;
    explicit Tracks(int count)
    {
        for (int i = 0; i < count; i++)
            all.push_back(std::make_unique<SilentTrack>());
    }
    ~Tracks()
    {
        // Reports are drained first because those that come back without a track cannot be
        // forgotten by address. The tracks are forgotten in the destructor's body, while they
        // still exist, so no new track can have taken one of their addresses yet.
        TrelkHost::Get()->TakeLostTracks();
        for (auto& track : all)
            TrelkHost::Get()->ForgetTrack(track.get());
    }
};

TEST(LostTracks, ManyThreadsReportingTheSameTracksGiveOneReportEachWithItsFrame)
{
    TrelkHost* host = TrelkHost::Get();
    Tracks tracks(8);
    // The host is shared by the whole process and its count is not reset by reading the reports,
    // so tests compare against the count at their start.
    const int32 before = host->LostTrackCount();
    host->PublishBlockFrame(4096);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            // The threads wait here until all have been started, so that their reports overlap: 8
            // threads, 50 rounds and 8 tracks make 3200 calls that must leave 8 reports.
            while (!go.load())
                std::this_thread::yield();
            for (int repeat = 0; repeat < 50; repeat++) {
                for (auto& track : tracks.all)
                    host->ReportTrackLost(track.get(), "died");
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(host->LostTrackCount() - before, 8);
    std::map<const Track*, int> seen;
    for (const LostTrackReport& report : host->TakeLostTracks()) {
        seen[report.track]++;
        EXPECT_EQ(report.why, "died");
        EXPECT_EQ(report.frame, 4096);
    }
    EXPECT_EQ(seen.size(), 8u);
    for (auto& [track, count] : seen)
        EXPECT_EQ(count, 1) << "a track reported twice";
    // Read once: a later report of the same tracks says nothing new.
    host->ReportTrackLost(tracks.all[0].get(), "again");
    // Taking a report does not free its track to be reported again; only ForgetTrack does, as the
    // next test shows.
    EXPECT_TRUE(host->TakeLostTracks().empty());
    EXPECT_EQ(host->LostTrackCount() - before, 8);
}

TEST(LostTracks, ReportsAreReadInTheOrderOfTheirFramesAndAForgottenTrackCanBeLostAgain)
{
    TrelkHost* host = TrelkHost::Get();
    Tracks tracks(2);
    // The later frame is reported first, so reading in the order of the calls would give "second"
    // before "first". A report carries the frame published last before it was made.
    host->PublishBlockFrame(900);
    host->ReportTrackLost(tracks.all[1].get(), "second");
    host->PublishBlockFrame(100);
    host->ReportTrackLost(tracks.all[0].get(), "first");
    std::vector<LostTrackReport> reports = host->TakeLostTracks();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].why, "first");
    EXPECT_EQ(reports[1].why, "second");

    // A track deleted and another made at the same address: its report
    // is a new one.
    host->ForgetTrack(tracks.all[0].get());
    host->PublishBlockFrame(5000);
    host->ReportTrackLost(tracks.all[0].get(), "new");
    reports = host->TakeLostTracks();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].why, "new");
    EXPECT_EQ(reports[0].frame, 5000);

    // A report forgotten before it was read is not read at all.
    host->ForgetTrack(tracks.all[0].get());
    host->ReportTrackLost(tracks.all[0].get(), "unread");
    host->ForgetTrack(tracks.all[0].get());
    EXPECT_TRUE(host->TakeLostTracks().empty());
}

TEST(LostTracks, AFullTableStillCountsEveryTrackAndReadsBackTheRestUnnamed)
{
    TrelkHost* host = TrelkHost::Get();
    // More than the table holds, each slot being used once.
    constexpr int kTracks = 300;
    Tracks tracks(kTracks);
    const int32 before = host->LostTrackCount();
    for (auto& track : tracks.all)
        host->ReportTrackLost(track.get(), "lost");
    EXPECT_EQ(host->LostTrackCount() - before, kTracks);
    std::vector<LostTrackReport> reports = host->TakeLostTracks();
    ASSERT_EQ(reports.size(), static_cast<size_t>(kTracks));
    int unnamed = 0;
    for (const LostTrackReport& report : reports)
        unnamed += report.track == nullptr;
    // With 300 tracks and 256 as the most that can be named, at least 44 come back with a null
    // track. It is a lower bound, so the test also passes when fewer slots were free.
    EXPECT_GE(unnamed, kTracks - 256);
    EXPECT_LT(unnamed, kTracks) << "the first ones are named";
    EXPECT_TRUE(host->TakeLostTracks().empty()) << "each is read once";
}

TEST(LostTracks, AReportAllocatesNothing)
{
    TrelkHost* host = TrelkHost::Get();
    Tracks tracks(3);
    // Counting starts after the tracks are made, since making them allocates, and stops before the
    // check. The second report of each track covers the path where it is already known to be lost.
    allocation_counter::Counting counting;
    for (auto& track : tracks.all) {
        host->PublishBlockFrame(64);
        host->ReportTrackLost(track.get(), "lost");
        host->ReportTrackLost(track.get(), "twice");
    }
    counting.Stop();
    EXPECT_EQ(counting.Allocations(), 0);
}

TEST(LostTracks, IsolationIsSetBeforeTracksAndKeepsItsTimeout)
{
    TrelkHost* host = TrelkHost::Get();
    // The setting belongs to the shared host, so it is saved here and put back at the end. The
    // checks between are EXPECTs, which do not return early and skip the restore.
    const InstrumentIsolation was = host->Isolation();
    EXPECT_EQ(host->SetInstrumentIsolation({true, 250}), B_OK);
    EXPECT_TRUE(host->Isolation().isolate);
    EXPECT_EQ(host->Isolation().timeoutMs, 250);
    // A timeout of 0 is refused as a whole: the false that came with it must not be applied
    // either.
    EXPECT_EQ(host->SetInstrumentIsolation({false, 0}), B_BAD_VALUE);
    EXPECT_TRUE(host->Isolation().isolate) << "a bad timeout changed the isolation";
    host->SetInstrumentIsolation(was);
}

} // namespace
