// Isolated instruments whose bridge fails: killed by a signal, stopped so
// that it answers nothing, ended while it loads, and the wrapper it runs
// for killed. Each makes its instrument silent from then on, reports its
// track once with what happened, and leaves no process behind.

#include <gtest/gtest.h>

#include "BridgeSupport.h"

#include <OS.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A stand-in for the track: the host only keeps its address.
const Track* const kTrack = reinterpret_cast<const Track*>(0x1000);

// Waits up to five seconds for a process to be gone: reaped, or (when it
// is not ours to reap) at least no longer running.
bool
gone_soon(pid_t pid, bool ours = true)
{
    for (int i = 0; i < 500; i++) {
        if (ours ? !process_exists(pid) : !process_running(pid))
            return true;
        snooze(10000);
    }
    return false;
}

std::vector<LostTrackReport>
reports_of(const Track* track)
{
    std::vector<LostTrackReport> mine;
    for (const LostTrackReport& report : TrelkHost::Get()->TakeLostTracks()) {
        if (report.track == track)
            mine.push_back(report);
    }
    return mine;
}

struct FaultCase {
    const char* name;
    // The test instrument's fault (TEST_INSTRUMENT_FAULT), which strikes
    // inside the plug-in's own call; or none, and a signal from outside
    // instead, as the system's out-of-memory killer or a user sends one.
    const char* fault;
    int signal;
    // A control call meets the fault rather than a render.
    bool control;
    int32 timeoutMs;
    const char* why;
};

class BridgeFault : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        // In the sanitizer builds the bridge is built with a sanitizer too,
        // which would turn its crash into an exit of its own: the bridge is
        // told to leave crashes to the system.
        for (const char* variable : {"TSAN_OPTIONS", "ASAN_OPTIONS"}) {
            const char* before = getenv(variable);
            fSaved.push_back(before != nullptr ? before : "");
            std::string options = fSaved.back();
            options += (options.empty() ? "" : ":") + std::string("handle_segv=0:handle_abort=0");
            setenv(variable, options.c_str(), 1);
        }
    }

    void TearDown() override
    {
        unsetenv("TEST_INSTRUMENT_FAULT");
        setenv("TSAN_OPTIONS", fSaved[0].c_str(), 1);
        setenv("ASAN_OPTIONS", fSaved[1].c_str(), 1);
    }

    std::vector<std::string> fSaved;
};

TEST_P(BridgeFault, TheTrackIsSilentFromTheFaultOnAndReportedOnce)
{
    const FaultCase& fault = GetParam();
    TrelkHost::Get()->ForgetTrack(kTrack);
    TrelkHost::Get()->TakeLostTracks();
    if (fault.fault != nullptr)
        setenv("TEST_INSTRUMENT_FAULT", fault.fault, 1);
    IsolationScope scope(true, fault.timeoutMs);
    auto instrument
        = std::make_unique<VSTInstrumentPlugin>(test_instrument_path("ti_faulty").c_str());
    ASSERT_TRUE(instrument->IsIsolated());
    instrument->SetTrack(kTrack);
    pid_t child = instrument->Bridge()->Child();

    // The first render call is the plug-in's own.
    Rendered before;
    instrument->SendNote(60, 1.0f, true);
    render_block(*instrument, 256, &before);
    ASSERT_FALSE(silent(before.left));

    if (fault.signal != 0) {
        // A signal from outside lands when the bridge is next scheduled;
        // the call below is meant to meet the bridge stopped or dead.
        ASSERT_EQ(kill(child, fault.signal), 0);
        for (int i = 0; i < 500; i++) {
            char state = process_state(child);
            if (fault.signal == SIGSTOP ? state == 'T' : (state == 'Z' || state == 0))
                break;
            snooze(2000);
        }
    }
    bigtime_t start = system_time();
    Rendered after;
    if (fault.control)
        EXPECT_EQ(instrument->ParameterName(0), BString());
    else
        render_block(*instrument, 256, &after);
    bigtime_t took = system_time() - start;
    bool hangs = fault.signal == SIGSTOP
        || (fault.fault != nullptr && strncmp(fault.fault, "hang", 4) == 0);
    if (hangs) {
        // Nothing but the deadline can tell a bridge that hangs: a block's
        // own, a control call's at least a second.
        EXPECT_GE(took, bigtime_t(fault.control ? 1000000 : fault.timeoutMs * 1000));
    } else {
        // A bridge that died is noticed when it dies, not at the deadline.
        EXPECT_LT(took, bigtime_t(fault.timeoutMs) * 1000 / 2);
    }
    EXPECT_TRUE(instrument->Bridge()->IsLost());
    EXPECT_EQ(std::string(instrument->Bridge()->LostReason()), std::string(fault.why));
    EXPECT_TRUE(silent(after.left) && silent(after.right));

    // From then on: silence, answers of 0, at once, and the one report.
    bigtime_t quiet = system_time();
    for (int i = 0; i < 3; i++) {
        Rendered more;
        instrument->SendNote(62, 1.0f, true);
        render_block(*instrument, 512, &more);
        EXPECT_TRUE(silent(more.left) && silent(more.right));
    }
    EXPECT_EQ(instrument->fEffect->getParameter(instrument->fEffect, 0), 0.0f);
    EXPECT_LT(system_time() - quiet, bigtime_t(fault.timeoutMs) * 1000);
    std::vector<LostTrackReport> reports = reports_of(kTrack);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].why, fault.why);

    // The bridge was killed and reaped, off the render thread, before the
    // instrument went.
    EXPECT_TRUE(gone_soon(child));
    instrument.reset();
    EXPECT_EQ(bridge_mappings(), 0);
    EXPECT_TRUE(reports_of(kTrack).empty()) << "a second report";
    TrelkHost::Get()->ForgetTrack(kTrack);
}

// The address-sanitizer build checks for undefined behaviour as well, in
// the test instrument too: its store through a null pointer ends the
// bridge with status 1 before it can crash.
#if defined(__SANITIZE_ADDRESS__)
const char* const kCrashWhy = "ti_faulty.so exited with status 1";
#else
const char* const kCrashWhy = "ti_faulty.so crashed (signal 11)";
#endif

INSTANTIATE_TEST_SUITE_P(Faults, BridgeFault,
    testing::Values(
        FaultCase{"crash", "crash:2", 0, false, 4000, kCrashWhy},
        FaultCase{"abort", "abort:2", 0, false, 4000, "ti_faulty.so crashed (signal 6)"},
        FaultCase{"exit", "exit:2", 0, false, 4000, "ti_faulty.so exited with status 3"},
        FaultCase{"hang_in_process", "hang-process:2", 0, false, 150,
            "ti_faulty.so did not answer a block within 150 ms"},
        FaultCase{"hang_in_dispatcher", "hang-dispatcher:8", 0, true, 150,
            "ti_faulty.so stopped answering its dispatcher"},
        FaultCase{"killed", nullptr, SIGKILL, false, 4000, "ti_faulty.so crashed (signal 9)"},
        FaultCase{"killed_at_a_control_call", nullptr, SIGSEGV, true, 4000,
            "ti_faulty.so crashed (signal 11)"},
        FaultCase{"stopped", nullptr, SIGSTOP, false, 150,
            "ti_faulty.so did not answer a block within 150 ms"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(BridgeLoss, ABridgeThatEndsWhileItLoadsIsReportedOnceTheTrackIsKnown)
{
    TrelkHost::Get()->ForgetTrack(kTrack);
    TrelkHost::Get()->TakeLostTracks();
    IsolationScope scope(true);
    // This instrument calls exit() in effOpen: in process it would end the
    // host; here only its bridge goes.
    VSTInstrumentPlugin instrument(test_instrument_path("ti_exit_open").c_str());
    ASSERT_TRUE(instrument.IsIsolated());
    EXPECT_TRUE(reports_of(kTrack).empty());
    instrument.SetTrack(kTrack);
    std::vector<LostTrackReport> reports = reports_of(kTrack);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].why, "ti_exit_open.so exited with status 0");
    Rendered rendered;
    render_block(instrument, 256, &rendered);
    EXPECT_TRUE(silent(rendered.left));
    TrelkHost::Get()->ForgetTrack(kTrack);
}

// Run only by the test below, in a process of its own: loads an isolated
// instrument, tells its bridge's process id on the descriptor that
// TRELK_BRIDGE_HELPER_FD names, and waits to be killed.
TEST(BridgeHelper, DISABLED_HoldsAnIsolatedInstrument)
{
    const char* fdText = getenv("TRELK_BRIDGE_HELPER_FD");
    ASSERT_NE(fdText, nullptr);
    IsolationScope scope(true);
    VSTInstrumentPlugin instrument(test_instrument_path("ti_synth").c_str());
    pid_t child = instrument.IsIsolated() ? instrument.Bridge()->Child() : -1;
    ASSERT_EQ(write(atoi(fdText), &child, sizeof(child)), ssize_t(sizeof(child)));
    for (;;)
        pause();
}

TEST(BridgeLoss, TheBridgeDiesWithTheWrapper)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t wrapper = fork();
    ASSERT_GE(wrapper, 0);
    if (wrapper == 0) {
        close(fds[0]);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        setenv("TRELK_BRIDGE_HELPER_FD", std::to_string(fds[1]).c_str(), 1);
        execl("/proc/self/exe", "helper", "--gtest_also_run_disabled_tests",
            "--gtest_filter=BridgeHelper.DISABLED_HoldsAnIsolatedInstrument", (char*)NULL);
        _exit(127);
    }
    close(fds[1]);
    pid_t child = -1;
    ssize_t got = read(fds[0], &child, sizeof(child));
    close(fds[0]);
    ASSERT_EQ(got, ssize_t(sizeof(child)));
    ASSERT_GT(child, 0);
    ASSERT_TRUE(process_exists(child));
    kill(wrapper, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(wrapper, &status, 0), wrapper);
    EXPECT_TRUE(gone_soon(child, false)) << "the bridge outlived its wrapper";
}

} // namespace
