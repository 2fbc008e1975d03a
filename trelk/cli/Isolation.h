// How render, play and live run the wrapper's instruments (--isolate,
// --isolate-timeout, TRELK_ISOLATE), and what they tell of the tracks whose
// instruments were lost while they played: one warning per track, naming
// it, what became of its instrument and where in the song it fell silent,
// printed off the audio thread.
#ifndef TRELK_CLI_ISOLATION_H
#define TRELK_CLI_ISOLATION_H

#include <SupportDefs.h>

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

class Track;

struct IsolationOptions {
    // yes or no; empty: TRELK_ISOLATE, else the command's default.
    std::string isolate;
    // Milliseconds; 0: the command's default.
    int timeoutMs = 0;
};

// The default of trelk render: see docs/trelk.md for why.
inline constexpr bool kRenderIsolates = true;
// How long a bridge may take over a block of trelk render.
inline constexpr int32 kRenderIsolationTimeoutMs = 1000;

// Adds --isolate and --isolate-timeout to a command; the texts say what the
// command does without them.
void add_isolation_options(CLI::App* command, IsolationOptions* options,
    const std::string& defaultIsolate, const std::string& defaultTimeout);

// One block period at the sound system's rate, in whole milliseconds (at
// least 1): the deadline of play and live, past which the block is late
// whatever the track does.
int32 block_period_ms(int32 blockFrames, int32 sampleRate);

// Sets the host's isolation from the options, TRELK_ISOLATE and the
// defaults, before any track is made. kExitOK, or kExitUsage once it has
// said that TRELK_ISOLATE holds neither yes nor no.
int apply_isolation(const IsolationOptions& options, bool defaultIsolate,
    int32 defaultTimeoutMs);

// Watches the host's lost tracks over the run of the program's command:
// made once the run's tracks are, read off the audio thread while they
// live. A track lost while the tracks were made is told of too.
class LostTrackWatch {
public:
    // where says where in what is played a frame falls (the engine's
    // frames of a song, the frames played of a live track).
    LostTrackWatch(const std::vector<Track*>& tracks, const std::vector<std::string>& names,
        std::function<std::string(int64 frame)> where);

    // Warns once of each track lost since the last call. Cheap when none
    // was: it reads one atomic.
    void Poll();
    // Poll has something to tell.
    bool Pending() const;
    // A track was lost in this run.
    bool AnyLost() const;

private:
    std::vector<Track*> fTracks;
    std::vector<std::string> fNames;
    std::function<std::string(int64)> fWhere;
    int32 fCountAtStart;
    int32 fSeen;
};

// Where a frame of a song is: "bar 3 beat 2 (0:04.5)"; without bars (a MIDI
// file, a live track), the time alone.
std::string lost_track_position(int64 frame, int32 sampleRate, int64 bar, int32 beat);

#endif
