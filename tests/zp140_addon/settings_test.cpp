// The synth's factory and the settings it stores with the song: the nine
// keys, exact round trips, defaults for missing keys, and the legacy block
// read from a file, whatever the file holds.
#include "SpecialTrack.h"
#include "TBWndow.h"
#include "ZPTrackBoost.h"

#include <DataIO.h>
#include <File.h>
#include <Message.h>
#include <Note.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "sound.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A synth track's sound plus what the filter derives from its controls:
// two tracks with equal snapshots sound the same from the next block on.
struct Snapshot {
    Sound sound;
    uint32 envBase, envDepth, decayMul;

    bool operator==(const Snapshot& other) const
    {
        return sound == other.sound && envBase == other.envBase
            && envDepth == other.envDepth && decayMul == other.decayMul;
    }
};

std::ostream& operator<<(std::ostream& out, const Snapshot& s)
{
    return out << s.sound << " derived " << std::hex << s.envBase << " " << s.envDepth << " "
               << s.decayMul << std::dec;
}

Snapshot SnapshotOf(SpecialTrack& track)
{
    return {SoundOf(track), std::bit_cast<uint32>(float(track.vcf.envBase)),
        std::bit_cast<uint32>(float(track.vcf.envDepth)),
        std::bit_cast<uint32>(float(track.vcf.decayMul))};
}

Snapshot FreshSnapshot()
{
    SpecialTrack fresh;
    return SnapshotOf(fresh);
}

Sound Baseline()
{
    return {0.3f, 0.6f, 0.45f, 0.2f, 0.1f, 0.35f, 1234.0f, 3};
}

std::vector<char> Flattened(const BMessage& message)
{
    std::vector<char> bytes(message.FlattenedSize());
    EXPECT_EQ(message.Flatten(bytes.data(), bytes.size()), B_OK);
    return bytes;
}

// A file in the build tree that goes away with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<char>& bytes)
    {
        char path[] = TRELK_BINARY_DIR "/zp140-settings-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        if (!bytes.empty()) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        }
        close(fd);
        fPath = path;
    }
    ~TempFile() { unlink(fPath.c_str()); }

    const char* Path() const { return fPath.c_str(); }

private:
    std::string fPath;
};

class Settings : public ::testing::Test {
protected:
    // The factory never deletes its panel; the test, as the host, does.
    void TearDown() override { delete fFactory.panel; }

    // Saves the track and hands back the message as the song keeps it:
    // flattened and read again.
    BMessage Saved(Track* track)
    {
        BMessage saved;
        fFactory.SaveTrackSettings(track, &saved);
        std::vector<char> bytes = Flattened(saved);
        BMessage stored;
        EXPECT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
        return stored;
    }

    ZPTrackBoost fFactory;
};

TEST_F(Settings, TheFactoryMakesSynthTracksAndOnePanel)
{
    EXPECT_STREQ(fFactory.name, "Zp140");
    EXPECT_EQ(fFactory.model, 1);
    ASSERT_NE(fFactory.panel, nullptr);
    EXPECT_EQ(fFactory.getPanel(), fFactory.panel);
    EXPECT_EQ(fFactory.getPanel(), fFactory.getPanel());
    EXPECT_EQ(fFactory.panel->track, nullptr);
    EXPECT_EQ(fFactory.panel->Window(), nullptr);

    Track* first = fFactory.getTrack();
    Track* second = fFactory.getTrack();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getModel(), fFactory.model);
    EXPECT_STREQ(first->getPreferredName(), "Zp140");
    EXPECT_STREQ(first->getName(), "Zp140");
    delete first;
    delete second;
}

TEST_F(Settings, TheFactoryMakesTracksAtTheHostsRateWithTheirEchoReady)
{
    TrelkHost* host = TrelkHost::Get();
    ASSERT_EQ(host->SetSampleRate(48000.0), B_OK);
    ASSERT_EQ(host->SetLongestStepLength(24000.0), B_OK);
    SpecialTrack* track = static_cast<SpecialTrack*>(fFactory.getTrack());
    // What the other tests expect of the host, whatever they find.
    host->SetSampleRate(TrelkHost::kDefaultSampleRate);
    host->SetLongestStepLength(0.0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->SampleRate(), 48000.0);
    EXPECT_EQ(track->vcf.TableStep(), 70);
    EXPECT_GE(track->deverb.delayLine.Capacity(), 6 * 24000);
    delete track;

    // Tracks made from then on are the host's default ones again.
    track = static_cast<SpecialTrack*>(fFactory.getTrack());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->SampleRate(), 44100.0);
    EXPECT_EQ(track->deverb.delayLine.Capacity(), Deverb::kInitialDelayLen);
    delete track;
}

TEST_F(Settings, SaveAddsTheNineKeysInOrder)
{
    SpecialTrack track;
    SetSound(track, Baseline());
    BMessage saved;
    fFactory.SaveTrackSettings(&track, &saved);

    const struct {
        const char* name;
        type_code type;
    } keys[] = {
        {"ZP_name", B_STRING_TYPE},
        {"ZP_cutoff", B_FLOAT_TYPE},
        {"ZP_resonance", B_FLOAT_TYPE},
        {"ZP_envmod", B_FLOAT_TYPE},
        {"ZP_decay", B_FLOAT_TYPE},
        {"ZP_delay", B_FLOAT_TYPE},
        {"ZP_feedback", B_FLOAT_TYPE},
        {"ZP_distortion", B_FLOAT_TYPE},
        {"ZP_tune", B_INT16_TYPE},
    };
    ASSERT_EQ(saved.CountNames(B_ANY_TYPE), 9);
    for (int32 i = 0; i < 9; i++) {
        char* name = NULL;
        type_code type = 0;
        int32 count = 0;
        ASSERT_EQ(saved.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
        EXPECT_STREQ(name, keys[i].name);
        EXPECT_EQ(type, keys[i].type) << keys[i].name;
        EXPECT_EQ(count, 1) << keys[i].name;
    }
    const char* kind = NULL;
    ASSERT_EQ(saved.FindString("ZP_name", &kind), B_OK);
    EXPECT_STREQ(kind, "ZP140");
    EXPECT_EQ(SoundFromSettings(saved), Baseline());
}

TEST_F(Settings, SaveThenLoadRestoresEveryValueExactly)
{
    const Sound cases[] = {
        // Panel values: the distortion depth of knob 64, tune at the bottom.
        {0.5f, 0.25f, 0.75f, 1.0f, 0.125f, 0.875f, 24576.0f, -12},
        // Values no knob gives, with bits that any rounding would change.
        {std::nextafter(0.3f, 1.0f), 1e-40f, -0.0f, 0.1f, std::nextafter(1.0f, 0.0f), 1.0f / 3,
            49152.0f - 0.5f, 12},
        // Each range's ends.
        {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 12},
    };
    for (const Sound& sound : cases) {
        SCOPED_TRACE(testing::Message() << sound);
        SpecialTrack source;
        SetSound(source, sound);
        BMessage stored = Saved(&source);

        SpecialTrack target;
        fFactory.LoadTrackSettings(&target, &stored);
        EXPECT_EQ(SnapshotOf(target), SnapshotOf(source));
        EXPECT_EQ(SoundOf(target), sound);

        // Saved again, the loaded track gives the very same bytes.
        BMessage again;
        fFactory.SaveTrackSettings(&target, &again);
        BMessage first;
        fFactory.SaveTrackSettings(&source, &first);
        EXPECT_EQ(Flattened(again), Flattened(first));
    }
}

TEST_F(Settings, MissingKeysGiveANewTracksSound)
{
    SpecialTrack track;
    SetSound(track, Baseline());
    BMessage empty;
    fFactory.LoadTrackSettings(&track, &empty);
    EXPECT_EQ(SnapshotOf(track), FreshSnapshot());

    // A message with some of the keys: the others read as 0, a key of
    // another type counts as missing and "ZP_name" is never looked at.
    SetSound(track, Baseline());
    BMessage some;
    some.AddString("ZP_name", "something else");
    some.AddDouble("ZP_cutoff", 0.5);
    some.AddFloat("ZP_feedback", 0.5f);
    some.AddInt16("ZP_tune", 5);
    fFactory.LoadTrackSettings(&track, &some);
    Sound expected;
    expected.feedback = 0.5f;
    expected.tune = 5;
    EXPECT_EQ(SoundOf(track), expected);
}

// A song edited by hand holds any number: loading takes each value to the
// nearest end of its knob's range (a NaN to 0), so that the track keeps a
// sound the panel could give it. Without this a cutoff of 90 left the
// filter's output not a number for the rest of the song.
TEST_F(Settings, LoadHoldsEveryValueToItsKnobsRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float stored;
        float unit;  // the filter controls, the delay send and the feedback
        float depth; // the distortion depth
    } cases[] = {
        {90.0f, 1.0f, 90.0f},
        {45.0f, 1.0f, 45.0f},
        {-5.0f, 0.0f, 0.0f},
        {1e30f, 1.0f, 49152.0f},
        {-1e30f, 0.0f, 0.0f},
        {inf, 1.0f, 49152.0f},
        {-inf, 0.0f, 0.0f},
        {nan, 0.0f, 0.0f},
        {-nan, 0.0f, 0.0f},
        {std::nextafter(1.0f, 2.0f), 1.0f, std::nextafter(1.0f, 2.0f)},
        {49153.0f, 1.0f, 49152.0f},
        {-0.0f, -0.0f, -0.0f},
    };
    const char* const unitKeys[] = {
        "ZP_cutoff", "ZP_resonance", "ZP_envmod", "ZP_decay", "ZP_delay", "ZP_feedback"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        BMessage settings;
        for (const char* key : unitKeys)
            settings.AddFloat(key, c.stored);
        settings.AddFloat("ZP_distortion", c.stored);
        SpecialTrack track;
        SetSound(track, Baseline());
        fFactory.LoadTrackSettings(&track, &settings);
        const Sound expected = {c.unit, c.unit, c.unit, c.unit, c.unit, c.unit, c.depth, 0};
        EXPECT_EQ(SoundOf(track), expected);

        // The filter derives the same values from a clamped control as
        // from the knob's own end.
        SpecialTrack reference;
        SetSound(reference, expected);
        EXPECT_EQ(SnapshotOf(track), SnapshotOf(reference));
    }
}

// The key holds 16 bits: a transposition beyond them is saved as its low
// 16 bits, as the stored format always has, and a stored tune loads
// sign-extended and held to an octave either way.
TEST_F(Settings, TuneKeepsItsLow16BitsAndLoadsWithinAnOctave)
{
    const struct {
        int32 tune;
        int16 saved;
        int32 loaded;
    } cases[] = {
        {40000, -25536, -12},
        {-40000, 25536, 12},
        {65536, 0, 0},
        {-32769, 32767, 12},
        {-12, -12, -12},
        {12, 12, 12},
        {13, 13, 12},
        {-13, -13, -12},
        {-5, -5, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tune);
        SpecialTrack track;
        track.tune = c.tune;
        BMessage stored = Saved(&track);
        int16 saved = 0;
        ASSERT_EQ(stored.FindInt16("ZP_tune", &saved), B_OK);
        EXPECT_EQ(saved, c.saved);

        SpecialTrack loaded;
        fFactory.LoadTrackSettings(&loaded, &stored);
        EXPECT_EQ(int32(loaded.tune), c.loaded);
    }
}

// What a song file of the older kind holds at the block's place: some
// bytes before, one flattened settings message, some bytes after.
std::vector<char> LegacyFile(const BMessage& settings, size_t* offset)
{
    const char before[] = "songdata";
    const char after[] = "more song";
    std::vector<char> bytes(before, before + 8);
    *offset = bytes.size();
    std::vector<char> block = Flattened(settings);
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.insert(bytes.end(), after, after + sizeof(after));
    return bytes;
}

TEST_F(Settings, LegacyBlockOfAnotherCodeIsRefusedUntouched)
{
    SpecialTrack source;
    SetSound(source, {0.5f, 0.25f, 0.75f, 1.0f, 0.125f, 0.875f, 24576.0f, -12});
    BMessage settings;
    fFactory.SaveTrackSettings(&source, &settings);
    size_t offset = 0;
    TempFile file(LegacyFile(settings, &offset));

    for (long code : {2999L, 3001L, 0L, -3000L, 3000L + 65536L}) {
        SCOPED_TRACE(code);
        BFile in(file.Path(), B_READ_ONLY);
        ASSERT_EQ(in.InitCheck(), B_OK);
        ASSERT_EQ(in.Seek(offset, SEEK_SET), off_t(offset));
        SpecialTrack track;
        SetSound(track, Baseline());
        EXPECT_FALSE(fFactory.Load(&track, 0, &in, 0, code));
        EXPECT_EQ(in.Position(), off_t(offset));
        EXPECT_EQ(SoundOf(track), Baseline());
    }
}

TEST_F(Settings, LegacyBlockIsReadFromTheFilesPosition)
{
    SpecialTrack source;
    const Sound sound = {0.5f, 0.25f, 0.75f, 1.0f, 0.125f, 0.875f, 24576.0f, -12};
    SetSound(source, sound);
    BMessage settings;
    fFactory.SaveTrackSettings(&source, &settings);
    size_t offset = 0;
    TempFile file(LegacyFile(settings, &offset));

    BFile in(file.Path(), B_READ_ONLY);
    ASSERT_EQ(in.Seek(offset, SEEK_SET), off_t(offset));
    SpecialTrack track;
    EXPECT_TRUE(fFactory.Load(&track, 7, &in, 9, 3000));
    EXPECT_EQ(SnapshotOf(track), SnapshotOf(source));
    // Exactly the block is consumed: the host reads on from there.
    EXPECT_EQ(in.Position(), off_t(offset + settings.FlattenedSize()));
}

// A block that holds no valid message gives an empty message's settings,
// and the block still counts as read. The address-sanitizer build checks
// that no byte outside the file's data is touched on the way.
TEST_F(Settings, LegacyBlockWithoutAValidMessageGivesANewTracksSound)
{
    SpecialTrack source;
    SetSound(source, {0.5f, 0.25f, 0.75f, 1.0f, 0.125f, 0.875f, 24576.0f, -12});
    BMessage settings;
    fFactory.SaveTrackSettings(&source, &settings);
    const std::vector<char> valid = Flattened(settings);

    std::vector<char> garbage(300);
    srand(1983);
    for (char& byte : garbage)
        byte = char(rand());
    std::vector<char> truncated(valid.begin(), valid.begin() + valid.size() / 2);
    std::vector<char> headerOnly(valid.begin(), valid.begin() + 17);
    // A header that claims far more than the file holds.
    std::vector<char> huge = valid;
    int32 size = 0x7fffffff;
    memcpy(huge.data() + 8, &size, sizeof(size));
    // A field whose data length runs past the message's end: in the small
    // form a field's data length is the byte before its name's length.
    std::vector<char> overlong = valid;
    const std::string image(valid.begin(), valid.end());
    const size_t name = image.find("ZP_cutoff");
    ASSERT_NE(name, std::string::npos);
    ASSERT_EQ(overlong[name - 1], char(strlen("ZP_cutoff")));
    ASSERT_EQ(overlong[name - 2], char(sizeof(float)));
    overlong[name - 2] = char(0xff);

    const struct {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {
        {"an empty file", {}},
        {"garbage", garbage},
        {"a truncated message", truncated},
        {"a header alone", headerOnly},
        {"a size beyond the file", huge},
        {"a damaged field", overlong},
        {"a few bytes", {'1', 'B', 'O'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        BFile in(file.Path(), B_READ_ONLY);
        ASSERT_EQ(in.InitCheck(), B_OK);
        SpecialTrack track;
        SetSound(track, Baseline());
        EXPECT_TRUE(fFactory.Load(&track, 0, &in, 0, 3000));
        EXPECT_EQ(SnapshotOf(track), FreshSnapshot());
        off_t fileSize = 0;
        ASSERT_EQ(in.GetSize(&fileSize), B_OK);
        EXPECT_LE(in.Position(), fileSize);
    }
}

TEST_F(Settings, LegacyBlockWithoutAFileIsRefused)
{
    SpecialTrack track;
    SetSound(track, Baseline());
    EXPECT_FALSE(fFactory.Load(&track, 0, NULL, 0, 3000));
    EXPECT_EQ(SoundOf(track), Baseline());
}

// The legacy path applies the block through the virtual LoadTrackSettings,
// so a factory derived from this one sees it.
class RecordingBoost : public ZPTrackBoost {
public:
    void LoadTrackSettings(Track* track, BMessage* settings) override
    {
        loads++;
        received = *settings;
        ZPTrackBoost::LoadTrackSettings(track, settings);
    }

    int loads = 0;
    BMessage received;
};

TEST_F(Settings, LegacyBlockGoesThroughTheVirtualLoad)
{
    BMessage settings;
    settings.AddFloat("ZP_delay", 0.5f);
    size_t offset = 0;
    TempFile file(LegacyFile(settings, &offset));
    BFile in(file.Path(), B_READ_ONLY);
    in.Seek(offset, SEEK_SET);

    RecordingBoost factory;
    SpecialTrack track;
    EXPECT_TRUE(factory.Load(&track, 0, &in, 0, 3000));
    EXPECT_EQ(factory.loads, 1);
    float delay = 0.0f;
    EXPECT_EQ(factory.received.FindFloat("ZP_delay", &delay), B_OK);
    EXPECT_EQ(delay, 0.5f);
    EXPECT_EQ(float(track.deverb.delaySend), 0.5f);
    delete factory.panel;
}

// Renders a few blocks of one note on a track and returns the left channel.
std::vector<float> Render(Track* track)
{
    track->Message(SM_STEP_LENGTH, 8820.0f);
    Note note(45, 1.0f);
    track->newVoice(&note, 0);
    std::vector<float> left(256 * 8, 0.0f), right(256 * 8, 0.0f);
    for (int block = 0; block < 8; block++) {
        float* buffers[2] = {left.data(), right.data()};
        track->Process(buffers, 256, block * 256);
    }
    return left;
}

TEST_F(Settings, TwoTracksAreIndependent)
{
    Track* first = fFactory.getTrack();
    Track* second = fFactory.getTrack();
    Track* reference = fFactory.getTrack();

    BMessage settings;
    settings.AddFloat("ZP_cutoff", 1.0f);
    settings.AddFloat("ZP_resonance", 1.0f);
    settings.AddFloat("ZP_distortion", 30000.0f);
    settings.AddInt16("ZP_tune", 7);
    fFactory.LoadTrackSettings(first, &settings);

    BMessage secondSettings;
    fFactory.SaveTrackSettings(second, &secondSettings);
    EXPECT_EQ(SoundFromSettings(secondSettings), Sound());

    // Rendered in turns, the second track sounds exactly as a new one and
    // the first one differently.
    const std::vector<float> loud = Render(first);
    const std::vector<float> plain = Render(second);
    const std::vector<float> fresh = Render(reference);
    EXPECT_EQ(plain, fresh);
    EXPECT_NE(loud, fresh);
    float peak = 0.0f;
    for (float sample : fresh)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.01f) << "a note must sound for the comparison to mean anything";
    delete first;
    delete second;
    delete reference;
}

} // namespace
