// The stand-in of an isolated instrument: an AEffect whose dispatcher,
// render entries and parameter calls go to a bridge process
// (trelk-vsti-bridge) that runs the real plug-in, over the shared segment
// of VSTBridge.h. The stand-in copies the real plug-in's magic, flags,
// counts, identity and delay when it is made, and the wrapper registers it
// and drives it like any plug-in, so that nothing above the AEffect knows.
//
// Threads. The render thread's calls (recognised by
// VSTInstrumentPlugin::IsRendering) never take a lock or allocate: the
// calls before a render are gathered in the segment, and the render sends
// them with the block in one message and waits, bounded by the block
// deadline, for its answer. Every other thread's calls take turns on the
// control channel under one lock, bounded by the control deadline. A
// watcher thread per bridge waits for the process to end and reaps it.
//
// Faults. A bridge that dies, misses a block's deadline or a control
// call's is lost for good: it is killed, its calls answer 0 and its renders
// leave the outputs as they were (the wrapper's zeroed blocks, so the track
// is silent), and the track is reported lost once, with a text that names
// the instrument and what happened.
#ifndef HULM_VST_BRIDGE_EFFECT_H
#define HULM_VST_BRIDGE_EFFECT_H

#include <String.h>
#include <SupportDefs.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "VSTBridge.h"

class Track;

class VSTBridgeEffect {
public:
    // Starts the bridge program for the add-on at path and waits for it to
    // load the plug-in; NULL when the program cannot be found or started,
    // or the plug-in does not load (then nothing is left running). name
    // is how reports call the instrument; sampleRate is what the plug-in
    // is told before it is told a rate; timeoutMs bounds every block.
    static VSTBridgeEffect* Start(const char* path, const char* name, int32 sampleRate,
        int32 timeoutMs);
    // Ends the bridge: a bridge told effClose is given a moment to end on
    // its own, any other is killed; either way it is reaped before this
    // returns, and the segment is unmapped.
    ~VSTBridgeEffect();

    AEffect* Effect() { return &fEffect; }
    // The track to report when the bridge is lost; a loss before the track
    // is known is reported when it is.
    void SetTrack(const Track* track);
    bool IsLost() const { return fLost.load(); }
    // What happened, once lost; empty before.
    const char* LostReason() const;
    // The bridge's process id, for tests.
    pid_t Child() const { return fChild; }

    // The bridge program: TRELK_VSTI_BRIDGE when set (empty when that is
    // not a program), else the program in the folder of the image that
    // holds this code or up to three above it (the build tree keeps it at
    // its top), else the installation's; empty when there is none.
    static BString FindProgram();
    // What a wrapper that finds no bridge program says.
    static const char* const kProgramMissing;

private:
    VSTBridgeEffect(const char* name, int32 timeoutMs);
    bool _Launch(const char* program, const char* path, int32 sampleRate);
    void _Watch();
    void _Lose(const char* what);
    void _Report();

    // A call on a channel whose message is written: posts it and waits
    // for its answer, serving the plug-in's callbacks meanwhile. False when
    // the bridge is lost (now or before).
    bool _Call(BridgeChannel* channel, bigtime_t timeout, const char* lostWhat);

    VstIntPtr _Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    VstIntPtr _ControlDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
        float opt);
    bool _SendChunk(const char* data, int64 size);
    VstIntPtr _ReadChunk(void* ptr);
    void _QueueDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void _QueueParameter(VstInt32 index, float value);
    void _Render(int32 render, float** inputs, float** outputs, int32 frames);
    bool _SendBlock(int32 render, int32 frames);

    static VstIntPtr _DispatcherEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
        VstIntPtr value, void* ptr, float opt);
    static void _ProcessEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);
    static void _ReplacingEntry(AEffect* effect, float** inputs, float** outputs,
        VstInt32 frames);
    static void _SetParameterEntry(AEffect* effect, VstInt32 index, float value);
    static float _GetParameterEntry(AEffect* effect, VstInt32 index);

    AEffect fEffect;
    BString fName;
    bigtime_t fBlockTimeout;
    bigtime_t fControlTimeout;
    bigtime_t fLongControlTimeout;
    int32 fTimeoutMs;
    // What a missed block is reported as, made once so that the render
    // thread formats nothing.
    char fBlockLostWhat[64];

    BridgeSegment* fSegment;
    pid_t fChild;
    int fPidFd;
    std::thread fWatcher;

    // Set once: the bridge may no longer be called.
    std::atomic<bool> fLost;
    // effClose was sent: the bridge's end is expected.
    std::atomic<bool> fClosing;
    // The watcher has reaped the bridge.
    std::atomic<bool> fEnded;
    std::mutex fEndLock;
    std::condition_variable fEndCondition;

    // The report: the text once lost, the track once known, and whether
    // the report has been made.
    std::atomic<const char*> fLostWhy;
    std::atomic<const Track*> fTrack;
    std::atomic<bool> fReported;

    // The control channel's turn, and what it keeps between calls: the
    // last chunk the plug-in gave and its editor rectangle.
    std::mutex fControlLock;
    std::vector<char> fChunk;
    ERect fRect;

    // The render thread's calls before the next render.
    int32 fOperationCount;
    int32 fEventCount;
};

#endif // HULM_VST_BRIDGE_EFFECT_H
