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
//
//     trelk-vsti-probe --list FOLDER [--rescan]
//
// walks FOLDER as the wrapper's first factory does and prints the
// catalogue it makes, one entry a line: its index, its name and its path.
// This is how the host program lists the instruments without loading the
// wrapper's add-on. With --rescan, every candidate is probed again and the
// cache takes the new answers.

#include "VSTAddOn.h"
#include "VSTCatalogue.h"
#include "VSTInstrument.h"
#include "VSTProbeRunner.h"

#include <List.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The answer leaves through a descriptor far above the ones a plug-in
// uses by habit.
const int kAnswerFdFloor = 64;

const char* const kListOption = "--list";
const char* const kRescanOption = "--rescan";

// A name or path as one line of text: control bytes are written \xNN, so
// that a plug-in's product string cannot break the listing's lines.
std::string
printable(const char* text)
{
    std::string line;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
        if (*c < 0x20 || *c == 0x7f) {
            char escaped[5];
            snprintf(escaped, sizeof(escaped), "\\x%02x", *c);
            line += escaped;
        } else
            line += char(*c);
    }
    return line;
}

// Kills the processes of this process's children files (one per thread:
// a plug-in may fork from any of its threads). True when there was one.
bool
kill_children()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL)
        return false;
    bool found = false;
    while (struct dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        FILE* children = fopen(path.c_str(), "re");
        if (children == NULL)
            continue;
        long child;
        while (fscanf(children, "%ld", &child) == 1) {
            kill(pid_t(child), SIGKILL);
            found = true;
        }
        fclose(children);
    }
    closedir(tasks);
    return found;
}

// Ends every process the plug-in started while it was probed, and those
// they started in turn: each one killed is reaped here, and its own
// children, orphaned, become this process's children (it is their
// subreaper) for the next round. Ends when no child is left.
void
end_descendants()
{
    for (;;) {
        siginfo_t info;
        memset(&info, 0, sizeof(info));
        // The usual case, no child at all, costs this one call.
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
            return;
        kill_children();
        pid_t reaped = waitpid(-1, NULL, 0);
        if (reaped < 0 && errno != EINTR)
            return;
    }
}

int
list_catalogue(const char* folder, bool rescan)
{
    DIR* dir = opendir(folder);
    if (dir == NULL) {
        fprintf(stderr, "trelk-vsti-probe: cannot read the folder %s: %s\n",
            printable(folder).c_str(), strerror(errno));
        return 3;
    }
    closedir(dir);

    CatalogueOptions options;
    options.rescan = rescan;
    // This program probes the candidates itself when no other is named.
    if (options.probeProgram.Length() == 0) {
        char self[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (length > 0) {
            self[length] = '\0';
            options.probeProgram = self;
        }
    }
    BList catalogue(5);
    walk_catalogue(folder, &catalogue, options);

    printf("VST instruments in %s:\n", printable(folder).c_str());
    int32 count = catalogue.CountItems();
    size_t width = 0;
    for (int32 i = 0; i < count; i++) {
        PlugInEntry* entry = static_cast<PlugInEntry*>(catalogue.ItemAt(i));
        width = std::max(width, printable(entry->name.String()).size());
    }
    for (int32 i = 0; i < count; i++) {
        PlugInEntry* entry = static_cast<PlugInEntry*>(catalogue.ItemAt(i));
        printf("  %3d  %-*s  %s\n", int(i), int(width), printable(entry->name.String()).c_str(),
            printable(entry->ref.name).c_str());
        delete entry;
    }
    if (count == 0)
        printf("  none\n");
    if (options.probeProgram.Length() == 0)
        fprintf(stderr, "trelk-vsti-probe: found no probe program; only cached answers were listed\n");
    return fflush(stdout) == 0 ? 0 : 4;
}

} // namespace

int
main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], kProbeCheck) == 0) {
        fputs(kProbeReady, stdout);
        return fflush(stdout) == 0 ? 0 : 4;
    }
    if (argc >= 3 && argc <= 4 && strcmp(argv[1], kListOption) == 0) {
        bool rescan = argc == 4 && strcmp(argv[3], kRescanOption) == 0;
        if (argc == 4 && !rescan) {
            fprintf(stderr, "usage: trelk-vsti-probe --list FOLDER [--rescan]\n");
            return 2;
        }
        // The listing is for the program that asked for it: once that
        // has ended (stopped by a signal, say), nobody waits for it, and
        // it must not print over what comes after.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        return list_catalogue(argv[2], rescan);
    }
    if (argc != 3) {
        fprintf(stderr,
            "usage: trelk-vsti-probe PATH FILE-NAME\n"
            "       trelk-vsti-probe --list FOLDER [--rescan]\n");
        return 2;
    }
    // A probe outlives no catalogue walk: it goes when the thread that
    // started it does.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Whatever a plug-in starts stays below this process, even a child
    // that leaves for a session of its own and is orphaned: end_descendants
    // finds it, instead of it holding the host's standard error open.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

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
    close(answerFd);
    end_descendants();
    // Ended at once: the answer is out, and the plug-in's exit handlers,
    // which have crashed hosts before, are not the catalogue's business.
    _exit(written ? 0 : 4);
}
