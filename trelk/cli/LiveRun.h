// What `trelk play` and `trelk live` share: the sound output (JACK, or
// ALSA for play), the recording, and the wait for the end (the song's, a
// Ctrl-C, or the server going away) with the summary after it.
#ifndef TRELK_CLI_LIVE_RUN_H
#define TRELK_CLI_LIVE_RUN_H

#include "Isolation.h"
#include "Live.h"

#include <AlsaOutput.h>
#include <AudioFile.h>
#include <BlockDriver.h>
#include <JackOutput.h>
#include <Recorder.h>

#include <functional>
#include <memory>
#include <string>

class LiveRun {
public:
    LiveRun(const OutputOptions& options, bool quiet);
    ~LiveRun();

    // Checks that the recording can be written, before anything is loaded.
    int CheckRecording();
    // Opens the sound output: JACK as client "trelk" (with a MIDI input
    // when midiInput), or the ALSA device. An exit code. Opened before the
    // tracks are made, since they are made for its rate.
    int OpenOutput(bool midiInput);
    int32 BlockSize() const;
    // The rate the output plays at: the JACK server's, or the one the ALSA
    // device took.
    int32 SampleRate() const;
    JackOutput* Jack() { return fJack.get(); }

    // The recorder for the driver (null without --record); made by
    // StartRecording.
    int StartRecording();
    Recorder* RecorderForDriver() { return fRecorder.get(); }

    // Sets the isolation of the instruments from the options, with one
    // block period of the output as the deadline unless they give one.
    // After OpenOutput, before any track is made; an exit code.
    int ApplyIsolation(const IsolationOptions& options);

    // Starts driver on the output and waits until it finishes or a stop
    // signal comes (the driver then plays its last block); progress, when
    // given, draws a status line ten times a second, and lost, when given,
    // warns of the tracks lost as they are. Closes the output and the
    // recording and prints the summary. An exit code: kExitTrackLost when
    // all went well but a track was lost.
    int Run(BlockDriver* driver, const std::string& what,
        const std::function<std::string()>& progress, LostTrackWatch* lost = nullptr);

private:
    OutputOptions fOptions;
    bool fQuiet;
    std::unique_ptr<JackOutput> fJack;
    std::unique_ptr<AlsaOutput> fAlsa;
    AudioFileWriter fWriter;
    std::unique_ptr<Recorder> fRecorder;
};

void live_fail(const std::string& text);

#endif
