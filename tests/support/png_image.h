// PNG images for the tests that compare what the kit draws: reading a file
// (libpng), comparing two images within a tolerance, and the switch that
// writes new fixtures on purpose.
//
//   TRELK_UPDATE_SNAPSHOTS=1 ctest -R Snapshot
//
// rewrites every fixture that a snapshot test compares with, from what the
// kit draws now; look at the new images before committing them.
#ifndef TRELK_TEST_PNG_IMAGE_H
#define TRELK_TEST_PNG_IMAGE_H

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace pixels {

struct Image {
    int width = 0;
    int height = 0;
    // Red, green, blue, alpha, row by row.
    std::vector<uint8_t> pixels;

    bool Empty() const { return width == 0 || height == 0; }
    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

// The image in path, or an empty one when it cannot be read.
inline Image Read(const std::string& path)
{
    Image image;
    png_image reader;
    std::memset(&reader, 0, sizeof(reader));
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str()))
        return image;
    reader.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, NULL, pixels.data(), 0, NULL)) {
        png_image_free(&reader);
        return image;
    }
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.pixels = std::move(pixels);
    return image;
}

inline bool Write(const Image& image, const std::string& path)
{
    png_image writer;
    std::memset(&writer, 0, sizeof(writer));
    writer.version = PNG_IMAGE_VERSION;
    writer.width = static_cast<png_uint_32>(image.width);
    writer.height = static_cast<png_uint_32>(image.height);
    writer.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&writer, path.c_str(), 0, image.pixels.data(), 0, NULL) != 0;
}

// How many pixels of the two images differ by more than tolerance in any of
// red, green and blue (alpha is not compared: a screen has none). Images of
// different sizes differ everywhere.
inline long CountDifferent(const Image& a, const Image& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height)
        return long(std::max(a.width * a.height, b.width * b.height)) + 1;
    long different = 0;
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            for (int c = 0; c < 3; c++) {
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    different++;
                    break;
                }
            }
        }
    }
    return different;
}

inline bool UpdatingFixtures()
{
    const char* update = std::getenv("TRELK_UPDATE_SNAPSHOTS");
    return update != NULL && update[0] != '\0' && update[0] != '0';
}

// Copies the file at from over the fixture at to (when updating fixtures).
inline bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return bool(in) && bool(out);
}

} // namespace pixels

#endif // TRELK_TEST_PNG_IMAGE_H
