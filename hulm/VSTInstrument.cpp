// VSTInstrumentPlugin, the effect registry, the host callback and the
// shared time record. See VSTInstrument.h for the threads that meet here.

#include "VSTInstrument.h"

#include "VSTAddOn.h"
#include "VSTBridgeEffect.h"

#include <Path.h>
#include <TrelkHost.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

VstTimeInfo time_info;
std::atomic<int32> bpm{0};

EffectPair* VSTInstrumentPlugin::fPairs = NULL;
int32 VSTInstrumentPlugin::fPairsCount = 0;
BLocker VSTInstrumentPlugin::fLock;

namespace {

const int32 kInitialBlockSize = 4096;
// Registry tables grow by this many slots.
const int32 kPairsGrowth = 10;
// The idle thread calls effIdle this often, in microseconds.
const bigtime_t kIdlePeriod = 10000;

// The answers of the host callback that do not depend on the plug-in.
const char* const kHostProduct = "Trelk";
// The vendor text, the callback's one setting; it is copied whole into the
// plug-in's buffer, so it stays well below the published 64 bytes.
const char* const kHostVendor = "Trelk Developers";
const VstIntPtr kHostVersion = 1;
const VstIntPtr kHostVendorVersion = 256;
const VstIntPtr kHostLanguage = 1;          // English
const VstIntPtr kAccumulate = 2;            // answer of WillReplaceOrAccumulate
const VstIntPtr kProcessLevel = 1;
const char* const kCapabilities[] = {
    "sendVstEvents", "sendVstTimeInfo", "receiveVstEvents", "supplyIdle"
};

// MIDI bytes of the events the instrument sends (channel 1).
const uint8 kNoteOffStatus = 0x80;
const uint8 kNoteOnStatus = 0x90;
const uint8 kControllerStatus = 0xB0;
const uint8 kProgramStatus = 0xC0;
const uint8 kAllNotesOff = 123;

// Room for a parameter's name: far more than the published eight
// characters, which plug-ins often exceed.
const size_t kParameterNameRoom = 256;

bool
is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The instrument whose plug-in this thread is handing events to or
// rendering, null elsewhere. The host callback answers that plug-in's
// questions without the registry, whose lock the renderer must not take,
// and prints nothing on that thread.
thread_local VSTInstrumentPlugin* sRenderingInstrument = NULL;

// The rate the host makes tracks for, in the whole Hz that the VST 2
// interface's integer answer can carry (effSetSampleRate gets the same
// number as a float). The host service only holds positive rates; one that
// rounds to below 1 Hz or beyond that integer falls back to the default
// rather than wrapping.
int32
host_sample_rate()
{
    double rate = std::round(TrelkHost::Get()->SampleRate());
    if (!(rate >= 1.0 && rate <= double(INT32_MAX)))
        rate = TrelkHost::kDefaultSampleRate;
    return int32(rate);
}

// The instrument of the calling plug-in, or null.
VSTInstrumentPlugin*
instrument_of(AEffect* effect)
{
    VSTInstrumentPlugin* rendering = sRenderingInstrument;
    if (rendering != NULL && effect != NULL && rendering->fEffect == effect)
        return rendering;
    return VSTInstrumentPlugin::Identify(effect);
}

void
set_midi(VstMidiEvent* event, uint8 status, uint8 data1, uint8 data2)
{
    event->midiData[0] = char(status);
    event->midiData[1] = char(data1);
    event->midiData[2] = char(data2);
    event->midiData[3] = 0;
}

void
init_midi_event(VstMidiEvent* event)
{
    memset(event, 0, sizeof(*event));
    event->type = kVstMidiType;
    event->byteSize = sizeof(VstMidiEvent) - 2 * sizeof(VstInt32);
}

// Adds a scratch block into a caller's buffer. The scratch memory is ours,
// so the two never overlap; eight frames a step let the compiler use
// vector instructions without a check for overlap.
void
add_block(float* __restrict target, const float* __restrict block, int32 frames)
{
    int32 i = 0;
    for (; i + 8 <= frames; i += 8) {
        target[i] += block[i];
        target[i + 1] += block[i + 1];
        target[i + 2] += block[i + 2];
        target[i + 3] += block[i + 3];
        target[i + 4] += block[i + 4];
        target[i + 5] += block[i + 5];
        target[i + 6] += block[i + 6];
        target[i + 7] += block[i + 7];
    }
    for (; i < frames; i++)
        target[i] += block[i];
}

// The same for a mono block that goes into both of the caller's buffers,
// in one pass over the block.
void
add_block_twice(float* __restrict left, float* __restrict right,
    const float* __restrict block, int32 frames)
{
    int32 i = 0;
    for (; i + 8 <= frames; i += 8) {
        for (int32 j = 0; j < 8; j++) {
            left[i + j] += block[i + j];
            right[i + j] += block[i + j];
        }
    }
    for (; i < frames; i++) {
        left[i] += block[i];
        right[i] += block[i];
    }
}

uint8
status_of(const VstMidiEvent* event)
{
    return uint8(event->midiData[0]);
}

// The shared record is read and written here only through atomic views, so
// that two plug-ins asking for the time on two threads do not race.
template<typename T>
std::atomic_ref<T>
shared(T& field)
{
    return std::atomic_ref<T>(field);
}

VstIntPtr
copy_text(void* ptr, const char* text)
{
    if (ptr == NULL)
        return 0;
    strcpy(static_cast<char*>(ptr), text);
    return 1;
}

} // namespace

// #pragma mark - the host callback

bool
host_constant_answer(VstInt32 opcode, void* ptr, VstIntPtr* answer)
{
    switch (opcode) {
        case audioMasterVersion:
            *answer = kHostVersion;
            return true;
        case audioMasterWillReplaceOrAccumulate:
            *answer = kAccumulate;
            return true;
        case audioMasterGetCurrentProcessLevel:
            *answer = kProcessLevel;
            return true;
        case audioMasterGetVendorString:
            *answer = copy_text(ptr, kHostVendor);
            return true;
        case audioMasterGetProductString:
            *answer = copy_text(ptr, kHostProduct);
            return true;
        case audioMasterGetVendorVersion:
            *answer = kHostVendorVersion;
            return true;
        case audioMasterGetLanguage:
            *answer = kHostLanguage;
            return true;
        case audioMasterCanDo:
            *answer = 0;
            if (ptr != NULL) {
                for (const char* capability : kCapabilities) {
                    if (strcmp(static_cast<const char*>(ptr), capability) == 0)
                        *answer = 1;
                }
            }
            return true;
        default:
            return false;
    }
}

VstIntPtr
audioMaster(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    if (VstIntPtr answer; host_constant_answer(opcode, ptr, &answer))
        return answer;
    switch (opcode) {
        case audioMasterGetTime: {
            // Written only when it differs, so that the usual steady
            // requests of several plug-ins only read the record.
            std::atomic_ref<VstInt32> flags = shared(time_info.flags);
            if ((flags.load(std::memory_order_relaxed) & kVstTempoValid) == 0)
                flags.fetch_or(kVstTempoValid, std::memory_order_relaxed);
            double tempo = double(bpm.load(std::memory_order_relaxed));
            std::atomic_ref<double> recordTempo = shared(time_info.tempo);
            if (recordTempo.load(std::memory_order_relaxed) != tempo)
                recordTempo.store(tempo, std::memory_order_relaxed);
            return reinterpret_cast<VstIntPtr>(&time_info);
        }

        case audioMasterProcessEvents:
            // The plug-in's own events are not used. The line is a
            // diagnostic; it is left out on the rendering thread, which
            // does no I/O.
            if (sRenderingInstrument == NULL) {
                printf("VstEvents send to the host...\n");
                fflush(stdout);
            }
            return 0;

        case audioMasterTempoAt:
            return VstIntPtr(bpm.load(std::memory_order_relaxed)) * 10000;

        case audioMasterNeedIdle: {
            VSTInstrumentPlugin* instrument = VSTInstrumentPlugin::Identify(effect);
            if (instrument == NULL)
                return 0;
            return instrument->NeedIdle() ? 1 : 0;
        }

        case audioMasterGetSampleRate: {
            VSTInstrumentPlugin* instrument = instrument_of(effect);
            // A plug-in of no instrument (a null effect, a candidate of the
            // catalogue walk, or one still inside its entry call) is told the
            // rate that an instrument loaded now would get.
            return instrument != NULL ? instrument->GetSampleRate() : host_sample_rate();
        }

        case audioMasterGetBlockSize: {
            VSTInstrumentPlugin* instrument = instrument_of(effect);
            return instrument != NULL ? instrument->GetBlockSize() : kInitialBlockSize;
        }


        case audioMasterGetDirectory:
            // As above, the rendering thread prints nothing.
            if (sRenderingInstrument == NULL && VSTInstrumentPlugin::Identify(effect) != NULL) {
                printf("Ops.. i don't know where is plug-in directory..\n");
                fflush(stdout);
            }
            return 0;

        default:
            return 0;
    }
}

// #pragma mark - the registry

void
VSTInstrumentPlugin::Register(VSTInstrumentPlugin* plugin, AEffect* effect)
{
    fLock.Lock();
    int32 slot = -1;
    for (int32 i = 0; i < fPairsCount; i++) {
        if (fPairs[i].effect == NULL) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        int32 count = fPairsCount + kPairsGrowth;
        EffectPair* pairs = static_cast<EffectPair*>(fPairsCount > 0
            ? realloc(fPairs, count * sizeof(EffectPair))
            : malloc(count * sizeof(EffectPair)));
        if (pairs != NULL) {
            // On failure the table stays as it was and the instrument goes
            // unregistered: its plug-in's callbacks get the answers for a
            // plug-in of no instrument, which is safe.
            for (int32 i = fPairsCount; i < count; i++)
                pairs[i].effect = NULL;
            slot = fPairsCount;
            fPairs = pairs;
            fPairsCount = count;
        }
    }
    if (slot >= 0) {
        fPairs[slot].effect = effect;
        fPairs[slot].plugin = plugin;
    }
    fLock.Unlock();
}

void
VSTInstrumentPlugin::Unregister(AEffect* effect)
{
    if (effect == NULL)
        return;
    fLock.Lock();
    for (int32 i = 0; i < fPairsCount; i++) {
        if (fPairs[i].effect == effect) {
            fPairs[i].effect = NULL;
            break;
        }
    }
    fLock.Unlock();
}

VSTInstrumentPlugin*
VSTInstrumentPlugin::Identify(AEffect* effect)
{
    if (effect == NULL)
        return NULL;
    VSTInstrumentPlugin* plugin = NULL;
    fLock.Lock();
    for (int32 i = 0; i < fPairsCount; i++) {
        if (fPairs[i].effect == effect) {
            plugin = fPairs[i].plugin;
            break;
        }
    }
    fLock.Unlock();
    return plugin;
}

// #pragma mark - construction and destruction

// The rate is taken from the host once, here, on the thread that loads the
// instrument: the plug-in is told it before it is resumed, and it never
// changes while the plug-in runs, so the renderer has nothing to follow.
VSTInstrumentPlugin::VSTInstrumentPlugin(const char* path)
    :
    fSampleRate(host_sample_rate())
{
    _InitUnloaded();

    // The name is the instrument's only once it has loaded.
    BString leaf;
    BPath name(path);
    if (name.InitCheck() == B_OK)
        leaf = name.Leaf();

    AEffect* effect = NULL;
    InstrumentIsolation isolation = TrelkHost::Get()->Isolation();
    if (isolation.isolate && VSTBridgeEffect::FindProgram().Length() == 0) {
        // A broken installation: the instrument still sounds, in process,
        // and the user learns that it is not isolated.
        BString warning;
        warning << VSTBridgeEffect::kProgramMissing << ": " << leaf
            << " runs inside this process";
        TrelkHost::Get()->Warn(warning.String());
        isolation.isolate = false;
    }
    if (isolation.isolate) {
        // The plug-in runs in a bridge of its own; the stand-in is driven
        // from here on exactly as the plug-in would be.
        fBridge = VSTBridgeEffect::Start(path, leaf.String(), fSampleRate,
            isolation.timeoutMs);
        if (fBridge == NULL)
            return;
        effect = fBridge->Effect();
    } else {
        fImage = load_add_on(path);
        if (fImage <= 0)
            return;

        VSTPluginMainProc entry = find_plugin_entry(fImage);
        if (entry == NULL) {
            unload_add_on(fImage);
            fImage = 0;
            return;
        }

        effect = entry(audioMaster);
        if (effect == NULL || effect->magic != kEffectMagic) {
            unload_add_on(fImage);
            fImage = 0;
            return;
        }
    }

    // Everything the renderer and the senders need is made before the
    // plug-in is opened, so that a plug-in that fails to get its memory
    // here is refused as a whole instead of half-driven later.
    fNoteEvent = new(std::nothrow) VstMidiEvent;
    fReleaseEvent = new(std::nothrow) VstMidiEvent;
    fQueue = new(std::nothrow) Cell[kEventQueueSize];
    // Two events for every queued command (a note of a track that plays
    // several at once counts its start and the release a silencing may
    // give it), two for the silencing of a full queue, and the releases of
    // every note that may sound from the renders before.
    fMaxEvents = 2 * kEventQueueSize + 2 + kMidiNotes;
    fEventRecords = new(std::nothrow) VstMidiEvent[fMaxEvents];
    fEvents = static_cast<VstEvents*>(operator new(
        sizeof(VstEvents) + (fMaxEvents - 2) * sizeof(VstEvent*), std::nothrow));
    int32 outputs = effect->numOutputs > kPreparedOutputs ? effect->numOutputs
        : kPreparedOutputs;
    fScratchOutputs = outputs;
    fScratchInputs = effect->numInputs > 2 ? effect->numInputs : 2;
    bool ready = fNoteEvent != NULL && fReleaseEvent != NULL && fQueue != NULL
        && fEventRecords != NULL && fEvents != NULL && _PrepareScratch(kInitialBlockSize);
    if (!ready) {
        // The plug-in was entered but never opened: close it, so that it
        // can free the instance it made for us.
        effect->dispatcher(effect, effClose, 0, 0, NULL, 0.0f);
        _Unload();
        delete fNoteEvent;
        delete fReleaseEvent;
        delete[] fQueue;
        delete[] fEventRecords;
        operator delete(fEvents, std::nothrow);
        _FreeScratch();
        _InitUnloaded();
        return;
    }
    for (int32 i = 0; i < kEventQueueSize; i++)
        fQueue[i].sequence.store(uint32(i), std::memory_order_relaxed);
    init_midi_event(fNoteEvent);
    init_midi_event(fReleaseEvent);
    for (int32 i = 0; i < fMaxEvents; i++)
        init_midi_event(&fEventRecords[i]);
    fEvents->numEvents = 0;
    fEvents->reserved = 0;

    fEffect = effect;
    Register(this, fEffect);

    fEffect->dispatcher(fEffect, effOpen, 0, 0, NULL, 0.0f);
    fEffect->dispatcher(fEffect, effSetProgram, 0, 0, NULL, 0.0f);
    fEffect->dispatcher(fEffect, effSetSampleRate, 0, 0, NULL, float(fSampleRate));
    fEffect->dispatcher(fEffect, effSetBlockSize, 0, kInitialBlockSize, NULL, 0.0f);
    fEffect->dispatcher(fEffect, effMainsChanged, 0, 1, NULL, 0.0f);
    fName = leaf;
}

VSTInstrumentPlugin::~VSTInstrumentPlugin()
{
    if (fEffect != NULL) {
        // Stop the idle thread first, so that no effIdle follows effClose.
        // A thread that ended on its own is waited for as well: it may still
        // be on its way out, and its end must be known before this object
        // goes away.
        fIdleLock.Lock();
        fIdleClosing = true;
        sem_id sem = fIdleSem.exchange(-1);
        thread_id thread = fIdleThread;
        fIdleThread = -1;
        fIdleLock.Unlock();
        sem_info info;
        if (sem != -1 && get_sem_info(sem, &info) == B_OK)
            delete_sem(sem);
        if (thread >= 0) {
            status_t result;
            wait_for_thread(thread, &result);
        }

        fEffect->dispatcher(fEffect, effClose, 0, 0, NULL, 0.0f);
        Unregister(fEffect);
        fEffect = NULL;
    }
    _Unload();
    delete fNoteEvent;
    delete fReleaseEvent;
    operator delete(fEvents, std::nothrow);
    delete[] fEventRecords;
    delete[] fQueue;
    _FreeScratch();
}

// Unloads the plug-in's add-on, or ends its bridge.
void
VSTInstrumentPlugin::_Unload()
{
    if (fImage > 0)
        unload_add_on(fImage);
    fImage = 0;
    delete fBridge;
    fBridge = NULL;
}

void
VSTInstrumentPlugin::SetTrack(const Track* track)
{
    if (fBridge != NULL)
        fBridge->SetTrack(track);
}

bool
VSTInstrumentPlugin::IsRendering(const AEffect* effect)
{
    VSTInstrumentPlugin* rendering = sRenderingInstrument;
    return rendering != NULL && effect != NULL && rendering->fEffect == effect;
}

void
VSTInstrumentPlugin::_InitUnloaded()
{
    fEffect = NULL;
    fBridge = NULL;
    fBlockSize.store(kInitialBlockSize, std::memory_order_relaxed);
    fImage = 0;
    fIdleThread = -1;
    fIdleSem.store(-1, std::memory_order_relaxed);
    fEvents = NULL;
    fNoteEvent = NULL;
    fReleaseEvent = NULL;
    fQueue = NULL;
    fQueueTail.store(0, std::memory_order_relaxed);
    fQueueHead = 0;
    fEventsLost.store(false, std::memory_order_relaxed);
    fEventRecords = NULL;
    fMaxEvents = 0;
    memset(fVoices, 0, sizeof(fVoices));
    fScratch = NULL;
    fSilence = NULL;
    fOutputPointers = NULL;
    fInputPointers = NULL;
    fScratchFrames = 0;
    fScratchOutputs = 0;
    fScratchInputs = 0;
    fIdleClosing = false;
}

// Makes the scratch memory hold blocks of the given length; the old memory
// is kept when the new one cannot be had.
bool
VSTInstrumentPlugin::_PrepareScratch(int32 frames)
{
    size_t blocks = size_t(fScratchOutputs);
    float* scratch = new(std::nothrow) float[blocks * frames];
    float* silence = new(std::nothrow) float[frames];
    float** outputs = new(std::nothrow) float*[fScratchOutputs];
    float** inputs = new(std::nothrow) float*[fScratchInputs];
    if (scratch == NULL || silence == NULL || outputs == NULL || inputs == NULL) {
        delete[] scratch;
        delete[] silence;
        delete[] outputs;
        delete[] inputs;
        return false;
    }
    _FreeScratch();
    fScratch = scratch;
    fSilence = silence;
    fOutputPointers = outputs;
    fInputPointers = inputs;
    fScratchFrames = frames;
    memset(fSilence, 0, sizeof(float) * frames);
    memset(fScratch, 0, sizeof(float) * blocks * frames);
    for (int32 i = 0; i < fScratchOutputs; i++)
        fOutputPointers[i] = fScratch + size_t(i) * frames;
    return true;
}

void
VSTInstrumentPlugin::_FreeScratch()
{
    delete[] fScratch;
    delete[] fSilence;
    delete[] fOutputPointers;
    delete[] fInputPointers;
    fScratch = NULL;
    fSilence = NULL;
    fOutputPointers = NULL;
    fInputPointers = NULL;
    fScratchFrames = 0;
}

// #pragma mark - rendering

int32
VSTInstrumentPlugin::FilterFloat(float** input, float** output, int32 frameCount, void*)
{
    if (fEffect == NULL || frameCount < 0)
        return 0;

    // From here on the plug-in is called for this block, the new block
    // size included, so that an isolated one gathers it all for the render.
    sRenderingInstrument = this;
    if (frameCount > fBlockSize.load(std::memory_order_relaxed)) {
        // The plug-in only learns of blocks that are longer than any
        // before; the scratch memory grows with them. Without that memory
        // the block cannot be rendered and is left out.
        if (!_PrepareScratch(frameCount)) {
            sRenderingInstrument = NULL;
            return 0;
        }
        fEffect->dispatcher(fEffect, effMainsChanged, 0, 0, NULL, 0.0f);
        fEffect->dispatcher(fEffect, effSetBlockSize, 0, frameCount, NULL, 0.0f);
        fEffect->dispatcher(fEffect, effMainsChanged, 0, 1, NULL, 0.0f);
        fBlockSize.store(frameCount, std::memory_order_relaxed);
    }

    _DeliverEvents();

    if ((fEffect->flags & effFlagsIsSynth) == 0 || output == NULL || output[0] == NULL
        || output[1] == NULL) {
        sRenderingInstrument = NULL;
        return 0;
    }

    // Inputs beyond the caller's two (and all of them when the caller has
    // none) read silence, so that a plug-in with more inputs never reads
    // past the caller's table.
    int32 inputs = fEffect->numInputs;
    bool needSilence = input == NULL || inputs > 2;
    if (needSilence)
        memset(fSilence, 0, sizeof(float) * frameCount);
    for (int32 i = 0; i < fScratchInputs; i++) {
        fInputPointers[i] = input != NULL && i < 2 && input[i] != NULL ? input[i]
            : fSilence;
    }

    // Every output renders into a block of its own, which is added into the
    // caller's buffers below: most plug-ins overwrite the outputs of the
    // accumulating entry instead of adding, so this is right either way.
    // Both entries get zeroed blocks: the replacing one should overwrite
    // them, but a plug-in that leaves an output untouched in a block (one
    // that returns early once it is quiet) must add silence, not the block
    // before again.
    int32 outputs = fEffect->numOutputs;
    if (outputs > fScratchOutputs)
        outputs = fScratchOutputs;
    for (int32 c = 0; c < outputs; c++)
        memset(fOutputPointers[c], 0, sizeof(float) * frameCount);
    if ((fEffect->flags & effFlagsCanReplacing) != 0 && fEffect->processReplacing != NULL)
        fEffect->processReplacing(fEffect, fInputPointers, fOutputPointers, frameCount);
    else if (fEffect->process != NULL)
        fEffect->process(fEffect, fInputPointers, fOutputPointers, frameCount);
    sRenderingInstrument = NULL;

    if (outputs == 1) {
        // A mono instrument is heard on both sides.
        if (output[0] != output[1])
            add_block_twice(output[0], output[1], fOutputPointers[0], frameCount);
        else {
            add_block(output[0], fOutputPointers[0], frameCount);
            add_block(output[1], fOutputPointers[0], frameCount);
        }
        return 0;
    }
    for (int32 c = 0; c < outputs; c++)
        add_block(output[c & 1], fOutputPointers[c], frameCount);
    return 0;
}

// #pragma mark - notes

namespace {

// MIDI data bytes are 0 to 127: the volume scales to 127 and is clamped (a
// NaN gives 0).
uint8
velocity_byte(float velocity)
{
    float scaled = velocity * 127.0f;
    if (scaled >= 127.0f)
        return 127;
    if (scaled > 0.0f)
        return uint8(scaled);
    return 0;
}

} // namespace

void
VSTInstrumentPlugin::SendNote(int32 note, float velocity, bool on)
{
    if (fEffect == NULL || note < 0 || note >= kMidiNotes)
        return;
    Command command = {};
    command.kind = on ? kCommandNoteOn : kCommandNoteOff;
    command.note = uint8(note);
    command.velocity = velocity_byte(velocity);
    _PushCommand(command);
}

void
VSTInstrumentPlugin::SendVoice(int32 note, float velocity, bool on)
{
    if (fEffect == NULL || note < 0 || note >= kMidiNotes)
        return;
    Command command = {};
    command.kind = on ? kCommandVoiceOn : kCommandVoiceOff;
    command.note = uint8(note);
    command.velocity = on ? velocity_byte(velocity) : 0;
    _PushCommand(command);
}

void
VSTInstrumentPlugin::SendMidi(uint8 status, uint8 data1, uint8 data2)
{
    // A byte without its top bit is a data byte, not a status.
    if (fEffect == NULL || (status & 0x80) == 0)
        return;
    if ((status & 0xF0) == kProgramStatus) {
        // A program change is not passed on as a MIDI event: many VST 2
        // instruments ignore program changes among their events, while
        // effSetProgram is the one path every one of them answers.
        QueueProgram(data1 & 0x7F);
        return;
    }
    Command command = {};
    command.kind = kCommandMidi;
    command.status = status;
    command.note = data1 & 0x7F;
    command.velocity = data2 & 0x7F;
    _PushCommand(command);
}

void
VSTInstrumentPlugin::QueueParameter(int32 index, float value)
{
    if (fEffect == NULL || index < 0 || index >= CountParameters() || std::isnan(value))
        return;
    Command command = {};
    command.kind = kCommandParameter;
    command.index = index;
    command.value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    _PushCommand(command);
}

void
VSTInstrumentPlugin::QueueProgram(int32 index)
{
    if (fEffect == NULL || index < 0 || index >= CountPrograms())
        return;
    Command command = {};
    command.kind = kCommandProgram;
    command.index = index;
    _PushCommand(command);
}

BString
VSTInstrumentPlugin::ParameterName(int32 index) const
{
    if (fEffect == NULL || index < 0 || index >= CountParameters())
        return BString();
    // The interface allows eight characters, which many plug-ins exceed;
    // the buffer has room for any name they write, and its end is made a
    // terminator whatever they wrote.
    char name[kParameterNameRoom] = {};
    fEffect->dispatcher(fEffect, effGetParamName, index, 0, name, 0.0f);
    name[sizeof(name) - 1] = '\0';
    const char* start = name;
    while (*start != '\0' && is_blank(*start))
        start++;
    size_t length = strlen(start);
    while (length > 0 && is_blank(start[length - 1]))
        length--;
    return BString(start, int32(length));
}

void
VSTInstrumentPlugin::StopAll()
{
    if (fEffect == NULL)
        return;
    Command command = {};
    command.kind = kCommandStopAll;
    _PushCommand(command);
}

void
VSTInstrumentPlugin::_PushCommand(const Command& queued)
{
    uint32 position = fQueueTail.load(std::memory_order_relaxed);
    for (;;) {
        Cell* cell = &fQueue[position % kEventQueueSize];
        uint32 sequence = cell->sequence.load(std::memory_order_acquire);
        int32 difference = int32(sequence - position);
        if (difference == 0) {
            if (fQueueTail.compare_exchange_weak(position, position + 1,
                    std::memory_order_relaxed)) {
                cell->command = queued;
                cell->sequence.store(position + 1, std::memory_order_release);
                return;
            }
        } else if (difference < 0) {
            // Full: the renderer has not run for a long time. The command
            // is lost; the renderer will silence the plug-in.
            fEventsLost.store(true, std::memory_order_release);
            return;
        } else
            position = fQueueTail.load(std::memory_order_relaxed);
    }
}

bool
VSTInstrumentPlugin::_PopCommand(Command* command)
{
    Cell* cell = &fQueue[fQueueHead % kEventQueueSize];
    uint32 sequence = cell->sequence.load(std::memory_order_acquire);
    if (sequence != fQueueHead + 1)
        return false;
    *command = cell->command;
    cell->sequence.store(fQueueHead + kEventQueueSize, std::memory_order_release);
    fQueueHead++;
    return true;
}

int32
VSTInstrumentPlugin::_AppendEvent(int32 count, const VstMidiEvent& event)
{
    // An event whose status byte is 0 carries nothing and is left out.
    if (status_of(&event) == 0 || count >= fMaxEvents)
        return count;
    fEventRecords[count] = event;
    return count + 1;
}

void
VSTInstrumentPlugin::_HandOver(int32 first, int32 count)
{
    if (count <= first)
        return;
    for (int32 i = first; i < count; i++)
        fEvents->events[i - first] = reinterpret_cast<VstEvent*>(&fEventRecords[i]);
    fEvents->numEvents = count - first;
    fEffect->dispatcher(fEffect, effProcessEvents, 0, 0, fEvents, 0.0f);
}

void
VSTInstrumentPlugin::_Resume()
{
    fEffect->dispatcher(fEffect, effMainsChanged, 0, 0, NULL, 0.0f);
    fEffect->dispatcher(fEffect, effMainsChanged, 0, 1, NULL, 0.0f);
}

// Silences the plug-in: the events gathered so far go first, then the
// plug-in is suspended and resumed, and only then come the all-notes-off
// controller and the releases of the notes that are sounding (the one
// SendNote started, and every one SendVoice started). Plug-ins that
// throw away the events pending at a resume would otherwise never see the
// controller and go on playing the held note. The controller also stays in
// fReleaseEvent, so that the next note repeats it. The new events go after
// the ones handed over, whose records a plug-in may still read until it
// renders; they are handed over with the events that follow them.
int32
VSTInstrumentPlugin::_Silence(int32 first, int32 count)
{
    _HandOver(first, count);
    _Resume();
    set_midi(fReleaseEvent, kControllerStatus, kAllNotesOff, 0);
    count = _AppendEvent(count, *fReleaseEvent);
    if (status_of(fNoteEvent) == kNoteOnStatus) {
        VstMidiEvent release = *fNoteEvent;
        release.midiData[0] = char(kNoteOffStatus);
        count = _AppendEvent(count, release);
    }
    set_midi(fNoteEvent, 0, 0, 0);
    for (int32 note = 0; note < kMidiNotes; note++) {
        if (fVoices[note] == 0)
            continue;
        VstMidiEvent release;
        init_midi_event(&release);
        set_midi(&release, kNoteOffStatus, uint8(note), uint8(fVoices[note] - 1));
        count = _AppendEvent(count, release);
        fVoices[note] = 0;
    }
    return count;
}

// A note of a track that plays several at once: its start or its release
// alone, the release with the velocity the note started with. The notes
// that sound are kept, so that a silencing can release each of them.
int32
VSTInstrumentPlugin::_Voice(int32 count, const Command& command)
{
    VstMidiEvent event;
    init_midi_event(&event);
    if (command.kind == kCommandVoiceOn) {
        set_midi(&event, kNoteOnStatus, command.note, command.velocity);
        // A start at velocity 0 is a release in MIDI.
        fVoices[command.note] = command.velocity > 0 ? uint8(command.velocity + 1) : 0;
    } else {
        uint8 velocity = fVoices[command.note] > 0 ? uint8(fVoices[command.note] - 1) : 0;
        set_midi(&event, kNoteOffStatus, command.note, velocity);
        fVoices[command.note] = 0;
    }
    return _AppendEvent(count, event);
}

// Hands the queued notes and MIDI messages to the plug-in, on the
// rendering thread, right before the render call; a StopAll hands over what
// came before it and starts a new block after the resume (see _Silence),
// and a parameter value (or a program) likewise goes to setParameter (or
// effSetProgram) after the events queued before it and before those queued
// after it. The records stay
// untouched until the next render, so the block is valid for the whole
// render call that follows. When the queue overflowed, what it held is
// dropped, parameter values too: the plug-in is silenced instead.
void
VSTInstrumentPlugin::_DeliverEvents()
{
    int32 count = 0;
    int32 first = 0;

    if (fEventsLost.load(std::memory_order_relaxed)
        && fEventsLost.exchange(false, std::memory_order_acquire)) {
        // Some commands found the queue full. What is queued is stale; all
        // notes off leaves the plug-in silent instead of with a note that
        // lost its release.
        Command command;
        while (_PopCommand(&command)) {
        }
        count = _Silence(0, 0);
    }

    Command command;
    for (int32 taken = 0; taken < kEventQueueSize && _PopCommand(&command); taken++) {
        if (command.kind == kCommandStopAll) {
            int32 handed = count;
            count = _Silence(first, count);
            first = handed;
            continue;
        }
        if (command.kind == kCommandParameter) {
            // The events queued before the value reach the plug-in before
            // it, those after it in a block of their own after it.
            _HandOver(first, count);
            first = count;
            fEffect->setParameter(fEffect, command.index, command.value);
            continue;
        }
        if (command.kind == kCommandProgram) {
            // As a parameter value: after the events before it, before
            // those after it, so that the notes after a program change
            // play the new program.
            _HandOver(first, count);
            first = count;
            fEffect->dispatcher(fEffect, effSetProgram, 0, command.index, NULL, 0.0f);
            continue;
        }
        if (command.kind == kCommandVoiceOn || command.kind == kCommandVoiceOff) {
            count = _Voice(count, command);
            continue;
        }
        if (command.kind == kCommandMidi) {
            VstMidiEvent event;
            init_midi_event(&event);
            set_midi(&event, command.status, command.note, command.velocity);
            count = _AppendEvent(count, event);
            continue;
        }
        // Every note first releases the note named by the one before it,
        // whether that one started or stopped it.
        if (status_of(fNoteEvent) != 0) {
            set_midi(fReleaseEvent, kNoteOffStatus, uint8(fNoteEvent->midiData[1]),
                uint8(fNoteEvent->midiData[2]));
        }
        set_midi(fNoteEvent, command.kind == kCommandNoteOn ? kNoteOnStatus : kNoteOffStatus,
            command.note, command.velocity);
        count = _AppendEvent(count, *fReleaseEvent);
        count = _AppendEvent(count, *fNoteEvent);
    }
    _HandOver(first, count);
}

// #pragma mark - tempo

void
VSTInstrumentPlugin::setBPM(int32 tempo)
{
    bpm.store(tempo, std::memory_order_relaxed);
    shared(time_info.samplePos).store(0.0, std::memory_order_relaxed);
    shared(time_info.sampleRate).store(double(host_sample_rate()), std::memory_order_relaxed);
    shared(time_info.nanoSeconds).store(0.0, std::memory_order_relaxed);
    shared(time_info.ppqPos).store(0.0, std::memory_order_relaxed);
    shared(time_info.tempo).store(double(tempo), std::memory_order_relaxed);
    shared(time_info.barStartPos).store(0.0, std::memory_order_relaxed);
    shared(time_info.cycleStartPos).store(0.0, std::memory_order_relaxed);
    shared(time_info.cycleEndPos).store(0.0, std::memory_order_relaxed);
    shared(time_info.timeSigNumerator).store(0, std::memory_order_relaxed);
    shared(time_info.timeSigDenominator).store(0, std::memory_order_relaxed);
    shared(time_info.smpteOffset).store(0, std::memory_order_relaxed);
    shared(time_info.smpteFrameRate).store(0, std::memory_order_relaxed);
    shared(time_info.samplesToNextClock).store(0, std::memory_order_relaxed);
    shared(time_info.flags).store(kVstTempoValid, std::memory_order_relaxed);
}

// #pragma mark - idle calls

bool
VSTInstrumentPlugin::NeedIdle()
{
    bool running = true;
    fIdleLock.Lock();
    sem_id sem = fIdleSem.load();
    sem_info info;
    // No new thread once the destructor has begun: it would call effIdle
    // on a closed plug-in.
    if (!fIdleClosing && (sem == -1 || get_sem_info(sem, &info) != B_OK)) {
        // A thread that ended on its own has left its last use of this
        // object behind (it gave up fIdleSem under this lock); it is
        // waited for so that its resources go back.
        if (fIdleThread >= 0) {
            status_t result;
            wait_for_thread(fIdleThread, &result);
            fIdleThread = -1;
        }
        sem = create_sem(0, "VST plugin Idle Semaphore");
        if (sem < 0) {
            fIdleSem.store(-1);
            running = false;
        } else {
            fIdleSem.store(sem);
            thread_id thread = spawn_thread(idle_thread_start, "VST Plugin Idle",
                B_NORMAL_PRIORITY, this);
            if (thread < 0) {
                delete_sem(sem);
                fIdleSem.store(-1);
                running = false;
            } else {
                fIdleThread = thread;
                resume_thread(thread);
            }
        }
    }
    fIdleLock.Unlock();
    return running;
}

void
VSTInstrumentPlugin::IdleLoop()
{
    // The thread was started for the semaphore that NeedIdle made before
    // it; the destructor deletes it to end the loop.
    sem_id sem = fIdleSem.load();
    bigtime_t deadline = system_time();
    for (;;) {
        // Absolute deadlines 10 ms apart: the period does not drift with
        // the time effIdle takes, and after an overrun the calls follow at
        // once until the schedule is caught up.
        if (acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, deadline) != B_TIMED_OUT)
            return;
        deadline += kIdlePeriod;
        if (fEffect->dispatcher(fEffect, effIdle, 0, 0, NULL, 0.0f) == 0) {
            fIdleLock.Lock();
            if (fIdleSem.load() == sem) {
                fIdleSem.store(-1);
                delete_sem(sem);
            }
            fIdleLock.Unlock();
            return;
        }
    }
}

int32
idle_thread_start(void* instrument)
{
    static_cast<VSTInstrumentPlugin*>(instrument)->IdleLoop();
    return 0;
}
