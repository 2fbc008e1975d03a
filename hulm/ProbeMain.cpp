// trelk-vsti-probe: probes one catalogue candidate for the instrument
// wrapper, in a process of its own, so that a plug-in that crashes or
// hangs while it is loaded, entered or opened takes only this process
// down. The catalogue starts it fresh for every candidate:
//
//     trelk-vsti-probe PATH FILE-NAME
//
// and reads one answer line on its standard output (write_probe_answer in
// VSTAddOn.h). Whatever the plug-in prints goes to standard error instead,
// so that it can never be taken for the answer. "trelk-vsti-probe --check"
// answers the ready line only, which tells the catalogue that the program
// and its libraries load.

#include "VSTAddOn.h"
#include "VSTProbeRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The answer leaves through a descriptor far above the ones a plug-in
// uses by habit.
const int kAnswerFdFloor = 64;

} // namespace

int
main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], kProbeCheck) == 0) {
        fputs(kProbeReady, stdout);
        return fflush(stdout) == 0 ? 0 : 4;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: trelk-vsti-probe PATH FILE-NAME\n");
        return 2;
    }
    // A probe outlives no catalogue walk: it goes when the thread that
    // started it does.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    int answerFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kAnswerFdFloor);
    if (answerFd < 0)
        return 3;
    // A host started without standard error gets the plug-in's text
    // nowhere.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0)
            return 3;
        close(nowhere);
    }

    ProbeAnswer answer;
    probe_add_on(argv[1], argv[2], &answer);
    fflush(stdout);
    bool written = write_probe_answer(answerFd, answer);
    // Ended at once: the answer is out, and the plug-in's exit handlers,
    // which have crashed hosts before, are not the catalogue's business.
    _exit(written ? 0 : 4);
}
