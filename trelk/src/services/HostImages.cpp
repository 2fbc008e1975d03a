// The host's pictures and skins: made on first request, kept until the
// process ends, handed out by index or name under one mutex. Skins are
// drawn by code (HostSkins.cpp) rather than read from files, so that they
// are there wherever the host runs from, build tree or installation, and
// need nothing to find.
#include <HostImages.h>

#include "HostSkins.h"

#include <Bitmap.h>
#include <Picture.h>
#include <View.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex sImagesLock;

struct SkinSize {
    const char* name;
    BRect bounds;
    void (*draw)(BBitmap* bitmap);
};

// The host's own skins, their bounds and what draws them.
const SkinSize kSkins[] = {
    {"zppot", BRect(0.0f, 0.0f, 23.0f, 23.0f), host_skins::DrawKnobFace},
    {"ZPPanel", BRect(0.0f, 0.0f, 192.0f, 204.0f), host_skins::DrawSynthPanel},
};

// The faces of the wrapper panel's window button (29 by 20 at its place):
// a small window, raised when off and pressed in when on.
void DrawWindowButton(BPicture* picture, bool on)
{
    BView recorder(BRect(0, 0, 29, 20), NULL, B_FOLLOW_NONE, 0);
    recorder.BeginPicture(picture);
    const rgb_color face = on ? make_color(176, 176, 176) : make_color(232, 232, 232);
    const rgb_color light = on ? make_color(120, 120, 120) : make_color(255, 255, 255);
    const rgb_color dark = on ? make_color(255, 255, 255) : make_color(120, 120, 120);
    recorder.SetHighColor(face);
    recorder.FillRect(BRect(0, 0, 29, 20));
    recorder.SetHighColor(light);
    recorder.StrokeLine(BPoint(0, 0), BPoint(29, 0));
    recorder.StrokeLine(BPoint(0, 0), BPoint(0, 20));
    recorder.SetHighColor(dark);
    recorder.StrokeLine(BPoint(29, 0), BPoint(29, 20));
    recorder.StrokeLine(BPoint(0, 20), BPoint(29, 20));
    // The window: a yellow tab over a white frame with a dark outline.
    float shift = on ? 1.0f : 0.0f;
    recorder.SetHighColor(255, 203, 0);
    recorder.FillRect(BRect(8 + shift, 4 + shift, 16 + shift, 7 + shift));
    recorder.SetHighColor(255, 255, 255);
    recorder.FillRect(BRect(8 + shift, 8 + shift, 21 + shift, 16 + shift));
    recorder.SetHighColor(40, 40, 40);
    recorder.StrokeRect(BRect(8 + shift, 8 + shift, 21 + shift, 16 + shift));
    recorder.EndPicture();
}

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
    if (sPictures[index] == nullptr) {
        sPictures[index] = std::make_unique<BPicture>();
        // Only the window button's faces are drawn; the host's other
        // pictures are empty.
        if (index == 4 || index == 5)
            DrawWindowButton(sPictures[index].get(), index == 5);
    }
    return sPictures[index].get();
}

BBitmap* MakeBitmapSkin(const char* name)
{
    std::string key = name != NULL ? name : "";
    std::lock_guard<std::mutex> lock(sImagesLock);
    std::unique_ptr<BBitmap>& skin = sSkins[key];
    if (skin == nullptr) {
        const SkinSize* found = NULL;
        for (const SkinSize& known : kSkins) {
            if (key == known.name)
                found = &known;
        }
        skin = std::make_unique<BBitmap>(found != NULL ? found->bounds : kBlankSkin, B_RGBA32);
        if (found != NULL)
            found->draw(skin.get());
    }
    return skin.get();
}
