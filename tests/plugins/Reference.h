// What the plug-ins are measured against: the synth's engine driven
// directly, as our own host drives a synth track, and the synth's own knob
// panel turning its knobs.
//
// A pattern is a list of MIDI notes at absolute frames. The reference track
// renders it in blocks of a given size, cut at every event as the plug-ins
// cut theirs, and plays it as our own host plays a MIDI file: a note on
// starts a held note of the track with volume velocity / 127, and a note
// off of the sounding note stops it (that of another key changes nothing).
#ifndef TESTS_PLUGINS_REFERENCE_H
#define TESTS_PLUGINS_REFERENCE_H

#include <BPot.h>
#include <Message.h>
#include <Note.h>
#include <SpecialTrack.h>
#include <knob303.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

struct PatternEvent {
    int64_t frame;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

using NotePattern = std::vector<PatternEvent>;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// The knob values of the panel's eight knobs, in its order: tune, cutoff,
// reso, EnvMod, decay, delay, feedback, dist.
using KnobValues = std::array<int32, 8>;

const uint32 kKnobCodes[8] = {TB303Knobs::kTuneCode, TB303Knobs::kCutoffCode,
    TB303Knobs::kResoCode, TB303Knobs::kEnvModCode, TB303Knobs::kDecayCode,
    TB303Knobs::kDelayCode, TB303Knobs::kFeedbackCode, TB303Knobs::kDistCode};

// A sound with every knob away from its start, for comparisons that must
// see every control.
const KnobValues kSomeSound = {5, 40, 100, 90, 50, 40, 50, 20};

// A bass line at the default 120 BPM: notes short and long, with a
// rest, two notes that start inside one 256-frame block, and two notes on
// the same key.
inline NotePattern some_notes()
{
    return {
        {0, 0x90, 45, 127}, {3000, 0x80, 45, 0},
        {5512, 0x90, 57, 100}, {5600, 0x80, 57, 0},
        {5700, 0x90, 52, 64}, {8000, 0x80, 52, 0},
        {16537, 0x90, 57, 127}, {22000, 0x80, 57, 64},
        {22100, 0x90, 57, 30}, {40000, 0x80, 57, 0},
    };
}

// Turns the real panel's knobs on a track, as a user would.
inline void turn_knobs(SpecialTrack& track, const KnobValues& values)
{
    TB303Knobs knobs(BRect(0, 0, 192, 204));
    knobs.Reset(&track);
    for (int i = 0; i < 8; i++) {
        knobs.KnobFor(kKnobCodes[i])->SetValue(values[i]);
        BMessage message(kKnobCodes[i]);
        knobs.MessageReceived(&message);
    }
    knobs.Reset(nullptr);
}

// The engine renders the pattern: total frames in blocks of blockSize,
// with the step length that the host sends at the tempo and steps per beat.
inline Stereo render_direct(const NotePattern& pattern, int32 blockSize, int32 total,
    const KnobValues* knobs = nullptr, double tempo = 120.0, int32 stepsPerBeat = 4)
{
    SpecialTrack track;
    if (knobs != nullptr)
        turn_knobs(track, *knobs);
    track.Message(SM_STEP_LENGTH, float(44100.0 * 60.0 / (tempo * stepsPerBeat)));

    Stereo out;
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);
    std::deque<Note> notes;
    int32 sounding = -1;
    size_t next = 0;
    for (int32 start = 0; start < total; start += blockSize) {
        const int32 end = std::min(start + blockSize, total);
        int32 done = start;
        float* buffers[2] = {out.left.data(), out.right.data()};
        auto render_to = [&](int32 frame) {
            if (frame > done) {
                track.Process(buffers, frame - done, done);
                done = frame;
            }
        };
        for (; next < pattern.size() && pattern[next].frame < end; next++) {
            const PatternEvent& event = pattern[next];
            render_to(int32(event.frame));
            if ((event.status & 0xF0) == 0x90 && event.data2 > 0) {
                notes.emplace_back(event.data1, float(event.data2 / 127.0), Note::kHeld);
                track.newVoice(&notes.back(), 0);
                sounding = event.data1;
            } else if (event.data1 == sounding) {
                track.stopVoice(event.data1);
                sounding = -1;
            }
        }
        render_to(end);
    }
    return out;
}

// The same samples, bit for bit; the first difference is reported.
inline ::testing::AssertionResult same_samples(const std::vector<float>& a,
    const std::vector<float>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); i++) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return ::testing::AssertionFailure()
                << "frame " << i << ": " << a[i] << " and " << b[i];
    }
    return ::testing::AssertionSuccess();
}

inline bool all_finite(const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); i++) {
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    }
    return true;
}

inline bool any_sound(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    for (size_t i = from; i < samples.size() && i < to; i++) {
        if (samples[i] != 0.0f)
            return true;
    }
    return false;
}

// Renders some_notes() with kSomeSound through a plug-in in blocks of many
// sizes, shorter and longer than the engine's pieces, and expects the
// engine's samples at the same block boundaries. render(pattern, block,
// total) is one fresh plug-in instance's output.
template<typename Render>
void expect_renders_as_the_engine(Render render)
{
    const NotePattern pattern = some_notes();
    const int32 total = 60000;
    for (int32 block : {1, 64, 256, 1000, 5000}) {
        SCOPED_TRACE(block);
        Stereo plugin = render(pattern, block, total);
        Stereo direct = render_direct(pattern, block, total, &kSomeSound);
        EXPECT_TRUE(same_samples(plugin.left, direct.left));
        EXPECT_TRUE(same_samples(plugin.right, direct.right));
        EXPECT_TRUE(any_sound(plugin.left));
    }
}

#endif // TESTS_PLUGINS_REFERENCE_H
