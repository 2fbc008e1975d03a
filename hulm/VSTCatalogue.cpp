// The instrument catalogue: the walk of the "VSTi" folder. Folders are
// read here; every candidate is probed by the probe program in a process
// of its own (VSTProbeRunner), or answered from the cache
// (VSTCatalogueCache). The walk prints nothing, registers nothing and only
// appends to the list. It runs on the thread that calls it and takes no
// lock.

#include "VSTCatalogue.h"

#include "VSTCatalogueCache.h"
#include "VSTInstrument.h"
#include "VSTProbeRunner.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Full paths are built in a buffer of this size; a path that does not fit
// is skipped, never cut.
const size_t kPathSize = 1024;

bool
is_program(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && access(path.c_str(), X_OK) == 0;
}

class CatalogueWalk {
public:
    CatalogueWalk(BList* list, const CatalogueOptions& options, CatalogueCounts* counts,
        std::vector<CatalogueCandidate>* candidates = NULL)
        :
        fList(list),
        fOptions(options),
        fCounts(counts),
        fCandidates(candidates),
        fCache(options.cacheFile.String())
    {
    }

    ~CatalogueWalk()
    {
        fCache.Save();
        if (fLogFd >= 0)
            close(fLogFd);
    }

    // Finds the candidates of folder and its sub-folders, in the order the
    // list takes them.
    void Walk(const char* folder, int32 level);
    // Answers every candidate found, from the cache or the probe, and
    // lists those accepted.
    void Answer();

private:
    struct Found {
        std::string path;
        std::string fileName;
        struct stat info;
    };

    void _Candidate(const Found& found);
    bool _CanProbe();
    void _ShowProgress(int32 done, int32 total);
    int _Log(const char* path);

    std::vector<Found> fFound;

    BList* fList;
    const CatalogueOptions& fOptions;
    CatalogueCounts* fCounts;
    std::vector<CatalogueCandidate>* fCandidates;
    CatalogueCache fCache;
    // Whether the probe program answered its check; asked before the
    // first probe of the walk.
    int32 fProbeWorks = -1;
    // The probe log, opened (and emptied) at the walk's first probe; -1
    // before, or when it is standard error.
    int fLogFd = -1;
    bool fLogOpened = false;
    // The folders walked so far, by device and inode: a folder reached
    // again through a link (a cycle, or a second link to it) is not walked
    // again.
    std::set<std::pair<dev_t, ino_t>> fVisited;
};

void
CatalogueWalk::Walk(const char* folder, int32 level)
{
    DIR* dir = folder != NULL ? opendir(folder) : NULL;
    if (dir == NULL)
        return;
    struct stat folderInfo;
    if (fstat(dirfd(dir), &folderInfo) != 0
        || !fVisited.insert(std::make_pair(folderInfo.st_dev, folderInfo.st_ino)).second) {
        closedir(dir);
        return;
    }

    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char path[kPathSize];
        int length = snprintf(path, sizeof(path), "%s/%s", folder, entry->d_name);
        if (length < 0 || size_t(length) >= sizeof(path))
            continue;
        struct stat info;
        if (stat(path, &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // Depth first: the sub-folder's entries come where it was met.
            Walk(path, level);
            continue;
        }
        if (!S_ISREG(info.st_mode) || !is_add_on_candidate(path))
            continue;
        fFound.push_back(Found{path, entry->d_name, info});
    }
    closedir(dir);
}

void
CatalogueWalk::Answer()
{
    // Probing takes a while (up to the time limit for each plug-in that
    // hangs): the user is shown how far it has got when there is anything
    // to probe.
    std::vector<bool> toProbe;
    int32 total = 0;
    for (const Found& found : fFound) {
        ProbeAnswer answer;
        toProbe.push_back(fOptions.rescan || !fCache.Find(found.path.c_str(), found.info, &answer));
        total += toProbe.back() ? 1 : 0;
    }
    int32 shown = 0;
    for (size_t i = 0; i < fFound.size(); i++) {
        if (toProbe[i])
            _ShowProgress(shown++, total);
        _Candidate(fFound[i]);
    }
    if (total > 0)
        _ShowProgress(-1, total);
}

void
CatalogueWalk::_ShowProgress(int32 done, int32 total)
{
    if (fOptions.progressFd < 0)
        return;
    // After what the host has printed so far; the line is then cleared
    // for what comes after it.
    fflush(stdout);
    char line[96];
    int length = done < 0 ? snprintf(line, sizeof(line), "\r\033[K")
        : snprintf(line, sizeof(line), "\rprobing VST plug-ins: %d of %d", int(done + 1),
            int(total));
    // A terminal that has gone away takes no progress line; nothing else
    // depends on it.
    ssize_t written = length > 0 ? write(fOptions.progressFd, line, size_t(length)) : 0;
    (void)written;
}

void
CatalogueWalk::_Candidate(const Found& found)
{
    const char* path = found.path.c_str();
    const char* fileName = found.fileName.c_str();
    const struct stat& info = found.info;
    fCounts->candidates++;
    ProbeAnswer answer;
    if (!fOptions.rescan && fCache.Find(path, info, &answer))
        fCounts->cached++;
    else {
        if (!_CanProbe())
            return;
        // As before loading an add-on: what the host has printed so far
        // comes before whatever the plug-in prints.
        fflush(stdout);
        if (run_probe(fOptions.probeProgram.String(), path, fileName,
                fOptions.probeTimeLimit, &answer, _Log(path)) != B_OK)
            return;
        fCounts->probed++;
        // A garbled answer may as well be the probe's fault as the
        // plug-in's: it is asked again at the next walk.
        if (answer.outcome != kProbeGarbage)
            fCache.Put(path, info, answer);
    }
    int32 index = -1;
    if (answer.outcome == kProbeAccepted) {
        PlugInEntry* plugIn = new PlugInEntry;
        plugIn->name = answer.name;
        plugIn->ref.set_name(path);
        if (fList->AddItem(plugIn))
            index = fList->CountItems() - 1;
        else
            delete plugIn;
    }
    if (fCandidates != NULL)
        fCandidates->push_back(CatalogueCandidate{path, answer, index});
}

// The descriptor the probe of path prints to, after a line that names
// path; -1 for this process's standard error. A log that cannot be made
// leaves the text on standard error rather than losing it.
int
CatalogueWalk::_Log(const char* path)
{
    if (!fLogOpened) {
        fLogOpened = true;
        if (fOptions.probeLog.Length() > 0) {
            CatalogueCache::MakeParentFolders(fOptions.probeLog.String());
            fLogFd = open(fOptions.probeLog.String(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
        }
    }
    if (fLogFd >= 0) {
        std::string line = std::string("== ") + path + "\n";
        ssize_t written = write(fLogFd, line.data(), line.size());
        (void)written;
    }
    return fLogFd;
}

bool
CatalogueWalk::_CanProbe()
{
    if (fProbeWorks < 0) {
        fProbeWorks = fOptions.probeProgram.Length() > 0
            && check_probe_program(fOptions.probeProgram.String(), fOptions.probeTimeLimit);
    }
    return fProbeWorks > 0;
}

} // namespace

CatalogueOptions::CatalogueOptions()
    :
    probeTimeLimit(kDefaultProbeTimeLimit),
    probeProgram(find_probe_program()),
    cacheFile(CatalogueCache::DefaultFile().c_str()),
    rescan(false),
    progressFd(isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1)
{
    const char* log = getenv("TRELK_VSTI_PROBE_LOG");
    if (log != NULL && log[0] != '\0') {
        if (strcmp(log, "-") != 0)
            probeLog = log;
    } else {
        std::string folder = CatalogueCache::DefaultFolder();
        if (!folder.empty())
            probeLog = (folder + "/vsti-probe.log").c_str();
    }
}

BString
find_probe_program()
{
    const char* named = getenv("TRELK_VSTI_PROBE");
    if (named != NULL && named[0] != '\0')
        return BString(named);

    BString image = image_file_of(reinterpret_cast<const void*>(&find_probe_program));
    if (image.Length() > 0) {
        std::string folder(image.String());
        for (int up = 0; up < 2; up++) {
            size_t slash = folder.rfind('/');
            if (slash == std::string::npos)
                break;
            folder.erase(slash);
            std::string candidate = folder + "/" + kProbeProgramName;
            if (is_program(candidate))
                return BString(candidate.c_str());
        }
    }

#ifdef TRELK_INSTALLED_PROBE
    if (is_program(TRELK_INSTALLED_PROBE))
        return BString(TRELK_INSTALLED_PROBE);
#endif
    return BString();
}

void
walk_catalogue(const char* folder, BList* list, const CatalogueOptions& options,
    CatalogueCounts* counts, std::vector<CatalogueCandidate>* candidates)
{
    if (list == NULL)
        return;
    CatalogueCounts ignored;
    CatalogueWalk walk(list, options, counts != NULL ? counts : &ignored, candidates);
    walk.Walk(folder, 0);
    walk.Answer();
}

void
VSTInstrumentPlugin::load_plug_ins(const char* folder, BList* list, int32 level)
{
    if (list == NULL)
        return;
    CatalogueOptions options;
    CatalogueCounts counts;
    CatalogueWalk walk(list, options, &counts);
    walk.Walk(folder, level);
    walk.Answer();
}
