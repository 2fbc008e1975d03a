// The host's pictures and skins: made on first request, kept until the
// process ends, handed out by index or name under one mutex.
#include <HostImages.h>

#include <Bitmap.h>
#include <Picture.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex sImagesLock;

struct SkinSize {
    const char* name;
    BRect bounds;
};

// The host's own skins and their bounds.
const SkinSize kSkins[] = {
    {"zppot", BRect(0.0f, 0.0f, 23.0f, 23.0f)},
    {"ZPPanel", BRect(0.0f, 0.0f, 192.0f, 204.0f)},
};

// Bounds of the blank skin given for any other name: one pixel.
const BRect kBlankSkin(0.0f, 0.0f, 0.0f, 0.0f);

std::unique_ptr<BPicture> sPictures[kHostPictureCount];
std::map<std::string, std::unique_ptr<BBitmap>> sSkins;

} // namespace

BPicture* GetPicture(long index)
{
    if (index < 0 || index >= kHostPictureCount)
        return NULL;
    std::lock_guard<std::mutex> lock(sImagesLock);
    if (sPictures[index] == nullptr)
        sPictures[index] = std::make_unique<BPicture>();
    return sPictures[index].get();
}

BBitmap* MakeBitmapSkin(const char* name)
{
    std::string key = name != NULL ? name : "";
    std::lock_guard<std::mutex> lock(sImagesLock);
    std::unique_ptr<BBitmap>& skin = sSkins[key];
    if (skin == nullptr) {
        BRect bounds = kBlankSkin;
        for (const SkinSize& known : kSkins) {
            if (key == known.name)
                bounds = known.bounds;
        }
        skin = std::make_unique<BBitmap>(bounds, B_RGBA32);
    }
    return skin.get();
}
