// Writes the synth's programs as the settings a song stores for them, into
// a C++ header that trelk compiles in, so that trelk offers the programs by
// name without linking the synth: each program is applied to a synth track
// as the plug-ins apply it, and the synth's add-on saves that track's
// settings, which are kept as the flattened message's bytes. The programs
// stay one table (Zp140Programs.cpp) and a song made with a program's
// settings sounds as the plug-ins' program, to the last bit. Run by the
// build as
//     zp140_make_presets HEADER_FILE
#include <SpecialTrack.h>
#include <ZPTrackBoost.h>
#include <Zp140Knobs.h>
#include <Zp140Programs.h>

#include <Message.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the add-on saves for a track that has the program.
std::vector<char> program_settings(ZPTrackBoost& boost, const Zp140Sound& program)
{
    SpecialTrack track;
    zp140_apply_sound(track, program);
    BMessage settings;
    boost.SaveTrackSettings(&track, &settings);
    std::vector<char> bytes(size_t(settings.FlattenedSize()));
    if (settings.Flatten(bytes.data(), ssize_t(bytes.size())) != B_OK)
        bytes.clear();
    return bytes;
}

// Whether a fresh track given those settings by the add-on saves them back
// unchanged: settings that the add-on would load as another sound would
// give trelk a program that sounds otherwise than the plug-ins'.
bool settings_give_program(ZPTrackBoost& boost, const std::vector<char>& bytes)
{
    BMessage settings;
    if (settings.Unflatten(bytes.data(), ssize_t(bytes.size())) != B_OK)
        return false;
    SpecialTrack track;
    boost.LoadTrackSettings(&track, &settings);
    BMessage again;
    boost.SaveTrackSettings(&track, &again);
    std::vector<char> resaved(size_t(again.FlattenedSize()));
    return again.Flatten(resaved.data(), ssize_t(resaved.size())) == B_OK && resaved == bytes;
}

// A program's name as a C string literal: anything but a plain printable
// character is written as an octal escape.
std::string quoted(const char* name)
{
    std::string out = "\"";
    for (const char* c = name; *c != '\0'; c++) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (isprint(byte) && byte != '"' && byte != '\\' && byte != '?') {
            out += char(byte);
        } else {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\%03o", unsigned(byte));
            out += escape;
        }
    }
    return out + "\"";
}

const char* const kHeaderStart = R"(// Written by the build (zp140_make_presets, plugins/common/make_presets.cpp)
// from the synth's programs table; do not edit. Each program is the
// flattened message that the synth's add-on saves for a track that has it.
#ifndef TRELK_ZP140_PRESETS_H
#define TRELK_ZP140_PRESETS_H

#include <cstddef>

struct Zp140PresetBytes {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

)";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zp140_make_presets HEADER_FILE\n");
        return 2;
    }
    // Static, so that the panel its constructor makes and never frees stays
    // reachable to the leak checker of the sanitizer builds.
    static ZPTrackBoost boost;

    std::string text = kHeaderStart;
    text += "constexpr int kZp140PresetCount = " + std::to_string(kZp140ProgramCount) + ";\n\n";
    for (int32 i = 0; i < kZp140ProgramCount; i++) {
        const std::vector<char> bytes = program_settings(boost, kZp140Programs[i]);
        if (bytes.empty() || !settings_give_program(boost, bytes)) {
            fprintf(stderr, "zp140_make_presets: the add-on does not keep program \"%s\" as it"
                " saves it\n", kZp140Programs[i].name);
            return 1;
        }
        text += "inline constexpr unsigned char kZp140Preset" + std::to_string(i) + "[] = {";
        for (size_t b = 0; b < bytes.size(); b++) {
            char number[16];
            snprintf(number, sizeof(number), "%s%u,", b % 16 == 0 ? "\n    " : " ",
                unsigned(static_cast<unsigned char>(bytes[b])));
            text += number;
        }
        text += "\n};\n\n";
    }
    text += "inline constexpr Zp140PresetBytes kZp140Presets[kZp140PresetCount] = {\n";
    for (int32 i = 0; i < kZp140ProgramCount; i++) {
        text += "    {" + quoted(kZp140Programs[i].name) + ", kZp140Preset" + std::to_string(i)
            + ", sizeof(kZp140Preset" + std::to_string(i) + ")},\n";
    }
    text += "};\n\n#endif // TRELK_ZP140_PRESETS_H\n";

    // Written whole to a file beside the header, then moved over it, so that
    // a build stopped halfway never leaves a header cut short.
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    FILE* out = fopen(partial.c_str(), "w");
    if (out == nullptr) {
        perror(partial.c_str());
        return 1;
    }
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    if (fclose(out) != 0 || !written || rename(partial.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "zp140_make_presets: could not write %s\n", path.c_str());
        remove(partial.c_str());
        return 1;
    }
    return 0;
}
