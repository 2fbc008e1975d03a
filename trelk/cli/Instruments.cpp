// trelk instruments; see Instruments.h.
#include "Instruments.h"
#include "Messages.h"

#include <Entry.h>
#include <ExitCodes.h>
#include <Path.h>
#include <TrackManager.h>
#include <Tracks.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <strings.h>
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
// Starts the probe program with arguments (arguments[0] is its path),
// its listing coming through a pipe whose read end *fd is. What the probe
// and the plug-ins it loads print besides the listing goes where the
// add-ons' lines go (standard error, nowhere when quiet): descriptor 1,
// before the pipe takes its place. It starts with the default signal
// dispositions: if this program ends before it (stopped by a signal), its
// next write ends it instead of printing after us. 0, or the error, with
// *noPipe set when not even the pipe could be made.
// With an input descriptor, the probe reads its standard input from it.
int start_probe(const std::vector<std::string>& arguments, pid_t* child, int* fd,
    bool* noPipe = nullptr, int input = -1)
{
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (noPipe != nullptr)
            *noPipe = true;
        return errno;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    sigset_t everySignal;
    sigfillset(&everySignal);
    posix_spawnattr_setsigdefault(&attributes, &everySignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int error = posix_spawn(child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        return error;
    }
    *fd = pipeFds[0];
    return 0;
}

// Waits for the probe to end: 0 with its *status, or the error.
int wait_probe(pid_t child, int* status)
{
    while (waitpid(child, status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// How a probe that did not end well ended.
std::string probe_ending(int status)
{
    return WIFSIGNALED(status) ? " was killed by signal " + std::to_string(WTERMSIG(status))
                               : " failed with status " + std::to_string(WEXITSTATUS(status));
}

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
    // The listing comes through a pipe and is copied to our standard
    // output here, so that a standard output that cannot take it (a closed
    // pipe, a full disk) is reported as ours and not as the lister's
    // failure.
    fflush(trelk_out());
    if (trelk_out_fd() < 0) {
        fail("standard output: cannot be written: it is closed");
        return kExitOutput;
    }
    pid_t child = -1;
    int listing = -1;
    bool noPipe = false;
    if (int error = start_probe(arguments, &child, &listing, &noPipe); error != 0) {
        fail("cannot start " + probe + ": " + strerror(error));
        return noPipe ? kExitInternal : kExitAddOn;
    }

    int writeError = copy_to_stdout(listing);
    close(listing);
    // A standard output that failed wants no more of the list.
    if (writeError != 0)
        kill(child, SIGKILL);
    int status = 0;
    if (int error = wait_probe(child, &status); error != 0) {
        fail("lost " + probe + ": " + strerror(error));
        return kExitInternal;
    }
    if (writeError != 0) {
        fail("standard output: cannot be written: " + std::string(strerror(writeError))
            + "; the list of instruments is incomplete");
        return kExitOutput;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kExitOK;
    fail(probe + probe_ending(status) + " while listing " + folder.Path());
    return kExitAddOn;
}

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name of a plug-in file without its ending, in lower case: what a
// user most likely means by "nekobi" or "Nekobi.so".
std::string stem(const std::string& fileName)
{
    std::string name = lower(fileName);
    for (const char* suffix : {"-vst.so", "_vst.so", ".so"}) {
        size_t length = strlen(suffix);
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
            return name.substr(0, name.size() - length);
    }
    return name;
}

// Runs the probe program with arguments and returns what it printed;
// doing names its job in the failure.
bool capture_probe(const std::vector<std::string>& arguments, std::string* text, std::string* why,
    int input = -1, const std::string& doing = "while listing the instruments")
{
    pid_t child = -1;
    int listing = -1;
    if (int error = start_probe(arguments, &child, &listing, nullptr, input); error != 0) {
        *why = "cannot start " + arguments[0] + ": " + strerror(error);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t got = read(listing, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text->append(buffer, size_t(got));
    }
    close(listing);
    int status = 0;
    if (int error = wait_probe(child, &status); error != 0) {
        *why = "lost " + arguments[0] + ": " + strerror(error);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    *why = arguments[0] + probe_ending(status) + " " + doing;
    return false;
}

} // namespace

bool ask_vsti_probe(const std::string& addOnFolder, const std::vector<std::string>& arguments,
    const std::string& input, std::string* output, const std::string& doing, std::string* why)
{
    std::string probe = find_vsti_probe(addOnFolder);
    if (probe.empty()) {
        *why = "found no " + std::string(kProbeName) + " beside the add-on folder " + addOnFolder;
        return false;
    }
    // The input waits in memory, whole, before the probe starts: the probe
    // reads all of it before it answers, and no pipe can fill up between
    // us, nor break under a probe that ends before it has read it.
    int fd = memfd_create("trelk-vsti-request", MFD_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot hold the request for ") + kProbeName + ": " + strerror(errno);
        return false;
    }
    for (size_t done = 0; done < input.size();) {
        ssize_t written = write(fd, input.data() + done, input.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *why = std::string("cannot hold the request for ") + kProbeName + ": "
                + strerror(written < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        done += size_t(written);
    }
    lseek(fd, 0, SEEK_SET);
    std::vector<std::string> command = {probe};
    command.insert(command.end(), arguments.begin(), arguments.end());
    output->clear();
    bool done = capture_probe(command, output, why, fd, doing);
    close(fd);
    return done;
}

bool read_vsti_catalogue(const std::string& addOnFolder, const std::string& vstiFolder,
    std::vector<VstiListing>* plugIns, std::string* why)
{
    TrackManager* manager = TrackManager::Get();
    if (!vstiFolder.empty())
        manager->SetDirectoryOverride("VSTi", vstiFolder.c_str());
    entry_ref ref;
    manager->GetTrelkDirectoryEntry(&ref, "VSTi");
    BPath folder(&ref);
    if (folder.InitCheck() != B_OK) {
        *why = "the host has no VSTi folder";
        return false;
    }
    std::string probe = find_vsti_probe(addOnFolder);
    if (probe.empty()) {
        *why = "found no " + std::string(kProbeName) + " beside the add-on folder " + addOnFolder;
        return false;
    }
    std::string text;
    if (!capture_probe({probe, "--list", folder.Path(), "--all"}, &text, why))
        return false;
    // Each line after the first: the index, the name, the mark and the
    // path, which starts with the folder; names may hold spaces, so the
    // path is found by the folder it is in.
    const std::string prefix = "  " + std::string(folder.Path()) + "/";
    plugIns->clear();
    size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        size_t end = text.find('\n', start + 1);
        std::string line = text.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        start = end;
        size_t at = line.rfind(prefix);
        if (at == std::string::npos)
            continue;
        VstiListing plugIn;
        plugIn.path = line.substr(at + 2);
        plugIn.fileName = plugIn.path.substr(plugIn.path.rfind('/') + 1);
        std::string before = line.substr(0, at);
        while (!before.empty() && before.back() == ' ')
            before.pop_back();
        size_t first = before.find_first_not_of(' ');
        size_t afterIndex = before.find(' ', first);
        if (first == std::string::npos || afterIndex == std::string::npos)
            continue;
        plugIn.listed = before.compare(first, afterIndex - first, "-") != 0;
        std::string rest = before.substr(before.find_first_not_of(' ', afterIndex));
        // The mark is the last column: "instrument", "effect" or a reason
        // that starts "left out:".
        size_t leftOut = rest.find("left out:");
        if (leftOut != std::string::npos) {
            plugIn.mark = rest.substr(leftOut);
            rest = rest.substr(0, leftOut);
        } else {
            size_t space = rest.find_last_of(' ');
            plugIn.mark = space == std::string::npos ? rest : rest.substr(space + 1);
            rest = space == std::string::npos ? "" : rest.substr(0, space);
        }
        while (!rest.empty() && rest.back() == ' ')
            rest.pop_back();
        plugIn.name = rest;
        plugIn.instrument = plugIn.listed && plugIn.mark == "instrument";
        plugIns->push_back(plugIn);
    }
    return true;
}

bool check_vsti_instrument(const std::vector<VstiListing>& plugIns, const std::string& fileName,
    std::string* why)
{
    why->clear();
    for (const VstiListing& plugIn : plugIns) {
        if (plugIn.fileName != fileName)
            continue;
        if (plugIn.instrument)
            return true;
        *why = fileName + " is "
            + (plugIn.listed ? "an effect, not an instrument: it makes no sound of its own"
                             : "not played by the instrument wrapper (" + plugIn.mark + ")");
        break;
    }
    if (why->empty()) {
        // What was meant: the same file given by its path, or in another
        // case, or without its ending, or the plug-in's own name.
        const size_t slash = fileName.rfind('/');
        const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
        const VstiListing* meant = nullptr;
        for (const VstiListing& plugIn : plugIns) {
            if (plugIn.instrument
                && (plugIn.fileName == base || lower(plugIn.fileName) == lower(base)
                    || stem(plugIn.fileName) == stem(base) || lower(plugIn.name) == lower(base))) {
                meant = &plugIn;
                if (plugIn.fileName == base)
                    break;
            }
        }
        *why = "the instrument wrapper finds no instrument " + fileName;
        if (meant != nullptr) {
            if (slash != std::string::npos)
                *why += ": give the file name in the VSTi folder, not a path";
            *why += ": did you mean " + meant->fileName + "?";
            return false;
        }
        std::vector<std::pair<size_t, std::string>> closest;
        for (const VstiListing& plugIn : plugIns) {
            if (plugIn.instrument)
                closest.push_back(
                    {trelk_edit_distance(stem(plugIn.fileName), stem(base)), plugIn.fileName});
        }
        std::sort(closest.begin(), closest.end());
        if (closest.empty()) {
            *why += ": the VSTi folder holds no instruments";
            return false;
        }
        *why += " (the closest it has:";
        for (size_t i = 0; i < closest.size() && i < 3; i++)
            *why += (i == 0 ? " " : ", ") + closest[i].second;
        *why += ")";
        return false;
    }
    return false;
}
