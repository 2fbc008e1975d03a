// The part of the VST 2 plug-in interface that the wrapper uses, declared
// here from the interface's published facts: names, numeric values and the
// order and types of the structure members. No header of any SDK went into
// it. The layout is the 64-bit one of Linux x86_64, where the dispatcher's
// value and result and the host callback's value and result are
// pointer-sized; the static_asserts at the end pin every structure that
// crosses to a plug-in, so that a change of compiler or option that would
// move a member fails the build instead of corrupting a plug-in call.
#ifndef HULM_VST2_H
#define HULM_VST2_H

#include <cstddef>
#include <cstdint>

// AEffect, its function types, VstInt32 and VstIntPtr are declared once, in
// the host's contract headers, because the host's ParameterSlider uses the
// record too.
#include <AEffect.h>

// The host callback that every plug-in receives in its entry call, and the
// entry itself: it takes the callback and returns a new plug-in instance.
typedef VstIntPtr (*audioMasterCallback)(AEffect* effect, VstInt32 opcode,
    VstInt32 index, VstIntPtr value, void* ptr, float opt);
typedef AEffect* (*VSTPluginMainProc)(audioMasterCallback host);

// 'VstP': the value of AEffect::magic of every valid plug-in.
const VstInt32 kEffectMagic = 0x56737450;

// AEffect::flags.
enum {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Dispatcher opcodes the wrapper sends (index, value, pointer and option
// are 0 unless the opcode gives them a meaning).
enum {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,         // value: program index
    effGetProgram = 3,         // result: current program
    effSetProgramName = 4,     // ptr: the name
    effGetProgramName = 5,     // ptr: buffer for the name
    effGetParamLabel = 6,      // index: parameter; ptr: buffer for its unit
    effGetParamDisplay = 7,    // index: parameter; ptr: buffer for its value as text
    effGetParamName = 8,       // index: parameter; ptr: buffer for its name
    effSetSampleRate = 10,     // opt: the sample rate
    effSetBlockSize = 11,      // value: the largest block in frames
    effMainsChanged = 12,      // value: 0 = stop processing, 1 = run
    effEditGetRect = 13,       // ptr: receives an ERect*
    effEditOpen = 14,          // ptr: the native window
    effEditClose = 15,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effGetChunk = 23,          // index 0 = bank; ptr: receives the chunk address; result: size
    effSetChunk = 24,          // index 0 = bank; value: size; ptr: the chunk
    effProcessEvents = 25,     // ptr: the VstEvents block
    effGetProductString = 48,  // ptr: buffer for the text; result non-zero when filled
    effIdle = 53               // result non-zero while the plug-in wants more idle calls
};

// Opcodes of the host callback.
enum {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterTempoAt = 10,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42
};

// Published maxima of the texts that plug-ins write into host buffers.
// Plug-ins are known to exceed them, so the wrapper's buffers are larger.
enum {
    kVstMaxProgNameLen = 24,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64
};

enum {
    kVstMidiType = 1
};

// The generic event that VstEvents points to; every event type starts with
// these members and is 32 bytes long.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

struct VstMidiEvent {
    VstInt32 type;           // kVstMidiType
    VstInt32 byteSize;       // 24: the size after the first two members
    VstInt32 deltaFrames;    // frame offset of the event within the next block
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];        // status, data 1, data 2, 0
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The event block handed to effProcessEvents. The published record ends in
// an array of two pointers, but a host may hand over a longer block: the
// array goes on for numEvents entries.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

// VstTimeInfo::flags.
enum {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// The editor's rectangle, which effEditGetRect hands out.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// AEffect itself is pinned where it is declared, in <AEffect.h>.

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstMidiEvent) == 32);

static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstEvents) == 32);

static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

static_assert(sizeof(ERect) == 8);

// What a plug-in answers besides what the wrapper asks: the opcodes and
// limits that the synth's own VST 2 plug-in (plugins/vst2/) serves.
enum {
    effCanBeAutomated = 26,        // index: parameter; result 1 when a host may automate it
    effGetProgramNameIndexed = 29, // index: program; ptr: buffer for its name
    effGetPlugCategory = 35,       // result: the plug-in's category
    effGetEffectName = 45,         // ptr: buffer for the name
    effGetVendorString = 47,       // ptr: buffer for the vendor
    effGetVendorVersion = 49,      // result: the plug-in's version
    effCanDo = 51,                 // ptr: the capability's name; result 1 yes, -1 no, 0 unknown
    effGetVstVersion = 58          // result: the interface version the plug-in follows
};

enum {
    kVstMaxParamStrLen = 8,
    kVstMaxEffectNameLen = 32
};

// Results of effGetPlugCategory.
enum {
    kPlugCategSynth = 2
};

#endif // HULM_VST2_H
