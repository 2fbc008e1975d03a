// Add-on images over dlopen, dlsym and dlclose, behind a table of positive
// image ids. Each load_add_on gets its own id (the loader counts repeated
// loads of one file) and each unload_add_on closes once.
#include <image.h>

#include "KernelPrivate.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

struct ImageTable {
    std::mutex lock;
    std::map<image_id, void*> images;
    int32 nextId = 1;
};

ImageTable& table()
{
    static ImageTable* sTable = new ImageTable;
    return *sTable;
}

// The loader only says what went wrong in its message text. A missing
// dependency or an unresolved symbol means the add-on needs something that
// is not there; anything else (not an ELF file, the wrong class or
// machine, a file that cannot be mapped) is a file that cannot be run.
status_t load_error_from_message(const char* message)
{
    if (message != nullptr
        && (std::strstr(message, "cannot open shared object file") != nullptr
            || std::strstr(message, "undefined symbol") != nullptr))
        return B_MISSING_LIBRARY;
    return B_NOT_AN_EXECUTABLE;
}

bool symbol_has_type(void* address, int32 symbolType)
{
    if (symbolType == B_SYMBOL_TYPE_ANY)
        return true;
    Dl_info info;
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr)
        return true;
    const ElfW(Sym)* symbol = static_cast<const ElfW(Sym)*>(entry);
    const int type = ELF64_ST_TYPE(symbol->st_info);
    if (symbolType == B_SYMBOL_TYPE_TEXT)
        return type == STT_FUNC || type == STT_GNU_IFUNC;
    return type == STT_OBJECT || type == STT_COMMON || type == STT_TLS;
}

} // namespace

image_id load_add_on(const char* path)
{
    if (path == NULL || path[0] == '\0')
        return B_BAD_VALUE;
    struct stat status;
    if (stat(path, &status) != 0)
        return be_error_from_errno(errno);
    if (S_ISDIR(status.st_mode))
        return B_NOT_AN_EXECUTABLE;

    // Without a slash dlopen would search the library path instead of
    // opening the file that was just found.
    std::string file(path);
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return load_error_from_message(dlerror());

    ImageTable& images = table();
    std::lock_guard<std::mutex> lock(images.lock);
    const image_id id = BPrivate::next_free_id(images.images, images.nextId);
    images.images[id] = handle;
    return id;
}

status_t unload_add_on(image_id image)
{
    void* handle;
    {
        ImageTable& images = table();
        std::lock_guard<std::mutex> lock(images.lock);
        auto found = images.images.find(image);
        if (found == images.images.end())
            return B_BAD_IMAGE_ID;
        handle = found->second;
        images.images.erase(found);
    }
    return dlclose(handle) == 0 ? B_OK : B_ERROR;
}

status_t get_image_symbol(image_id image, const char* name, int32 symbolType,
    void** location)
{
    if (name == NULL || location == NULL)
        return B_BAD_VALUE;
    if (symbolType != B_SYMBOL_TYPE_DATA && symbolType != B_SYMBOL_TYPE_TEXT
        && symbolType != B_SYMBOL_TYPE_ANY)
        return B_BAD_VALUE;

    // The lock is held during the look-up so that a concurrent
    // unload_add_on cannot close the handle under it.
    ImageTable& images = table();
    std::lock_guard<std::mutex> lock(images.lock);
    auto found = images.images.find(image);
    if (found == images.images.end())
        return B_BAD_IMAGE_ID;
    dlerror();
    void* address = dlsym(found->second, name);
    if (address == nullptr || !symbol_has_type(address, symbolType))
        return B_MISSING_SYMBOL;
    *location = address;
    return B_OK;
}
