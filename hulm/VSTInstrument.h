// Hosting one VST 2 instrument: VSTInstrumentPlugin loads a plug-in add-on,
// drives it (notes, rendering, idle calls) and closes it again. The same
// unit holds the process-wide effect registry, which maps a plug-in's
// AEffect back to its instrument, the host callback audioMaster that every
// plug-in receives, and the time record shared by all plug-ins.
//
// Threads. The track renders on the host's audio thread (FilterFloat) and
// may send notes, MIDI messages, parameter values and programs from
// another one (SendNote, SendVoice, SendMidi, QueueParameter,
// QueueProgram, StopAll); window threads call
// StopAll and the plug-in's dispatcher; the instrument's idle thread calls
// effIdle. Notes, MIDI messages, queued parameter values and programs and
// the resume of StopAll are queued without a lock or an allocation and handed to the
// plug-in by the renderer itself, in the order they were queued, right
// before its next render call, so that the plug-in never receives events
// and audio work from two threads at once and the renderer never waits for
// a sender.
#ifndef HULM_VST_INSTRUMENT_H
#define HULM_VST_INSTRUMENT_H

#include <Entry.h>
#include <List.h>
#include <Locker.h>
#include <OS.h>
#include <String.h>
#include <SupportDefs.h>
#include <image.h>

#include <atomic>

#include "vst2.h"

class BMessage;
class Track;
class VSTBridgeEffect;
class VSTConfigureView;
class VSTInstrumentPlugin;

// One entry of the instrument catalogue: the name shown to the user (the
// plug-in's product string, else the add-on's file name) and the add-on's
// full path, kept as the name of ref. Made by the catalogue walk and never
// freed while the catalogue exists.
struct PlugInEntry {
    PlugInEntry() {}

    BString name;
    entry_ref ref;
};

// One slot of the effect registry; a null effect marks a free slot.
struct EffectPair {
    AEffect* effect;
    VSTInstrumentPlugin* plugin;
};

// The time record handed to every plug-in that asks for the time, and the
// tempo in beats per minute (0 until setBPM is called). Our own code reads
// and writes both only atomically; plug-ins read the record through the
// address the host callback returns. setBPM is meant to be called between
// blocks, not while a plug-in renders; it also writes the host's sample
// rate into the record.
extern VstTimeInfo time_info;
extern std::atomic<int32> bpm;

// The host side of the VST 2 interface, handed to every plug-in.
VstIntPtr audioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
    void* ptr, float opt);

// The host callback's answers that depend neither on the plug-in nor on the
// process it runs in (the host's version, names, language and what it can
// do): true, with *answer, for those opcodes. The wrapper's callback and
// the bridge's both give them from here, so that a plug-in cannot tell
// where it runs.
bool host_constant_answer(VstInt32 opcode, void* ptr, VstIntPtr* answer);

// The idle thread's entry: runs instrument->IdleLoop() and returns 0.
int32 idle_thread_start(void* instrument);

class VSTInstrumentPlugin {
public:
    // Loads and starts the plug-in of the add-on at path. The object always
    // comes into being; a null fEffect tells that the add-on did not load.
    VSTInstrumentPlugin(const char* path);
    virtual ~VSTInstrumentPlugin();

    // Adds one block of the instrument's sound into output[0] and
    // output[1]; always returns 0.
    virtual int32 FilterFloat(float** input, float** output, int32 frameCount, void* info);
    // A new view of this instrument for its window, which owns it (see
    // VSTConfigureView.h); only for an instrument that loaded.
    virtual VSTConfigureView* Configure();

    // The instrument's sound (VSTPersistence.cpp). A configuration holds
    // every program with its name and the current program; SetConfig
    // restores one, GetConfig empties config and writes one. A preset holds
    // the current state only; SavePreset adds it to preset, LoadPreset
    // restores it. Plug-ins that keep their state as chunks are saved as
    // chunks, the others as parameter values. On an unloaded instrument
    // all four do nothing.
    virtual void SetConfig(BMessage* config);
    virtual void GetConfig(BMessage* config);
    void SavePreset(BMessage* preset);
    void LoadPreset(BMessage* preset);
    // One program of a preset file, into the current program: a chunk of
    // the program alone (effSetChunk with index 1, for a plug-in that keeps
    // chunks; nothing for another), or parameter values, size bytes of
    // floats in this machine's order, set as LoadPreset sets them.
    void LoadProgramChunk(const void* data, ssize_t size);
    void LoadParameters(const void* data, ssize_t size);

    // A note start (on) or stop for note 0..127 of a track that plays one
    // note at a time; velocity is the note's volume, 1.0 being the
    // loudest. Every such note first releases the note named by the one
    // before it.
    void SendNote(int32 note, float velocity, bool on);
    // A note start (on) or stop for note 0..127 of a track that plays
    // several at once: handed over alone, so that the notes already
    // sounding go on (the plug-in allocates its voices). A stop releases
    // that note with the velocity it started with, whatever velocity says.
    // StopAll releases every note started so and not stopped yet.
    void SendVoice(int32 note, float velocity, bool on);
    // A MIDI message other than the track's own notes (a control change,
    // pitch bend, pressure), handed over as one event in order with the
    // notes; a status byte below 0x80 sends nothing. A program change
    // (0xC0 to 0xCF) selects program data1 with effSetProgram instead (see
    // QueueProgram).
    void SendMidi(uint8 status, uint8 data1, uint8 data2);
    // Selects program index with effSetProgram, on the rendering thread
    // right before its next render, in order with the notes and MIDI
    // messages queued around it. An index beyond CountPrograms() is
    // ignored.
    void QueueProgram(int32 index);
    // Parameter index := value, held to 0..1, given to the plug-in with
    // setParameter by the renderer right before its next render, in order
    // with the notes and MIDI messages queued around it. A NaN, or an
    // index beyond CountParameters(), is ignored.
    void QueueParameter(int32 index, float value);
    // The plug-in's name for parameter index (effGetParamName), blanks
    // around it trimmed; empty when it gives none. Only where the plug-in
    // may be called from this thread: while loading, before it renders.
    BString ParameterName(int32 index) const;
    // Silences the plug-in: before the next render it is suspended and
    // resumed, then handed all notes off and the release of every sounding
    // note.
    void StopAll();
    void setBPM(int32 tempo);

    // Makes sure that the idle thread runs; false only when it could not
    // be started.
    bool NeedIdle();
    void IdleLoop();

    // The rate the plug-in was told when it was loaded: the host's rate
    // then (TrelkHost::SampleRate, in whole Hz), 44100 by default.
    int32 GetSampleRate() const { return fSampleRate; }
    int32 GetBlockSize() const { return fBlockSize.load(std::memory_order_relaxed); }
    bool WantMidi() const { return true; }
    void SetMidiProducer(int32) {}
    const char* GetMidiProducerName() const { return "TrelkBeta"; }

    // The catalogue walk: appends an entry to list for every usable
    // plug-in found in folder and, depth first, in its sub-folders. The
    // integer is handed on to the walks of sub-folders unchanged. Each
    // candidate is probed by the probe program, never in this process,
    // and the answers are cached (VSTCatalogue.h).
    static void load_plug_ins(const char* folder, BList* list, int32 level);

    // The registry. Each call holds fLock for its table scan only.
    // Whether this thread is rendering the instrument whose plug-in is
    // effect, between the start of its FilterFloat and the end of the
    // render call: a stand-in effect gathers what it is told there for
    // the render instead of calling its bridge.
    static bool IsRendering(const AEffect* effect);

    // The track this instrument sounds in, told by the track once it has
    // loaded the instrument: an isolated instrument whose bridge is lost
    // reports that track (TrelkHost::ReportTrackLost).
    void SetTrack(const Track* track);
    // True when the plug-in runs in a bridge process behind a stand-in
    // effect (TrelkHost::Isolation when it was loaded).
    bool IsIsolated() const { return fBridge != NULL; }
    // The stand-in, or NULL in process; for tests.
    VSTBridgeEffect* Bridge() const { return fBridge; }

    static void Register(VSTInstrumentPlugin* plugin, AEffect* effect);
    static void Unregister(AEffect* effect);
    static VSTInstrumentPlugin* Identify(AEffect* effect);

    // The most parameters and programs the wrapper takes from a plug-in,
    // whatever its AEffect claims: far above any real instrument (tens to
    // a few thousand parameters, a few hundred programs), so that a
    // plug-in that claims a billion cannot make its window, its program
    // menu or saving its sound take forever or all memory.
    static const int32 kMaxParameters = 16384;
    static const int32 kMaxPrograms = 4096;
    // The plug-in's numParams and numPrograms held to 0 and those caps;
    // 0 for an instrument that did not load.
    int32 CountParameters() const { return _Capped(fEffect != NULL ? fEffect->numParams : 0,
        kMaxParameters); }
    int32 CountPrograms() const { return _Capped(fEffect != NULL ? fEffect->numPrograms : 0,
        kMaxPrograms); }

    // Size of the event queue between senders and the renderer; a sender
    // that finds it full makes the renderer silence the plug-in instead
    // (see FilterFloat), so that no note is left hanging.
    static const int32 kEventQueueSize = 256;
    // The plug-ins' outputs that the scratch memory is prepared for at
    // construction; a plug-in with more gets more.
    static const int32 kPreparedOutputs = 16;

    AEffect* fEffect;
    BString fName;
    // Set once at construction and never changed, so that any thread may
    // read it.
    const int32 fSampleRate;
    // Written by the renderer, read by plug-in callbacks on any thread.
    std::atomic<int32> fBlockSize;
    image_id fImage;
    // The stand-in of an isolated instrument, which owns its bridge; NULL
    // when the plug-in runs in this process (fImage).
    VSTBridgeEffect* fBridge;
    // The idle thread's bookkeeping is guarded by fIdleLock; fIdleSem is
    // atomic as well so that it may be looked at without the lock.
    thread_id fIdleThread;
    std::atomic<sem_id> fIdleSem;
    // The block handed to effProcessEvents; it has room for every event
    // that one render can hand over.
    VstEvents* fEvents;
    // The note last sent, and the release of the note before it (or the
    // all-notes-off controller); only the renderer touches them.
    VstMidiEvent* fNoteEvent;
    VstMidiEvent* fReleaseEvent;
    // MIDI note numbers: the notes SendVoice may name.
    static const int32 kMidiNotes = 128;

    static EffectPair* fPairs;
    static int32 fPairsCount;
    static BLocker fLock;

private:
    enum {
        kCommandNoteOn = 1,
        kCommandNoteOff = 2,
        kCommandStopAll = 3,
        kCommandMidi = 4,
        kCommandParameter = 5,
        kCommandVoiceOn = 6,
        kCommandVoiceOff = 7,
        kCommandProgram = 8
    };

    // A note (note, velocity), a MIDI message (status, note and velocity
    // as its two data bytes), a parameter's value (index, value) or a
    // program (index).
    struct Command {
        uint8 kind;
        uint8 status;
        uint8 note;
        uint8 velocity;
        int32 index;
        float value;
    };

    // One cell of the bounded multi-producer queue (sequence numbers per
    // cell, as in Vyukov's bounded queue): a sender claims a position with
    // a compare-and-swap and publishes the cell with its sequence number;
    // the renderer, the only consumer, never waits for a sender that has
    // not finished writing and takes that cell at the next block.
    struct Cell {
        std::atomic<uint32> sequence;
        Command command;
    };

    static int32 _Capped(int32 count, int32 cap)
    {
        return count < 0 ? 0 : (count > cap ? cap : count);
    }

    void _InitUnloaded();
    void _Unload();
    bool _PrepareScratch(int32 frames);
    void _FreeScratch();
    void _PushCommand(const Command& command);
    bool _PopCommand(Command* command);
    void _DeliverEvents();
    int32 _AppendEvent(int32 count, const VstMidiEvent& event);
    void _HandOver(int32 first, int32 count);
    void _Resume();
    int32 _Silence(int32 first, int32 count);
    int32 _Voice(int32 count, const Command& command);

    Cell* fQueue;
    std::atomic<uint32> fQueueTail;
    uint32 fQueueHead;
    std::atomic<bool> fEventsLost;
    // The events of one render, pointed to by fEvents.
    VstMidiEvent* fEventRecords;
    int32 fMaxEvents;
    // The velocity each note that SendVoice started began with, plus one;
    // 0 for a note that is not sounding. Only the renderer touches it.
    uint8 fVoices[kMidiNotes];

    // Scratch memory of the renderer: one zeroed block per plug-in output,
    // one silent input block for inputs beyond the caller's two, and the
    // pointer tables handed to the plug-in.
    float* fScratch;
    float* fSilence;
    float** fOutputPointers;
    float** fInputPointers;
    int32 fScratchFrames;
    int32 fScratchOutputs;
    int32 fScratchInputs;

    BLocker fIdleLock;
    bool fIdleClosing;
};

#endif // HULM_VST_INSTRUMENT_H
