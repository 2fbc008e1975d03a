// The host's track. Slot order of the virtual operations is part of the
// contract between the host and its add-ons; keep it.
#ifndef TRELK_TRACK_H
#define TRELK_TRACK_H

#include <Note.h>
#include <Pannable.h>
#include <SynthMessage.h>

#include <string>

class Pattern;

class Track : public Pannable {
public:
    // Host bodies.
    Track();
    virtual ~Track();                        // 1
    virtual Pattern* getCurrentPattern();    // 2

    virtual void goOn() = 0;                 // 3
    virtual void goOff() = 0;                // 4
    virtual void Reset() = 0;                // 5
    virtual void Message(SynthMessage code, float value) = 0; // 6
    // Renders count frames and adds them into frames offset .. offset +
    // count - 1 of buffers[0] and buffers[1]; never clears them.
    virtual void Process(float** buffers, long count, int offset) = 0; // 7
    virtual int getModel() = 0;              // 8
    virtual int getProcessorType() { return 0; }                       // 9
    virtual int newVoice(Note* note, int) = 0;                         // 10
    virtual int ProcessVoice(void*, float**, long) { return -1; }      // 11
    virtual void killVoice(void*) {}                                   // 12
    virtual void stopVoice(int note) = 0;                              // 13
    virtual const char* getPreferredName() = 0;                        // 14

    // Host bodies.
    void ResetName();
    const char* getName();

    // The note most recently started on the track.
    Note* activeNote;

    // Host data: the name shown for the track. The host sets it after
    // ResetName() when a song names the track.
    void SetName(const char* name);

private:
    std::string fName;
};

#endif
