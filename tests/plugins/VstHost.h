// The VST 2 plug-in loaded as a plain Linux host loads it: dlopen, the entry
// "VSTPluginMain" (or "main"), and a host callback whose time record the
// test sets. Events go in through effProcessEvents before each
// processReplacing, at their frames within the block.
#ifndef TESTS_PLUGINS_VST_HOST_H
#define TESTS_PLUGINS_VST_HOST_H

#include "Reference.h"
#include "vst2.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

inline std::string zp140_vst_path()
{
    return std::string(TRELK_BINARY_DIR) + "/vst/Zp140-vst.so";
}

// The parameter (0 to 1) that stands for a knob value.
inline float parameter_of(int knob, float value)
{
    const float minimum[8] = {-12, 0, 0, 0, 0, 0, 0, 0};
    const float maximum[8] = {12, 128, 128, 128, 128, 128, 128, 128};
    return (value - minimum[knob]) / (maximum[knob] - minimum[knob]);
}

inline void set_knobs(AEffect* effect, const KnobValues& values)
{
    for (int i = 0; i < 8; i++)
        effect->setParameter(effect, i, parameter_of(i, float(values[i])));
}

class VstSynth {
public:
    // The time record the callback hands out; a test changes it between
    // blocks.
    static inline VstTimeInfo sTime = {};

    // Opened as hosts open an instrument: the sample rate and the block
    // size while it is suspended, then resumed. The synth's plug-in unless
    // path names another.
    explicit VstSynth(const char* entryName = "VSTPluginMain", float rate = 44100.0f,
        const std::string& path = zp140_vst_path())
    {
        fImage = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (fImage == nullptr)
            return;
        auto entry = reinterpret_cast<VSTPluginMainProc>(dlsym(fImage, entryName));
        if (entry == nullptr)
            return;
        fEffect = entry(HostCallback);
        if (fEffect == nullptr)
            return;
        Dispatch(effOpen);
        Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(effSetBlockSize, 0, 4096);
        Dispatch(effMainsChanged, 0, 1);
    }

    ~VstSynth()
    {
        if (fEffect != nullptr)
            Dispatch(effClose);
        if (fImage != nullptr)
            dlclose(fImage);
    }

    // A new rate, given as hosts give it: suspended, then resumed.
    void SetSampleRate(float rate)
    {
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(effMainsChanged, 0, 1);
    }

    static VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        if (opcode == audioMasterVersion)
            return 2400;
        if (opcode == audioMasterGetTime)
            return reinterpret_cast<VstIntPtr>(&sTime);
        return 0;
    }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
        void* ptr = nullptr, float opt = 0.0f)
    {
        return fEffect->dispatcher(fEffect, opcode, index, value, ptr, opt);
    }

    std::string Text(VstInt32 opcode, VstInt32 index = 0)
    {
        char text[256] = {};
        Dispatch(opcode, index, 0, text);
        return text;
    }

    // Hands over the events, each at its frame of the coming block.
    void SendEvents(const std::vector<VstMidiEvent>& events)
    {
        std::vector<char> storage(sizeof(VstEvents) + sizeof(VstEvent*) * events.size());
        VstEvents* block = reinterpret_cast<VstEvents*>(storage.data());
        block->numEvents = VstInt32(events.size());
        for (size_t i = 0; i < events.size(); i++)
            block->events[i] = reinterpret_cast<VstEvent*>(const_cast<VstMidiEvent*>(&events[i]));
        Dispatch(effProcessEvents, 0, 0, block);
    }

    static VstMidiEvent Midi(int32 frame, uint8_t status, uint8_t data1, uint8_t data2)
    {
        VstMidiEvent event = {};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = frame;
        event.midiData[0] = char(status);
        event.midiData[1] = char(data1);
        event.midiData[2] = char(data2);
        return event;
    }

    void Run(int32 frames, Stereo& out)
    {
        std::vector<float> left(frames, 1.0f), right(frames, 1.0f);
        float* outputs[2] = {left.data(), right.data()};
        fEffect->processReplacing(fEffect, nullptr, outputs, frames);
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
    }

    Stereo Render(const NotePattern& pattern, int32 blockSize, int32 total)
    {
        Stereo out;
        size_t next = 0;
        for (int32 start = 0; start < total; start += blockSize) {
            const int32 end = std::min(start + blockSize, total);
            std::vector<VstMidiEvent> events;
            for (; next < pattern.size() && pattern[next].frame < end; next++) {
                const PatternEvent& e = pattern[next];
                events.push_back(Midi(int32(e.frame - start), e.status, e.data1, e.data2));
            }
            SendEvents(events);
            Run(end - start, out);
        }
        return out;
    }

    void* fImage = nullptr;
    AEffect* fEffect = nullptr;
};

#endif // TESTS_PLUGINS_VST_HOST_H
