// Real plug-ins of Debian in the instrument window: Nekobi's generic view
// follows the plug-in and drives it, and every plug-in of the packages the
// tests install (dpf-plugins-vst, amsynth) that loads lives through its
// window (built and shown, a second of idle, activated, deactivated, quit)
// in a process of its own, without a crash and without an assertion of its
// toolkit. A plug-in that is not installed is skipped, and said so.
#include <MenuBar.h>
#include <ParameterSlider.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "simulated_user.h"
#include "ui_support.h"
#include "watchdog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

const char* const kVstFolder = "/usr/lib/vst";

// The plug-ins of those packages, below kVstFolder. Whatever else a machine
// has installed there is left alone: a collection of a hundred and more
// plug-ins would make this test last minutes, and they are not ours to vouch
// for.
const char* const kPackagedPlugIns[] = {
    "3BandEQ-vst.so", "3BandSplitter-vst.so", "AmplitudeImposer-vst.so", "CycleShifter-vst.so",
    "Kars-vst.so", "MVerb-vst.so", "MaBitcrush-vst.so", "MaFreeverb-vst.so",
    "MaGigaverb-vst.so", "MaPitchshift-vst.so", "Nekobi-vst.so", "PingPongPan-vst.so",
    "ProM.vst/ProM.so", "SoulForce-vst.so", "glBars-vst.so", "amsynth_vst.so",
};

bool
installed(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// What the slider of parameter i must show.
int32
shown(AEffect* effect, int32 i)
{
    return int32(std::lround(effect->getParameter(effect, i) * ParameterSlider::kSteps));
}

TEST(RealPlugIns, NekobisSlidersFollowThePlugInAndTurnIt)
{
    Watchdog watchdog;
    const std::string path = std::string(kVstFolder) + "/Nekobi-vst.so";
    if (!installed(path))
        GTEST_SKIP() << "Nekobi is not installed";
    std::unique_ptr<VSTInstrumentPlugin> instrument(new VSTInstrumentPlugin(path.c_str()));
    ASSERT_NE(instrument->fEffect, nullptr);
    AEffect* effect = instrument->fEffect;
    WPlugWindow* window = new WPlugWindow(instrument.get(), true);
    window->Show();
    VSTConfigureView* view = window->ConfigureView();
    ASSERT_NE(view, nullptr);
    ASSERT_GT(effect->numParams, 1);

    std::vector<int32> values;
    ASSERT_EQ(simulated_user::RunOnThread(window, [&] { values = slider_values(view); }), B_OK);
    ASSERT_EQ(values.size(), size_t(effect->numParams));
    for (int32 i = 0; i < effect->numParams; i++)
        EXPECT_EQ(values[i], shown(effect, i)) << i;

    // The plug-in changes (as a preset would change it); the loaded
    // settings refresh the sliders.
    effect->setParameter(effect, 1, 0.25f);
    int32 changed = shown(effect, 1);
    BMessage settings;
    window->LoadPref(&settings);
    ASSERT_EQ(simulated_user::RunOnThread(window, [&] { values = slider_values(view); }), B_OK);
    EXPECT_EQ(values[1], changed);

    // A program chosen from the menu, where the plug-in has more than one.
    if (effect->numPrograms > 1) {
        BMenu* programs = window->MenuBar()->SubmenuAt(1);
        ASSERT_EQ(simulated_user::Choose(window, programs->ItemAt(1)), B_OK);
        ASSERT_EQ(simulated_user::RunOnThread(window, [&] { values = slider_values(view); }),
            B_OK);
        for (int32 i = 0; i < effect->numParams; i++)
            EXPECT_EQ(values[i], shown(effect, i)) << i;
    }

    // The user turns the cutoff slider (the first parameter, the wave
    // form, has only two values).
    ParameterSlider* slider = static_cast<ParameterSlider*>(view->ChildAt(2));
    ASSERT_EQ(simulated_user::Turn(slider, 300), B_OK);
    EXPECT_NEAR(effect->getParameter(effect, 2), 0.3f, 1e-3f);

    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// A home of its own for the plug-ins, which write their settings there.
class TemporaryHome {
public:
    TemporaryHome()
    {
        char name[] = "/tmp/hulm-ui-home-XXXXXX";
        fPath = mkdtemp(name) != nullptr ? name : "";
        for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* old = getenv(key);
            fSaved.push_back({key, old != nullptr, old != nullptr ? old : ""});
            setenv(key, fPath.c_str(), 1);
        }
    }

    ~TemporaryHome()
    {
        for (const Saved& saved : fSaved) {
            if (saved.had)
                setenv(saved.key, saved.value.c_str(), 1);
            else
                unsetenv(saved.key);
        }
        std::error_code ignored;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ignored);
    }

    bool IsValid() const { return !fPath.empty(); }

private:
    struct Saved {
        const char* key;
        bool had;
        std::string value;
    };
    std::string fPath;
    std::vector<Saved> fSaved;
};

TEST(RealPlugIns, EveryPlugInLivesThroughItsWindow)
{
    if (!installed(kVstFolder))
        GTEST_SKIP() << kVstFolder << " does not exist";
    TemporaryHome home;
    ASSERT_TRUE(home.IsValid());
    std::vector<std::string> plugIns;
    std::string missing;
    for (const char* name : kPackagedPlugIns) {
        const std::string path = std::string(kVstFolder) + "/" + name;
        if (installed(path))
            plugIns.push_back(path);
        else
            missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty())
        printf("not installed, so not tried: %s\n", missing.c_str());
    if (plugIns.empty())
        GTEST_SKIP() << "none of the packaged plug-ins is installed";
    int lived = 0;
    for (const std::string& plugIn : plugIns) {
        SCOPED_TRACE(plugIn);
        RunOptions options;
        options.timeoutSeconds = 60;
        RunResult result = run_program(PLUGIN_LIFE_PROGRAM, {plugIn}, options);
        // 2: not an instrument that loads here; it has no window.
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 2)
            << "exit " << result.exitCode << "\n" << result.err;
        EXPECT_EQ(result.err.find("CRITICAL"), std::string::npos) << result.err;
        if (result.exitCode == 0)
            lived++;
    }
    EXPECT_GT(lived, 0);
}

} // namespace
