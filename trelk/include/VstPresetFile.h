// VST 2 preset files: one program (.fxp) or a bank of programs (.fxb), as
// parameter values or as one opaque chunk of the plug-in's own, in the
// published big-endian layout that every host reads. The reader bounds
// everything by the file's length and never by its byteSize fields, which
// writers fill in differently; the writer fills them in exactly.
//
// Everything here works on bytes in memory: reading and writing the file
// itself (a temporary file, then a rename) is the caller's job.
#ifndef TRELK_VST_PRESET_FILE_H
#define TRELK_VST_PRESET_FILE_H

#include <SupportDefs.h>

#include <string>
#include <vector>

// Four characters as the 32-bit big-endian number the files hold, the way
// plug-in ids and the files' magic numbers are written.
constexpr uint32 vst_four_chars(const char (&text)[5])
{
    return uint32(uint8(text[0])) << 24 | uint32(uint8(text[1])) << 16
        | uint32(uint8(text[2])) << 8 | uint32(uint8(text[3]));
}

// The kind of preset, as the file's fxMagic field names it.
enum VstPresetKind : uint32 {
    kVstProgram = vst_four_chars("FxCk"),      // one program as parameter values
    kVstProgramChunk = vst_four_chars("FPCh"), // one program as a chunk
    kVstBank = vst_four_chars("FxBk"),         // a bank of programs as parameter values
    kVstBankChunk = vst_four_chars("FBCh"),    // a bank as one chunk
};

// The longest program name the files hold: 28 bytes, NUL-padded, with no
// NUL when the name fills them.
constexpr size_t kVstProgramNameSize = 28;

struct VstPreset {
    VstPresetKind kind = kVstProgram;
    // The file's version field. A program's is kept and written back as it
    // is; a bank's is 2 when it names a current program and 1 otherwise,
    // whatever the file said, since that field is all the version changes.
    int32 version = 1;
    // The plug-in's unique id (fxID) and its version (fxVersion).
    uint32 pluginID = 0;
    int32 pluginVersion = 0;
    // A program's name, up to the first NUL of its field (programs only).
    std::string name;
    // A program's parameter values ('FxCk'), their bit patterns kept
    // exactly, NaN payloads included.
    std::vector<float> parameters;
    // The plug-in's own bytes ('FPCh', 'FBCh').
    std::string chunk;
    // The file's numPrograms: for a bank of parameters, the size of
    // programs (the writer counts programs itself); for the chunk kinds,
    // the number as the file gives it.
    int32 programCount = 0;
    // A bank's programs ('FxBk'), each of kind kVstProgram with its own
    // id, version and name.
    std::vector<VstPreset> programs;
    // A bank's current program, 0 to programCount - 1, or -1 for none
    // (version 1 files, and version 2 files with a negative number).
    int32 currentProgram = -1;
};

// Reads a preset file's bytes. On failure returns false with *why saying
// what is wrong and at which byte; bytes after the preset's data are
// ignored.
bool read_vst_preset(const void* data, size_t size, VstPreset* preset, std::string* why);

// Writes a preset as a file's bytes into *bytes. Fails, saying why, for a
// name longer than 28 bytes or holding a NUL, a bank program that is not
// of kind kVstProgram, a current program outside the bank, a negative
// program count, or a preset too large for the format's 32-bit sizes.
bool write_vst_preset(const VstPreset& preset, std::string* bytes, std::string* why);

// Whether two presets are the same, parameter values compared bit for bit.
bool same_vst_preset(const VstPreset& a, const VstPreset& b);

// A plug-in id as it is shown to people: its four characters in quotes
// when they are all printable ('NkbI'), else its decimal number.
std::string vst_id_text(uint32 id);

// Whether a preset can be loaded into an instrument of this unique id and
// parameter count, which takes chunks or not. Refuses, with *why naming
// source (the file, as the user gave it) and instrument (the instrument
// as the user knows it), a preset of another plug-in (the bank's programs
// checked too), a preset of parameter values whose count differs from the
// instrument's, and a chunk for an instrument that takes none.
bool preset_fits(const VstPreset& preset, uint32 uniqueID, int32 numParams, bool acceptsChunks,
    std::string* why, const std::string& source = "the preset",
    const std::string& instrument = "this track's instrument");

#endif
