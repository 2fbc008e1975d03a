// The host's folders. Add-ons ask for a folder by name; "VSTi" is the one
// that matters: where the instrument wrapper looks for VST 2 plug-ins.
#include <TrackManager.h>

#include <Entry.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; true when the folder exists afterwards.
bool make_folders(const std::string& path)
{
    if (path.empty())
        return false;
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return is_directory(path);
}

std::string home_folder()
{
    const char* home = getenv("HOME");
    return home != nullptr ? home : "";
}

// The usual places of Linux VST 2 plug-ins: VST_PATH when it is set,
// else the per-user and the system folders.
std::vector<std::string> linux_vst_folders()
{
    std::vector<std::string> folders;
    const char* vstPath = getenv("VST_PATH");
    if (vstPath != nullptr && vstPath[0] != '\0') {
        std::string list = vstPath;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos)
                colon = list.size();
            if (colon > start)
                folders.push_back(list.substr(start, colon - start));
            start = colon + 1;
        }
        return folders;
    }
    std::string home = home_folder();
    if (!home.empty())
        folders.push_back(home + "/.vst");
    folders.push_back("/usr/local/lib/vst");
    folders.push_back("/usr/lib/vst");
    return folders;
}

// A link name that tells where it points: "/usr/lib/vst" -> "usr-lib-vst".
std::string link_name(const std::string& target)
{
    std::string name;
    for (char c : target) {
        if (c == '/') {
            if (!name.empty() && name.back() != '-')
                name += '-';
        } else {
            name += c;
        }
    }
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name.empty() ? "root" : name;
}

// The VST folders the VSTi folder has been given links to, one path a
// line, kept beside it (folder + kLinkedSuffix): a link the user removed is
// then told from a folder that has appeared since.
const char* const kLinkedSuffix = ".linked";

std::set<std::string> read_lines(const std::string& path)
{
    std::set<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.insert(line);
    }
    return lines;
}

// Replaces the file at path with lines, through a temporary file beside
// it, so that a run that stops half-way leaves the old list.
void write_lines(const std::string& path, const std::set<std::string>& lines)
{
    std::string temporary = path + "." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        if (!out.flush()) {
            out.close();
            unlink(temporary.c_str());
            return;
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
        unlink(temporary.c_str());
}

// The targets of the symbolic links in folder.
std::set<std::string> link_targets(const std::string& folder)
{
    std::set<std::string> targets;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return targets;
    while (struct dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        std::string path = folder + "/" + entry->d_name;
        ssize_t length = readlink(path.c_str(), target, sizeof(target) - 1);
        if (length > 0)
            targets.insert(std::string(target, size_t(length)));
    }
    closedir(dir);
    return targets;
}

// Makes the VSTi folder on first use, and on every use gives it a link to
// each usual VST folder (VST_PATH's, as it says now) that exists and has
// never had one: a plug-in folder made after the first use, or named in
// VST_PATH since, is found. A link the user removed is not made again, and
// nothing else in the folder is touched. Once the folder exists, a link
// that cannot be made leaves it as it is, usable.
status_t make_vsti_folder(const std::string& folder)
{
    bool existed = is_directory(folder);
    if (!existed && !make_folders(folder))
        return be_error_from_errno(errno);
    const std::string record = folder + kLinkedSuffix;
    std::set<std::string> linked = read_lines(record);
    // A folder made before the list was kept: its links are taken as made.
    if (existed && access(record.c_str(), F_OK) != 0)
        linked = link_targets(folder);
    bool changed = !existed;
    for (const std::string& target : linux_vst_folders()) {
        if (linked.count(target) != 0 || !is_directory(target))
            continue;
        std::string link = folder + "/" + link_name(target);
        if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
            if (!existed)
                return be_error_from_errno(errno);
            continue;
        }
        linked.insert(target);
        changed = true;
    }
    if (changed)
        write_lines(record, linked);
    return B_OK;
}

} // namespace

TrackManager* TrackManager::Get()
{
    static TrackManager sManager;
    return &sManager;
}

std::string TrackManager::DataFolder()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/trelk";
    std::string home = home_folder();
    if (home.empty())
        return "";
    return home + "/.local/share/trelk";
}

void TrackManager::SetDirectoryOverride(const char* name, const char* path)
{
    if (name != nullptr && strcmp(name, "VSTi") == 0)
        fVSTiOverride = path != nullptr ? path : "";
}

status_t TrackManager::GetTrelkDirectoryEntry(entry_ref* ref, const char* name)
{
    if (ref == nullptr || name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr
        || strcmp(name, "..") == 0 || strcmp(name, ".") == 0)
        return B_BAD_VALUE;

    std::string folder;
    status_t status = B_OK;
    if (strcmp(name, "VSTi") == 0) {
        const char* env = getenv("TRELK_VSTI");
        if (!fVSTiOverride.empty()) {
            folder = fVSTiOverride;
        } else if (env != nullptr && env[0] != '\0') {
            folder = env;
        } else {
            std::string data = DataFolder();
            if (data.empty())
                return B_ENTRY_NOT_FOUND;
            folder = data + "/VSTi";
            status = make_vsti_folder(folder);
        }
    } else {
        std::string data = DataFolder();
        if (data.empty())
            return B_ENTRY_NOT_FOUND;
        folder = data + "/" + name;
    }

    // A folder named relative to where trelk was started: an entry_ref
    // holds a full path.
    if (folder[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof(here)) == nullptr)
            return be_error_from_errno(errno);
        folder = std::string(here) + "/" + folder;
    }

    // Our entry_ref form: device and directory stay -1, name is the path.
    ref->device = -1;
    ref->directory = -1;
    status_t set = ref->set_name(folder.c_str());
    if (set != B_OK)
        return set;
    if (status == B_OK && !is_directory(folder))
        status = B_ENTRY_NOT_FOUND;
    return status;
}
