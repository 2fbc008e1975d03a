// The host's pictures and skin bitmaps. Both are made on first request and
// kept by the host for the life of the process: callers never free them,
// and the same index or name always gives the same object. Calls are safe
// from any thread.
#ifndef TRELK_HOST_IMAGES_H
#define TRELK_HOST_IMAGES_H

class BBitmap;
class BPicture;

// The host has kHostPictureCount pictures, 0 to kHostPictureCount - 1
// (4 and 5 are the off and on faces of the window button, a small window
// on a 29 by 20 button, raised and pressed; the others are empty); any
// other index gives NULL.
const long kHostPictureCount = 8;
BPicture* GetPicture(long index);

// A skin by name, a B_RGBA32 bitmap drawn at the first request: "zppot" (a
// 24 by 24 round knob face, clear around it) and "ZPPanel" (the synth
// panel's background, the knob view's 192 by 204 bounds, with the knobs'
// wells and names where the synth's panel puts them) are the host's own. Any other name, NULL included, gives a blank 1 by 1 skin of that
// name, so a caller that does not test the result still holds a valid
// bitmap.
BBitmap* MakeBitmapSkin(const char* name);

#endif // TRELK_HOST_IMAGES_H
