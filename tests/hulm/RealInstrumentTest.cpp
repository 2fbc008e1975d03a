// Real VST 2 instruments from Debian (dpf-plugins-vst, amsynth), driven as
// a track drives them: loaded from /usr/lib/vst at the host's sample rate,
// played in 512-frame blocks into zeroed buffers, silenced and unloaded.
// The pitch of what they play is measured at 44100 and at 48000 Hz, and
// their sound is saved and restored. A plug-in that is not installed is
// skipped.

#include <gtest/gtest.h>

#include "VSTInstrument.h"

#include <Message.h>
#include <TrelkHost.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

const int32 kBlock = 512;

struct Recording {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders the given number of frames as the track does: zeroed buffers,
// which the instrument adds into.
void
play(VSTInstrumentPlugin& instrument, int32 frames, Recording* recording)
{
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    for (int32 done = 0; done < frames; done += kBlock) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        instrument.FilterFloat(channels, channels, kBlock, NULL);
        recording->left.insert(recording->left.end(), left.begin(), left.end());
        recording->right.insert(recording->right.end(), right.begin(), right.end());
    }
}

double
rms(const std::vector<float>& samples, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count && i < samples.size(); i++)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

bool
finite(const std::vector<float>& samples)
{
    for (float sample : samples) {
        if (!std::isfinite(sample))
            return false;
    }
    return true;
}

// The fundamental of samples [from, from + count) by autocorrelation: the
// first lag whose normalised correlation comes within 90 % of the best one
// between 40 Hz and 2 kHz (later peaks at whole multiples of the period
// are as high, and taking the first avoids octave errors), refined by a
// parabola through its neighbours; rate is the rate the samples were
// played at.
double
fundamental(const std::vector<float>& samples, size_t from, size_t count, double rate)
{
    const int32 minLag = int32(rate / 2000);
    const int32 maxLag = int32(rate / 40);
    std::vector<double> correlation(maxLag + 2, 0.0);
    const float* x = samples.data() + from;
    size_t n = count - maxLag - 2;
    double energy = 0;
    for (size_t i = 0; i < n; i++)
        energy += double(x[i]) * x[i];
    if (energy <= 0)
        return 0;
    double best = 0;
    for (int32 lag = minLag - 1; lag <= maxLag + 1; lag++) {
        double sum = 0;
        for (size_t i = 0; i < n; i++)
            sum += double(x[i]) * x[i + lag];
        correlation[lag] = sum / energy;
        if (lag >= minLag && lag <= maxLag && correlation[lag] > best)
            best = correlation[lag];
    }
    for (int32 lag = minLag; lag <= maxLag; lag++) {
        if (correlation[lag] >= 0.9 * best && correlation[lag] >= correlation[lag - 1]
            && correlation[lag] >= correlation[lag + 1]) {
            double a = correlation[lag - 1], b = correlation[lag], c = correlation[lag + 1];
            double denominator = a - 2 * b + c;
            double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
            return rate / (lag + shift);
        }
    }
    return 0;
}

// Sets the parameter of that name, if the plug-in has one.
void
set_named(AEffect* effect, const char* wanted, float value)
{
    for (int32 i = 0; i < effect->numParams; i++) {
        char name[256] = {};
        effect->dispatcher(effect, effGetParamName, i, 0, name, 0.0f);
        if (strcmp(name, wanted) == 0)
            effect->setParameter(effect, i, value);
    }
}

// Program 0 of amsynth's bank sends its voice through a reverb whose tail
// rings on for more than a second after the voice itself has ended; what
// is checked here is the note's end, so the reverb is turned off.
void
dry(AEffect* effect)
{
    set_named(effect, "reverb_wet", 0.0f);
}

// A dry voice of one oscillator at the note's pitch, whatever program 0 of
// the plug-in's bank is: amsynth plays the first program of the bank in its
// user's data folder, which (copied from its factory bank on first use)
// adds a second oscillator an octave down and a vibrato.
void
plain(AEffect* effect)
{
    dry(effect);
    set_named(effect, "osc_mix", 0.0f);
    set_named(effect, "osc_mix_mode", 0.0f);
    set_named(effect, "freq_mod_amount", 0.0f);
}

// A plug-in's file, and the host's rate it is loaded at.
typedef std::tuple<const char*, int32> Setting;

class RealInstrument : public testing::TestWithParam<Setting> {
protected:
    void SetUp() override
    {
        fFile = std::get<0>(GetParam());
        fRate = std::get<1>(GetParam());
        fPath = std::string("/usr/lib/vst/") + fFile;
        struct stat st;
        if (stat(fPath.c_str(), &st) != 0)
            GTEST_SKIP() << fPath << " is not installed";
        // Every test of the program shares the host service: the rate
        // before is put back in TearDown.
        fHostRate = TrelkHost::Get()->SampleRate();
        ASSERT_EQ(TrelkHost::Get()->SetSampleRate(fRate), B_OK);
        // The test keeps one reference of its own to the add-on until the
        // process ends, so that the leak checker of the address-sanitizer
        // build can still name the add-on of a plug-in's own leak (amsynth
        // leaks memory of each instance) after the instrument unloaded it.
        load_add_on(fPath.c_str());
    }

    void TearDown() override
    {
        if (fHostRate > 0)
            TrelkHost::Get()->SetSampleRate(fHostRate);
    }

    const char* fFile = NULL;
    int32 fRate = 0;
    double fHostRate = 0;
    std::string fPath;
};

} // namespace

// Leaks inside the plug-ins' own code are theirs; ours are still reported.
extern "C" const char*
__lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\n";
}

TEST_P(RealInstrument, PlaysInTuneOnBothChannelsAndStops)
{
    VSTInstrumentPlugin instrument(fPath.c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    EXPECT_NE(instrument.fEffect->flags & effFlagsIsSynth, 0);
    EXPECT_EQ(instrument.fName, fFile);
    EXPECT_EQ(instrument.GetSampleRate(), fRate);
    plain(instrument.fEffect);
    // Half a second and a tenth of one at this rate.
    const int32 half = fRate / 2;
    const int32 tenth = fRate / 10;

    struct Note {
        int32 number;
        double frequency;
    } notes[] = {{57, 220.0}, {69, 440.0}};
    for (const Note& note : notes) {
        SCOPED_TRACE(note.number);
        Recording sound;
        instrument.SendNote(note.number, 0.8f, true);
        play(instrument, half, &sound);
        ASSERT_TRUE(finite(sound.left) && finite(sound.right));
        // Measured after the attack, on both channels.
        const size_t from = 4096, count = 8192;
        EXPECT_GT(rms(sound.left, from, count), 0.005);
        EXPECT_GT(rms(sound.right, from, count), 0.005);
        // A plug-in left at another rate than the one it plays at would be
        // off by their ratio (8.8 % between 44100 and 48000 Hz). Nekobi and
        // Kars take the rate from the host callback when they are resumed,
        // amsynth from effSetSampleRate: between them both ways are heard.
        double left = fundamental(sound.left, from, count, fRate);
        double right = fundamental(sound.right, from, count, fRate);
        EXPECT_NEAR(left, note.frequency, note.frequency * 0.02);
        EXPECT_NEAR(right, note.frequency, note.frequency * 0.02);

        // Within half a second of the note-off the sound has died away.
        Recording release;
        instrument.SendNote(note.number, 0.8f, false);
        play(instrument, half, &release);
        size_t tail = release.left.size() - tenth;
        EXPECT_LT(rms(release.left, tail, tenth), 1e-3);
        EXPECT_LT(rms(release.right, tail, tenth), 1e-3);
    }

    // A sounding note falls silent after StopAll.
    Recording sound;
    instrument.SendNote(60, 1.0f, true);
    play(instrument, 8192, &sound);
    EXPECT_GT(rms(sound.left, 4096, 4096), 0.005);
    Recording silenced;
    instrument.StopAll();
    play(instrument, half, &silenced);
    size_t tail = silenced.left.size() - tenth;
    EXPECT_LT(rms(silenced.left, tail, tenth), 1e-3);
    EXPECT_LT(rms(silenced.right, tail, tenth), 1e-3);
}

// A held note stops at once: the block after the one that StopAll reaches
// is silent. Some plug-ins throw away the events they were handed before a
// suspend and resume; they must still see the all-notes-off.
TEST_P(RealInstrument, HeldNoteIsSilentOneBlockAfterStopAll)
{
    VSTInstrumentPlugin instrument(fPath.c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    dry(instrument.fEffect);
    for (int32 note : {45, 60, 72}) {
        SCOPED_TRACE(note);
        Recording held;
        instrument.SendNote(note, 1.0f, true);
        play(instrument, 8192, &held);
        ASSERT_GT(rms(held.left, 8192 - kBlock, kBlock), 0.005);

        Recording stopped;
        instrument.StopAll();
        play(instrument, 2 * kBlock, &stopped);
        EXPECT_LT(rms(stopped.left, kBlock, kBlock), 1e-4);
        EXPECT_LT(rms(stopped.right, kBlock, kBlock), 1e-4);
    }
}

double
largest_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return INFINITY;
    double largest = 0;
    for (size_t i = 0; i < a.size(); i++)
        largest = std::max(largest, double(std::fabs(a[i] - b[i])));
    return largest;
}

// A preset saved from a changed instrument and loaded into a fresh one makes
// it play the same samples for the same notes: Nekobi is saved as
// parameters, amsynth as a chunk. (Kars plucks with noise of its own, so
// two instruments never play the same samples.)
TEST(RealPreset, MakesAFreshInstrumentSoundTheSame)
{
    struct Change {
        const char* parameter;
        float value;
    };
    struct Case {
        const char* file;
        bool chunks;
        std::vector<Change> changes;
    } cases[] = {
        {"Nekobi-vst.so", false,
            {{"Waveform", 1.0f}, {"Tuning", 0.55f}, {"Cutoff", 0.6f}, {"VCF Resonance", 0.7f},
                {"Env Mod", 0.4f}, {"Decay", 0.3f}, {"Accent", 0.5f}, {"Volume", 0.6f}}},
        {"amsynth_vst.so", true,
            {{"filter_cutoff", 0.5f}, {"filter_resonance", 0.25f}, {"osc2_detune", 0.75f},
                {"amp_sustain", 0.5f}, {"osc_mix", 0.25f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string("/usr/lib/vst/") + c.file;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        // Kept loaded for the leak checker, as in RealInstrument.
        load_add_on(path.c_str());

        VSTInstrumentPlugin changed(path.c_str());
        ASSERT_NE(changed.fEffect, nullptr);
        dry(changed.fEffect);
        for (const Change& change : c.changes)
            set_named(changed.fEffect, change.parameter, change.value);
        BMessage preset;
        changed.SavePreset(&preset);
        EXPECT_EQ(preset.HasData("chunk", B_RAW_TYPE), c.chunks);
        EXPECT_EQ(preset.HasData("floats", B_RAW_TYPE), !c.chunks);

        // Through the flattened layout, as a song keeps it.
        std::vector<char> flat(preset.FlattenedSize());
        ASSERT_EQ(preset.Flatten(flat.data(), ssize_t(flat.size())), B_OK);
        BMessage read;
        ASSERT_EQ(read.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
        VSTInstrumentPlugin loaded(path.c_str());
        ASSERT_NE(loaded.fEffect, nullptr);
        loaded.LoadPreset(&read);
        VSTInstrumentPlugin untouched(path.c_str());
        ASSERT_NE(untouched.fEffect, nullptr);
        dry(untouched.fEffect);

        Recording sounds[3];
        VSTInstrumentPlugin* instruments[3] = {&changed, &loaded, &untouched};
        for (int32 k = 0; k < 3; k++) {
            for (int32 note : {48, 55, 60}) {
                instruments[k]->SendNote(note, 0.9f, true);
                play(*instruments[k], 4096, &sounds[k]);
            }
            instruments[k]->SendNote(60, 0.9f, false);
            play(*instruments[k], 4096, &sounds[k]);
        }
        EXPECT_GT(rms(sounds[0].left, 0, sounds[0].left.size()), 0.005);
        if (!c.chunks) {
            EXPECT_TRUE(sounds[1].left == sounds[0].left);
            EXPECT_TRUE(sounds[1].right == sounds[0].right);
        } else {
            // amsynth writes its values into the chunk as decimal text, so
            // the instrument it came from keeps digits that the chunk
            // rounds away: the loaded one saves the very same chunk, and
            // plays the same samples to within that rounding.
            BMessage again;
            loaded.SavePreset(&again);
            const void* first = nullptr;
            const void* second = nullptr;
            ssize_t firstSize = 0, secondSize = 0;
            ASSERT_EQ(preset.FindData("chunk", B_RAW_TYPE, &first, &firstSize), B_OK);
            ASSERT_EQ(again.FindData("chunk", B_RAW_TYPE, &second, &secondSize), B_OK);
            ASSERT_EQ(firstSize, secondSize);
            EXPECT_EQ(memcmp(first, second, size_t(firstSize)), 0);
            EXPECT_LT(largest_difference(sounds[0].left, sounds[1].left), 1e-5);
            EXPECT_LT(largest_difference(sounds[0].right, sounds[1].right), 1e-5);
        }
        // The change is heard, so the preset carried it.
        EXPECT_GT(largest_difference(sounds[0].left, sounds[2].left), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, RealInstrument,
    testing::Combine(testing::Values("Nekobi-vst.so", "Kars-vst.so", "amsynth_vst.so"),
        testing::Values(44100, 48000)),
    [](const testing::TestParamInfo<Setting>& info) {
        std::string name = std::get<0>(info.param);
        return name.substr(0, name.find_first_of("-_")) + "_"
            + std::to_string(std::get<1>(info.param));
    });
