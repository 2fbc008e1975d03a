// trelk instruments; see Instruments.h.
#include "Instruments.h"
#include "Messages.h"

#include <Entry.h>
#include <ExitCodes.h>
#include <Path.h>
#include <TrackManager.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

const char* const kProbeName = "trelk-vsti-probe";

bool is_program(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void fail(const std::string& text)
{
    trelk_fail(text);
}

// Copies what fd gives until its end to standard output. 0 when all of it
// was written, else the error of the write that failed (the rest is then
// not read).
int copy_to_stdout(int fd)
{
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = write(trelk_out_fd(), buffer + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += written;
        }
    }
}

} // namespace

std::string find_vsti_probe(const std::string& addOnFolder)
{
    const char* named = getenv("TRELK_VSTI_PROBE");
    if (named != nullptr && named[0] != '\0')
        return is_program(named) ? named : "";
    std::string beside = addOnFolder + "/../" + kProbeName;
    return is_program(beside) ? beside : "";
}

int list_instruments(const std::string& addOnFolder, const std::string& vstiFolder, bool rescan,
    bool all)
{
    TrackManager* manager = TrackManager::Get();
    if (!vstiFolder.empty())
        manager->SetDirectoryOverride("VSTi", vstiFolder.c_str());
    entry_ref ref;
    manager->GetTrelkDirectoryEntry(&ref, "VSTi");
    BPath folder(&ref);
    DIR* dir = folder.InitCheck() == B_OK ? opendir(folder.Path()) : nullptr;
    if (dir == nullptr) {
        fail("cannot read the VSTi folder "
            + std::string(folder.InitCheck() == B_OK ? folder.Path() : "(none)") + ": "
            + strerror(errno) + " (give another with --vsti DIR)");
        return kExitUnreadable;
    }
    closedir(dir);

    std::string probe = find_vsti_probe(addOnFolder);
    if (probe.empty()) {
        fail("found no " + std::string(kProbeName) + " beside the add-on folder " + addOnFolder
            + " (the instrument wrapper's installation is incomplete; $TRELK_VSTI_PROBE may"
              " name the program)");
        return kExitAddOn;
    }

    std::vector<std::string> arguments = {probe, "--list", folder.Path()};
    if (rescan)
        arguments.push_back("--rescan");
    if (all)
        arguments.push_back("--all");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The listing comes through a pipe and is copied to our standard
    // output here, so that a standard output that cannot take it (a closed
    // pipe, a full disk) is reported as ours and not as the lister's
    // failure. The lister starts with the default signal dispositions: if
    // this program ends before it (stopped by a signal), its next write
    // ends it instead of printing after us.
    fflush(trelk_out());
    if (trelk_out_fd() < 0) {
        fail("standard output: cannot be written: it is closed");
        return kExitOutput;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail("cannot start " + probe + ": " + strerror(errno));
        return kExitInternal;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // What the lister and the plug-ins it probes print besides the list
    // goes where the add-ons' lines go (standard error, nowhere when
    // quiet): descriptor 1, before the pipe takes its place.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    sigset_t everySignal;
    sigfillset(&everySignal);
    posix_spawnattr_setsigdefault(&attributes, &everySignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int error = posix_spawn(&child, probe.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        fail("cannot start " + probe + ": " + strerror(error));
        return kExitAddOn;
    }

    int writeError = copy_to_stdout(pipeFds[0]);
    close(pipeFds[0]);
    // A standard output that failed wants no more of the list.
    if (writeError != 0)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("lost " + probe + ": " + strerror(errno));
            return kExitInternal;
        }
    }
    if (writeError != 0) {
        fail("standard output: cannot be written: " + std::string(strerror(writeError))
            + "; the list of instruments is incomplete");
        return kExitOutput;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kExitOK;
    fail(probe + (WIFSIGNALED(status) ? " was killed by signal " + std::to_string(WTERMSIG(status))
                                      : " failed with status "
                         + std::to_string(WEXITSTATUS(status)))
        + " while listing " + folder.Path());
    return kExitAddOn;
}