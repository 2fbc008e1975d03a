// The sound output, the recording and the wait of the live commands.
#include "LiveRun.h"

#include "Messages.h"
#include "RunGuard.h"

#include <ExitCodes.h>
#include <Files.h>
#include <Progress.h>
#include <Song.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Set by the first stop signal (run_guard_stop_gracefully).
std::atomic<bool> sStopSignal{false};

// How long the driver may take to play its last block once asked: a stop
// is never held up for longer by a server that stopped calling us.
constexpr auto kStopTimeout = std::chrono::seconds(2);

std::string count_text(int64 count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

void live_fail(const std::string& text)
{
    trelk_fail(text);
}

LiveRun::LiveRun(const OutputOptions& options, bool quiet) : fOptions(options), fQuiet(quiet)
{
}

LiveRun::~LiveRun()
{
    run_guard_stop_gracefully(nullptr);
}

int LiveRun::CheckRecording()
{
    if (fOptions.record.empty())
        return kExitOK;
    AudioContainer container;
    if (!audio_container_for(fOptions.record, &container)) {
        live_fail("cannot tell the format of " + fOptions.record
            + " from its name: end it in .wav or .flac");
        return kExitUsage;
    }
    std::string why;
    if (!OutputFile::Check(fOptions.record, &why)) {
        live_fail(fOptions.record + ": " + why);
        return kExitOutput;
    }
    run_guard_set_output(fOptions.record, false);
    return kExitOK;
}

int LiveRun::OpenOutput(bool midiInput)
{
    std::string why;
    if (fOptions.alsa) {
        fAlsa = std::make_unique<AlsaOutput>();
        if (!fAlsa->Open(fOptions.alsaDevice, kTrelkDefaultSampleRate, &why)) {
            live_fail(why);
            return kExitSound;
        }
        return kExitOK;
    }
    fJack = std::make_unique<JackOutput>();
    if (!fJack->Open("trelk", midiInput, &why)) {
        live_fail(why);
        return kExitSound;
    }
    return kExitOK;
}

int32 LiveRun::BlockSize() const
{
    return fAlsa != nullptr ? fAlsa->BlockSize() : fJack->BlockSize();
}

int32 LiveRun::SampleRate() const
{
    return fAlsa != nullptr ? fAlsa->SampleRate() : fJack->SampleRate();
}

int LiveRun::ApplyIsolation(const IsolationOptions& options)
{
    // Play and live isolate by default: on stage, a plug-in that crashes
    // must leave the rest playing.
    return apply_isolation(options, true, block_period_ms(BlockSize(), SampleRate()));
}

int LiveRun::StartRecording()
{
    if (fOptions.record.empty())
        return kExitOK;
    AudioContainer container = AudioContainer::kWav;
    audio_container_for(fOptions.record, &container);
    // A WAV recording keeps the very samples that went out; FLAC has no
    // float samples, so it gets the most bits it takes, rounded as they are
    // without dither.
    const AudioEncoding encoding
        = container == AudioContainer::kWav ? AudioEncoding::kFloat : AudioEncoding::kPcm24;
    std::string why;
    if (!fWriter.Open(fOptions.record, container, encoding, SampleRate(), 0, AudioDither::kNone,
            &why)) {
        live_fail(fOptions.record + ": " + why);
        return kExitOutput;
    }
    fRecorder = std::make_unique<Recorder>(
        [this](const float* left, const float* right, int64 frames, std::string* failure) {
            return fWriter.Write(left, right, frames, failure);
        },
        Recorder::CapacityFor(SampleRate()));
    return kExitOK;
}

int LiveRun::Run(BlockDriver* driver, const std::string& what,
    const std::function<std::string()>& progress, LostTrackWatch* lost)
{
    const bool showProgress = !fQuiet && progress && isatty(STDERR_FILENO);
    std::string why;
    int status = kExitOK;
    sStopSignal.store(false);
    run_guard_stop_gracefully(&sStopSignal);
    if (fAlsa != nullptr)
        fAlsa->Start(driver);
    else if (!fJack->Start(driver, !fOptions.noConnect, &why)) {
        live_fail(why);
        status = kExitSound;
        driver->RequestStop();
    }

    auto stopAsked = std::chrono::steady_clock::time_point::max();
    while (status == kExitOK && !driver->IsFinished()) {
        if (sStopSignal.load() && !driver->StopRequested()) {
            driver->RequestStop();
            stopAsked = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() - stopAsked > kStopTimeout)
            break;
        if (fJack != nullptr && fJack->ServerGone()) {
            live_fail("the JACK server stopped while trelk was playing");
            status = kExitSound;
        }
        if (fAlsa != nullptr && fAlsa->Failed()) {
            live_fail("the ALSA device failed while trelk was playing: " + fAlsa->Failure());
            status = kExitSound;
        }
        if (lost != nullptr && lost->Pending()) {
            // The warning takes the progress line's place; the line is
            // drawn again below it.
            if (showProgress)
                fprintf(stderr, "\r\033[K");
            lost->Poll();
        }
        if (showProgress)
            fprintf(stderr, "\r\033[K%s", progress().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (showProgress)
        fprintf(stderr, "\r\033[K");
    if (lost != nullptr)
        lost->Poll();
    // Nothing reads the flag from here on: a Ctrl-C while the output and the
    // recording close, or while the tracks are taken down (a plug-in that
    // hangs as it closes), ends the program at once.
    run_guard_stop_gracefully(nullptr);

    const int64 xruns = fJack != nullptr ? fJack->Xruns() : fAlsa->Xruns();
    const int32 blockSize = BlockSize();
    const int32 rate = SampleRate();
    const int64 droppedMidi = fJack != nullptr ? fJack->DroppedMidi() : 0;
    if (fJack != nullptr)
        fJack->Close();
    if (fAlsa != nullptr)
        fAlsa->Close();

    if (fRecorder != nullptr) {
        const bool written = fRecorder->Finish(&why) && fWriter.Commit(&why);
        if (written)
            run_guard_output_kept(fOptions.record);
        if (!written) {
            live_fail(fOptions.record + ": " + why);
            status = status == kExitOK ? kExitOutput : status;
        } else if (fRecorder->DroppedFrames() > 0) {
            live_fail("warning: " + fOptions.record + " lacks "
                + count_text(fRecorder->DroppedFrames(), "frame", "frames")
                + " that the disk could not take in time");
        }
    }
    if (driver->HeldOffBlocks() > 0)
        live_fail("warning: " + count_text(driver->HeldOffBlocks(), "block was", "blocks were")
            + " silent while an add-on held audio off");
    if (droppedMidi > 0)
        live_fail("warning: " + count_text(droppedMidi, "MIDI message was", "MIDI messages were")
            + " ignored (system exclusive, or too many in one block)");
    if (!fQuiet) {
        fprintf(trelk_out(), "played %s: %s at %d Hz in %d-frame blocks, %s\n", trelk_printable(what).c_str(),
            trelk_duration_text(driver->Position(), rate).c_str(), static_cast<int>(rate),
            static_cast<int>(blockSize),
            count_text(xruns, "xrun", "xruns").c_str());
        if (fRecorder != nullptr && status == kExitOK)
            fprintf(trelk_out(), "recorded %s: %s\n", trelk_printable(fOptions.record).c_str(),
                trelk_duration_text(fWriter.FramesWritten(), rate).c_str());
    }
    if (status == kExitOK && lost != nullptr && lost->AnyLost())
        status = kExitTrackLost;
    return status;
}
