// trelk-vsti-bridge: runs one VST 2 plug-in for the instrument wrapper in
// a process of its own, so that a plug-in that crashes or hangs takes only
// this process down. The wrapper starts it as
//
//     trelk-vsti-bridge PATH FD RATE PARENT
//
// with the shared segment (VSTBridge.h) as descriptor FD, the only one it
// inherits besides the standard ones; RATE is the sample rate the wrapper's
// own plug-ins are told before they are told one, and PARENT the wrapper's
// process id. The plug-in is loaded by the wrapper's rules (the entry
// names, a host callback that answers a null effect); the main thread then
// serves the control channel and a second thread the audio channel. The
// bridge dies with the wrapper (the parent-death signal), and ends on its
// own once it has closed the plug-in.

#include "VSTAddOn.h"
#include "VSTBridge.h"
#include "VSTInstrument.h"

#include <OS.h>
#include <image.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <vector>

namespace {

const int32 kInitialBlockSize = 4096;
// How long a server spins on its word after an answer before it sleeps:
// blocks follow each other closely while a song renders.
const bigtime_t kServerSpin = 50;
// The longest the audio thread spins for a block that follows closely: a
// millisecond, above the time sixteen tracks' blocks take one job on this
// kind of machine (so that a render's bridges stay awake once they are),
// and below a live period of 64 frames (so that a live bridge sleeps).
const bigtime_t kAudioSpinLongest = 1000;
// The largest chunk that crosses: far beyond any instrument's sound.
const int64 kMaxChunk = int64(1) << 30;

BridgeSegment* sSegment = NULL;
// One table of event pointers for the audio thread, as the wrapper keeps
// one: each hand-over fills it anew, while the records stay in the segment
// until the next block.
VstEvents* sEvents = NULL;
AEffect* sEffect = NULL;
std::atomic<int32> sSampleRate{44100};
std::atomic<int32> sBlockSize{kInitialBlockSize};
// The time record plug-ins get: the one the wrapper sent with the block.
// The audio thread writes it between renders; plug-ins read it as they do
// the wrapper's.
VstTimeInfo sTime;
std::atomic<int32> sBpm{0};

// The channel this thread serves, so that the host callback can hand a
// question back to the wrapper thread that waits on it; null on every
// other thread (the plug-in's own), which gets the local answers only.
thread_local BridgeChannel* sChannel = NULL;

// The wrapper orders its calls to the two servers (a render thread takes
// over from the thread that loaded the instrument, a window's call comes
// after a block it waited for), but that order is made in the wrapper's
// process, through words of the segment that each server reads alone. The
// servers take this word of ours too, before and after each call, so that
// the order the wrapper made is also one this process knows of (the
// thread sanitizer sees it, and so does the memory model); it orders
// nothing the wrapper did not.
std::atomic<uint32> sTurn{0};

void
take_turn()
{
    sTurn.fetch_add(1, std::memory_order_acq_rel);
}

// The wrapper's sequence numbers as each server last saw them.
struct Server {
    BridgeChannel* channel;
    uint32 seen;
};

// Hands a question of the plug-in to the wrapper on the channel this thread
// serves and waits for the answer. The call the thread serves has been
// read from the message area before the plug-in was called, so the area is
// free; the answer overwrites it again before the call's own answer does.
VstIntPtr
ask_wrapper(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt)
{
    BridgeChannel* channel = sChannel;
    if (channel == NULL)
        return 0;
    uint32 seen = bridge_load(&channel->toBridge);
    BridgeMessage& message = channel->message;
    message.kind = kBridgeCallback;
    message.opcode = opcode;
    message.index = index;
    message.value = value;
    message.opt = opt;
    message.result = 0;
    bridge_post(&channel->toWrapper);
    bridge_wait_for(&channel->toBridge, seen, B_INFINITE_TIMEOUT, kServerSpin);
    return VstIntPtr(message.result);
}

VstIntPtr
host_callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // What the wrapper's callback answers the same everywhere comes from
    // the same place (VSTInstrument.h).
    if (VstIntPtr answer; host_constant_answer(opcode, ptr, &answer))
        return answer;
    switch (opcode) {
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(&sTime);
        case audioMasterTempoAt:
            return VstIntPtr(sBpm.load(std::memory_order_relaxed)) * 10000;
        case audioMasterGetSampleRate:
            return sSampleRate.load(std::memory_order_relaxed);
        case audioMasterGetBlockSize:
            return sBlockSize.load(std::memory_order_relaxed);
        default:
            // What the wrapper acts on (automation, idle calls, the
            // diagnostics it prints) goes to it; its pointer does not
            // cross, since the wrapper reads none of these.
            if (sEffect == NULL)
                return 0;
            return ask_wrapper(opcode, index, value, opt);
    }
}

// The dispatcher call in the message, with its pointer made as the wrapper
// asked; the answer (and what the plug-in wrote) goes back in the message
// and the data area.
void
serve_dispatch(BridgeMessage& message, std::vector<char>& chunkIn, const void** chunkOut,
    int64* chunkOutSize)
{
    const int32 opcode = message.opcode;
    const int32 index = message.index;
    const int64 value = message.value;
    const float opt = message.opt;
    const int32 pointer = message.pointer;
    char* data = sSegment->data;

    char text[kBridgeTextRoom + 1];
    void* address = NULL;
    ERect* rect = NULL;
    void* chunk = NULL;
    switch (pointer) {
        case kPointerTextIn: {
            int32 size = message.size;
            if (size < 0 || size > kBridgeTextRoom)
                size = 0;
            memcpy(text, data, size_t(size));
            text[size] = '\0';
            address = text;
            break;
        }
        case kPointerTextOut:
            memset(text, kBridgeTextFill, sizeof(text));
            address = text;
            break;
        case kPointerChunkOut:
            address = &chunk;
            break;
        case kPointerChunkIn:
            address = chunkIn.data();
            break;
        case kPointerRect:
            address = &rect;
            break;
        case kPointerScratch:
            memset(text, 0, sizeof(text));
            address = text;
            break;
        case kPointerValue:
            // effEditOpen: the window of the wrapper's display crosses as
            // its pointer-sized value; on X11 that is the window's XID,
            // which means the same in both processes.
            address = reinterpret_cast<void*>(intptr_t(message.offset));
            break;
        default:
            break;
    }

    // Events go through a block of their own, in the bridge's memory, whose
    // records are the segment's copies.
    std::vector<char> eventBlock;
    if (pointer == kPointerEvents) {
        int32 count = message.size >= 0 && message.size <= kBridgeDataRoom
            ? message.size / int32(sizeof(VstEvent)) : 0;
        eventBlock.assign(sizeof(VstEvents) + size_t(count) * sizeof(VstEvent*), 0);
        VstEvents* events = reinterpret_cast<VstEvents*>(eventBlock.data());
        events->numEvents = count;
        VstEvent* records = reinterpret_cast<VstEvent*>(data);
        for (int32 i = 0; i < count; i++)
            events->events[i] = &records[i];
        address = events;
    }

    VstIntPtr result = sEffect->dispatcher(sEffect, opcode, index, VstIntPtr(value), address,
        opt);

    // The rate is the one the wrapper was given at load, as its own answer
    // is; the block size follows effSetBlockSize, as the wrapper's does.
    if (opcode == effSetBlockSize && value > 0 && value <= INT32_MAX)
        sBlockSize.store(int32(value), std::memory_order_relaxed);

    message.kind = kBridgeDone;
    message.result = int64(result);
    message.size = 0;
    message.total = 0;
    message.offset = 0;
    switch (pointer) {
        case kPointerTextOut: {
            int32 extent = bridge_text_extent(text, kBridgeTextRoom);
            memcpy(data, text, size_t(extent));
            message.size = extent;
            break;
        }
        case kPointerChunkOut:
            // The address stays the plug-in's until its next call; the
            // wrapper reads it in pieces right away. A size that cannot be
            // a chunk crosses as it is, with no bytes.
            *chunkOut = chunk;
            *chunkOutSize = chunk != NULL && result > 0 && result <= kMaxChunk ? result : 0;
            message.total = chunk != NULL ? 1 : 0;
            message.offset = *chunkOutSize;
            break;
        case kPointerRect:
            if (rect != NULL) {
                memcpy(data, rect, sizeof(ERect));
                message.size = int32(sizeof(ERect));
            }
            break;
        default:
            break;
    }
}

void
serve_control_message(BridgeMessage& message, std::vector<char>& chunkIn,
    const void** chunkOut, int64* chunkOutSize, bool* closed)
{
    switch (message.kind) {
        case kBridgeDispatch:
            if (message.opcode == effClose)
                *closed = true;
            serve_dispatch(message, chunkIn, chunkOut, chunkOutSize);
            break;
        case kBridgeSetParameter: {
            int32 index = message.index;
            float value = message.opt;
            sEffect->setParameter(sEffect, index, value);
            message.kind = kBridgeDone;
            break;
        }
        case kBridgeGetParameter: {
            int32 index = message.index;
            float value = sEffect->getParameter(sEffect, index);
            message.kind = kBridgeDone;
            message.opt = value;
            break;
        }
        case kBridgeReadChunk: {
            int64 offset = message.offset;
            int64 piece = 0;
            if (*chunkOut != NULL && offset >= 0 && offset < *chunkOutSize) {
                piece = *chunkOutSize - offset;
                if (piece > kBridgeDataRoom)
                    piece = kBridgeDataRoom;
                memcpy(sSegment->data, static_cast<const char*>(*chunkOut) + offset,
                    size_t(piece));
            }
            message.kind = kBridgeDone;
            message.size = int32(piece);
            break;
        }
        case kBridgeWriteChunk: {
            int64 offset = message.offset;
            int64 total = message.total;
            int32 size = message.size;
            bool fits = total >= 0 && total <= kMaxChunk && offset >= 0 && size >= 0
                && size <= kBridgeDataRoom && offset + size <= total;
            message.kind = kBridgeDone;
            message.result = 0;
            if (!fits)
                break;
            if (offset == 0) {
                // Zeros after the chunk, which the size does not count, as
                // the wrapper gives them (some plug-ins read their chunk as
                // text up to a zero).
                chunkIn.assign(size_t(total) + 8, 0);
            }
            if (chunkIn.size() != size_t(total) + 8)
                break;
            memcpy(chunkIn.data() + offset, sSegment->data, size_t(size));
            message.result = 1;
            break;
        }
        default:
            message.kind = kBridgeDone;
            message.result = 0;
            break;
    }
}

void
serve_control()
{
    // The wrapper may have written its first call before this thread got
    // here: the words start at 0, and that is what it has seen.
    Server server = {&sSegment->control, 0};
    sChannel = server.channel;
    std::vector<char> chunkIn;
    const void* chunkOut = NULL;
    int64 chunkOutSize = 0;
    bool closed = false;
    while (!closed) {
        bridge_wait_for(&server.channel->toBridge, server.seen, B_INFINITE_TIMEOUT,
            kServerSpin);
        take_turn();
        serve_control_message(server.channel->message, chunkIn, &chunkOut, &chunkOutSize,
            &closed);
        take_turn();
        // Read after the call, whose callbacks bump the word as well: the
        // wrapper posts its next call only once it has the answer.
        server.seen = bridge_load(&server.channel->toBridge);
        bridge_post(&server.channel->toWrapper);
    }
}

// One block: the operations in order, then the render into the segment's
// sample blocks.
void
serve_block()
{
    BridgeBlock& block = sSegment->block;
    int32 operations = block.operations;
    if (operations < 0 || operations > kBridgeMaxOperations)
        operations = 0;
    // The time record is the wrapper's as it was when the block was sent.
    sTime = block.time;
    sBpm.store(block.bpm, std::memory_order_relaxed);

    int32 pendingBlockSize = 0;
    for (int32 i = 0; i < operations; i++) {
        const BridgeOperation operation = sSegment->operations[i];
        if (operation.kind == kOperationSetParameter) {
            sEffect->setParameter(sEffect, operation.index, operation.opt);
            continue;
        }
        void* ptr = NULL;
        if (operation.opcode == effProcessEvents) {
            int32 first = operation.firstEvent;
            int32 count = operation.eventCount;
            if (first < 0 || count < 0 || first > kBridgeMaxEvents
                || count > kBridgeMaxEvents - first)
                continue;
            sEvents->numEvents = count;
            sEvents->reserved = 0;
            for (int32 e = 0; e < count; e++)
                sEvents->events[e] = &sSegment->events[first + e];
            ptr = sEvents;
        }
        sEffect->dispatcher(sEffect, operation.opcode, operation.index,
            VstIntPtr(operation.value), ptr, operation.opt);
        // The wrapper tells a longer block as a suspend, the size and a
        // resume, and answers the new size from then on.
        if (operation.opcode == effSetBlockSize && operation.value > 0
            && operation.value <= INT32_MAX)
            pendingBlockSize = int32(operation.value);
        if (operation.opcode == effMainsChanged && operation.value == 1 && pendingBlockSize > 0) {
            sBlockSize.store(pendingBlockSize, std::memory_order_relaxed);
            pendingBlockSize = 0;
        }
    }
    if (pendingBlockSize > 0)
        sBlockSize.store(pendingBlockSize, std::memory_order_relaxed);

    int32 frames = block.frames;
    int32 inputs = block.inputs;
    int32 outputs = block.outputs;
    if (block.render == kRenderNone || frames < 0 || frames > kBridgeMaxFrames || inputs < 0
        || outputs < 0 || inputs + outputs > kBridgeMaxChannels)
        return;
    float* inputPointers[kBridgeMaxChannels];
    float* outputPointers[kBridgeMaxChannels];
    for (int32 c = 0; c < inputs; c++)
        inputPointers[c] = sSegment->samples + size_t(c) * frames;
    for (int32 c = 0; c < outputs; c++)
        outputPointers[c] = sSegment->samples + size_t(inputs + c) * frames;
    if (block.render == kRenderReplacing && sEffect->processReplacing != NULL)
        sEffect->processReplacing(sEffect, inputPointers, outputPointers, frames);
    else if (block.render == kRenderProcess && sEffect->process != NULL)
        sEffect->process(sEffect, inputPointers, outputPointers, frames);
}

// How long the audio thread spins for the next block: twice the time
// between the last two blocks, within bounds. While a song renders, blocks
// come back to back and the next one is caught spinning, which saves the
// wake-up (tens of microseconds on a virtual machine); while one plays live
// they come a period apart, and the thread sleeps almost at once.
bigtime_t
audio_spin(bigtime_t interval)
{
    if (interval > kAudioSpinLongest)
        return kServerSpin;
    bigtime_t spin = 2 * interval;
    return spin < kServerSpin ? kServerSpin : (spin > kAudioSpinLongest ? kAudioSpinLongest : spin);
}

void*
serve_audio(void*)
{
    Server server = {&sSegment->audio, 0};
    sChannel = server.channel;
    bigtime_t last = system_time();
    bigtime_t interval = B_INFINITE_TIMEOUT;
    for (;;) {
        bridge_wait_for(&server.channel->toBridge, server.seen, B_INFINITE_TIMEOUT,
            audio_spin(interval));
        bigtime_t now = system_time();
        interval = now - last;
        last = now;
        take_turn();
        serve_block();
        take_turn();
        server.seen = bridge_load(&server.channel->toBridge);
        server.channel->message.kind = kBridgeDone;
        bridge_post(&server.channel->toWrapper);
    }
    return NULL;
}

int32
load_plug_in(const char* path, image_id* image)
{
    *image = load_add_on(path);
    if (*image <= 0)
        return kBridgeDidNotLoad;
    VSTPluginMainProc entry = find_plugin_entry(*image);
    if (entry == NULL)
        return kBridgeNoEntry;
    AEffect* effect = entry(host_callback);
    if (effect == NULL || effect->magic != kEffectMagic)
        return kBridgeNotPlugIn;
    if (effect->numInputs < 0 || effect->numOutputs < 0
        || int64(effect->numInputs) + effect->numOutputs > kBridgeMaxChannels)
        return kBridgeTooManyChannels;
    BridgeEffectInfo& info = sSegment->info;
    info.magic = effect->magic;
    info.flags = effect->flags;
    info.numPrograms = effect->numPrograms;
    info.numParams = effect->numParams;
    info.numInputs = effect->numInputs;
    info.numOutputs = effect->numOutputs;
    info.initialDelay = effect->initialDelay;
    info.uniqueID = effect->uniqueID;
    info.version = effect->version;
    info.hasProcess = effect->process != NULL;
    info.hasReplacing = effect->processReplacing != NULL;
    sEffect = effect;
    return kBridgeLoaded;
}

bool
parse_number(const char* text, long long* number)
{
    char* end = NULL;
    errno = 0;
    *number = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

int
main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s PATH FD RATE PARENT\n", kBridgeProgramName);
        return 2;
    }
    long long fd;
    long long rate;
    long long parent;
    if (!parse_number(argv[2], &fd) || !parse_number(argv[3], &rate)
        || !parse_number(argv[4], &parent) || fd < 0 || fd > INT_MAX || rate < 1
        || rate > INT32_MAX || parent <= 0) {
        fprintf(stderr, "%s: bad arguments\n", kBridgeProgramName);
        return 2;
    }
    // Die with the wrapper; a wrapper that is already gone was missed by
    // the signal, which is only armed from now on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(parent))
        return 3;

    void* mapped = mmap(NULL, sizeof(BridgeSegment), PROT_READ | PROT_WRITE, MAP_SHARED,
        int(fd), 0);
    close(int(fd));
    if (mapped == MAP_FAILED)
        return 4;
    sSegment = static_cast<BridgeSegment*>(mapped);
    if (sSegment->magic != kBridgeMagic || sSegment->version != kBridgeVersion)
        return 5;
    sSampleRate.store(int32(rate));

    image_id image;
    int32 loaded = load_plug_in(argv[1], &image);
    BridgeChannel& control = sSegment->control;
    control.message.kind = kBridgeHello;
    control.message.result = loaded;
    if (loaded != kBridgeLoaded) {
        bridge_post(&control.toWrapper);
        return 0;
    }

    memset(sSegment->data, 0,
        bridge_touched_bytes(sSegment->info.numInputs + sSegment->info.numOutputs));
    sEvents = static_cast<VstEvents*>(calloc(1,
        sizeof(VstEvents) + kBridgeMaxEvents * sizeof(VstEvent*)));
    pthread_t audio;
    if (sEvents == NULL || pthread_create(&audio, NULL, serve_audio, NULL) != 0) {
        control.message.result = kBridgeDidNotLoad;
        bridge_post(&control.toWrapper);
        return 0;
    }
    bridge_post(&control.toWrapper);
    serve_control();
    // effClose has been answered: nothing calls the plug-in any more, and
    // the audio thread sleeps for good. The image stays loaded, since
    // unloading it while that thread exists gains nothing.
    _exit(0);
}
