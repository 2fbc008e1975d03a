// A preset file that trelk preset export writes loads in another host with
// the same parameter values. The other host is the plain Linux VST 2 host
// of these tests (VstHost.h), which applies a file the way any host does:
// setParameter for each value of an 'FxCk' program, effSetChunk with the
// isPreset index for an 'FPCh' one. Ardour, the headless host Debian has,
// reads no VST preset files at all, so it cannot take part.
//
// The track's sound is given by importing a parameter preset into it, so
// that what the other host must end with is known: the values a host gets
// from the instrument after setting those parameters itself.
#include <ExitCodes.h>
#include <VstPresetFile.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "ScopedVariable.h"
#include "TestFolder.h"
#include "VstHost.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class PresetInAnotherHost : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.BecomeHome()); }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(),
            {"-q", "--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti"});
        return run_program(TRELK_PROGRAM, args);
    }

    void LoadsInAnotherHost(const std::string& path, const char* entry, VstPresetKind kind);

    TestFolder fFolder;
};

std::vector<float> parameters_of(VstSynth& host)
{
    std::vector<float> values(size_t(host.fEffect->numParams));
    for (size_t i = 0; i < values.size(); i++)
        values[i] = host.fEffect->getParameter(host.fEffect, VstInt32(i));
    return values;
}

// Gives the track a known sound by importing a parameter preset, exports
// it as a .fxp of kind, and loads that into the plain host.
void PresetInAnotherHost::LoadsInAnotherHost(const std::string& path, const char* entry,
    VstPresetKind kind)
{
    const std::string instrument = path.substr(path.rfind('/') + 1);
    ASSERT_EQ(symlink(path.c_str(), (fFolder / ("vsti/" + instrument)).c_str()), 0);
    // What a host ends with after setting these values itself.
    VstSynth reference(entry, 44100.0f, path);
    ASSERT_NE(reference.fEffect, nullptr);
    VstPreset given;
    given.pluginID = uint32(reference.fEffect->uniqueID);
    given.pluginVersion = reference.fEffect->version;
    given.name = "Given";
    for (int32 i = 0; i < reference.fEffect->numParams; i++) {
        given.parameters.push_back(float(i % 7 + 1) / 8.0f);
        reference.fEffect->setParameter(reference.fEffect, i, given.parameters.back());
    }
    const std::vector<float> expected = parameters_of(reference);
    {
        // Else a host that loaded nothing would pass.
        VstSynth fresh(entry, 44100.0f, path);
        ASSERT_NE(parameters_of(fresh), expected);
    }

    std::string bytes;
    std::string why;
    ASSERT_TRUE(write_vst_preset(given, &bytes, &why)) << why;
    const std::string givenFile = fFolder.Write("given.fxp", bytes);
    const std::string song = fFolder.Write("song.json",
        R"({"format": "trelk-song", "version": 2, "tempo": 120,
 "tracks": [{"name": "keys", "kind": "VSTi Wrap", "settings": {"fields": {
 "plugin_name": {"string": ")" + instrument + R"("}}},
   "patterns": {"a": "A2"}}],
 "arrangement": [{"play": {"keys": "a"}}]})");
    const std::string givenSong = fFolder / "given.json";
    const std::string written = fFolder / "written.fxp";
    RunResult run = Trelk({"preset", "import", song, "--track", "keys", givenFile, "-o",
        givenSong});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    run = Trelk({"preset", "export", givenSong, "--track", "keys", "-o", written});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;

    VstPreset preset;
    bytes = slurp(written);
    ASSERT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &preset, &why)) << why;
    ASSERT_EQ(preset.kind, kind);
    EXPECT_EQ(preset.pluginID, uint32(reference.fEffect->uniqueID));

    VstSynth host(entry, 44100.0f, path);
    ASSERT_NE(host.fEffect, nullptr);
    if (preset.kind == kVstProgram) {
        ASSERT_EQ(preset.parameters.size(), expected.size());
        for (size_t i = 0; i < preset.parameters.size(); i++)
            host.fEffect->setParameter(host.fEffect, VstInt32(i), preset.parameters[i]);
    } else {
        // A copy with a zero after it, as hosts hand chunks over: some
        // plug-ins read theirs as text.
        std::string chunk = preset.chunk + std::string(8, '\0');
        host.Dispatch(effSetChunk, 1, VstIntPtr(preset.chunk.size()), chunk.data());
    }
    const std::vector<float> loaded = parameters_of(host);
    ASSERT_EQ(loaded.size(), expected.size());
    for (size_t i = 0; i < loaded.size(); i++)
        EXPECT_NEAR(loaded[i], expected[i], 1e-6) << "parameter " << i;
}

TEST_F(PresetInAnotherHost, TheSynthsPlugInTakesAProgramChunk)
{
    LoadsInAnotherHost(zp140_vst_path(), "VSTPluginMain", kVstProgramChunk);
}

TEST_F(PresetInAnotherHost, NekobiTakesParameterValues)
{
    if (access("/usr/lib/vst/Nekobi-vst.so", R_OK) != 0)
        GTEST_SKIP() << "Nekobi (dpf-plugins-vst) is not installed";
    LoadsInAnotherHost("/usr/lib/vst/Nekobi-vst.so", "main", kVstProgram);
}

TEST_F(PresetInAnotherHost, AmsynthTakesAProgramChunk)
{
    if (access("/usr/lib/vst/amsynth_vst.so", R_OK) != 0)
        GTEST_SKIP() << "amsynth is not installed";
    NoLeakCheck noLeakCheck;
    // Kept loaded until the process ends, so that the leak checker of the
    // address-sanitizer build can still name amsynth as the owner of the
    // memory its instances leak here.
    dlopen("/usr/lib/vst/amsynth_vst.so", RTLD_NOW | RTLD_LOCAL);
    LoadsInAnotherHost("/usr/lib/vst/amsynth_vst.so", "VSTPluginMain", kVstProgramChunk);
}

} // namespace

// Leaks inside the plug-ins' own code are theirs; ours are still reported.
extern "C" const char*
__lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\n";
}
