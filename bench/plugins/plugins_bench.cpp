// The synth's cost per frame three ways, on the same bass line in the same
// 256-frame blocks: the engine driven directly (a synth track, cut at each
// note as the plug-ins cut their blocks), the LV2 plug-in through its
// descriptor's run, and the VST 2 plug-in through effProcessEvents and
// processReplacing. Both plug-ins are loaded from the build tree as a host
// loads them. Counter ns_per_sample: per frame of stereo output.
//
// And the synth against Nekobi (dpf-plugins-vst, /usr/lib/vst), a Debian
// VST 2 instrument that does the same job, both as a VST 2 host drives them
// at 44100 and 96000 Hz: the same bass line, a second of audio from each in
// turn. Counters: the milliseconds of work per second of audio for each,
// and their ratio (the synth's over Nekobi's).
#include <benchmark/benchmark.h>

#include <Note.h>
#include <SpecialTrack.h>

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "vst2.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const int32 kBlock = 256;
// Sixteen steps at 120 BPM, four to the beat (5512 frames at 44100 Hz); a
// note on every step but every fourth, released half way through the step.
const int32 kStep = 5512;
const uint8_t kNotes[16] = {45, 45, 57, 0, 45, 48, 52, 0, 45, 57, 55, 0, 45, 43, 52, 0};

// The frames of a step at a rate.
int32 step_at(double rate)
{
    return int32(rate * 60.0 / (120.0 * 4));
}

struct Event {
    int32 frame; // within the block
    uint8_t bytes[3];
};

// The events of the block that starts at frame start of the loop, with
// steps of step frames.
int events_of_block(int64_t start, Event* events, int32 step = kStep)
{
    const int64_t loop = 16 * int64_t(step);
    int count = 0;
    for (int32 index = 0; index < 16; index++) {
        if (kNotes[index] == 0)
            continue;
        const int64_t times[2] = {int64_t(index) * step, int64_t(index) * step + step / 2};
        for (int i = 0; i < 2; i++) {
            const int64_t at = times[i] - start % loop;
            if (at >= 0 && at < kBlock) {
                events[count].frame = int32(at);
                events[count].bytes[0] = i == 0 ? 0x90 : 0x80;
                events[count].bytes[1] = kNotes[index];
                events[count].bytes[2] = 110;
                count++;
            }
        }
    }
    return count;
}

// Warms the renderer up over one loop of the line (buffers sized, tables
// built), then measures it block by block.
template<typename Render>
void measure(benchmark::State& state, Render render, const float* output)
{
    for (int64_t warm = 0; warm < 16 * kStep; warm += kBlock)
        render();
    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        render();
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
        frames += kBlock;
    }
    const double elapsed
        = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
              .count();
    state.counters["ns_per_sample"] = elapsed / double(frames);
    state.SetItemsProcessed(frames);
}

// The sound every run uses, in knob values: tune, cutoff, reso, EnvMod,
// decay, delay, feedback, dist.
const float kKnobs[8] = {0, 58, 90, 77, 51, 51, 64, 32};

void BM_EngineDirect(benchmark::State& state)
{
    SpecialTrack track;
    track.vcf.Cutoff(float(kKnobs[1] / 128.0));
    track.vcf.Resonance(float(kKnobs[2] / 128.0));
    track.vcf.Envmod(float(kKnobs[3] / 128.0));
    track.vcf.Decay(float(kKnobs[4] / 128.0));
    track.deverb.delaySend = float(kKnobs[5] / 128.0);
    track.deverb.feedback = float(kKnobs[6] / 128.0);
    track.deverb.Distort(int(kKnobs[7] / 128.0 * 16384.0));
    track.Message(SM_STEP_LENGTH, 5512.5f);
    Note note;
    std::vector<float> left(kBlock), right(kBlock);
    float* buffers[2] = {left.data(), right.data()};
    Event events[8];
    int64_t at = 0;
    auto render = [&] {
        memset(left.data(), 0, sizeof(float) * kBlock);
        memset(right.data(), 0, sizeof(float) * kBlock);
        const int count = events_of_block(at, events);
        int32 done = 0;
        for (int i = 0; i < count; i++) {
            if (events[i].frame > done) {
                track.Process(buffers, events[i].frame - done, done);
                done = events[i].frame;
            }
            if (events[i].bytes[0] == 0x90) {
                note.noteNumber = events[i].bytes[1];
                note.volume = float(events[i].bytes[2] / 127.0);
                track.newVoice(&note, 0);
            } else {
                track.stopVoice(events[i].bytes[1]);
            }
        }
        if (done < kBlock)
            track.Process(buffers, kBlock - done, done);
        at += kBlock;
    };
    measure(state, render, left.data());
}

class UridMap {
public:
    UridMap()
    {
        fMap.handle = this;
        fMap.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            auto* self = static_cast<UridMap*>(handle);
            auto found = self->fIds.find(uri);
            if (found != self->fIds.end())
                return found->second;
            return self->fIds[uri] = LV2_URID(self->fIds.size() + 1);
        };
        fFeature = {LV2_URID__map, &fMap};
    }
    LV2_URID_Map fMap;
    LV2_Feature fFeature;
    std::map<std::string, LV2_URID> fIds;
};

void BM_Lv2Run(benchmark::State& state)
{
    const std::string path = std::string(TRELK_BINARY_DIR) + "/lv2/zp140.lv2/zp140.so";
    void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = image != nullptr
        ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(image, "lv2_descriptor"))
        : nullptr;
    if (entry == nullptr) {
        state.SkipWithError("the LV2 plug-in is not built");
        return;
    }
    const LV2_Descriptor* descriptor = entry(0);
    UridMap map;
    const LV2_Feature* features[] = {&map.fFeature, nullptr};
    LV2_Handle instance = descriptor->instantiate(descriptor, 44100.0, "", features);
    std::vector<float> left(kBlock), right(kBlock);
    float controls[9];
    std::copy(kKnobs, kKnobs + 8, controls);
    controls[8] = 4.0f;
    std::vector<uint64_t> atoms(1024);
    descriptor->connect_port(instance, 0, atoms.data());
    descriptor->connect_port(instance, 1, left.data());
    descriptor->connect_port(instance, 2, right.data());
    for (uint32_t i = 0; i < 9; i++)
        descriptor->connect_port(instance, 3 + i, &controls[i]);
    const LV2_URID midi = map.fMap.map(map.fMap.handle, LV2_MIDI__MidiEvent);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map.fMap);
    Event events[8];
    int64_t at = 0;
    auto render = [&] {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atoms.data()),
            sizeof(uint64_t) * atoms.size());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        const int count = events_of_block(at, events);
        for (int i = 0; i < count; i++) {
            lv2_atom_forge_frame_time(&forge, events[i].frame);
            lv2_atom_forge_atom(&forge, 3, midi);
            lv2_atom_forge_write(&forge, events[i].bytes, 3);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        descriptor->run(instance, kBlock);
        at += kBlock;
    };
    measure(state, render, left.data());
    descriptor->cleanup(instance);
    dlclose(image);
}

VstTimeInfo gTime = {};

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<VstIntPtr>(&gTime);
    return 0;
}

void BM_VstProcessReplacing(benchmark::State& state)
{
    const std::string path = std::string(TRELK_BINARY_DIR) + "/vst/Zp140-vst.so";
    void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = image != nullptr
        ? reinterpret_cast<VSTPluginMainProc>(dlsym(image, "VSTPluginMain"))
        : nullptr;
    if (entry == nullptr) {
        state.SkipWithError("the VST 2 plug-in is not built");
        return;
    }
    gTime.tempo = 120.0;
    gTime.flags = kVstTempoValid;
    AEffect* effect = entry(host);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    const float minimum[8] = {-12, 0, 0, 0, 0, 0, 0, 0};
    const float range[8] = {24, 128, 128, 128, 128, 128, 128, 128};
    for (int i = 0; i < 8; i++)
        effect->setParameter(effect, i, (kKnobs[i] - minimum[i]) / range[i]);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    VstMidiEvent records[8];
    struct {
        VstEvents head;
        VstEvent* more[6];
    } block;
    Event events[8];
    int64_t at = 0;
    auto render = [&] {
        const int count = events_of_block(at, events);
        for (int i = 0; i < count; i++) {
            records[i] = VstMidiEvent{};
            records[i].type = kVstMidiType;
            records[i].byteSize = sizeof(VstMidiEvent);
            records[i].deltaFrames = events[i].frame;
            memcpy(records[i].midiData, events[i].bytes, 3);
            block.head.events[i] = reinterpret_cast<VstEvent*>(&records[i]);
        }
        block.head.numEvents = count;
        effect->dispatcher(effect, effProcessEvents, 0, 0, &block.head, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, kBlock);
        at += kBlock;
    };
    measure(state, render, left.data());
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose(image);
}

// #pragma mark - the synth against Nekobi

// The rate and block size the host callback answers; one instrument pair
// runs at a time.
double gRate = 44100.0;
VstTimeInfo gPairTime = {};

VstIntPtr pair_host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(&gPairTime);
        case audioMasterGetSampleRate:
            return VstIntPtr(gRate);
        case audioMasterGetBlockSize:
            return kBlock;
        default:
            return 0;
    }
}

// A VST 2 instrument opened as hosts open one, at gRate, playing the bass
// line block by block.
class PairInstrument {
public:
    explicit PairInstrument(const std::string& path)
    {
        fImage = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (fImage == nullptr)
            return;
        VSTPluginMainProc entry = nullptr;
        for (const char* name : {"VSTPluginMain", "main"}) {
            if (entry == nullptr)
                entry = reinterpret_cast<VSTPluginMainProc>(dlsym(fImage, name));
        }
        fEffect = entry != nullptr ? entry(pair_host) : nullptr;
        if (fEffect == nullptr)
            return;
        Dispatch(effOpen, 0, nullptr, 0.0f);
        Dispatch(effSetSampleRate, 0, nullptr, float(gRate));
        Dispatch(effSetBlockSize, kBlock, nullptr, 0.0f);
        Dispatch(effMainsChanged, 1, nullptr, 0.0f);
        fLeft.resize(kBlock);
        fRight.resize(kBlock);
    }

    ~PairInstrument()
    {
        if (fEffect != nullptr) {
            Dispatch(effMainsChanged, 0, nullptr, 0.0f);
            Dispatch(effClose, 0, nullptr, 0.0f);
        }
        if (fImage != nullptr)
            dlclose(fImage);
    }

    bool IsOpen() const { return fEffect != nullptr; }
    AEffect* Effect() { return fEffect; }

    // Renders frames frames (whole blocks) of the bass line; with peak, its
    // loudest sample on the first output.
    void Play(int64_t frames, float* peak = nullptr)
    {
        const int32 step = step_at(gRate);
        Event events[8];
        for (int64_t end = fAt + frames; fAt < end; fAt += kBlock) {
            const int count = events_of_block(fAt, events, step);
            for (int i = 0; i < count; i++) {
                fRecords[i] = VstMidiEvent{};
                fRecords[i].type = kVstMidiType;
                fRecords[i].byteSize = sizeof(VstMidiEvent);
                fRecords[i].deltaFrames = events[i].frame;
                memcpy(fRecords[i].midiData, events[i].bytes, 3);
                fBlock.head.events[i] = reinterpret_cast<VstEvent*>(&fRecords[i]);
            }
            fBlock.head.numEvents = count;
            Dispatch(effProcessEvents, 0, &fBlock.head, 0.0f);
            float* outputs[2] = {fLeft.data(), fRight.data()};
            if ((fEffect->flags & effFlagsCanReplacing) != 0) {
                fEffect->processReplacing(fEffect, nullptr, outputs, kBlock);
            } else {
                memset(fLeft.data(), 0, sizeof(float) * kBlock);
                memset(fRight.data(), 0, sizeof(float) * kBlock);
                fEffect->process(fEffect, nullptr, outputs, kBlock);
            }
            for (int32 i = 0; peak != nullptr && i < kBlock; i++)
                *peak = std::max(*peak, std::fabs(fLeft[i]));
            benchmark::DoNotOptimize(fLeft.data());
            benchmark::ClobberMemory();
        }
    }

private:
    VstIntPtr Dispatch(VstInt32 opcode, VstIntPtr value, void* ptr, float opt)
    {
        return fEffect->dispatcher(fEffect, opcode, 0, value, ptr, opt);
    }

    void* fImage = nullptr;
    AEffect* fEffect = nullptr;
    std::vector<float> fLeft, fRight;
    VstMidiEvent fRecords[8];
    struct {
        VstEvents head;
        VstEvent* more[6];
    } fBlock;
    int64_t fAt = 0;
};

const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";

// Milliseconds that rendering a second of audio takes.
template<typename Play>
double milliseconds_for(Play play)
{
    const auto start = std::chrono::steady_clock::now();
    play();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_SynthAgainstNekobi(benchmark::State& state)
{
    gRate = double(state.range(0));
    gPairTime = {};
    gPairTime.tempo = 120.0;
    gPairTime.sampleRate = gRate;
    gPairTime.flags = kVstTempoValid;
    PairInstrument synth(std::string(TRELK_BINARY_DIR) + "/vst/Zp140-vst.so");
    if (!synth.IsOpen()) {
        state.SkipWithError("the VST 2 plug-in is not built");
        return;
    }
    PairInstrument nekobi(kNekobi);
    if (!nekobi.IsOpen()) {
        state.SkipWithError("Nekobi is not installed (Debian's dpf-plugins-vst)");
        return;
    }
    const float minimum[8] = {-12, 0, 0, 0, 0, 0, 0, 0};
    const float range[8] = {24, 128, 128, 128, 128, 128, 128, 128};
    AEffect* effect = synth.Effect();
    for (int i = 0; i < 8; i++)
        effect->setParameter(effect, i, (kKnobs[i] - minimum[i]) / range[i]);

    // A second of audio in whole blocks; one each first, so that both have
    // made their tables and touched their memory, and to see that both play.
    const int64_t second = (int64_t(gRate) + kBlock - 1) / kBlock * kBlock;
    float synthPeak = 0.0f, nekobiPeak = 0.0f;
    synth.Play(second, &synthPeak);
    nekobi.Play(second, &nekobiPeak);
    if (!(synthPeak > 0.01f && nekobiPeak > 0.01f)) {
        state.SkipWithError("an instrument plays nothing: there is nothing to compare");
        return;
    }
    double synthTime = 0.0, nekobiTime = 0.0;
    int64_t seconds = 0;
    for (auto _ : state) {
        synthTime += milliseconds_for([&] { synth.Play(second); });
        nekobiTime += milliseconds_for([&] { nekobi.Play(second); });
        seconds++;
    }
    const double audio = double(seconds * second) / gRate;
    state.counters["synth_ms_per_s"] = synthTime / audio;
    state.counters["nekobi_ms_per_s"] = nekobiTime / audio;
    state.counters["synth_over_nekobi"] = synthTime / nekobiTime;
}

} // namespace

BENCHMARK(BM_EngineDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lv2Run)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VstProcessReplacing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthAgainstNekobi)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);
