// trelk instruments; see Instruments.h.
#include "Instruments.h"

#include <Entry.h>
#include <ExitCodes.h>
#include <Path.h>
#include <TrackManager.h>

#include <dirent.h>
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
    fprintf(stderr, "trelk: %s\n", text.c_str());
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

int list_instruments(const std::string& addOnFolder, const std::string& vstiFolder, bool rescan)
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
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The listing goes straight to our standard output, after what we have
    // printed so far.
    fflush(stdout);
    pid_t child = -1;
    int error = posix_spawn(&child, probe.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        fail("cannot start " + probe + ": " + strerror(error));
        return kExitAddOn;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("lost " + probe + ": " + strerror(errno));
            return kExitInternal;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kExitOK;
    fail(probe + (WIFSIGNALED(status) ? " was killed by signal " + std::to_string(WTERMSIG(status))
                                      : " failed with status "
                         + std::to_string(WEXITSTATUS(status)))
        + " while listing " + folder.Path());
    return kExitAddOn;
}
