// The synth as a VST 2 instrument for Linux hosts: the entries
// VSTPluginMain and main, the dispatcher, the parameters (the knobs), the
// programs and the state as a chunk in the song's settings encoding (a
// flattened settings message with the synth's nine keys).
//
// Threads. Hosts call effProcessEvents and processReplacing on their audio
// thread, one right before the other; those two allocate nothing, take no
// lock and do no I/O. setParameter, the programs and the chunk may come from
// any other thread while audio runs: they write the synth's controls as its
// own knob panel does, each a single store or a call of a filter setter,
// which the engine hands over to the audio thread at the next block.
// effSetSampleRate comes while the plug-in is suspended, as hosts send it:
// the synth is made ready for the new rate there, allocating what it needs.
#include <Message.h>
#include <Zp140Knobs.h>
#include <Zp140Programs.h>
#include <Zp140Voice.h>

#include "vst2.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// 'Zp14'.
const VstInt32 kUniqueId = 0x5A703134;
const VstInt32 kVersion = 1;
const VstInt32 kVstVersion = 2400;
const char* const kEffectName = "Zp140";
const char* const kVendor = "Trelk Developers";
const char* const kCapabilities[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo"};
// Events kept for one block; a host that sends more in one block loses the
// rest.
const int32 kMaxEvents = 1024;

struct MidiEvent {
    int32 frame;
    uint8 bytes[3];
};

// Copies text into a host buffer of room bytes, always terminated.
void copy_text(void* buffer, const char* text, size_t room)
{
    if (buffer == nullptr)
        return;
    snprintf(static_cast<char*>(buffer), room, "%s", text);
}

class Zp140Vst {
public:
    explicit Zp140Vst(audioMasterCallback host);
    ~Zp140Vst() { delete[] fChunk; }

    AEffect fEffect;

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void SetParameter(VstInt32 index, float value);
    float GetParameter(VstInt32 index);
    void Render(float** outputs, VstInt32 frames, bool replace);

private:
    void _SetSampleRate(float rate);
    void _ReceiveEvents(const VstEvents* events);
    void _ReadTempo();
    void _SetProgram(VstIntPtr program);
    VstIntPtr _GetChunk(void** data);
    VstIntPtr _SetChunk(const void* data, VstIntPtr size);

    audioMasterCallback fHost;
    Zp140Voice fVoice;
    // Whether the host's rate is one the synth plays at; until the host
    // gives one, the synth plays at its default rate. Written while the
    // plug-in is suspended and read in Render.
    std::atomic<bool> fRateSupported;
    // The refusal of a rate is told once.
    bool fRateRefusalTold;
    int32 fProgram;
    char fProgramNames[kZp140ProgramCount][kVstMaxProgNameLen + 1];
    MidiEvent fEvents[kMaxEvents];
    int32 fEventCount;
    // The last chunk handed out; it stays valid until the next effGetChunk
    // or the plug-in's end, as hosts expect.
    char* fChunk;
};

Zp140Vst*
instance_of(AEffect* effect)
{
    return effect != nullptr ? static_cast<Zp140Vst*>(effect->object) : nullptr;
}

VstIntPtr
dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    Zp140Vst* plugin = instance_of(effect);
    if (plugin == nullptr)
        return 0;
    if (opcode == effClose) {
        delete plugin;
        return 1;
    }
    return plugin->Dispatch(opcode, index, value, ptr, opt);
}

void
process_replacing(AEffect* effect, float**, float** outputs, VstInt32 frames)
{
    if (Zp140Vst* plugin = instance_of(effect))
        plugin->Render(outputs, frames, true);
}

// The interface's older, accumulating entry: the synth adds into the
// outputs.
void
process_accumulating(AEffect* effect, float**, float** outputs, VstInt32 frames)
{
    if (Zp140Vst* plugin = instance_of(effect))
        plugin->Render(outputs, frames, false);
}

void
set_parameter(AEffect* effect, VstInt32 index, float value)
{
    if (Zp140Vst* plugin = instance_of(effect))
        plugin->SetParameter(index, value);
}

float
get_parameter(AEffect* effect, VstInt32 index)
{
    Zp140Vst* plugin = instance_of(effect);
    return plugin != nullptr ? plugin->GetParameter(index) : 0.0f;
}

Zp140Vst::Zp140Vst(audioMasterCallback host)
    : fHost(host), fRateSupported(true), fRateRefusalTold(false), fProgram(0), fEventCount(0),
      fChunk(nullptr)
{
    memset(&fEffect, 0, sizeof(fEffect));
    fEffect.magic = kEffectMagic;
    fEffect.dispatcher = dispatcher;
    fEffect.process = process_accumulating;
    fEffect.setParameter = set_parameter;
    fEffect.getParameter = get_parameter;
    fEffect.numPrograms = kZp140ProgramCount;
    fEffect.numParams = kKnobCount;
    fEffect.numInputs = 0;
    fEffect.numOutputs = 2;
    fEffect.flags = effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks;
    fEffect.ioRatio = 1.0f;
    fEffect.object = this;
    fEffect.uniqueID = kUniqueId;
    fEffect.version = kVersion;
    fEffect.processReplacing = process_replacing;
    for (int32 i = 0; i < kZp140ProgramCount; i++)
        copy_text(fProgramNames[i], kZp140Programs[i].name, sizeof(fProgramNames[i]));
}

VstIntPtr
Zp140Vst::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    const bool knob = index >= 0 && index < kKnobCount;
    switch (opcode) {
        case effSetSampleRate:
            _SetSampleRate(opt);
            return 0;
        case effSetProgram:
            _SetProgram(value);
            return 0;
        case effGetProgram:
            return fProgram;
        case effSetProgramName:
            if (ptr != nullptr)
                copy_text(fProgramNames[fProgram], static_cast<const char*>(ptr),
                    sizeof(fProgramNames[fProgram]));
            return 0;
        case effGetProgramName:
            copy_text(ptr, fProgramNames[fProgram], kVstMaxProgNameLen + 1);
            return 0;
        case effGetProgramNameIndexed:
            if (index < 0 || index >= kZp140ProgramCount)
                return 0;
            copy_text(ptr, fProgramNames[index], kVstMaxProgNameLen + 1);
            return 1;
        case effGetParamName:
            if (knob)
                copy_text(ptr, kZp140Knobs[index].name, kVstMaxParamStrLen + 1);
            return 0;
        case effGetParamLabel:
            if (knob)
                copy_text(ptr, kZp140Knobs[index].shortUnit, kVstMaxParamStrLen + 1);
            return 0;
        case effGetParamDisplay:
            if (knob && ptr != nullptr) {
                const float shown = zp140_knob_value(fVoice.Track(), index);
                if (kZp140Knobs[index].integer)
                    snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen + 1, "%d", int(shown));
                else
                    snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen + 1, "%.1f",
                        double(shown));
            }
            return 0;
        case effCanBeAutomated:
            return knob ? 1 : 0;
        case effGetChunk:
            return _GetChunk(static_cast<void**>(ptr));
        case effSetChunk:
            return _SetChunk(ptr, value);
        case effProcessEvents:
            _ReceiveEvents(static_cast<const VstEvents*>(ptr));
            return 1;
        case effGetPlugCategory:
            return kPlugCategSynth;
        case effGetEffectName:
            copy_text(ptr, kEffectName, kVstMaxEffectNameLen);
            return 1;
        case effGetProductString:
            copy_text(ptr, kEffectName, kVstMaxProductStrLen);
            return 1;
        case effGetVendorString:
            copy_text(ptr, kVendor, kVstMaxVendorStrLen);
            return 1;
        case effGetVendorVersion:
            return kVersion;
        case effGetVstVersion:
            return kVstVersion;
        case effCanDo:
            if (ptr == nullptr)
                return 0;
            for (const char* capability : kCapabilities) {
                if (strcmp(static_cast<const char*>(ptr), capability) == 0)
                    return 1;
            }
            return -1;
        default:
            return 0;
    }
}

// Hosts set the rate while the plug-in is suspended, before they resume it
// and call processReplacing: the synth's echo memory for the new rate is
// made here, and Render allocates nothing.
void
Zp140Vst::_SetSampleRate(float rate)
{
    if (fVoice.SetSampleRate(rate)) {
        fRateSupported.store(true, std::memory_order_relaxed);
        return;
    }
    fRateSupported.store(false, std::memory_order_relaxed);
    if (!fRateRefusalTold) {
        fRateRefusalTold = true;
        fprintf(stderr,
            "Zp140: runs at %.0f to %.0f Hz; the host asked for %g Hz, so it stays silent\n",
            Zp140Voice::kMinSampleRate, Zp140Voice::kMaxSampleRate, double(rate));
    }
}

void
Zp140Vst::SetParameter(VstInt32 index, float value)
{
    if (index < 0 || index >= kKnobCount || std::isnan(value))
        return;
    const Zp140KnobInfo& info = kZp140Knobs[index];
    const float normal = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    float knobValue = float(double(info.minimum) + double(normal) * (info.maximum - info.minimum));
    if (info.integer)
        knobValue = std::round(knobValue);
    zp140_set_knob(fVoice.Track(), index, knobValue);
}

float
Zp140Vst::GetParameter(VstInt32 index)
{
    if (index < 0 || index >= kKnobCount)
        return 0.0f;
    const Zp140KnobInfo& info = kZp140Knobs[index];
    const double value = zp140_knob_value(fVoice.Track(), index);
    return float((value - info.minimum) / (info.maximum - info.minimum));
}

void
Zp140Vst::_SetProgram(VstIntPtr program)
{
    if (program < 0 || program >= kZp140ProgramCount)
        return;
    fProgram = int32(program);
    zp140_apply_sound(fVoice.Track(), kZp140Programs[program]);
}

VstIntPtr
Zp140Vst::_GetChunk(void** data)
{
    if (data == nullptr)
        return 0;
    BMessage settings;
    zp140_save_settings(fVoice.Track(), &settings);
    const ssize_t size = settings.FlattenedSize();
    char* chunk = size > 0 ? new (std::nothrow) char[size] : nullptr;
    if (chunk == nullptr || settings.Flatten(chunk, size) != B_OK) {
        delete[] chunk;
        *data = nullptr;
        return 0;
    }
    delete[] fChunk;
    fChunk = chunk;
    *data = fChunk;
    return size;
}

VstIntPtr
Zp140Vst::_SetChunk(const void* data, VstIntPtr size)
{
    // The reader checks every length against the size given, so a short or
    // damaged chunk is refused and leaves the sound as it was.
    if (data == nullptr || size <= 0)
        return 0;
    BMessage settings;
    if (settings.Unflatten(static_cast<const char*>(data), ssize_t(size)) != B_OK)
        return 0;
    zp140_load_settings(fVoice.Track(), settings);
    return 1;
}

void
Zp140Vst::_ReceiveEvents(const VstEvents* events)
{
    if (events == nullptr)
        return;
    for (int32 i = 0; i < events->numEvents && fEventCount < kMaxEvents; i++) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType)
            continue;
        const VstMidiEvent* midi = reinterpret_cast<const VstMidiEvent*>(event);
        MidiEvent& kept = fEvents[fEventCount++];
        kept.frame = midi->deltaFrames;
        memcpy(kept.bytes, midi->midiData, sizeof(kept.bytes));
    }
}

void
Zp140Vst::_ReadTempo()
{
    if (fHost == nullptr)
        return;
    const VstIntPtr answer = fHost(&fEffect, audioMasterGetTime, 0, kVstTempoValid, nullptr, 0.0f);
    const VstTimeInfo* time = reinterpret_cast<const VstTimeInfo*>(answer);
    // A tempo the host does not vouch for, or 0 (a host that has none),
    // leaves the one before.
    if (time != nullptr && (time->flags & kVstTempoValid) != 0)
        fVoice.SetTempo(time->tempo);
}

void
Zp140Vst::Render(float** outputs, VstInt32 frames, bool replace)
{
    if (outputs == nullptr || frames <= 0) {
        fEventCount = 0;
        return;
    }
    if (!fRateSupported.load(std::memory_order_relaxed)) {
        if (replace) {
            for (int32 c = 0; c < 2; c++) {
                if (outputs[c] != nullptr)
                    memset(outputs[c], 0, sizeof(float) * frames);
            }
        }
        fEventCount = 0;
        return;
    }
    _ReadTempo();
    fVoice.BeginBlock(outputs[0], outputs[1], frames, replace);
    for (int32 i = 0; i < fEventCount; i++) {
        fVoice.RenderTo(fEvents[i].frame);
        fVoice.Midi(fEvents[i].bytes, sizeof(fEvents[i].bytes));
    }
    fEventCount = 0;
    fVoice.EndBlock();
}

} // namespace

// The entry: a new instance for the host. Without a host callback, or
// when the host answers 0 to the version question, there is nothing to
// play for.
extern "C" __attribute__((visibility("default"))) AEffect*
VSTPluginMain(audioMasterCallback host)
{
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    Zp140Vst* plugin = new (std::nothrow) Zp140Vst(host);
    return plugin != nullptr ? &plugin->fEffect : nullptr;
}

// Older Linux hosts look the entry up under the name "main"; a C++ function
// cannot be called that, so the same entry gets that symbol name.
extern "C" __attribute__((visibility("default"))) AEffect* vst_main_entry(audioMasterCallback host)
    __asm__("main");

extern "C" AEffect*
vst_main_entry(audioMasterCallback host)
{
    return VSTPluginMain(host);
}
