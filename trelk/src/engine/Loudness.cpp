// The loudness meter over libebur128.
#include <Loudness.h>

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Blocks in the ring between the writer and the meter's threads: enough
// that every thread has blocks to take while the writer fills the next.
constexpr int kRingBlocks = 16;

// Every wake-up is a system call and a trip through the scheduler, which a
// thread woken for each block paid about as often as it measured: the
// threads are woken for blocks a few at a time (and for the last ones when
// the meter is read), and a writer that found the ring full waits until
// half of it is free again.
constexpr int kWakeBlocks = 4;
constexpr int kResumeBlocks = kRingBlocks / 2;

// The true peak of each channel is measured by this many states, taking
// the ring's blocks in turn: one state a channel costs some 1.4 ms of a core
// for each second of audio, so it alone would hold a render with several
// jobs to some 700 times real time.
constexpr int kPeakLanes = 2;

// Frames before its block that each block carries. A true-peak state fed
// them first holds the samples its oversampling filter looks back on (in
// libebur128 1.2, 12 below 96 kHz and 24 at 96 kHz), so it finds the peaks
// of the block itself exactly as one state fed everything would; the
// meter's tests find a history that falls short out.
constexpr int64 kHistoryFrames = 64;

// The measuring threads: the loudness (integrated and range) of both
// channels in one state, then each channel's true peak in lanes.
constexpr int kWorkers = 1 + 2 * kPeakLanes;

struct Block {
    // Interleaved: history frames, then frames of the block itself.
    std::vector<float> samples;
    int64 history = 0;
    int64 frames = 0;
};

void destroy(ebur128_state** state)
{
    if (*state != nullptr)
        ebur128_destroy(state);
}

} // namespace

// What the meter's threads share with the writer. The ring's counts are
// kept under fLock; the samples of a block are written by the writer before
// it counts the block handed over, and read by the threads before they count
// it done, so the lock's hand-over orders every touch of them.
struct LoudnessMeter::Measure {
    ~Measure()
    {
        Stop(false);
        destroy(&loudness);
        for (auto& lanes : peaks) {
            for (ebur128_state*& lane : lanes)
                destroy(&lane);
        }
    }

    bool Open(int32 sampleRate)
    {
        const auto rate = static_cast<unsigned long>(sampleRate);
        loudness = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
        if (loudness == nullptr)
            return false;
        for (auto& lanes : peaks) {
            for (ebur128_state*& lane : lanes) {
                lane = ebur128_init(1, rate, EBUR128_MODE_TRUE_PEAK);
                if (lane == nullptr)
                    return false;
            }
        }
        for (Block& block : ring)
            block.samples.assign(2 * static_cast<size_t>(kHistoryFrames + kPieceFrames), 0.0f);
        for (auto& mono : channel)
            mono.assign(static_cast<size_t>(kHistoryFrames + kPieceFrames), 0.0f);
        return true;
    }

    // Starts the threads; false when the system gives none, and the writer
    // then measures each block itself as it hands it over.
    bool Start()
    {
        try {
            for (int w = 0; w < kWorkers; w++)
                threads.emplace_back([this, w] { Work(w); });
        } catch (const std::system_error&) {
            Stop(false);
            return false;
        }
        return true;
    }

    // Worker w: 0 measures the loudness of every block; the others, channel
    // (w - 1) / kPeakLanes, take the blocks of their lane.
    void MeasureBlock(int w, int64 index)
    {
        const Block& block = ring[index % kRingBlocks];
        if (w == 0) {
            ebur128_add_frames_float(loudness, block.samples.data() + 2 * block.history,
                static_cast<size_t>(block.frames));
            return;
        }
        const int lane = (w - 1) % kPeakLanes, c = (w - 1) / kPeakLanes;
        if (index % kPeakLanes != lane)
            return;
        std::vector<float>& mono = channel[w - 1];
        const int64 frames = block.history + block.frames;
        for (int64 i = 0; i < frames; i++)
            mono[i] = block.samples[2 * i + c];
        ebur128_state* state = peaks[c][lane];
        // The history only fills the filter; the block's own call is the
        // one whose peak counts.
        if (block.history > 0)
            ebur128_add_frames_float(state, mono.data(), static_cast<size_t>(block.history));
        ebur128_add_frames_float(state, mono.data() + block.history,
            static_cast<size_t>(block.frames));
        double value = 0;
        if (ebur128_prev_true_peak(state, 0, &value) == EBUR128_SUCCESS)
            peak[w - 1] = std::max(peak[w - 1], value);
    }

    void Work(int w)
    {
        int64 next = 0;
        for (;;) {
            int64 last = 0;
            {
                std::unique_lock<std::mutex> lock(fLock);
                handed.wait(lock, [&] { return given > next || closing; });
                if (given <= next || abandon)
                    return;
                last = given;
            }
            for (; next < last; next++) {
                MeasureBlock(w, next);
                bool wake = false;
                {
                    std::lock_guard<std::mutex> lock(fLock);
                    done[w] = next + 1;
                    wake = writerWaits && given - Oldest() <= kResumeBlocks;
                }
                if (wake)
                    freed.notify_one();
            }
        }
    }

    // The oldest block that some thread has not measured yet.
    int64 Oldest() const
    {
        return *std::min_element(done.begin(), done.end());
    }

    // The block the writer fills next, once the threads are done with what
    // it held; its history is the end of the block before it.
    Block& Take()
    {
        if (!threads.empty()) {
            // The writer of an offline render waits here for the meter's
            // threads, never a thread that plays audio live.
            std::unique_lock<std::mutex> lock(fLock);
            if (given - Oldest() >= kRingBlocks) {
                writerWaits = true;
                freed.wait(lock, [&] { return given - Oldest() <= kResumeBlocks; });
                writerWaits = false;
            }
        }
        Block& block = ring[given % kRingBlocks];
        block.history = 0;
        if (given > 0) {
            const Block& before = ring[(given - 1) % kRingBlocks];
            block.history = std::min(kHistoryFrames, before.history + before.frames);
            const float* from
                = before.samples.data() + 2 * (before.history + before.frames - block.history);
            std::copy(from, from + 2 * block.history, block.samples.data());
        }
        block.frames = 0;
        return block;
    }

    // Hands the block filled over; the threads are woken for every few,
    // and always for the last (then).
    void Give(bool last = false)
    {
        if (threads.empty()) {
            for (int w = 0; w < kWorkers; w++)
                MeasureBlock(w, given);
            given++;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(fLock);
            given++;
        }
        if (last || given % kWakeBlocks == 0)
            handed.notify_all();
    }

    // Ends the threads, after they have measured every block handed over,
    // or at once.
    void Stop(bool measureTheRest)
    {
        {
            std::lock_guard<std::mutex> lock(fLock);
            closing = true;
            abandon = !measureTheRest;
        }
        handed.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    }

    ebur128_state* loudness = nullptr;
    std::array<std::array<ebur128_state*, kPeakLanes>, 2> peaks{};
    std::array<Block, kRingBlocks> ring;
    // Each peak thread's channel, taken out of a block, and the highest peak
    // it has found (a ratio, 0 for silence).
    std::array<std::vector<float>, 2 * kPeakLanes> channel;
    std::array<double, 2 * kPeakLanes> peak{};
    // The block the writer is filling, not yet handed over.
    Block* filling = nullptr;

    std::vector<std::thread> threads;
    std::mutex fLock;
    std::condition_variable handed, freed;
    // Blocks handed over, and those each thread is done with.
    int64 given = 0;
    std::array<int64, kWorkers> done{};
    bool closing = false;
    bool abandon = false;
    bool writerWaits = false;
};

bool LoudnessReading::Silent() const
{
    return !std::isfinite(integrated);
}

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter()
{
    _Close(false);
}

void LoudnessMeter::_Close(bool measureTheRest)
{
    if (fMeasure == nullptr)
        return;
    if (measureTheRest && fMeasure->filling != nullptr && fMeasure->filling->frames > 0)
        fMeasure->Give(true);
    fMeasure->filling = nullptr;
    fMeasure->Stop(measureTheRest);
}

bool LoudnessMeter::Open(int32 sampleRate, std::string* why)
{
    _Close(false);
    fMeasure.reset();
    fRead = false;
    auto measure = std::make_unique<Measure>();
    if (!measure->Open(sampleRate)) {
        *why = "cannot measure the loudness: libebur128 could not start";
        return false;
    }
    measure->Start();
    fMeasure = std::move(measure);
    return true;
}

void LoudnessMeter::Add(const float* left, const float* right, int64 frames, float gain)
{
    if (fMeasure == nullptr || fRead)
        return;
    Measure& measure = *fMeasure;
    for (int64 done = 0; done < frames;) {
        if (measure.filling == nullptr)
            measure.filling = &measure.Take();
        Block& block = *measure.filling;
        const int64 piece = std::min(kPieceFrames - block.frames, frames - done);
        float* to = block.samples.data() + 2 * (block.history + block.frames);
        for (int64 i = 0; i < piece; i++) {
            // A sample that is not a number is written as 0, and measured so.
            const float l = left[done + i] * gain, r = right[done + i] * gain;
            to[2 * i] = std::isfinite(l) ? l : 0.0f;
            to[2 * i + 1] = std::isfinite(r) ? r : 0.0f;
        }
        block.frames += piece;
        done += piece;
        if (block.frames == kPieceFrames) {
            measure.Give();
            measure.filling = nullptr;
        }
    }
}

LoudnessReading LoudnessMeter::Read()
{
    if (fRead)
        return fReading;
    fRead = true;
    fReading.integrated = -HUGE_VAL;
    fReading.truePeak = -HUGE_VAL;
    fReading.range = 0;
    if (fMeasure == nullptr)
        return fReading;
    _Close(true);
    // The threads are joined: what they measured is all here.
    ebur128_state* loudness = fMeasure->loudness;
    double value = 0;
    if (ebur128_loudness_global(loudness, &value) == EBUR128_SUCCESS && std::isfinite(value))
        fReading.integrated = value;
    if (!fReading.Silent() && ebur128_loudness_range(loudness, &value) == EBUR128_SUCCESS
        && std::isfinite(value))
        fReading.range = value;
    const double peak = *std::max_element(fMeasure->peak.begin(), fMeasure->peak.end());
    if (peak > 0)
        fReading.truePeak = 20 * std::log10(peak);
    return fReading;
}

std::string loudness_summary(const LoudnessReading& reading)
{
    char text[160];
    if (reading.Silent()) {
        if (std::isfinite(reading.truePeak))
            snprintf(text, sizeof(text), "loudness: silent (below -70 LUFS), %.1f dBTP true peak",
                reading.truePeak);
        else
            snprintf(text, sizeof(text), "loudness: silent");
    } else {
        snprintf(text, sizeof(text),
            "loudness: %.1f LUFS integrated, %.1f LU range, %.1f dBTP true peak",
            reading.integrated, reading.range, reading.truePeak);
    }
    return text;
}

NormalizeGain normalize_gain(const LoudnessReading& reading, double target, double ceiling)
{
    NormalizeGain gain;
    if (reading.Silent())
        return gain;
    gain.decibels = target - reading.integrated;
    if (std::isfinite(reading.truePeak) && reading.truePeak + gain.decibels > ceiling) {
        gain.decibels = ceiling - reading.truePeak;
        gain.byCeiling = true;
    }
    return gain;
}
