// Loading add-ons through the kernel kit's image calls.
#include <AddOns.h>

#include <TrackBoost.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TRELK_BUILD_ADDON_DIR
#define TRELK_BUILD_ADDON_DIR ""
#endif

namespace {

// Gives the folder of the running executable, so /opt/trelk/bin/trelk yields /opt/trelk/bin, or ""
// when the link cannot be read.
std::string program_folder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so one byte is held back for it.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return "";
    buffer[length] = '\0';
    char* slash = strrchr(buffer, '/');
    if (slash == nullptr)
        return "";
    *slash = '\0';
    return buffer;
}

// The platform's load_add_on says only what kind of failure it met (a
// missing library, a file that is not an executable); the loader's own
// message names the library or symbol. Asking the loader again for the
// same file gives that message.
std::string loader_reason(const std::string& path)
{
    // dlopen looks up a name without a slash in the library search path; "./" makes it open the
    // file in the current directory.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        dlclose(handle);
        return "cannot be loaded";
    }
    const char* message = dlerror();
    if (message == nullptr)
        return "cannot be loaded";
    // The loader starts its message with the path, which the listing
    // already shows.
    std::string text = message;
    // The 2 counts the ": " after the path.
    if (text.compare(0, file.size() + 2, file + ": ") == 0)
        text.erase(0, file.size() + 2);
    return "cannot be loaded: " + text;
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// An empty variable counts as unset, and a set one is returned without checking that the folder
// exists.
std::string AddOns::DefaultFolder()
{
    const char* env = getenv("TRELK_ADDONS");
    if (env != nullptr && env[0] != '\0')
        return env;
    std::string installed = program_folder() + "/../lib/trelk/add-ons";
    if (is_directory(installed))
        return installed;
    return TRELK_BUILD_ADDON_DIR;
}

// Fails only when the folder cannot be opened: an add-on that does not load goes into fFailures
// and the rest are still tried.
status_t AddOns::LoadFolder(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return be_error_from_errno(errno);
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
            names.push_back(name);
    }
    closedir(dir);
    // readdir gives names in no fixed order; sorting fixes the load order, and with it which of
    // two add-ons of one kind Find returns.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is loaded, while a directory
        // named like a library is passed over without a failure entry.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string reason;
        if (Load(path, &reason) != B_OK)
            fFailures.push_back({path, reason});
    }
    return B_OK;
}

status_t AddOns::Load(const std::string& path, std::string* reason)
{
    image_id image = load_add_on(path.c_str());
    if (image <= 0) {
        if (reason != nullptr)
            *reason = loader_reason(path);
        // An image of 0 becomes B_ERROR, since returning 0 would read as B_OK.
        return image < 0 ? image : B_ERROR;
    }
    void* symbol = nullptr;
    status_t status = get_image_symbol(image, TRELK_ADDON_ENTRY_NAME, B_SYMBOL_TYPE_TEXT, &symbol);
    if (status != B_OK || symbol == nullptr) {
        unload_add_on(image);
        if (reason != nullptr)
            *reason = "exports no " TRELK_ADDON_ENTRY_NAME;
        return status != B_OK ? status : B_MISSING_SYMBOL;
    }
    TrackBoost* factory = reinterpret_cast<main_plugin_func>(symbol)();
    if (factory == nullptr) {
        unload_add_on(image);
        if (reason != nullptr)
            *reason = TRELK_ADDON_ENTRY_NAME " returned no factory";
        return B_ERROR;
    }
    // A second add-on of a kind is noted against the earliest one and still added below.
    for (const Entry& entry : fEntries) {
        if (KindName(entry.factory) == KindName(factory)) {
            fDuplicates.push_back({KindName(factory), path, entry.path});
            break;
        }
    }
    // The image stays loaded, because the factory's code lives in it.
    fEntries.push_back({path, image, factory});
    return B_OK;
}

// The name field may be full with no NUL, hence strnlen; padding is cut, so "Zp140  " becomes
// "Zp140".
std::string AddOns::KindName(const TrackBoost* factory)
{
    size_t length = strnlen(factory->name, sizeof(factory->name));
    std::string name(factory->name, length);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// The match is exact, case included, and the first loaded wins; null means no such kind.
TrackBoost* AddOns::Find(const std::string& name) const
{
    for (const Entry& entry : fEntries) {
        if (KindName(entry.factory) == name)
            return entry.factory;
    }
    return nullptr;
}
