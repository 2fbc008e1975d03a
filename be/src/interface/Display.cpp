// Loading the drawing library and the kit's display calls (Display.h). The
// library is found beside libbe.so (where this code is) and loaded once,
// with dlopen, on first need; until then nothing of X11 or cairo is in the
// process.
#include <Display.h>

#include <Window.h>

#include "DisplaySeam.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex sLoadLock;
bool sLoadTried = false;
std::atomic<BPrivate::DrawingLibrary*> sLibrary{nullptr};

// The folder of the shared object that holds this function: libbe.so's.
std::string OwnFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == NULL)
        return std::string();
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

namespace BPrivate {

DrawingLibrary* drawing_library()
{
    std::lock_guard<std::mutex> lock(sLoadLock);
    if (sLoadTried)
        return sLibrary.load(std::memory_order_acquire);
    sLoadTried = true;
    std::string path = OwnFolder() + "libbe_x11.so";
    // Kept loaded for the life of the process: windows and the display
    // thread use it until the end.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        std::fprintf(stderr, "interface kit: cannot load the drawing library: %s\n", dlerror());
        return NULL;
    }
    auto entry = reinterpret_cast<drawing_library_entry>(dlsym(handle, "be_drawing_library"));
    DrawingLibrary* library = entry != NULL ? entry() : NULL;
    if (library == NULL)
        std::fprintf(stderr, "interface kit: %s has no drawing library in it\n", path.c_str());
    sLibrary.store(library, std::memory_order_release);
    return library;
}

DrawingLibrary* loaded_drawing_library()
{
    return sLibrary.load(std::memory_order_acquire);
}

// The friend of BWindow that reaches its display window; any thread may
// ask, so it reads under the window's state lock, as the window writes it.
struct WindowDisplay {
    static DisplayWindow* Of(BWindow* window)
    {
        std::lock_guard<std::mutex> lock(window->fStateLock);
        return window->fDisplayWindow;
    }
};

} // namespace BPrivate

bool be_display_open()
{
    const char* display = std::getenv("DISPLAY");
    if (display == NULL || display[0] == '\0')
        return false;
    BPrivate::DrawingLibrary* library = BPrivate::drawing_library();
    return library != NULL && library->OpenDisplay();
}

status_t be_snapshot_window(BWindow* window, const char* pngPath)
{
    if (window == NULL || pngPath == NULL)
        return B_BAD_VALUE;
    BPrivate::DrawingLibrary* library = BPrivate::drawing_library();
    if (library == NULL)
        return B_NOT_SUPPORTED;
    BRect bounds = window->Bounds();
    // A window's bounds cover their last pixel: BRect(0, 0, 99, 49) is 100
    // by 50.
    int width = static_cast<int>(std::floor(bounds.Width())) + 1;
    int height = static_cast<int>(std::floor(bounds.Height())) + 1;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return B_BAD_VALUE;
    BPrivate::Painter* image = library->NewImage(width, height);
    if (image == NULL)
        return B_NO_MEMORY;
    BPrivate::draw_window(window, image, bounds);
    status_t status = library->WritePng(image, pngPath);
    library->DeleteImage(image);
    return status;
}

unsigned long be_native_window_id(BWindow* window)
{
    if (window == NULL)
        return 0;
    BPrivate::DisplayWindow* display = BPrivate::WindowDisplay::Of(window);
    return display != NULL ? display->Id() : 0;
}
