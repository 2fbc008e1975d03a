// The stand-in AEffect of an isolated instrument and the bridge process
// behind it. See VSTBridgeEffect.h for the threads and the faults, and
// VSTBridge.h for the segment.

#include "VSTBridgeEffect.h"

#include "VSTAddOn.h"
#include "VSTInstrument.h"

#include <OS.h>
#include <TrelkHost.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

extern char** environ;

namespace {

// How long a bridge may take to load its plug-in and answer, and how long
// the calls that load or close a sound may take: the probe's limit, since
// a plug-in may read large files then.
const bigtime_t kLongCallTimeout = 10000000;
// The least a control call is given, whatever the block deadline.
const bigtime_t kLeastControlTimeout = 1000000;
// How long a bridge told effClose is given to end before it is killed.
const bigtime_t kEndTimeout = 1000000;
// How long a waiting wrapper thread spins before it sleeps: a block of a
// small instrument is answered within a few microseconds.
const bigtime_t kWrapperSpin = 100;

// The texts of lost tracks: the host keeps a report's text until the track
// is deleted, which may come after its instrument was swapped and the
// stand-in deleted, so the texts are never freed. A report on the render
// thread must not allocate, so they are slots of a fixed table; the few
// losses beyond it share one text.
const int32 kLostTextSlots = 256;
const int32 kLostTextSize = 256;
char sLostTexts[kLostTextSlots][kLostTextSize];
std::atomic<int32> sLostTextNext{0};
const char* const kTooManyLost = "an isolated instrument stopped answering";

// The bridge is started by one thread that lives as long as the process:
// the parent-death signal that ties a bridge to the wrapper follows the
// thread that started it, and the thread that loads an instrument (a job
// of a render, a window's) may end long before the instrument does.
class Spawner {
public:
    static Spawner& Get()
    {
        static Spawner* sSpawner = new Spawner;
        return *sSpawner;
    }

    int Run(std::function<int()> job)
    {
        std::unique_lock<std::mutex> lock(fLock);
        fReady.wait(lock, [this] { return !fJob; });
        fJob = std::move(job);
        fDone = false;
        fReady.notify_all();
        fReady.wait(lock, [this] { return fDone; });
        int result = fResult;
        fJob = nullptr;
        fReady.notify_all();
        return result;
    }

private:
    Spawner()
    {
        // The thread runs this code, and the texts of lost tracks that the
        // host keeps are this code's: the image that holds it (the
        // wrapper's add-on) stays loaded from now on, whoever unloads it.
        Dl_info image;
        if (dladdr(reinterpret_cast<const void*>(&kTooManyLost), &image) != 0
            && image.dli_fname != NULL)
            dlopen(image.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        std::thread([this] { _Loop(); }).detach();
    }

    void _Loop()
    {
        std::unique_lock<std::mutex> lock(fLock);
        for (;;) {
            fReady.wait(lock, [this] { return fJob && !fDone; });
            fResult = fJob();
            fDone = true;
            fReady.notify_all();
        }
    }

    std::mutex fLock;
    std::condition_variable fReady;
    std::function<int()> fJob;
    bool fDone = true;
    int fResult = 0;
};

bool
is_program(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && access(path.c_str(), X_OK) == 0;
}

template<typename T>
T
load_shared(T& field)
{
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// The dispatcher opcodes whose pointer is a buffer the plug-in writes a
// text into.
bool
writes_text(VstInt32 opcode)
{
    switch (opcode) {
        case effGetProgramName:
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
        case effGetProgramNameIndexed:
        case effGetEffectName:
        case effGetVendorString:
        case effGetProductString:
            return true;
        default:
            return false;
    }
}

} // namespace

// #pragma mark - starting and ending

const char* const VSTBridgeEffect::kProgramMissing
    = "the instrument bridge trelk-vsti-bridge is not installed";

BString
VSTBridgeEffect::FindProgram()
{
    const char* named = getenv("TRELK_VSTI_BRIDGE");
    if (named != NULL && named[0] != '\0')
        return is_program(named) ? BString(named) : BString();
    BString image = image_file_of(reinterpret_cast<const void*>(&VSTBridgeEffect::FindProgram));
    if (image.Length() > 0) {
        std::string folder(image.String());
        for (int up = 0; up < 3; up++) {
            size_t slash = folder.rfind('/');
            if (slash == std::string::npos)
                break;
            folder.erase(slash);
            std::string candidate = folder + "/" + kBridgeProgramName;
            if (is_program(candidate))
                return BString(candidate.c_str());
        }
    }
#ifdef TRELK_INSTALLED_BRIDGE
    if (is_program(TRELK_INSTALLED_BRIDGE))
        return BString(TRELK_INSTALLED_BRIDGE);
#endif
    return BString();
}

VSTBridgeEffect::VSTBridgeEffect(const char* name, int32 timeoutMs)
    :
    fName(name),
    fTimeoutMs(timeoutMs > 0 ? timeoutMs : 1000),
    fSegment(NULL),
    fChild(-1),
    fPidFd(-1),
    fLost(false),
    fClosing(false),
    fEnded(false),
    fLostWhy(nullptr),
    fTrack(nullptr),
    fReported(false),
    fOperationCount(0),
    fEventCount(0)
{
    memset(&fEffect, 0, sizeof(fEffect));
    memset(&fRect, 0, sizeof(fRect));
    fBlockTimeout = bigtime_t(fTimeoutMs) * 1000;
    fControlTimeout = fBlockTimeout > kLeastControlTimeout ? fBlockTimeout
        : kLeastControlTimeout;
    fLongControlTimeout = fControlTimeout > kLongCallTimeout ? fControlTimeout
        : kLongCallTimeout;
    snprintf(fBlockLostWhat, sizeof(fBlockLostWhat), "did not answer a block within %d ms",
        int(fTimeoutMs));
}

VSTBridgeEffect*
VSTBridgeEffect::Start(const char* path, const char* name, int32 sampleRate, int32 timeoutMs)
{
    BString program = FindProgram();
    if (program.Length() == 0 || path == NULL)
        return NULL;
    VSTBridgeEffect* bridge = new(std::nothrow) VSTBridgeEffect(name, timeoutMs);
    if (bridge == NULL)
        return NULL;
    if (!bridge->_Launch(program.String(), path, sampleRate)) {
        delete bridge;
        return NULL;
    }
    return bridge;
}

bool
VSTBridgeEffect::_Launch(const char* program, const char* path, int32 sampleRate)
{
    int memory = memfd_create("trelk-vsti-bridge", MFD_CLOEXEC);
    if (memory < 0)
        return false;
    if (ftruncate(memory, off_t(sizeof(BridgeSegment))) != 0) {
        close(memory);
        return false;
    }
    void* mapped = mmap(NULL, sizeof(BridgeSegment), PROT_READ | PROT_WRITE, MAP_SHARED,
        memory, 0);
    if (mapped == MAP_FAILED) {
        close(memory);
        return false;
    }
    fSegment = static_cast<BridgeSegment*>(mapped);
    fSegment->magic = kBridgeMagic;
    fSegment->version = kBridgeVersion;

    // The segment reaches the bridge as descriptor 3, its only one besides
    // standard input and output (both /dev/null) and standard error, which
    // it shares with the wrapper so that what the plug-in prints is seen
    // as when it runs in the wrapper. Everything above is closed.
    char fdText[16];
    char rateText[16];
    char parentText[24];
    snprintf(fdText, sizeof(fdText), "%d", 3);
    snprintf(rateText, sizeof(rateText), "%d", int(sampleRate));
    snprintf(parentText, sizeof(parentText), "%d", int(getpid()));
    std::string programPath(program);
    std::string pluginPath(path);
    pid_t child = -1;
    int error = Spawner::Get().Run([&]() -> int {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (posix_spawn_file_actions_init(&actions) != 0)
            return ENOMEM;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return ENOMEM;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int result = posix_spawn_file_actions_adddup2(&actions, memory, 3);
        if (result == 0) {
            result = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                O_RDONLY, 0);
        }
        if (result == 0) {
            result = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                O_WRONLY, 0);
        }
        if (result == 0)
            result = posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        // Its own process group: a Ctrl-C at the terminal is the wrapper's
        // to handle, and the bridge goes with the wrapper anyway.
        if (result == 0) {
            result = posix_spawnattr_setflags(&attributes,
                POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        if (result == 0)
            result = posix_spawnattr_setpgroup(&attributes, 0);
        if (result == 0)
            result = posix_spawnattr_setsigmask(&attributes, &none);
        if (result == 0)
            result = posix_spawnattr_setsigdefault(&attributes, &all);
        char* argv[] = {const_cast<char*>(kBridgeProgramName),
            const_cast<char*>(pluginPath.c_str()), fdText, rateText, parentText, NULL};
        if (result == 0)
            result = posix_spawn(&child, programPath.c_str(), &actions, &attributes, argv,
                environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return result;
    });
    // Both ends hold the segment once the bridge has mapped it; ours goes
    // now, the bridge closes its own as soon as it has mapped it, and the
    // memory has no name: nothing remains once both are gone.
    close(memory);
    if (error != 0)
        return false;
    fChild = child;
    fPidFd = int(syscall(SYS_pidfd_open, child, 0));
    fWatcher = std::thread([this] { _Watch(); });

    // The hello: the plug-in loaded, or why not.
    BridgeChannel* control = &fSegment->control;
    bigtime_t deadline = system_time() + fLongControlTimeout;
    if (bridge_wait_for(&control->toWrapper, 0, deadline, 0) != kWaitChanged || fEnded.load()
        || control->message.kind != kBridgeHello || control->message.result != kBridgeLoaded)
        return false;

    const BridgeEffectInfo& info = fSegment->info;
    // The bridge made the pages it uses; they are ours too before the first
    // block needs them.
    memset(fSegment->data, 0, bridge_touched_bytes(info.numInputs + info.numOutputs));
    fEffect.magic = info.magic;
    fEffect.flags = info.flags;
    fEffect.numPrograms = info.numPrograms;
    fEffect.numParams = info.numParams;
    fEffect.numInputs = info.numInputs;
    fEffect.numOutputs = info.numOutputs;
    fEffect.initialDelay = info.initialDelay;
    fEffect.uniqueID = info.uniqueID;
    fEffect.version = info.version;
    fEffect.dispatcher = _DispatcherEntry;
    fEffect.setParameter = _SetParameterEntry;
    fEffect.getParameter = _GetParameterEntry;
    fEffect.process = info.hasProcess ? _ProcessEntry : NULL;
    fEffect.processReplacing = info.hasReplacing ? _ReplacingEntry : NULL;
    // The double-precision entry does not cross: the wrapper renders in
    // single precision only.
    fEffect.processDoubleReplacing = NULL;
    fEffect.object = this;
    return true;
}

VSTBridgeEffect::~VSTBridgeEffect()
{
    if (fChild > 0) {
        std::unique_lock<std::mutex> lock(fEndLock);
        // A bridge told effClose ends on its own right after its answer.
        if (fClosing.load() && !fLost.load()) {
            fEndCondition.wait_for(lock, std::chrono::microseconds(kEndTimeout),
                [this] { return fEnded.load(); });
        }
        if (!fEnded.load()) {
            fLost.store(true);
            if (fPidFd >= 0)
                syscall(SYS_pidfd_send_signal, fPidFd, SIGKILL, NULL, 0);
            else
                kill(fChild, SIGKILL);
        }
    }
    if (fWatcher.joinable())
        fWatcher.join();
    if (fPidFd >= 0)
        close(fPidFd);
    if (fSegment != NULL)
        munmap(fSegment, sizeof(BridgeSegment));
}

// Waits for the bridge to end, reaps it, and turns an end nobody asked for
// into a lost track. Both channels' words are bumped and woken, so that a
// wrapper thread waiting for an answer learns of the end at once.
void
VSTBridgeEffect::_Watch()
{
    siginfo_t info;
    for (;;) {
        memset(&info, 0, sizeof(info));
        if (waitid(P_PID, id_t(fChild), &info, WEXITED) == 0 || errno != EINTR)
            break;
    }
    char what[96];
    if (info.si_code == CLD_EXITED)
        snprintf(what, sizeof(what), "exited with status %d", info.si_status);
    else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
        snprintf(what, sizeof(what), "crashed (signal %d)", info.si_status);
    else
        snprintf(what, sizeof(what), "ended");
    if (!fClosing.load())
        _Lose(what);
    {
        std::lock_guard<std::mutex> lock(fEndLock);
        fEnded.store(true);
    }
    fEndCondition.notify_all();
    std::atomic_ref<uint32>(fSegment->control.toWrapper.value).fetch_add(1);
    std::atomic_ref<uint32>(fSegment->audio.toWrapper.value).fetch_add(1);
    bridge_wake_all(&fSegment->control.toWrapper);
    bridge_wake_all(&fSegment->audio.toWrapper);
}

// #pragma mark - losing the track

void
VSTBridgeEffect::_Lose(const char* what)
{
    if (fLost.exchange(true))
        return;
    // The process goes at once; the watcher reaps it, off the audio path.
    // Without a process descriptor (a kernel older than 5.3) its id is used
    // while the watcher has not reaped it.
    if (fPidFd >= 0)
        syscall(SYS_pidfd_send_signal, fPidFd, SIGKILL, NULL, 0);
    else if (!fEnded.load())
        kill(fChild, SIGKILL);
    int32 slot = sLostTextNext.fetch_add(1);
    const char* why = kTooManyLost;
    if (slot < kLostTextSlots) {
        snprintf(sLostTexts[slot], kLostTextSize, "%s %s", fName.String(), what);
        why = sLostTexts[slot];
    }
    fLostWhy.store(why);
    _Report();
}

void
VSTBridgeEffect::_Report()
{
    const Track* track = fTrack.load();
    const char* why = fLostWhy.load();
    if (track == nullptr || why == nullptr || fReported.exchange(true))
        return;
    TrelkHost::Get()->ReportTrackLost(track, why);
}

void
VSTBridgeEffect::SetTrack(const Track* track)
{
    fTrack.store(track);
    _Report();
}

const char*
VSTBridgeEffect::LostReason() const
{
    const char* why = fLostWhy.load();
    return why != nullptr ? why : "";
}

// #pragma mark - calls

bool
VSTBridgeEffect::_Call(BridgeChannel* channel, bigtime_t timeout, const char* lostWhat)
{
    if (fLost.load(std::memory_order_relaxed))
        return false;
    uint32 seen = bridge_load(&channel->toWrapper);
    bridge_post(&channel->toBridge);
    bigtime_t deadline = system_time() + timeout;
    for (;;) {
        if (bridge_wait_for(&channel->toWrapper, seen, deadline, kWrapperSpin)
                == kWaitTimedOut) {
            _Lose(lostWhat);
            return false;
        }
        if (fLost.load() || fEnded.load())
            return false;
        seen = bridge_load(&channel->toWrapper);
        BridgeMessage& message = channel->message;
        if (message.kind != kBridgeCallback)
            return true;
        // The plug-in asks its host: the wrapper's own callback answers,
        // on this thread, for the stand-in.
        VstIntPtr answer = audioMaster(&fEffect, message.opcode, message.index,
            VstIntPtr(message.value), NULL, message.opt);
        message.kind = kBridgeCallbackAnswer;
        message.result = int64(answer);
        bridge_post(&channel->toBridge);
    }
}

VstIntPtr
VSTBridgeEffect::_Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
    float opt)
{
    if (fLost.load(std::memory_order_relaxed))
        return 0;
    if (VSTInstrumentPlugin::IsRendering(&fEffect)) {
        _QueueDispatch(opcode, index, value, ptr, opt);
        return 0;
    }
    std::lock_guard<std::mutex> lock(fControlLock);
    return _ControlDispatch(opcode, index, value, ptr, opt);
}

VstIntPtr
VSTBridgeEffect::_ControlDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
    float opt)
{
    BridgeChannel* control = &fSegment->control;
    BridgeMessage& message = control->message;
    const char* lostWhat = "stopped answering its dispatcher";
    bigtime_t timeout = opcode == effOpen || opcode == effClose || opcode == effSetChunk
        ? fLongControlTimeout : fControlTimeout;

    if (opcode == effSetChunk && ptr != NULL && value > 0) {
        if (!_SendChunk(static_cast<const char*>(ptr), int64(value)))
            return 0;
    }

    memset(&message, 0, sizeof(message));
    message.kind = kBridgeDispatch;
    message.opcode = opcode;
    message.index = index;
    message.value = int64(value);
    message.opt = opt;
    message.pointer = kPointerNone;
    if (ptr != NULL) {
        if (opcode == effSetProgramName || opcode == effCanDo) {
            size_t length = strnlen(static_cast<const char*>(ptr), kBridgeTextRoom);
            memcpy(fSegment->data, ptr, length);
            message.size = int32(length);
            message.pointer = kPointerTextIn;
        } else if (writes_text(opcode))
            message.pointer = kPointerTextOut;
        else if (opcode == effProcessEvents) {
            const VstEvents* events = static_cast<const VstEvents*>(ptr);
            int32 count = events->numEvents;
            if (count < 0)
                count = 0;
            int32 room = kBridgeDataRoom / int32(sizeof(VstEvent));
            if (count > room)
                count = room;
            for (int32 i = 0; i < count; i++)
                memcpy(fSegment->data + i * sizeof(VstEvent), events->events[i],
                    sizeof(VstEvent));
            message.size = count * int32(sizeof(VstEvent));
            message.pointer = kPointerEvents;
        } else if (opcode == effGetChunk)
            message.pointer = kPointerChunkOut;
        else if (opcode == effSetChunk)
            message.pointer = value > 0 ? kPointerChunkIn : kPointerNone;
        else if (opcode == effEditGetRect)
            message.pointer = kPointerRect;
        else if (opcode == effEditOpen) {
            // The window crosses as a pointer-sized value: on a display it
            // is the window's XID, which names the same window in the
            // bridge.
            message.pointer = kPointerValue;
            message.offset = int64(reinterpret_cast<intptr_t>(ptr));
        } else
            message.pointer = kPointerScratch;
    }
    if (opcode == effClose)
        fClosing.store(true);
    if (!_Call(control, timeout, lostWhat))
        return 0;

    VstIntPtr result = VstIntPtr(message.result);
    switch (message.pointer) {
        case kPointerTextOut:
            if (message.size > 0 && message.size <= kBridgeTextRoom)
                memcpy(ptr, fSegment->data, size_t(message.size));
            break;
        case kPointerRect:
            if (message.size == int32(sizeof(ERect))) {
                memcpy(&fRect, fSegment->data, sizeof(ERect));
                *static_cast<ERect**>(ptr) = &fRect;
            }
            break;
        case kPointerChunkOut:
            return _ReadChunk(ptr);
        default:
            break;
    }
    return result;
}

// The chunk the plug-in just gave, read in pieces into our copy, which
// stays valid until the next effGetChunk as the plug-in's own would. The
// plug-in's address crosses as null or not; a size that cannot be read
// comes back with a null address, so that nobody reads past our copy.
VstIntPtr
VSTBridgeEffect::_ReadChunk(void* ptr)
{
    BridgeMessage& message = fSegment->control.message;
    VstIntPtr result = VstIntPtr(message.result);
    bool hasAddress = message.total != 0;
    int64 size = message.offset;
    void** address = static_cast<void**>(ptr);
    *address = NULL;
    if (!hasAddress)
        return result;
    fChunk.assign(size_t(size > 0 ? size : 0) + 1, 0);
    for (int64 done = 0; done < size;) {
        memset(&message, 0, sizeof(message));
        message.kind = kBridgeReadChunk;
        message.offset = done;
        if (!_Call(&fSegment->control, fControlTimeout, "stopped answering its dispatcher"))
            return 0;
        if (message.size <= 0 || message.size > kBridgeDataRoom || done + message.size > size)
            return result;
        memcpy(fChunk.data() + done, fSegment->data, size_t(message.size));
        done += message.size;
    }
    if (size == int64(result) || result <= 0)
        *address = fChunk.data();
    return result;
}

bool
VSTBridgeEffect::_SendChunk(const char* data, int64 size)
{
    BridgeMessage& message = fSegment->control.message;
    for (int64 done = 0; done < size;) {
        int64 piece = size - done < kBridgeDataRoom ? size - done : kBridgeDataRoom;
        memset(&message, 0, sizeof(message));
        message.kind = kBridgeWriteChunk;
        message.offset = done;
        message.total = size;
        message.size = int32(piece);
        memcpy(fSegment->data, data + done, size_t(piece));
        if (!_Call(&fSegment->control, fLongControlTimeout, "stopped answering its dispatcher"))
            return false;
        if (message.result != 1)
            return false;
        done += piece;
    }
    return true;
}

// #pragma mark - the render thread

void
VSTBridgeEffect::_QueueDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
    float opt)
{
    int32 count = 0;
    const VstEvents* events = NULL;
    if (opcode == effProcessEvents && ptr != NULL) {
        events = static_cast<const VstEvents*>(ptr);
        count = events->numEvents > 0 ? events->numEvents : 0;
        if (count > kBridgeMaxEvents)
            count = kBridgeMaxEvents;
    }
    if (fOperationCount == kBridgeMaxOperations || fEventCount + count > kBridgeMaxEvents) {
        // More calls than one message holds: those so far go ahead alone.
        if (!_SendBlock(kRenderNone, 0))
            return;
    }
    BridgeOperation& operation = fSegment->operations[fOperationCount++];
    operation.kind = kOperationDispatch;
    operation.opcode = opcode;
    operation.index = index;
    operation.value = int64(value);
    operation.opt = opt;
    operation.firstEvent = fEventCount;
    operation.eventCount = count;
    for (int32 i = 0; i < count; i++)
        memcpy(&fSegment->events[fEventCount + i], events->events[i], sizeof(VstEvent));
    fEventCount += count;
}

void
VSTBridgeEffect::_QueueParameter(VstInt32 index, float value)
{
    if (fOperationCount == kBridgeMaxOperations && !_SendBlock(kRenderNone, 0))
        return;
    BridgeOperation& operation = fSegment->operations[fOperationCount++];
    memset(&operation, 0, sizeof(operation));
    operation.kind = kOperationSetParameter;
    operation.index = index;
    operation.opt = value;
}

bool
VSTBridgeEffect::_SendBlock(int32 render, int32 frames)
{
    BridgeBlock& block = fSegment->block;
    block.frames = frames;
    block.render = render;
    block.operations = fOperationCount;
    block.events = fEventCount;
    block.inputs = fEffect.numInputs;
    block.outputs = fEffect.numOutputs;
    // The time record as the wrapper's callback would hand it now: the
    // shared record, with the tempo it would write into it.
    int32 tempo = bpm.load(std::memory_order_relaxed);
    block.bpm = tempo;
    VstTimeInfo& time = block.time;
    time.samplePos = load_shared(time_info.samplePos);
    time.sampleRate = load_shared(time_info.sampleRate);
    time.nanoSeconds = load_shared(time_info.nanoSeconds);
    time.ppqPos = load_shared(time_info.ppqPos);
    time.tempo = double(tempo);
    time.barStartPos = load_shared(time_info.barStartPos);
    time.cycleStartPos = load_shared(time_info.cycleStartPos);
    time.cycleEndPos = load_shared(time_info.cycleEndPos);
    time.timeSigNumerator = load_shared(time_info.timeSigNumerator);
    time.timeSigDenominator = load_shared(time_info.timeSigDenominator);
    time.smpteOffset = load_shared(time_info.smpteOffset);
    time.smpteFrameRate = load_shared(time_info.smpteFrameRate);
    time.samplesToNextClock = load_shared(time_info.samplesToNextClock);
    time.flags = load_shared(time_info.flags) | kVstTempoValid;
    fSegment->audio.message.kind = kBridgeBlock;
    fOperationCount = 0;
    fEventCount = 0;

    return _Call(&fSegment->audio, fBlockTimeout, fBlockLostWhat);
}

void
VSTBridgeEffect::_Render(int32 render, float** inputs, float** outputs, int32 frames)
{
    if (fLost.load(std::memory_order_relaxed) || frames < 0)
        return;
    const int32 inputCount = fEffect.numInputs;
    const int32 outputCount = fEffect.numOutputs;
    // A block longer than the segment holds crosses in pieces.
    for (int32 done = 0; done < frames || (frames == 0 && done == 0);) {
        int32 piece = frames - done < kBridgeMaxFrames ? frames - done : kBridgeMaxFrames;
        float* samples = fSegment->samples;
        for (int32 c = 0; c < inputCount; c++)
            memcpy(samples + size_t(c) * piece, inputs[c] + done, sizeof(float) * piece);
        // The outputs go over as they are, so that the accumulating entry
        // adds to what the wrapper gave it, as it would in the wrapper.
        float* outputSamples = samples + size_t(inputCount) * piece;
        for (int32 c = 0; c < outputCount; c++)
            memcpy(outputSamples + size_t(c) * piece, outputs[c] + done, sizeof(float) * piece);
        if (!_SendBlock(render, piece))
            return;
        for (int32 c = 0; c < outputCount; c++)
            memcpy(outputs[c] + done, outputSamples + size_t(c) * piece, sizeof(float) * piece);
        if (frames == 0)
            break;
        done += piece;
    }
}

// #pragma mark - the AEffect's entries

VstIntPtr
VSTBridgeEffect::_DispatcherEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
    VstIntPtr value, void* ptr, float opt)
{
    return static_cast<VSTBridgeEffect*>(effect->object)->_Dispatch(opcode, index, value, ptr,
        opt);
}

void
VSTBridgeEffect::_ProcessEntry(AEffect* effect, float** inputs, float** outputs,
    VstInt32 frames)
{
    static_cast<VSTBridgeEffect*>(effect->object)->_Render(kRenderProcess, inputs, outputs,
        frames);
}

void
VSTBridgeEffect::_ReplacingEntry(AEffect* effect, float** inputs, float** outputs,
    VstInt32 frames)
{
    static_cast<VSTBridgeEffect*>(effect->object)->_Render(kRenderReplacing, inputs, outputs,
        frames);
}

void
VSTBridgeEffect::_SetParameterEntry(AEffect* effect, VstInt32 index, float value)
{
    VSTBridgeEffect* bridge = static_cast<VSTBridgeEffect*>(effect->object);
    if (bridge->fLost.load(std::memory_order_relaxed))
        return;
    if (VSTInstrumentPlugin::IsRendering(effect)) {
        bridge->_QueueParameter(index, value);
        return;
    }
    std::lock_guard<std::mutex> lock(bridge->fControlLock);
    BridgeMessage& message = bridge->fSegment->control.message;
    memset(&message, 0, sizeof(message));
    message.kind = kBridgeSetParameter;
    message.index = index;
    message.opt = value;
    bridge->_Call(&bridge->fSegment->control, bridge->fControlTimeout,
        "stopped answering its dispatcher");
}

float
VSTBridgeEffect::_GetParameterEntry(AEffect* effect, VstInt32 index)
{
    VSTBridgeEffect* bridge = static_cast<VSTBridgeEffect*>(effect->object);
    if (bridge->fLost.load(std::memory_order_relaxed))
        return 0.0f;
    std::lock_guard<std::mutex> lock(bridge->fControlLock);
    BridgeMessage& message = bridge->fSegment->control.message;
    memset(&message, 0, sizeof(message));
    message.kind = kBridgeGetParameter;
    message.index = index;
    if (!bridge->_Call(&bridge->fSegment->control, bridge->fControlTimeout,
            "stopped answering its dispatcher"))
        return 0.0f;
    return message.opt;
}
