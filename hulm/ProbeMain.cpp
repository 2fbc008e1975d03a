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
//     trelk-vsti-probe --list FOLDER [--rescan] [--all]
//
// walks FOLDER as the wrapper's first factory does and prints the
// instruments of the catalogue it makes (plug-ins that call themselves
// one), sorted by name, one a line: its index in the catalogue, its name
// and its path. With --all it prints every candidate, each marked as an
// instrument, an effect or why it was left out. This is how the host
// program lists the instruments without loading the wrapper's add-on.
// With --rescan, every candidate is probed again and the cache takes the
// new answers.
//
//     trelk-vsti-probe --sound PATH
//
// answers what the host needs of the instrument at PATH to write or read
// a VST preset file of a track's sound: a request (a flattened BMessage)
// comes on standard input, the answer leaves on standard output as the
// probe's answer does (see ProbeSound.h and the host's InstrumentSound.h).

#include "ProbeSound.h"
#include "VSTAddOn.h"
#include "VSTCatalogue.h"
#include "VSTInstrument.h"
#include "VSTProbeRunner.h"

#include <List.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The answer leaves through a descriptor far above the ones a plug-in
// uses by habit.
const int kAnswerFdFloor = 64;

const char* const kListOption = "--list";
const char* const kRescanOption = "--rescan";
const char* const kAllOption = "--all";
const char* const kSoundOption = "--sound";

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

// Why a candidate was left out of the catalogue, for --all.
const char*
left_out_because(probe_outcome outcome)
{
    switch (outcome) {
        case kProbeRejected:
            return "left out: more inputs or outputs than the wrapper takes";
        case kProbeNotPlugIn:
            return "left out: not a VST 2 plug-in";
        case kProbeNoEntry:
            return "left out: no entry point";
        case kProbeDidNotLoad:
            return "left out: did not load";
        case kProbeCrashed:
            return "left out: crashed";
        case kProbeHung:
            return "left out: hung";
        case kProbeGarbage:
        default:
            return "left out: answered nonsense";
    }
}

// One line of the listing.
struct ListedLine {
    int32 index;          // in the wrapper's list, or -1
    std::string name;     // printable
    std::string mark;     // --all: instrument, effect or why it was left out
    std::string path;     // printable
};

int
list_catalogue(const char* folder, bool rescan, bool all)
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
    // Standard output carries the listing: the progress goes to standard
    // error, where the host program sends it only when it is not quiet.
    options.progressFd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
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
    std::vector<CatalogueCandidate> candidates;
    walk_catalogue(folder, &catalogue, options, NULL, &candidates);
    for (int32 i = 0; i < catalogue.CountItems(); i++)
        delete static_cast<PlugInEntry*>(catalogue.ItemAt(i));

    // By default the instruments only: an effect makes no sound of its own
    // in a track. --all shows every candidate, and says what it is.
    std::vector<ListedLine> lines;
    for (const CatalogueCandidate& candidate : candidates) {
        const ProbeAnswer& answer = candidate.answer;
        bool listed = candidate.index >= 0;
        if (!all && !(listed && answer.instrument))
            continue;
        ListedLine line;
        line.index = candidate.index;
        std::string fileName = candidate.path.substr(candidate.path.rfind('/') + 1);
        line.name = printable(listed ? answer.name : fileName.c_str());
        if (all) {
            line.mark = !listed ? left_out_because(answer.outcome)
                : answer.instrument ? "instrument" : "effect";
        }
        line.path = printable(candidate.path.c_str());
        lines.push_back(line);
    }
    // By name, whatever case it is written in; then by path.
    std::sort(lines.begin(), lines.end(), [](const ListedLine& a, const ListedLine& b) {
        int order = strcasecmp(a.name.c_str(), b.name.c_str());
        if (order == 0)
            order = strcmp(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.path < b.path;
    });

    printf("%s in %s:\n", all ? "VST plug-ins" : "VST instruments", printable(folder).c_str());
    size_t nameWidth = 0;
    size_t markWidth = 0;
    for (const ListedLine& line : lines) {
        nameWidth = std::max(nameWidth, line.name.size());
        markWidth = std::max(markWidth, line.mark.size());
    }
    for (const ListedLine& line : lines) {
        std::string index = line.index >= 0 ? std::to_string(line.index) : "-";
        if (all) {
            printf("  %3s  %-*s  %-*s  %s\n", index.c_str(), int(nameWidth), line.name.c_str(),
                int(markWidth), line.mark.c_str(), line.path.c_str());
        } else {
            printf("  %3s  %-*s  %s\n", index.c_str(), int(nameWidth), line.name.c_str(),
                line.path.c_str());
        }
    }
    if (lines.empty())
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
    if (argc >= 3 && strcmp(argv[1], kListOption) == 0) {
        bool rescan = false;
        bool all = false;
        for (int i = 3; i < argc; i++) {
            if (strcmp(argv[i], kRescanOption) == 0)
                rescan = true;
            else if (strcmp(argv[i], kAllOption) == 0)
                all = true;
            else {
                fprintf(stderr, "usage: trelk-vsti-probe --list FOLDER [--rescan] [--all]\n");
                return 2;
            }
        }
        // The listing is for the program that asked for it: once that
        // has ended (stopped by a signal, say), nobody waits for it, and
        // it must not print over what comes after.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        return list_catalogue(argv[2], rescan, all);
    }
    if (argc != 3) {
        fprintf(stderr,
            "usage: trelk-vsti-probe PATH FILE-NAME\n"
            "       trelk-vsti-probe --list FOLDER [--rescan] [--all]\n"
            "       trelk-vsti-probe --sound PATH < REQUEST\n");
        return 2;
    }
    bool sound = strcmp(argv[1], kSoundOption) == 0;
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

    int status;
    if (sound)
        status = answer_sound_request(argv[2], STDIN_FILENO, answerFd);
    else {
        ProbeAnswer answer;
        probe_add_on(argv[1], argv[2], &answer);
        status = write_probe_answer(answerFd, answer) ? 0 : 4;
    }
    fflush(stdout);
    close(answerFd);
    end_descendants();
    // Ended at once: the answer is out, and the plug-in's exit handlers,
    // which have crashed hosts before, are not the catalogue's business.
    _exit(status);
}
