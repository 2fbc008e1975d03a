// The host's folders. Add-ons ask for a folder by name; "VSTi" is the one
// that matters: where the instrument wrapper looks for VST 2 plug-ins.
#include <TrackManager.h>

#include <Entry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// Creates the VSTi folder with a link to each existing VST folder. Only
// done when the folder does not exist yet: a user may have changed it.
status_t make_vsti_folder(const std::string& folder)
{
    if (is_directory(folder))
        return B_OK;
    if (!make_folders(folder))
        return be_error_from_errno(errno);
    for (const std::string& target : linux_vst_folders()) {
        if (!is_directory(target))
            continue;
        std::string link = folder + "/" + link_name(target);
        if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST)
            return be_error_from_errno(errno);
    }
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
