// The synth as an LV2 instrument: the plug-in's entry lv2_descriptor, its
// ports and its state. The ports are described in zp140.ttl, which
// make_ttl writes from the same knob table that this file reads. The synth
// runs at the rate the host instantiates it at, from 22050 to 192000 Hz;
// at any other rate it does not start and says why in the host's log.
//
// Threads, as LV2 sets them: run on the host's audio thread; instantiate,
// activate, the state's save and restore and cleanup on other threads, never
// at the same time as run. run allocates nothing, takes no lock and does no
// I/O: the synth is prepared by instantiate.
#include "Zp140Lv2.h"

#include <Message.h>
#include <Zp140Knobs.h>
#include <Zp140Voice.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

struct Uris {
    LV2_URID midiEvent;
    LV2_URID atomObject;
    LV2_URID atomBlank;
    LV2_URID atomFloat;
    LV2_URID atomDouble;
    LV2_URID atomInt;
    LV2_URID atomLong;
    LV2_URID atomString;
    LV2_URID timePosition;
    LV2_URID timeBeatsPerMinute;
    // The state's keys: ZP_name, then one per knob.
    LV2_URID nameKey;
    LV2_URID knobKeys[kKnobCount];
};

const char* const kNameKey = "ZP_name";

std::string state_key_uri(const char* key)
{
    return std::string(kZp140PluginUri) + "#" + key;
}

// Port values are compared bit for bit, so that a NaN is seen as unchanged
// and not applied again and again.
bool same_bits(float a, float b)
{
    return memcmp(&a, &b, sizeof(float)) == 0;
}

class Zp140Lv2 {
public:
    Zp140Lv2(LV2_URID_Map* map, const LV2_Log_Logger& logger, double sampleRate);

    void Connect(uint32_t port, void* data);
    void Run(uint32_t frames);
    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    void _ReadControls();
    void _TimePosition(const LV2_Atom_Object* object);
    // The value of a number atom of any of LV2's number types, or NaN.
    double _Number(const LV2_Atom* atom) const;

    Zp140Voice fVoice;
    Uris fUris;
    LV2_Log_Logger fLogger;

    const LV2_Atom_Sequence* fEvents;
    float* fLeft;
    float* fRight;
    const float* fKnobPorts[kKnobCount];
    const float* fStepsPort;
    // The port values last applied.
    float fKnobSeen[kKnobCount];
    float fStepsSeen;
    // Set by Restore: the next run takes the ports' values as they are,
    // without applying them, so that the restored state is what sounds and
    // only later port changes turn the knobs.
    std::atomic<bool> fAdoptPorts;
};

Zp140Lv2::Zp140Lv2(LV2_URID_Map* map, const LV2_Log_Logger& logger, double sampleRate)
    : fVoice(sampleRate), fLogger(logger), fEvents(nullptr), fLeft(nullptr), fRight(nullptr), fStepsPort(nullptr),
      fAdoptPorts(false)
{
    auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
    fUris.midiEvent = urid(LV2_MIDI__MidiEvent);
    fUris.atomObject = urid(LV2_ATOM__Object);
    fUris.atomBlank = urid(LV2_ATOM__Blank);
    fUris.atomFloat = urid(LV2_ATOM__Float);
    fUris.atomDouble = urid(LV2_ATOM__Double);
    fUris.atomInt = urid(LV2_ATOM__Int);
    fUris.atomLong = urid(LV2_ATOM__Long);
    fUris.atomString = urid(LV2_ATOM__String);
    fUris.timePosition = urid(LV2_TIME__Position);
    fUris.timeBeatsPerMinute = urid(LV2_TIME__beatsPerMinute);
    fUris.nameKey = urid(state_key_uri(kNameKey).c_str());
    for (int32 i = 0; i < kKnobCount; i++) {
        fUris.knobKeys[i] = urid(state_key_uri(kZp140Knobs[i].settingsKey).c_str());
        fKnobPorts[i] = nullptr;
        // Not a value any port holds before the first run: every
        // connected port is applied once.
        fKnobSeen[i] = std::nanf("");
    }
    fStepsSeen = std::nanf("");
}

void
Zp140Lv2::Connect(uint32_t port, void* data)
{
    if (port == kZp140PortEvents)
        fEvents = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == kZp140PortLeft)
        fLeft = static_cast<float*>(data);
    else if (port == kZp140PortRight)
        fRight = static_cast<float*>(data);
    else if (port >= kZp140PortFirstKnob && port < kZp140PortFirstKnob + kKnobCount)
        fKnobPorts[port - kZp140PortFirstKnob] = static_cast<const float*>(data);
    else if (port == kZp140PortStepsPerBeat)
        fStepsPort = static_cast<const float*>(data);
}

void
Zp140Lv2::_ReadControls()
{
    const bool adopt = fAdoptPorts.exchange(false, std::memory_order_acquire);
    for (int32 i = 0; i < kKnobCount; i++) {
        if (fKnobPorts[i] == nullptr)
            continue;
        const float value = *fKnobPorts[i];
        if (same_bits(value, fKnobSeen[i]))
            continue;
        fKnobSeen[i] = value;
        if (!adopt)
            zp140_set_knob(fVoice.Track(), i, value);
    }
    if (fStepsPort != nullptr) {
        const float steps = *fStepsPort;
        if (!same_bits(steps, fStepsSeen)) {
            fStepsSeen = steps;
            fVoice.SetStepsPerBeat(steps);
        }
    }
}

double
Zp140Lv2::_Number(const LV2_Atom* atom) const
{
    if (atom == nullptr)
        return std::nan("");
    if (atom->type == fUris.atomFloat && atom->size >= sizeof(float))
        return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    if (atom->type == fUris.atomDouble && atom->size >= sizeof(double))
        return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    if (atom->type == fUris.atomInt && atom->size >= sizeof(int32_t))
        return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    if (atom->type == fUris.atomLong && atom->size >= sizeof(int64_t))
        return double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    return std::nan("");
}

void
Zp140Lv2::_TimePosition(const LV2_Atom_Object* object)
{
    // Only the tempo makes the step length; the position in the bar and the
    // bar's length change nothing in the synth.
    const LV2_Atom* tempo = nullptr;
    lv2_atom_object_get(object, fUris.timeBeatsPerMinute, &tempo, 0);
    fVoice.SetTempo(_Number(tempo));
}

void
Zp140Lv2::Run(uint32_t frames)
{
    _ReadControls();
    fVoice.BeginBlock(fLeft, fRight, int32(frames), true);
    if (fEvents != nullptr) {
        LV2_ATOM_SEQUENCE_FOREACH(fEvents, event)
        {
            fVoice.RenderTo(event->time.frames);
            const LV2_Atom& body = event->body;
            if (body.type == fUris.midiEvent) {
                fVoice.Midi(static_cast<const uint8*>(LV2_ATOM_BODY_CONST(&body)),
                    int32(body.size));
            } else if ((body.type == fUris.atomObject || body.type == fUris.atomBlank)
                && body.size >= sizeof(LV2_Atom_Object_Body)) {
                const LV2_Atom_Object* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
                if (object->body.otype == fUris.timePosition)
                    _TimePosition(object);
            }
        }
    }
    fVoice.EndBlock();
}

LV2_State_Status
Zp140Lv2::Save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    BMessage settings;
    zp140_save_settings(fVoice.Track(), &settings);
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;

    const char* name = "";
    settings.FindString(kNameKey, &name);
    LV2_State_Status status
        = store(handle, fUris.nameKey, name, strlen(name) + 1, fUris.atomString, flags);
    for (int32 i = 0; i < kKnobCount && status == LV2_STATE_SUCCESS; i++) {
        const char* key = kZp140Knobs[i].settingsKey;
        if (i == kKnobTune) {
            int16 tune = 0;
            settings.FindInt16(key, &tune);
            const int32_t value = tune;
            status = store(handle, fUris.knobKeys[i], &value, sizeof(value), fUris.atomInt, flags);
        } else {
            float value = 0.0f;
            settings.FindFloat(key, &value);
            status
                = store(handle, fUris.knobKeys[i], &value, sizeof(value), fUris.atomFloat, flags);
        }
    }
    return status;
}

LV2_State_Status
Zp140Lv2::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    // A key that is missing or holds something else reads as 0, as a
    // missing key of a song does.
    BMessage settings;
    bool anyKey = false;
    for (int32 i = 0; i < kKnobCount; i++) {
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* value = retrieve(handle, fUris.knobKeys[i], &size, &type, &flags);
        if (value == nullptr)
            continue;
        anyKey = true;
        const char* key = kZp140Knobs[i].settingsKey;
        if (i == kKnobTune && type == fUris.atomInt && size == sizeof(int32_t)) {
            int32_t tune = 0;
            memcpy(&tune, value, sizeof(tune));
            settings.AddInt16(key, int16(tune < -32768 ? -32768 : tune > 32767 ? 32767 : tune));
        } else if (i != kKnobTune && type == fUris.atomFloat && size == sizeof(float)) {
            float number = 0.0f;
            memcpy(&number, value, sizeof(number));
            settings.AddFloat(key, number);
        }
    }
    // A state without a single key of ours holds no sound: a preset, whose
    // sound is in its port values, which the host sets after this call.
    // The sound stays, and so do the ports' meaning, or the preset's
    // values would be taken as they are instead of being applied.
    if (!anyKey)
        return LV2_STATE_SUCCESS;
    zp140_load_settings(fVoice.Track(), settings);
    fAdoptPorts.store(true, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}

// #pragma mark - the descriptor

LV2_Handle
instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    LV2_URID_Map* map = nullptr;
    LV2_Log_Log* log = nullptr;
    for (int32 i = 0; features != nullptr && features[i] != nullptr; i++) {
        if (strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>(features[i]->data);
        else if (strcmp(features[i]->URI, LV2_LOG__log) == 0)
            log = static_cast<LV2_Log_Log*>(features[i]->data);
    }
    // Without a log from the host, the logger writes to standard error.
    LV2_Log_Logger logger;
    memset(&logger, 0, sizeof(logger));
    if (map != nullptr)
        lv2_log_logger_init(&logger, map, log);

    if (map == nullptr) {
        lv2_log_error(&logger, "Zp140: the host offers no URID map; cannot run\n");
        return nullptr;
    }
    if (!Zp140Voice::IsSupportedRate(rate)) {
        lv2_log_error(&logger, "Zp140: runs at %.0f to %.0f Hz; the host asked for %g Hz\n",
            Zp140Voice::kMinSampleRate, Zp140Voice::kMaxSampleRate, rate);
        return nullptr;
    }
    return new (std::nothrow) Zp140Lv2(map, logger, rate);
}

void
connect_port(LV2_Handle instance, uint32_t port, void* data)
{
    static_cast<Zp140Lv2*>(instance)->Connect(port, data);
}

void
run(LV2_Handle instance, uint32_t frames)
{
    static_cast<Zp140Lv2*>(instance)->Run(frames);
}

void
cleanup(LV2_Handle instance)
{
    delete static_cast<Zp140Lv2*>(instance);
}

LV2_State_Status
save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
    const LV2_Feature* const*)
{
    return static_cast<Zp140Lv2*>(instance)->Save(store, handle);
}

LV2_State_Status
restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
    uint32_t, const LV2_Feature* const*)
{
    return static_cast<Zp140Lv2*>(instance)->Restore(retrieve, handle);
}

const LV2_State_Interface kStateInterface = {save, restore};

const void*
extension_data(const char* uri)
{
    if (strcmp(uri, LV2_STATE__interface) == 0)
        return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {
    kZp140PluginUri, instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data,
};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor*
lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}
