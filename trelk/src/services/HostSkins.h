// The host's skins, drawn by code into plain pixels at first request: the
// synth panel's background with the knobs' names and the knob face. Plain
// C++ over the bitmap's memory (no drawing library), so that a headless
// render that builds the synth's panel maps nothing of a display.
#ifndef TRELK_HOST_SKINS_H
#define TRELK_HOST_SKINS_H

class BBitmap;

namespace host_skins {

// "zppot": a round knob face, 24 by 24, clear around the disc.
void DrawKnobFace(BBitmap* bitmap);
// "ZPPanel": the knob view's background, 193 by 205, with the knobs' wells
// and names where the synth's panel puts its knobs.
void DrawSynthPanel(BBitmap* bitmap);

} // namespace host_skins

#endif // TRELK_HOST_SKINS_H
