// The host's skins drawn into B_RGBA32 pixels (blue, green, red, alpha in
// memory); see HostSkins.h. Shapes are anti-aliased by their distance to
// each pixel's centre; text uses a small 5 by 7 pixel font of its own.
#include "HostSkins.h"

#include <Bitmap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace host_skins {

namespace {

struct Colour {
    double red, green, blue, alpha;
};

Colour Mix(Colour a, Colour b, double share)
{
    share = std::clamp(share, 0.0, 1.0);
    return {a.red + (b.red - a.red) * share, a.green + (b.green - a.green) * share,
        a.blue + (b.blue - a.blue) * share, a.alpha + (b.alpha - a.alpha) * share};
}

// Pixels of one bitmap, blended over what is there ("over", straight
// alpha).
class Canvas {
public:
    explicit Canvas(BBitmap* bitmap)
        : fBits(static_cast<uint8_t*>(bitmap->Bits())),
          fStride(bitmap->BytesPerRow()),
          fWidth(bitmap->Bounds().IntegerWidth() + 1),
          fHeight(bitmap->Bounds().IntegerHeight() + 1)
    {
    }

    bool Valid() const { return fBits != NULL; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }

    void Blend(int x, int y, Colour colour, double coverage = 1.0)
    {
        if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || coverage <= 0.0)
            return;
        uint8_t* p = fBits + y * fStride + x * 4;
        double a = std::clamp(colour.alpha * std::min(coverage, 1.0), 0.0, 1.0);
        double under = p[3] / 255.0;
        double out = a + under * (1.0 - a);
        if (out <= 0.0)
            return;
        const double top[3] = {colour.blue, colour.green, colour.red};
        for (int c = 0; c < 3; c++) {
            double below = p[c] / 255.0;
            double value = (top[c] * a + below * under * (1.0 - a)) / out;
            p[c] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
        }
        p[3] = static_cast<uint8_t>(std::lround(out * 255.0));
    }

    // A disc centred on (x, y), coloured by shade(distance from the centre
    // over the radius, and the direction's lightness from the top left).
    template <typename Shade>
    void Disc(double cx, double cy, double radius, Shade shade)
    {
        for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; y++) {
            for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; x++) {
                double dx = x + 0.5 - cx;
                double dy = y + 0.5 - cy;
                double distance = std::sqrt(dx * dx + dy * dy);
                double coverage = radius + 0.5 - distance;
                if (coverage <= 0.0)
                    continue;
                double light = radius > 0 ? (-(dx + dy) / (2.0 * radius) + 0.5) : 0.5;
                Blend(x, y, shade(distance / radius, light), coverage);
            }
        }
    }

    void Rect(int left, int top, int right, int bottom, Colour colour)
    {
        for (int y = top; y <= bottom; y++)
            for (int x = left; x <= right; x++)
                Blend(x, y, colour);
    }

    // Text in the 5 by 7 font, each character 6 pixels wide, its top at y.
    void Text(const char* text, int x, int y, Colour colour);
    static int TextWidth(const char* text) { return int(std::strlen(text)) * 6 - 1; }

private:
    uint8_t* fBits;
    int fStride;
    int fWidth;
    int fHeight;
};

// The characters the skins write: the knobs' names and the synth's.
struct Glyph {
    char character;
    const char* rows[7];
};

const Glyph kFont[] = {
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#....", ".###."}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'r', {".....", ".....", "#.##.", "##...", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
};

void Canvas::Text(const char* text, int x, int y, Colour colour)
{
    for (const char* c = text; *c != '\0'; c++, x += 6) {
        for (const Glyph& glyph : kFont) {
            if (glyph.character != *c)
                continue;
            for (int row = 0; row < 7; row++)
                for (int column = 0; column < 5; column++)
                    if (glyph.rows[row][column] == '#')
                        Blend(x + column, y + row, colour);
        }
    }
}

const Colour kLabel = {0.92, 0.94, 1.0, 1.0};
const Colour kTitle = {247 / 255.0, 1.0, 146 / 255.0, 1.0};

// Where the synth's panel puts its knobs (left, top of each 24 by 24 knob)
// and the names shown under them, as its table of knobs has them. A name
// is centred under its knob, moved by shift where it would run into its
// neighbour's ("feedback" is wider than the 40 pixels between knobs).
const struct {
    int left;
    int top;
    const char* name;
    int shift;
} kKnobs[] = {
    {20, 30, "tune", 0},
    {100, 80, "cutoff", 0},
    {140, 80, "reso", 0},
    {20, 80, "EnvMod", -2},
    {60, 80, "Decay", 2},
    {20, 130, "delay", -3},
    {60, 130, "feedback", 5},
    {140, 130, "dist", 0},
};

// The synth's name, right-aligned inside the 181 pixels of the panel box
// that shows the skin.
const int kTitleRight = 172;

const int kKnobSize = 24;

} // namespace

void DrawKnobFace(BBitmap* bitmap)
{
    Canvas canvas(bitmap);
    if (!canvas.Valid())
        return;
    const double centre = canvas.Width() / 2.0;
    const double radius = centre - 0.5;
    const Colour rim = {0.10, 0.10, 0.14, 1.0};
    const Colour light = {0.86, 0.87, 0.90, 1.0};
    const Colour dark = {0.36, 0.37, 0.42, 1.0};
    // A dark rim, then a face lit from the top left with a flat top.
    canvas.Disc(centre, centre, radius, [&](double, double) { return rim; });
    canvas.Disc(centre, centre, radius - 1.5,
        [&](double, double lightness) { return Mix(dark, light, lightness); });
    canvas.Disc(centre, centre, radius - 5.0, [&](double, double lightness) {
        return Mix(Mix(dark, light, 0.45), Mix(dark, light, 0.75), 1.0 - lightness);
    });
}

void DrawSynthPanel(BBitmap* bitmap)
{
    Canvas canvas(bitmap);
    if (!canvas.Valid())
        return;
    // Deep blue, lighter at the top, with a thin light edge.
    const Colour top = {24 / 255.0, 32 / 255.0, 168 / 255.0, 1.0};
    const Colour bottom = {0.0, 0.0, 110 / 255.0, 1.0};
    for (int y = 0; y < canvas.Height(); y++)
        canvas.Rect(0, y, canvas.Width() - 1, y, Mix(top, bottom, double(y) / canvas.Height()));
    const Colour edge = {0.45, 0.50, 0.85, 1.0};
    canvas.Rect(0, 0, canvas.Width() - 1, 0, edge);
    canvas.Rect(0, 0, 0, canvas.Height() - 1, edge);

    canvas.Text("ZP140", kTitleRight - Canvas::TextWidth("ZP140"), 8, kTitle);
    // A rule under the title row and one above the echo row.
    const Colour rule = {0.55, 0.60, 0.95, 0.6};
    canvas.Rect(8, 68, canvas.Width() - 9, 68, rule);
    canvas.Rect(8, 120, canvas.Width() - 9, 120, rule);

    for (const auto& knob : kKnobs) {
        double cx = knob.left + kKnobSize / 2.0;
        double cy = knob.top + kKnobSize / 2.0;
        // A recess that the knob sits in.
        canvas.Disc(cx, cy, kKnobSize / 2.0 + 2.5, [](double, double lightness) {
            return Colour{0.0, 0.0, 0.2 + 0.15 * (1.0 - lightness), 0.9};
        });
        int width = Canvas::TextWidth(knob.name);
        canvas.Text(knob.name, int(cx) - width / 2 + knob.shift, knob.top + kKnobSize + 5, kLabel);
    }
}

} // namespace host_skins
