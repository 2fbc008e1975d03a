// Our MIDI file reader: formats 0 and 1, running status, the tempo map, the
// newest-note rule, channel messages that are not notes and the knobs and
// MIDI events they become, and files that lie about their lengths.
#include <KnobControllers.h>
#include <MidiFile.h>
#include <SynthMessage.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "MidiBuilder.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

using namespace midi;

// Format 1: a tempo track (120 BPM, then 60 BPM from beat 4) and a note
// track with running status, a note-on of velocity 0 as an off, a program
// change, a controller, pitch bend, sysex and a text event.
std::string format1()
{
    return header(1, 2, 96)
        + track(tempo(0, 500000) + at(0, {0xFF, 0x03, 0x04, 'b', 'a', 's', 's'})
            + tempo(384, 1000000) + end())
        + track(at(0, {0xC2, 5}) + at(0, {0x92, 36, 100}) + at(96, {36, 0}) + at(0, {38, 64})
            + at(0, {0xB2, 7, 100}) + at(0, {0xE2, 0, 64}) + at(0, {0xF0, 0x03, 1, 2, 0xF7})
            + at(96, {0x82, 38, 0}) + at(288, {0x92, 40, 127}) + at(96, {0x82, 40, 0}) + end(10));
}

TEST(MidiFile, ReadsFormat1WithRunningStatusAndTheTempoMap)
{
    std::string file = format1();
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    EXPECT_EQ(midi.Format(), 1);
    EXPECT_EQ(midi.TrackCount(), 2);
    struct Expected {
        int64 tick;
        int note;
        bool on;
    };
    const Expected kNotes[] = {
        {0, 36, true}, {96, 36, false}, {96, 38, true}, {192, 38, false}, {480, 40, true},
        {576, 40, false}};
    ASSERT_EQ(midi.Notes().size(), std::size(kNotes));
    for (size_t i = 0; i < std::size(kNotes); i++) {
        EXPECT_EQ(midi.Notes()[i].tick, kNotes[i].tick) << i;
        EXPECT_EQ(midi.Notes()[i].note, kNotes[i].note) << i;
        EXPECT_EQ(midi.Notes()[i].on, kNotes[i].on) << i;
        EXPECT_EQ(midi.Notes()[i].channel, 2) << i;
    }
    EXPECT_EQ(midi.EndTick(), 586);
    // 384 ticks at 120 BPM are 2 s; each 96 ticks after are 1 s.
    EXPECT_DOUBLE_EQ(midi.Seconds(96), 0.5);
    EXPECT_DOUBLE_EQ(midi.Seconds(384), 2.0);
    EXPECT_DOUBLE_EQ(midi.Seconds(480), 3.0);
    EXPECT_EQ(midi.TempoAt(383), 500000u);
    EXPECT_EQ(midi.TempoAt(384), 1000000u);
}

TEST(MidiFile, SmpteDivisionCountsTicksInFrames)
{
    // 25 frames per second, 40 ticks per frame: 1000 ticks per second.
    std::string file = header(0, 1, 0xE728) + track(at(0, {0x90, 60, 90}) + at(1500, {0x80, 60, 0})
        + tempo(0, 250000) + end());
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    EXPECT_DOUBLE_EQ(midi.Seconds(1500), 1.5); // tempo events do not change SMPTE time
}

// A file cut anywhere fails with a message, and is never read past its end
// (the address sanitizer build would catch it).
TEST(MidiFile, EveryTruncationIsReported)
{
    std::string file = format1();
    for (size_t length = 0; length < file.size(); length++) {
        std::string cut = file.substr(0, length);
        MidiFile midi;
        std::string why;
        EXPECT_FALSE(midi.Parse(cut.data(), cut.size(), &why)) << length;
        EXPECT_FALSE(why.empty()) << length;
    }
}

TEST(MidiFile, BadFilesSayWhatIsWrongAndWhere)
{
    struct Case {
        std::string file;
        const char* message;
    };
    const std::string note = at(0, {0x90, 60, 100});
    const Case kCases[] = {
        {"RIFF0000", "not a Standard MIDI File"},
        {header(2, 1, 96) + track(end()), "format 2"},
        {header(3, 1, 96) + track(end()), "unknown format 3"},
        {header(0, 0, 96), "no tracks"},
        {header(0, 1, 0) + track(end()), "0 ticks per quarter"},
        {header(0, 1, 0xE300) + track(end()), "SMPTE"},
        {"MThd" + be(4, 4) + be(0, 2) + be(1, 2), "needs 6"},
        {header(0, 2, 96) + track(end()), "announces 2 tracks, the file holds 1"},
        {header(0, 1, 96) + "MTrk" + be(100, 4) + end(), "at byte 14: truncated: the chunk"},
        {header(0, 1, 96) + track(at(0, {60, 100}) + end()), "at byte 23: a data byte with no status"},
        {header(0, 1, 96) + track(note + at(0, {0x80, 0x90, 0}) + end()),
            "at byte 28: a status byte where a data byte belongs"},
        {header(0, 1, 96) + track(note + bytes({0x81, 0x81, 0x81, 0x81, 0x01}) + end()),
            "at byte 26: truncated or overlong delta time"},
        {header(0, 1, 96) + track(note + at(0, {0xF2, 1, 2})), "status byte 0xF2"},
        {header(0, 1, 96) + track(note + at(0, {0xFF, 0x01, 0x7F, 'a'})),
            "a meta event of 127 bytes"},
        {header(0, 1, 96) + track(note + at(0, {0xF0, 0x10, 1})), "system exclusive"},
        {header(0, 1, 96) + track(note + at(0, {0xFF, 0x2F, 0x00}) + at(0, {0xFF})),
            nullptr}, // what follows the end of a track is not read
        {header(0, 1, 96) + track(note + at(0, {0xF0, 0x01, 0xF7}) + at(0, {61, 100})),
            "no status"}, // sysex ends running status
    };
    for (const Case& c : kCases) {
        MidiFile midi;
        std::string why;
        bool ok = midi.Parse(c.file.data(), c.file.size(), &why);
        if (c.message == nullptr) {
            EXPECT_TRUE(ok) << why;
            continue;
        }
        EXPECT_FALSE(ok) << c.message;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.message << " / " << why;
    }
}

// Through one track the newest note wins: the offs of notes it replaced
// are dropped, so a later off cannot silence it.
TEST(MidiFile, TheNewestNoteWins)
{
    std::string file = header(0, 1, 100)
        + track(at(0, {0x90, 60, 127}) + at(10, {0x91, 64, 64}) + at(10, {0x80, 60, 0})
            + at(10, {0x81, 64, 0}) + at(10, {0x90, 67, 127}) + at(0, {0x80, 67, 0})
            + at(0, {0x90, 67, 100}) + tempo(0, 250000) + at(20, {0x80, 67, 0}) + end(50));
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    Timeline timeline;
    int64 notes = 0;
    ASSERT_TRUE(compile_midi(midi, MidiPlayOptions(), &timeline, &why, &notes)) << why;
    EXPECT_EQ(notes, 4);

    // 100 ticks per quarter at 120 BPM: 220.5 frames per tick; after tick
    // 40 the tempo doubles.
    const double tick = 220.5;
    struct Expected {
        TimelineEvent::Type type;
        int64 frame;
        int note;
    };
    const Expected kEvents[] = {
        {TimelineEvent::kStepLength, 0, 0},
        {TimelineEvent::kStart, 0, 60},
        {TimelineEvent::kStart, std::llround(10 * tick), 64},
        {TimelineEvent::kStop, std::llround(30 * tick), 64},
        // At one tick offs come first: the off of 67 finds nothing sounding
        // (64 was stopped), and both ons start.
        {TimelineEvent::kStart, std::llround(40 * tick), 67},
        {TimelineEvent::kStart, std::llround(40 * tick), 67},
        {TimelineEvent::kStepLength, std::llround(40 * tick), 0},
        {TimelineEvent::kStop, std::llround(40 * tick + 20 * tick / 2), 67},
    };
    // Events sort by frame and then by kind, so the list above is in file
    // order only where frames differ; compare as a sorted set.
    std::vector<std::tuple<int64, int, int>> expected, actual;
    for (const Expected& e : kEvents)
        expected.emplace_back(e.frame, e.type, e.note);
    for (const TimelineEvent& e : timeline.Events()) {
        int note = e.type == TimelineEvent::kStart ? e.note->noteNumber
            : e.type == TimelineEvent::kStop       ? e.noteNumber
                                                   : 0;
        actual.emplace_back(e.frame, e.type, note);
        if (e.type == TimelineEvent::kStart) {
            EXPECT_EQ(e.note->octFlags, Note::kHeld);
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
    EXPECT_FLOAT_EQ(timeline.Events()[0].value, 5512.5f);
    EXPECT_EQ(timeline.Length(), std::llround(40 * tick + 70 * tick / 2));
}

// The timeline's notes as (frame, type, track, note) in its own order, the
// step lengths left out.
std::vector<std::tuple<int64, int, int, int>> notes_of(const Timeline& timeline)
{
    std::vector<std::tuple<int64, int, int, int>> events;
    for (const TimelineEvent& e : timeline.Events()) {
        if (e.type == TimelineEvent::kStart)
            events.emplace_back(e.frame, e.type, e.track, e.note->noteNumber);
        else if (e.type == TimelineEvent::kStop)
            events.emplace_back(e.frame, e.type, e.track, e.noteNumber);
    }
    return events;
}

// Through a polyphonic track every note sounds until its own off: a chord
// is three notes, a note struck again while it sounds is stopped and
// started, an off of a note that does not sound is dropped, and a note
// whose on and off fall on one frame still lasts that frame. Through a
// track of one note at a time the same file is the newest note, and the
// notes that started over another are counted.
TEST(MidiFile, APolyphonicTrackPlaysEveryNoteAsItComes)
{
    // 100 ticks per quarter at 120 BPM: 220.5 frames per tick.
    std::string file = header(0, 1, 100)
        + track(at(0, {0x90, 60, 127}) + at(0, {0x90, 64, 100}) + at(0, {0x90, 67, 80})
            + at(10, {0x80, 64, 0}) + at(0, {0x80, 50, 0}) + at(10, {0x90, 60, 90})
            + at(10, {0x80, 60, 0}) + at(10, {0x90, 72, 127}) + at(0, {0x80, 72, 0})
            + at(0, {0x90, 72, 127}) + end(10));
    // The two ons and the off of 72 at tick 40 stand for a note that ends
    // where it starts, as a hand-made file has them.
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    auto frame = [](double ticks) { return std::llround(ticks * 220.5); };
    using E = std::tuple<int64, int, int, int>;
    const int start = TimelineEvent::kStart;
    const int stop = TimelineEvent::kStop;

    MidiPlayOptions poly;
    poly.polyphonic = true;
    Timeline timeline;
    int64 notes = 0;
    int64 cutShort = -1;
    ASSERT_TRUE(compile_midi(midi, poly, &timeline, &why, &notes, &cutShort)) << why;
    EXPECT_EQ(cutShort, 0);
    // At tick 40 the off comes before both ons: the first on starts 72,
    // and the second finds it starting on that frame already.
    const std::vector<E> polyEvents = {
        {0, start, 0, 60}, {0, start, 0, 64}, {0, start, 0, 67},
        {frame(10), stop, 0, 64},
        {frame(20), stop, 0, 60}, {frame(20), start, 0, 60},
        {frame(30), stop, 0, 60},
        {frame(40), start, 0, 72},
        // The end of the file (tick 50) stops what still sounds.
        {frame(50), stop, 0, 67}, {frame(50), stop, 0, 72}};
    std::vector<E> actual = notes_of(timeline);
    std::vector<E> expected = polyEvents;
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(notes, 5) << "the second on of 72 at one frame starts nothing";

    MidiPlayOptions mono;
    ASSERT_TRUE(compile_midi(midi, mono, &timeline, &why, &notes, &cutShort)) << why;
    EXPECT_EQ(notes, 6);
    // 64 and 67 over 60, 60 over 67, and the second 72 over the first.
    EXPECT_EQ(cutShort, 4);
}

// An on and its off a tick apart that fall on one frame: the stop goes a
// frame late, since at one frame stops come before starts and the note
// would sound on to the end; the next start of that note waits for it.
TEST(MidiFile, APolyphonicNoteOfLessThanAFrameLastsOne)
{
    // 32000 ticks per quarter of 0.1 s: 0.14 frames per tick.
    std::string file = header(0, 1, 32000)
        + track(tempo(0, 100000) + at(0, {0x90, 60, 127}) + at(1, {0x80, 60, 0})
            + at(1, {0x90, 60, 127}) + at(32000, {0x80, 60, 0}) + end());
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    MidiPlayOptions poly;
    poly.polyphonic = true;
    Timeline timeline;
    ASSERT_TRUE(compile_midi(midi, poly, &timeline, &why)) << why;
    using E = std::tuple<int64, int, int, int>;
    const std::vector<E> expected = {{0, TimelineEvent::kStart, 0, 60},
        {1, TimelineEvent::kStop, 0, 60}, {1, TimelineEvent::kStart, 0, 60},
        {std::llround(midi.Seconds(32002) * 44100), TimelineEvent::kStop, 0, 60}};
    EXPECT_EQ(notes_of(timeline), expected);
}

// Several tracks from one file: each takes its channels' notes and
// controls, the step length goes to all, and a program asked for is sent
// first and replaces the file's program changes on that track alone.
TEST(MidiFile, TracksTakeTheirChannelsAndTheirPrograms)
{
    std::string file = header(0, 1, 96)
        + track(at(0, {0xC0, 5}) + at(0, {0xC1, 7}) + at(0, {0x90, 60, 100})
            + at(0, {0x91, 40, 100}) + at(0, {0x92, 70, 100}) + at(0, {0xB1, 7, 99})
            + at(96, {0x80, 60, 0}) + at(0, {0x81, 40, 0}) + at(0, {0x82, 70, 0}) + end());
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    std::vector<MidiTrackPlay> tracks(2);
    tracks[0].channels = midi_channel_bit(1) | midi_channel_bit(3);
    tracks[0].polyphonic = true;
    tracks[0].passMidi = true;
    tracks[0].program = 12;
    tracks[1].channels = midi_channel_bit(2);
    tracks[1].passMidi = true;
    Timeline timeline;
    std::vector<MidiTrackCounts> counts;
    ASSERT_TRUE(compile_midi_tracks(midi, MidiPlayOptions(), tracks, &timeline, &why, &counts))
        << why;
    EXPECT_EQ(timeline.TrackCount(), 2);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].notes, 2);
    EXPECT_EQ(counts[1].notes, 1);
    EXPECT_EQ(counts[0].cutShort, 0);

    using E = std::tuple<int64, int, int, int>;
    const std::vector<E> expected = {{0, TimelineEvent::kStart, 0, 60},
        {0, TimelineEvent::kStart, 1, 40}, {0, TimelineEvent::kStart, 0, 70},
        {2205 * 10, TimelineEvent::kStop, 0, 60}, {2205 * 10, TimelineEvent::kStop, 1, 40},
        {2205 * 10, TimelineEvent::kStop, 0, 70}};
    std::vector<E> actual = notes_of(timeline);
    std::vector<E> sorted = expected;
    std::sort(actual.begin(), actual.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(actual, sorted);

    // (track, status, data1) of the MIDI events in order.
    std::vector<std::tuple<int, int, int>> midiEvents;
    int stepLengths = 0;
    for (const TimelineEvent& e : timeline.Events()) {
        if (e.type == TimelineEvent::kStepLength) {
            EXPECT_EQ(e.track, -1);
            stepLengths++;
        }
        if (e.type != TimelineEvent::kMidi)
            continue;
        uint8 bytes[3];
        synth_midi_bytes(e.value, bytes);
        midiEvents.emplace_back(e.track, bytes[0], bytes[1]);
    }
    EXPECT_EQ(stepLengths, 1);
    const std::vector<std::tuple<int, int, int>> kMidi = {
        {0, 0xC0, 12}, {1, 0xC0, 7}, {1, 0xB0, 7}};
    EXPECT_EQ(midiEvents, kMidi);
}

TEST(MidiFile, ChannelTransposeAndTail)
{
    std::string file = header(0, 1, 96)
        + track(at(0, {0x90, 60, 127}) + at(0, {0x91, 50, 127}) + at(96, {0x80, 60, 0})
            + at(0, {0x81, 50, 0}) + at(0, {0x90, 120, 127}) + end(96));
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    MidiPlayOptions options;
    options.channel = 2;
    options.transpose = 12;
    options.tail = 0.5;
    options.stepsPerBeat = 2;
    Timeline timeline;
    ASSERT_TRUE(compile_midi(midi, options, &timeline, &why)) << why;
    std::vector<int> started;
    for (const TimelineEvent& e : timeline.Events()) {
        if (e.type == TimelineEvent::kStart)
            started.push_back(e.note->noteNumber);
    }
    EXPECT_EQ(started, std::vector<int>{62});
    EXPECT_FLOAT_EQ(timeline.Events()[0].value, 11025.0f);
    EXPECT_EQ(timeline.Length(), 44100 + 22050);

    options.channel = 1; // note 120 + 12 is not a note and is dropped
    ASSERT_TRUE(compile_midi(midi, options, &timeline, &why)) << why;
    started.clear();
    for (const TimelineEvent& e : timeline.Events()) {
        if (e.type == TimelineEvent::kStart)
            started.push_back(e.note->noteNumber);
    }
    EXPECT_EQ(started, std::vector<int>{72});
}

// The longest step the host promises for a file is the longest it sends:
// that of the slowest tempo of the map, at the rate and steps per beat.
TEST(MidiFile, TheLongestStepIsTheLongestSent)
{
    const std::string kFiles[] = {
        header(0, 1, 96) + track(at(0, {0x90, 60, 127}) + end(96)),
        header(0, 1, 96)
            + track(tempo(0, 400000) + at(0, {0x90, 60, 127}) + tempo(96, 750000)
                + tempo(96, 300000) + end(96)),
        header(1, 2, 96) + track(tempo(0, 1000000) + end())
            + track(at(0, {0x90, 60, 127}) + end(96)),
    };
    for (const std::string& file : kFiles) {
        MidiFile midi;
        std::string why;
        ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
        for (int32 rate : {22050, 44100, 96000}) {
            SCOPED_TRACE(rate);
            MidiPlayOptions options;
            options.sampleRate = rate;
            options.stepsPerBeat = 3;
            Timeline timeline;
            ASSERT_TRUE(compile_midi(midi, options, &timeline, &why)) << why;
            float longest = 0;
            for (const TimelineEvent& e : timeline.Events()) {
                if (e.type == TimelineEvent::kStepLength)
                    longest = std::max(longest, e.value);
            }
            EXPECT_GT(longest, 0.0f);
            EXPECT_EQ(midi_longest_step_length(midi, options), longest);
        }
    }
}

TEST(MidiFile, AFileOfDaysIsRefused)
{
    std::string file = header(0, 1, 1) + track(at(0x0FFFFFFF, {0x90, 60, 1}) + end(0x0FFFFFFF));
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    Timeline timeline;
    EXPECT_FALSE(compile_midi(midi, MidiPlayOptions(), &timeline, &why));
    EXPECT_NE(why.find("more than 24 hours"), std::string::npos);
}

// Every kind of channel message that is not a note, each with its count of
// data bytes and again under running status; sysex and meta events end
// running status, and at one tick the earlier track's messages come first.
TEST(MidiFile, ChannelMessagesAreReadWithTheirDataBytesAndRunningStatus)
{
    const std::string file = header(1, 2, 96)
        + track(at(0, {0xB1, 74, 0}) + at(0, {74, 64}) + at(0, {0xC1, 5}) + at(0, {7})
            + at(10, {0xD1, 100}) + at(0, {90}) + at(5, {0xE1, 0, 64}) + at(0, {127, 127})
            + at(0, {0xA1, 60, 50}) + at(0, {61, 51}) + at(0, {0x91, 62, 100}) + at(0, {0xB1, 64, 127})
            + at(5, {0xFF, 0x01, 0x01, 'x'}) + at(0, {0xBF, 1, 2}) + at(0, {3, 4})
            + at(0, {0xF0, 0x01, 0xF7}) + at(0, {0xCF, 9}) + end(10))
        + track(at(0, {0xB2, 10, 20}) + at(20, {0xE2, 1, 2}) + end());
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;
    const MidiControlEvent kExpected[] = {
        {0, 0xB0, 1, 74, 0},
        {0, 0xB0, 1, 74, 64},
        {0, 0xC0, 1, 5, 0},
        {0, 0xC0, 1, 7, 0},
        {0, 0xB0, 2, 10, 20},
        {10, 0xD0, 1, 100, 0},
        {10, 0xD0, 1, 90, 0},
        {15, 0xE0, 1, 0, 64},
        {15, 0xE0, 1, 127, 127},
        {15, 0xA0, 1, 60, 50},
        {15, 0xA0, 1, 61, 51},
        {15, 0xB0, 1, 64, 127},
        {20, 0xB0, 15, 1, 2},
        {20, 0xB0, 15, 3, 4},
        {20, 0xC0, 15, 9, 0},
        {20, 0xE0, 2, 1, 2},
    };
    ASSERT_EQ(midi.Controls().size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); i++) {
        const MidiControlEvent& e = midi.Controls()[i];
        EXPECT_EQ(std::make_tuple(e.tick, e.kind, e.channel, e.data1, e.data2),
            std::make_tuple(kExpected[i].tick, kExpected[i].kind, kExpected[i].channel,
                kExpected[i].data1, kExpected[i].data2))
            << i;
    }
    ASSERT_EQ(midi.Notes().size(), 1u);
    EXPECT_EQ(midi.Notes()[0].tick, 15);
    EXPECT_EQ(midi.Notes()[0].note, 62);

    // A status byte where a bend's second data byte belongs is refused,
    // not taken for the next event.
    const std::string cut = header(0, 1, 96) + track(at(0, {0xE0, 1, 0x90, 60, 100}) + end());
    EXPECT_FALSE(midi.Parse(cut.data(), cut.size(), &why));
    EXPECT_NE(why.find("a status byte where a data byte belongs"), std::string::npos) << why;
}

// What the timeline holds for a file's messages: the control changes that
// knobs names turn them over their ranges, the others reach a track that
// plays MIDI as MIDI events on the first channel in the file's order, before
// the notes of their frame; other channels are left out when one is played.
TEST(MidiFile, ControlChangesTurnKnobsAndTheRestBecomeMidiEvents)
{
    // 96 ticks a quarter at 120 BPM: 229.6875 frames a tick.
    const std::string file = header(0, 1, 96)
        + track(at(0, {0xB0, 74, 127}) + at(0, {0xB0, 12, 64}) + at(0, {0xE0, 0, 0x60})
            + at(0, {0xB0, 64, 127}) + at(0, {0xC0, 3}) + at(0, {0x90, 60, 100})
            + at(96, {0xB3, 74, 0}) + at(0, {0xD3, 77}) + at(0, {0xB0, 74, 64})
            + at(0, {0xD0, 50}) + at(0, {0xA0, 60, 40}) + at(96, {0x80, 60, 0}) + end());
    MidiFile midi;
    std::string why;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), &why)) << why;

    MidiPlayOptions options;
    options.knobs.resize(kMidiControllers);
    options.knobs[74] = {1, 0.0f, 1.0f};
    options.knobs[12] = {7, 0.0f, 49152.0f};
    const int64 beat = 22050;
    struct Expected {
        int64 frame;
        TimelineEvent::Type type;
        int32 knob;
        float value;
    };
    auto events = [&](const MidiPlayOptions& options) {
        Timeline timeline;
        EXPECT_TRUE(compile_midi(midi, options, &timeline, &why)) << why;
        std::vector<Expected> found;
        for (const TimelineEvent& e : timeline.Events()) {
            if (e.type == TimelineEvent::kKnob || e.type == TimelineEvent::kMidi
                || e.type == TimelineEvent::kStart)
                found.push_back({e.frame, e.type, e.type == TimelineEvent::kKnob ? e.noteNumber : 0,
                    e.type == TimelineEvent::kStart ? 0.0f : e.value});
        }
        return found;
    };
    auto expect = [](const std::vector<Expected>& found, const std::vector<Expected>& expected) {
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(found[i].frame, expected[i].frame) << i;
            EXPECT_EQ(found[i].type, expected[i].type) << i;
            EXPECT_EQ(found[i].knob, expected[i].knob) << i;
            EXPECT_FLOAT_EQ(found[i].value, expected[i].value) << i;
        }
    };

    // Every channel, for a track that does not play MIDI: knobs only, the
    // value 0 to 127 spanning each knob's range.
    expect(events(options),
        {{0, TimelineEvent::kKnob, 1, 1.0f}, {0, TimelineEvent::kKnob, 7, 64 / 127.0f * 49152},
            {0, TimelineEvent::kStart, 0, 0}, {beat, TimelineEvent::kKnob, 1, 0.0f},
            {beat, TimelineEvent::kKnob, 1, 64 / 127.0f}});

    // Channel 1 of a track that plays MIDI: channel 4's messages are left
    // out, and the rest go on channel 1 in the file's order.
    options.channel = 1;
    options.passMidi = true;
    expect(events(options),
        {{0, TimelineEvent::kKnob, 1, 1.0f}, {0, TimelineEvent::kKnob, 7, 64 / 127.0f * 49152},
            {0, TimelineEvent::kMidi, 0, synth_midi_value(0xE0, 0, 0x60)},
            {0, TimelineEvent::kMidi, 0, synth_midi_value(0xB0, 64, 127)},
            {0, TimelineEvent::kMidi, 0, synth_midi_value(0xC0, 3, 0)},
            {0, TimelineEvent::kStart, 0, 0}, {beat, TimelineEvent::kKnob, 1, 64 / 127.0f},
            {beat, TimelineEvent::kMidi, 0, synth_midi_value(0xD0, 50, 0)},
            {beat, TimelineEvent::kMidi, 0, synth_midi_value(0xA0, 60, 40)}});

    // Channel 4, without knobs: its messages, moved to channel 1.
    options.channel = 4;
    options.knobs.clear();
    expect(events(options),
        {{beat, TimelineEvent::kMidi, 0, synth_midi_value(0xB0, 74, 0)},
            {beat, TimelineEvent::kMidi, 0, synth_midi_value(0xD0, 77, 0)}});
}

// --cc against a track's knobs: the kind's defaults, an option that moves
// a knob to another controller (its default one then turns nothing), a
// knob by its place, and options that cannot be read or name no knob.
TEST(KnobControllers, OptionsMoveKnobsToControllersAndNameTheKnobsThereAre)
{
    const std::vector<std::string> zp140
        = {"tune", "cutoff", "reso", "EnvMod", "decay", "delay", "feedback", "dist"};
    const std::vector<std::string> instrument = {"Cutoff", "Decay"};
    struct Case {
        const char* kind;
        const std::vector<std::string>* names;
        std::vector<std::string> options;
        std::vector<std::pair<int32, int32>> mapped; // controller, knob
        const char* error;
    };
    const Case kCases[] = {
        {"Zp140", &zp140, {},
            {{94, 0}, {74, 1}, {71, 2}, {70, 3}, {75, 4}, {91, 5}, {92, 6}, {12, 7}}, nullptr},
        {"Zp140", &zp140, {"20=reso", "1=cutoff", "0=param:7"},
            {{94, 0}, {1, 1}, {20, 2}, {70, 3}, {75, 4}, {91, 5}, {92, 6}, {0, 7}}, nullptr},
        // The same controller twice: the last option has it.
        {"VSTi Wrap", &instrument, {"7=Cutoff", "7=param:1"}, {{7, 1}}, nullptr},
        {"VSTi Wrap", &instrument, {}, {}, nullptr},
        {"Zp140", &zp140, {"74=nonsense"}, {},
            "--cc 74=nonsense: the Zp140 track has no knob \"nonsense\" (its knobs: tune, cutoff,"
            " reso, EnvMod, decay, delay, feedback, dist; or param:0 to param:7"},
        {"VSTi Wrap", &instrument, {"1=param:2"}, {}, "has no knob \"param:2\""},
        {"Tone", nullptr, {"1=x"}, {}, "it has no knobs trelk can turn"},
        {"Zp140", &zp140, {"128=cutoff"}, {}, "give a control change number (0 to 127)"},
        {"Zp140", &zp140, {"-1=cutoff"}, {}, "give a control change number"},
        {"Zp140", &zp140, {"cutoff"}, {}, "give a control change number"},
        {"Zp140", &zp140, {"=cutoff"}, {}, "give a control change number"},
        {"Zp140", &zp140, {" 7=cutoff"}, {}, "give a control change number"},
        {"Zp140", &zp140, {"7x=cutoff"}, {}, "give a control change number"},
        {"Zp140", &zp140, {"7="}, {}, "has no knob \"\""},
    };
    const std::vector<std::string> none;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + (c.options.empty() ? "" : c.options[0]));
        std::vector<int32> mapping;
        std::string why;
        const bool ok = knob_controller_mapping(c.kind, c.names != nullptr ? *c.names : none,
            c.options, &mapping, &why);
        if (c.error != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(ok) << why;
        std::vector<int32> expected(kMidiControllers, -1);
        for (const auto& [controller, knob] : c.mapped)
            expected[controller] = knob;
        EXPECT_EQ(mapping, expected);
    }

    // Over published knobs, each controller carries its knob's range.
    std::vector<ControllerKnob> targets;
    std::string why;
    ASSERT_TRUE(controller_knobs("Zp140", {{"tune", -12, 12}, {"dist", 0, 49152}}, {"5=dist"},
        &targets, &why))
        << why;
    ASSERT_EQ(targets.size(), static_cast<size_t>(kMidiControllers));
    EXPECT_EQ(targets[94].knob, 0);
    EXPECT_FLOAT_EQ(targets[94].minimum, -12);
    EXPECT_EQ(targets[5].knob, 1);
    EXPECT_FLOAT_EQ(targets[5].maximum, 49152);
    EXPECT_EQ(targets[12].knob, -1);
    EXPECT_EQ(targets[74].knob, -1); // cutoff was not published
    EXPECT_FLOAT_EQ(knob_controller_value(64, -12, 12), -12 + 64 / 127.0f * 24);
    EXPECT_FLOAT_EQ(knob_controller_value(200, 0, 1), 1.0f);
}

} // namespace
