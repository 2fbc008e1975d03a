// The isolation options and the warnings of lost tracks.
#include "Isolation.h"

#include "Messages.h"

#include <ExitCodes.h>
#include <Progress.h>
#include <Track.h>
#include <TrelkHost.h>

#include <cstdlib>

// Gives a command its two isolation options, turns them and the environment into the host's
// isolation setting, and warns of tracks whose instrument failed. The parsed options go to
// apply_isolation, which either sets the host or returns a usage error and leaves it as it was.
// LostTrackWatch compares the host's count of lost tracks with the count it last saw, and Poll
// turns new reports into warnings. The default texts here only appear in the help; the defaults
// that take effect are passed to apply_isolation, so the two must agree.
void add_isolation_options(CLI::App* command, IsolationOptions* options,
    const std::string& defaultIsolate, const std::string& defaultTimeout)
{
    command->add_option("--isolate", options->isolate,
        "yes: each VST instrument runs in a process of its own, so that one that crashes or"
        " hangs leaves its track silent and takes nothing else down; no: in trelk's own"
        " process (default: TRELK_ISOLATE, else " + defaultIsolate + ")")
        ->check(CLI::IsMember({"yes", "no"}));
    command->add_option("--isolate-timeout", options->timeoutMs,
        "MS: how long an isolated instrument may take over one block before its track is"
        " lost (default: " + defaultTimeout + ")")
        ->check(CLI::Range(1, 600000));
}

int32 block_period_ms(int32 blockFrames, int32 sampleRate)
{
    if (blockFrames <= 0 || sampleRate <= 0)
        return kRenderIsolationTimeoutMs;
    // Rounded up, so the period is never cut short: 512 frames at 48000 Hz last 10.67 ms and give
    // 11. The product is 64-bit because 32 bits would overflow above 2147483 frames.
    const int64 ms = (static_cast<int64>(blockFrames) * 1000 + sampleRate - 1) / sampleRate;
    return static_cast<int32>(ms < 1 ? 1 : ms);
}

int apply_isolation(const IsolationOptions& options, bool defaultIsolate,
    int32 defaultTimeoutMs)
{
    InstrumentIsolation isolation;
    isolation.isolate = defaultIsolate;
    const char* fromEnvironment = getenv("TRELK_ISOLATE");
    // The option wins, and then TRELK_ISOLATE is not even checked; an empty variable counts as
    // unset.
    if (!options.isolate.empty())
        isolation.isolate = options.isolate == "yes";
    else if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        const std::string text = fromEnvironment;
        if (text != "yes" && text != "no") {
            trelk_fail("TRELK_ISOLATE=" + text + ": give yes or no (or --isolate yes|no)");
            return kExitUsage;
        }
        isolation.isolate = text == "yes";
    }
    // The option accepts 1 and up, so zero or less means it was not given.
    isolation.timeoutMs = options.timeoutMs > 0 ? options.timeoutMs : defaultTimeoutMs;
    TrelkHost::Get()->SetInstrumentIsolation(isolation);
    return kExitOK;
}

LostTrackWatch::LostTrackWatch(const std::vector<Track*>& tracks,
    const std::vector<std::string>& names, std::function<std::string(int64 frame)> where)
    : fTracks(tracks),
      fNames(names),
      fWhere(std::move(where)),
      // The program runs one command: every track lost in the process was
      // lost in this run, those lost while the tracks were made (before
      // the watch) included.
      fCountAtStart(0),
      fSeen(0)
{
}

void LostTrackWatch::Poll()
{
    TrelkHost* host = TrelkHost::Get();
    const int32 count = host->LostTrackCount();
    if (count == fSeen)
        return;
    // The count is read before the reports are taken, so a loss in between makes the next Poll
    // look again.
    fSeen = count;
    for (const LostTrackReport& report : host->TakeLostTracks()) {
        if (report.track == nullptr) {
            trelk_fail("warning: a track is silent: its instrument failed, but too many were"
                       " lost to name it");
            continue;
        }
        size_t t = 0;
        while (t < fTracks.size() && fTracks[t] != report.track)
            t++;
        // A track made outside this run is not ours to tell of.
        if (t == fTracks.size())
            continue;
        // Names pair with tracks by index; a missing one prints as empty quotes.
        const std::string name = t < fNames.size() ? fNames[t] : "";
        trelk_fail("warning: track \"" + name + "\" is silent from " + fWhere(report.frame)
            + " on: " + (report.why.empty() ? "its instrument failed" : report.why));
    }
}

bool LostTrackWatch::Pending() const
{
    return TrelkHost::Get()->LostTrackCount() != fSeen;
}

bool LostTrackWatch::AnyLost() const
{
    // Unlike Pending, this stays true after Poll, and it also counts tracks that Poll skips.
    return TrelkHost::Get()->LostTrackCount() != fCountAtStart;
}

std::string lost_track_position(int64 frame, int32 sampleRate, int64 bar, int32 beat)
{
    const std::string time = trelk_duration_text(frame, sampleRate);
    if (bar <= 0)
        return time;
    return "bar " + std::to_string(bar) + " beat " + std::to_string(beat) + " (" + time + ")";
}
