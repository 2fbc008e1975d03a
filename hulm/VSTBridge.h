// The shared segment between the wrapper and its bridge program
// (trelk-vsti-bridge), which runs one VST 2 plug-in in a process of its
// own. The wrapper makes the segment (an anonymous memfd), hands it to the
// bridge as its one inherited descriptor, and both map it; it has no name
// anywhere, so nothing is left behind when both ends are gone.
//
// The segment holds two channels, each a message area with two futex
// words: one the wrapper bumps when it has written a call, one the bridge
// bumps when it has written the answer. One wake-up each way per call, and
// none at all when the other side is still spinning on the word.
//
// - The audio channel carries one block: the render thread's calls that
//   came before the render (events, parameter values, programs, resumes)
//   as a list of operations, the time record, the inputs and the outputs.
//   Only the wrapper's render thread uses it, and only the bridge's audio
//   thread answers it.
// - The control channel carries every other call: the dispatcher,
//   setParameter and getParameter, with texts and chunks in its data area
//   (chunks in pieces). The wrapper's threads take turns on it under one
//   lock; a second thread of the bridge answers it, so that the plug-in
//   sees the same two kinds of threads as when it runs in the wrapper.
//
// While the bridge serves a call, the plug-in may call its host. What the
// bridge knows it answers itself; the rest it hands back on the same
// channel as a callback, which the waiting wrapper thread answers with the
// wrapper's own host callback before it goes on waiting for the answer.
//
// The layout is fixed and pinned by static_asserts: both ends are built
// from this header in one build, and the bridge checks the version word.
#ifndef HULM_VST_BRIDGE_H
#define HULM_VST_BRIDGE_H

#include <SupportDefs.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vst2.h"

// The name of the bridge program, installed beside the probe.
extern const char* const kBridgeProgramName;

// 'TVBR' and the version of this layout.
const uint32 kBridgeMagic = 0x54564252;
const uint32 kBridgeVersion = 1;

// The most frames one block carries: far above the 1024 of a render and any
// live period. FilterFloat's longer blocks are handed over in pieces.
const int32 kBridgeMaxFrames = 8192;
// The most inputs and outputs together of a plug-in the bridge serves.
const int32 kBridgeMaxChannels = 64;
// The render thread's calls before one render. The wrapper gives at most
// two per queued command plus a few for a longer block; when a block has
// more, they are handed over in an extra message without a render.
const int32 kBridgeMaxOperations = 1024;
// Events of one block: the wrapper hands at most 2 * 256 + 2 + 128.
const int32 kBridgeMaxEvents = 1024;
// The data area of the control channel: texts, and chunks in pieces.
const int32 kBridgeDataRoom = 64 * 1024;
// Room for a text the plug-in writes into a buffer of ours: far beyond the
// published limits, which plug-ins exceed.
const int32 kBridgeTextRoom = 1024;

// The kinds of message on a channel.
enum bridge_message_kind {
    kBridgeHello = 1,         // bridge: the plug-in is loaded (or not: result)
    kBridgeDispatch,          // wrapper: a dispatcher call; bridge: its answer
    kBridgeSetParameter,
    kBridgeGetParameter,
    kBridgeReadChunk,         // wrapper: a piece of the last effGetChunk at offset
    kBridgeWriteChunk,        // wrapper: a piece of the next effSetChunk at offset
    kBridgeBlock,             // wrapper: one block on the audio channel
    kBridgeCallback,          // bridge: the plug-in called its host
    kBridgeCallbackAnswer,    // wrapper: the host's answer
    kBridgeDone               // bridge: the answer to the wrapper's message
};

// How a dispatcher call's pointer crosses, set by the wrapper.
enum bridge_pointer {
    kPointerNone = 0,         // the plug-in gets a null pointer
    kPointerTextIn,           // a text from the wrapper, in data
    kPointerTextOut,          // a buffer the plug-in writes a text into
    kPointerEvents,           // a VstEvents block, its events in data
    kPointerChunkOut,         // effGetChunk: the address is kept by the bridge
    kPointerChunkIn,          // effSetChunk: the chunk was written in pieces
    kPointerRect,             // effEditGetRect: the rectangle comes back in data
    kPointerScratch,          // unknown: a zeroed scratch area of the bridge
    kPointerValue             // effEditOpen: the window crosses as a value (offset)
};

// A futex word with the count of the threads that may sleep on it, so that
// the side that bumps it makes the wake-up call only when someone sleeps.
struct BridgeWord {
    uint32 value;
    uint32 sleepers;
};

// One call or answer.
struct BridgeMessage {
    int32 kind;
    int32 opcode;
    int32 index;
    int32 pointer;            // bridge_pointer
    int64 value;
    int64 result;
    float opt;
    int32 size;               // bytes used in the data area
    int64 offset;             // chunks: the piece's place
    int64 total;              // chunks: the whole size
};

struct alignas(64) BridgeChannel {
    alignas(64) BridgeWord toBridge;
    alignas(64) BridgeWord toWrapper;
    alignas(64) BridgeMessage message;
};

// What the bridge answers once the plug-in is loaded: the fields of its
// AEffect that the stand-in copies.
struct BridgeEffectInfo {
    int32 magic;
    int32 flags;
    int32 numPrograms;
    int32 numParams;
    int32 numInputs;
    int32 numOutputs;
    int32 initialDelay;
    int32 uniqueID;
    int32 version;
    int32 hasProcess;
    int32 hasReplacing;
    int32 reserved;
};

// The outcomes of loading, in the hello's result.
enum bridge_load_result {
    kBridgeLoaded = 0,
    kBridgeDidNotLoad,
    kBridgeNoEntry,
    kBridgeNotPlugIn,
    kBridgeTooManyChannels
};

// One call of the render thread before a render.
enum bridge_operation_kind {
    kOperationDispatch = 1,
    kOperationSetParameter
};

struct BridgeOperation {
    int32 kind;
    int32 opcode;
    int32 index;
    float opt;                // setParameter: the value
    int64 value;
    int32 firstEvent;         // effProcessEvents: its events in the block's list
    int32 eventCount;
};

// Which render entry the block goes to.
enum bridge_render {
    kRenderNone = 0,          // the operations only
    kRenderProcess,
    kRenderReplacing
};

struct BridgeBlock {
    int32 frames;
    int32 render;
    int32 operations;
    int32 events;
    int32 inputs;
    int32 outputs;
    int32 bpm;
    int32 reserved;
    VstTimeInfo time;
};

struct BridgeSegment {
    uint32 magic;
    uint32 version;
    BridgeEffectInfo info;
    BridgeChannel control;
    BridgeChannel audio;
    char data[kBridgeDataRoom];
    BridgeBlock block;
    BridgeOperation operations[kBridgeMaxOperations];
    VstEvent events[kBridgeMaxEvents];
    alignas(64) float samples[kBridgeMaxChannels * kBridgeMaxFrames];
};

static_assert(sizeof(BridgeWord) == 8);
static_assert(sizeof(BridgeMessage) == 56);
static_assert(offsetof(BridgeMessage, value) == 16);
static_assert(offsetof(BridgeMessage, total) == 48);
static_assert(sizeof(BridgeChannel) == 192);
static_assert(offsetof(BridgeChannel, toWrapper) == 64);
static_assert(sizeof(BridgeEffectInfo) == 48);
static_assert(sizeof(BridgeOperation) == 32);
static_assert(offsetof(BridgeBlock, time) == 32);
static_assert(sizeof(BridgeBlock) == 120);
static_assert(offsetof(BridgeSegment, control) == 64);
static_assert(offsetof(BridgeSegment, audio) == 256);
static_assert(offsetof(BridgeSegment, samples) % 64 == 0);
// Every word is a lock-free atomic of its own, so that two processes may
// share it through std::atomic_ref.
static_assert(std::atomic_ref<uint32>::is_always_lock_free);

// The bytes of the segment from its data area to the end of the sample
// blocks of a plug-in with that many inputs and outputs together: the part
// both ends touch before the first call, so that the first blocks of a
// live run meet no page faults, while the rest of the samples (kept for
// plug-ins with more channels) is never made.
inline size_t
bridge_touched_bytes(int32 channels)
{
    return offsetof(BridgeSegment, samples) - offsetof(BridgeSegment, data)
        + size_t(channels) * kBridgeMaxFrames * sizeof(float);
}

// How a wait on a word ended.
enum bridge_wait {
    kWaitChanged,
    kWaitTimedOut
};

// Bumps the word and wakes its sleepers, if any.
void bridge_post(BridgeWord* word);
// The word's value now.
uint32 bridge_load(BridgeWord* word);
// Waits until the word differs from seen, spinning first for up to
// spinMicroseconds and then sleeping on the futex until deadline
// (system_time(); B_INFINITE_TIMEOUT for none). A wait that ends early by
// a wake-up that changed nothing goes on.
bridge_wait bridge_wait_for(BridgeWord* word, uint32 seen, bigtime_t deadline,
    bigtime_t spinMicroseconds);
// Wakes every sleeper of the word without changing it, as a watcher does
// when the other side has died.
void bridge_wake_all(BridgeWord* word);

// The extent of a text the plug-in wrote into a buffer that was filled
// with kBridgeTextFill: up to its last byte that differs from the fill.
const unsigned char kBridgeTextFill = 0xA5;
int32 bridge_text_extent(const char* buffer, int32 room);

#endif // HULM_VST_BRIDGE_H
