// Debian's real instruments (Nekobi and Kars from dpf-plugins-vst, and
// amsynth) through the wrapper's track, isolated and in process: the same
// notes give the same samples, and amsynth's chunk crosses both ways byte
// for byte. A plug-in that is not installed is skipped.

#include <gtest/gtest.h>

#include "BridgeSupport.h"
#include "SpecialTrack.h"

#include <Message.h>
#include <Note.h>
#include <image.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

std::string
real_path(const char* file)
{
    return std::string("/usr/lib/vst/") + file;
}

// True when the plug-in is there. The test then keeps a reference of its
// own to it until the process ends, so that the leak checker of the
// address-sanitizer build can still name the add-on of a plug-in's own
// leak (amsynth leaks memory of each instance) after the instrument
// unloaded it.
bool
installed(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    load_add_on(path.c_str());
    return true;
}

// Plays a phrase on a track of the instrument, in blocks of the host's
// sizes (1024 frames, and a short one where a step would end), and returns
// what the track added into its buffers.
Rendered
play_phrase(const std::string& path, bool isolate, bool* wasIsolated)
{
    IsolationScope scope(isolate);
    SpecialTrack track("VSTi");
    track.LoadVSTi(path.c_str());
    Rendered rendered;
    *wasIsolated = track.getHulm() != NULL && track.getHulm()->IsIsolated();
    if (track.getHulm() == NULL || track.getHulm()->fEffect == NULL)
        return rendered;
    const int notes[] = {48, 55, 60, 63};
    const long blocks[] = {1024, 1024, 333, 1024, 691};
    for (int n = 0; n < 4; n++) {
        Note note(notes[n], 0.5f + 0.1f * float(n));
        track.newVoice(&note, 0);
        for (long frames : blocks) {
            std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
            float* buffers[2] = {left.data(), right.data()};
            TrelkHost::Get()->EnterAudio();
            track.Process(buffers, frames, 0);
            TrelkHost::Get()->LeaveAudio();
            rendered.left.insert(rendered.left.end(), left.begin(), left.end());
            rendered.right.insert(rendered.right.end(), right.begin(), right.end());
        }
        track.stopVoice(notes[n]);
    }
    return rendered;
}

class RealBridge : public testing::TestWithParam<const char*> {};

TEST_P(RealBridge, TheTrackPlaysTheSameSamplesIsolatedAndInProcess)
{
    std::string path = real_path(GetParam());
    if (!installed(path))
        GTEST_SKIP() << path << " is not installed";
    // Isolated first: an instrument that draws noise from the process's
    // generator then starts from the same state in both processes.
    bool isolated = false;
    bool inProcessIsolated = true;
    Rendered inBridge = play_phrase(path, true, &isolated);
    Rendered inProcess = play_phrase(path, false, &inProcessIsolated);
    ASSERT_TRUE(isolated) << "the bridge did not load " << path;
    EXPECT_FALSE(inProcessIsolated);
    ASSERT_FALSE(inProcess.left.empty());
    EXPECT_FALSE(silent(inProcess.left)) << "a phrase that shows nothing";
    ASSERT_EQ(inBridge.left.size(), inProcess.left.size());
    size_t differ = 0;
    for (size_t i = 0; i < inProcess.left.size(); i++) {
        if (inBridge.left[i] != inProcess.left[i] || inBridge.right[i] != inProcess.right[i])
            differ++;
    }
    EXPECT_EQ(differ, 0u) << "samples that differ, of " << inProcess.left.size();
}

INSTANTIATE_TEST_SUITE_P(Debian, RealBridge,
    testing::Values("Nekobi-vst.so", "Kars-vst.so", "amsynth_vst.so"));

// amsynth's chunk, as effGetChunk gives it.
std::string
chunk_of(VSTInstrumentPlugin& instrument)
{
    void* data = NULL;
    VstIntPtr size = instrument.fEffect->dispatcher(instrument.fEffect, effGetChunk, 0, 0, &data,
        0.0f);
    if (data == NULL || size <= 0)
        return std::string();
    return std::string(static_cast<const char*>(data), size_t(size));
}

TEST(RealBridgeChunk, AmsynthsChunkRoundTripsByteForByte)
{
    std::string path = real_path("amsynth_vst.so");
    if (!installed(path))
        GTEST_SKIP() << path << " is not installed";
    std::string inProcessChunk;
    std::string changedInProcess;
    {
        IsolationScope scope(false);
        VSTInstrumentPlugin instrument(path.c_str());
        ASSERT_NE(instrument.fEffect, nullptr);
        inProcessChunk = chunk_of(instrument);
        instrument.fEffect->setParameter(instrument.fEffect, 3, 0.25f);
        changedInProcess = chunk_of(instrument);
    }
    IsolationScope scope(true);
    VSTInstrumentPlugin instrument(path.c_str());
    ASSERT_TRUE(instrument.IsIsolated());
    std::string chunk = chunk_of(instrument);
    EXPECT_GT(chunk.size(), 100u);
    EXPECT_EQ(chunk, inProcessChunk);
    instrument.fEffect->setParameter(instrument.fEffect, 3, 0.25f);
    std::string changed = chunk_of(instrument);
    EXPECT_EQ(changed, changedInProcess);
    EXPECT_NE(changed, chunk);

    // Back to the first sound through the wrapper's own saving, and out
    // again: the same bytes.
    BMessage config;
    {
        IsolationScope inProcessScope(false);
        VSTInstrumentPlugin fresh(path.c_str());
        fresh.GetConfig(&config);
    }
    instrument.SetConfig(&config);
    EXPECT_EQ(chunk_of(instrument), chunk);
    BMessage again;
    instrument.GetConfig(&again);
    const void* a = NULL;
    const void* b = NULL;
    ssize_t aSize = 0;
    ssize_t bSize = 0;
    ASSERT_EQ(config.FindData("chunk", B_RAW_TYPE, 0, &a, &aSize), B_OK);
    ASSERT_EQ(again.FindData("chunk", B_RAW_TYPE, 0, &b, &bSize), B_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(a), size_t(aSize)),
        std::string(static_cast<const char*>(b), size_t(bSize)));
}

} // namespace

// Leaks inside the plug-ins' own code are theirs; ours are still reported.
extern "C" const char*
__lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\n";
}
