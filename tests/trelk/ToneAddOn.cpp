// A test add-on of kind "Tone": one sine per note at the note's MIDI pitch,
// started on newVoice and cut on stopVoice, so that the program's tests can
// check onsets, pitches and lengths through the real binary. Its settings
// are whatever it was given, kept and saved back as they came, with its own
// "tone_level" (the sine's amplitude) updated: resaving a song through it
// shows whether the host loses anything of a message on the way. With
// TRELK_TONE_SAYS_VSTI set it prints the "VSTi" folder its factory is given
// as it is made, as the instrument wrapper asks for it. A track plays at the
// rate the host says as it is made (TrelkHost::SampleRate), as the synth's
// does; with TRELK_TONE_SAYS_FORMAT set it prints that rate and the longest
// step the host promised as it is made, and the longest step it was sent
// when it goes, so that a test sees the host set both before making it and
// keep to its promise. With
// TRELK_TONE_FAULT set it misbehaves as add-ons do: "exit-loading",
// "crash-loading", "abort-loading" and "hang-loading" in main_plugin,
// "exit-rendering", "crash-rendering" and "hang-rendering" in a Process
// call once the render is under way; a hanging one first makes the file
// named by TRELK_TONE_MARK. A track whose settings hold "tone_lost_at" N
// (an int32) says it is lost in its Nth Process call (from 1), as the
// instrument wrapper's track does when its instrument's process dies, and
// is silent from that call on. With TRELK_TONE_SAYS_ISOLATION set it prints
// the host's isolation of instruments as a track is made, which is when the
// wrapper reads it.
#include <Entry.h>
#include <Message.h>
#include <Track.h>
#include <TrackBoost.h>
#include <TrackManager.h>
#include <TrelkHost.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool fault_is(const char* fault)
{
    const char* given = getenv("TRELK_TONE_FAULT");
    return given != nullptr && strcmp(given, fault) == 0;
}

// Misbehaves as fault asks, if it asks for one of "exit-", "crash-",
// "abort-" or "hang-" followed by phase ("loading", "rendering" or
// "closing", as a track is destroyed).
void misbehave(const char* phase)
{
    const std::string suffix = std::string("-") + phase;
    if (fault_is(("exit" + suffix).c_str()))
        exit(0);
    if (fault_is(("abort" + suffix).c_str()))
        abort();
    if (fault_is(("crash" + suffix).c_str())) {
        // A real fault, as a stray pointer makes one: a write to page 0.
        static volatile uintptr_t sAddress = 8;
        *reinterpret_cast<volatile int*>(sAddress) = 1;
    }
    if (fault_is(("hang" + suffix).c_str())) {
        // Says where it hangs, for a test to know when to signal.
        if (const char* mark = getenv("TRELK_TONE_MARK"))
            fclose(fopen(mark, "w"));
        for (;;)
            sleep(1);
    }
}

class ToneTrack : public Track {
public:
    explicit ToneTrack(double sampleRate) : fSampleRate(sampleRate) { ResetName(); }
    ~ToneTrack() override
    {
        misbehave("closing");
        if (getenv("TRELK_TONE_SAYS_FORMAT") != nullptr)
            printf("tone: the longest step sent was %.2f samples\n", fLongestSent);
    }

    void goOn() override {}
    void goOff() override { fOn = false; }
    void Reset() override { fOn = false; }
    void Message(SynthMessage code, float value) override
    {
        if (code == SM_STEP_LENGTH && value > fLongestSent)
            fLongestSent = value;
    }
    void Process(float** buffers, long count, int offset) override
    {
        // Well into the render: the output is being written.
        if (++fCalls == 200)
            misbehave("rendering");
        if (lostAt > 0 && fCalls >= lostAt) {
            if (fCalls == lostAt)
                TrelkHost::Get()->ReportTrackLost(this, "tone.so stopped answering");
            return;
        }
        if (!fOn || activeNote == nullptr)
            return;
        const double amplitude = level * activeNote->getVolume();
        for (long i = 0; i < count; i++) {
            double v = amplitude * std::sin(fPhase);
            fPhase += fIncrement;
            buffers[0][offset + i] += static_cast<float>(v * gainA);
            buffers[1][offset + i] += static_cast<float>(v * gainB);
        }
        fPhase = std::fmod(fPhase, 2 * M_PI);
    }
    int getModel() override { return 42; }
    int newVoice(Note* note, int) override
    {
        activeNote = note;
        double frequency = 440.0 * std::pow(2.0, (note->getNote() - 69) / 12.0);
        fIncrement = 2 * M_PI * frequency / fSampleRate;
        fPhase = 0;
        fOn = true;
        return 0;
    }
    void stopVoice(int) override { fOn = false; }
    const char* getPreferredName() override { return "Tone"; }

    float level = 0.5f;
    int32 lostAt = 0;
    BMessage settings;

private:
    double fSampleRate;
    double fLongestSent = 0;
    bool fOn = false;
    int fCalls = 0;
    double fPhase = 0;
    double fIncrement = 0;
};

class ToneBoost : public TrackBoost {
public:
    ToneBoost()
    {
        strcpy(name, "Tone");
        model = 42;
        if (getenv("TRELK_TONE_SAYS_VSTI") != nullptr) {
            entry_ref ref;
            trackManager->GetTrelkDirectoryEntry(&ref, "VSTi");
            printf("tone: VSTi folder %s\n", ref.name != nullptr ? ref.name : "(none)");
        }
    }
    Track* getTrack() override
    {
        TrelkHost* host = TrelkHost::Get();
        if (getenv("TRELK_TONE_SAYS_FORMAT") != nullptr)
            printf("tone: a track made at %.0f Hz for steps of at most %.2f samples\n",
                host->SampleRate(), host->LongestStepLength());
        if (getenv("TRELK_TONE_SAYS_ISOLATION") != nullptr)
            printf("tone: isolate %s, %d ms\n", host->Isolation().isolate ? "yes" : "no",
                static_cast<int>(host->Isolation().timeoutMs));
        return new ToneTrack(host->SampleRate());
    }
    void SaveTrackSettings(Track* track, BMessage* message) override
    {
        ToneTrack* tone = static_cast<ToneTrack*>(track);
        *message = tone->settings;
        if (message->ReplaceFloat("tone_level", tone->level) != B_OK)
            message->AddFloat("tone_level", tone->level);
    }
    void LoadTrackSettings(Track* track, BMessage* message) override
    {
        ToneTrack* tone = static_cast<ToneTrack*>(track);
        tone->settings = *message;
        float level;
        if (message->FindFloat("tone_level", &level) == B_OK)
            tone->level = level;
        int32 lostAt;
        if (message->FindInt32("tone_lost_at", &lostAt) == B_OK)
            tone->lostAt = lostAt;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) TrackBoost* main_plugin()
{
    misbehave("loading");
    return new ToneBoost;
}
