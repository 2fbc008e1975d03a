// Our reader and writer of VST 2 preset files. Every read goes through a
// cursor that knows where the file ends, so a count or size is checked
// against what is left before anything is allocated for it, and the
// byteSize fields, which writers fill in differently (some count the
// header, some leave it zero), are never followed.
#include <VstPresetFile.h>

#include <cstring>
#include <limits>

namespace {

constexpr uint32 kChunkMagic = vst_four_chars("CcnK");
// The fields every preset starts with: chunkMagic, byteSize, fxMagic,
// version, fxID and fxVersion.
constexpr size_t kHeaderSize = 24;
// The bytes of a bank reserved for later use, after numPrograms; version 2
// takes the first four for the current program.
constexpr size_t kFutureSize = 128;
// The smallest program of a bank: a header, numParams and the name.
constexpr size_t kSmallestProgram = kHeaderSize + 4 + kVstProgramNameSize;
// What the 32-bit byteSize field can say: the file's size less eight.
constexpr size_t kLargestFile = size_t(std::numeric_limits<int32>::max()) + 8;

std::string at_byte(size_t offset)
{
    return "at byte " + std::to_string(offset);
}

struct Cursor {
    const uint8* data;
    size_t size;
    size_t position = 0;

    size_t Left() const { return size - position; }

    // Fails, saying which field the file ends in, unless count bytes are
    // left.
    bool Need(size_t count, const char* what, std::string* why) const
    {
        if (count <= Left())
            return true;
        *why = "the file ends inside " + std::string(what) + " " + at_byte(position) + ": "
            + std::to_string(count) + " bytes needed, " + std::to_string(Left()) + " left";
        return false;
    }

    bool Word(uint32* value, const char* what, std::string* why)
    {
        if (!Need(4, what, why))
            return false;
        const uint8* p = data + position;
        *value = uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | uint32(p[3]);
        position += 4;
        return true;
    }

    bool Int(int32* value, const char* what, std::string* why)
    {
        uint32 word;
        if (!Word(&word, what, why))
            return false;
        *value = static_cast<int32>(word);
        return true;
    }

    // Fails unless a count or size read at start is not negative and its
    // items, each of itemSize bytes at least, fit in what is left of the
    // file, so that nothing is allocated for a count the file cannot hold.
    bool Fits(int32 value, size_t itemSize, size_t start, const char* what, std::string* why) const
    {
        if (value < 0) {
            *why = std::string(what) + " " + at_byte(start) + " is negative ("
                + std::to_string(value) + ")";
            return false;
        }
        // Counted in 64 bits: two thousand million times 56 bytes fits there.
        uint64 needed = uint64(value) * itemSize;
        if (needed > Left()) {
            *why = std::string(what) + " " + at_byte(start) + " is " + std::to_string(value)
                + ", which needs " + std::to_string(needed) + " bytes, but only "
                + std::to_string(Left()) + " are left";
            return false;
        }
        return true;
    }

    bool Name(std::string* name, std::string* why)
    {
        if (!Need(kVstProgramNameSize, "the program's name", why))
            return false;
        const char* text = reinterpret_cast<const char*>(data + position);
        name->assign(text, strnlen(text, kVstProgramNameSize));
        position += kVstProgramNameSize;
        return true;
    }
};

// The six fields every preset starts with; *kind is fxMagic, unchecked.
bool read_header(Cursor* in, VstPreset* preset, uint32* kind, const std::string& what,
    std::string* why)
{
    size_t start = in->position;
    uint32 magic;
    if (!in->Word(&magic, "the chunk magic", why))
        return false;
    if (magic != kChunkMagic) {
        *why = what + " " + at_byte(start) + " starts with " + vst_id_text(magic)
            + ", not 'CcnK': it is not a VST preset";
        return false;
    }
    // The byte size is read past, never used: the file's length bounds
    // everything.
    uint32 byteSize;
    return in->Word(&byteSize, "the byte size", why) && in->Word(kind, "the kind", why)
        && in->Int(&preset->version, "the version", why)
        && in->Word(&preset->pluginID, "the plug-in's id", why)
        && in->Int(&preset->pluginVersion, "the plug-in's version", why);
}

// One program of parameter values, from numParams on.
bool read_parameters(Cursor* in, VstPreset* preset, std::string* why)
{
    size_t countAt = in->position;
    int32 count;
    if (!in->Int(&count, "the parameter count", why) || !in->Name(&preset->name, why)
        || !in->Fits(count, 4, countAt, "the parameter count", why))
        return false;
    preset->parameters.resize(size_t(count));
    for (float& value : preset->parameters) {
        uint32 bits = 0;
        in->Word(&bits, "a parameter", why);
        // Copied as bits, so that every pattern (a NaN's payload too) stays.
        memcpy(&value, &bits, sizeof bits);
    }
    return true;
}

// A chunk: chunkSize, then its bytes.
bool read_chunk(Cursor* in, VstPreset* preset, std::string* why)
{
    size_t sizeAt = in->position;
    int32 size;
    if (!in->Int(&size, "the chunk size", why) || !in->Fits(size, 1, sizeAt, "the chunk size", why))
        return false;
    preset->chunk.assign(reinterpret_cast<const char*>(in->data + in->position), size_t(size));
    in->position += size_t(size);
    return true;
}

// A bank's numPrograms and the reserved bytes after it, with the current
// program of version 2 (and of any later version, which keeps it). The
// count is checked against what follows, each program taking at least
// programSize bytes.
bool read_bank_start(Cursor* in, VstPreset* preset, size_t programSize, std::string* why)
{
    size_t countAt = in->position;
    if (!in->Int(&preset->programCount, "the program count", why)
        || !in->Need(kFutureSize, "the bank's reserved bytes", why))
        return false;
    size_t currentAt = in->position;
    in->position += kFutureSize;
    if (!in->Fits(preset->programCount, programSize, countAt, "the program count", why))
        return false;
    if (preset->version >= 2) {
        Cursor reserved = *in;
        reserved.position = currentAt;
        int32 current = -1;
        reserved.Int(&current, "the current program", why);
        if (current >= preset->programCount) {
            *why = "the current program " + at_byte(currentAt) + " is " + std::to_string(current)
                + ", in a bank of " + std::to_string(preset->programCount) + " programs";
            return false;
        }
        preset->currentProgram = current < 0 ? -1 : current;
    }
    preset->version = preset->currentProgram >= 0 ? 2 : 1;
    return true;
}

bool read_bank_programs(Cursor* in, VstPreset* bank, std::string* why)
{
    bank->programs.resize(size_t(bank->programCount));
    for (size_t i = 0; i < bank->programs.size(); i++) {
        VstPreset* program = &bank->programs[i];
        size_t start = in->position;
        std::string what = "program " + std::to_string(i + 1) + " of the bank";
        uint32 kind;
        if (!read_header(in, program, &kind, what, why))
            return false;
        if (kind != kVstProgram) {
            *why = what + " " + at_byte(start) + " is of kind " + vst_id_text(kind)
                + ": a bank of parameter values holds only 'FxCk' programs";
            return false;
        }
        program->kind = kVstProgram;
        if (!read_parameters(in, program, why)) {
            *why = what + ": " + *why;
            return false;
        }
    }
    return true;
}

struct Writer {
    std::string* out;

    void Word(uint32 value)
    {
        char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        out->append(bytes, 4);
    }
    void Zeros(size_t count) { out->append(count, '\0'); }
};

bool check_name(const VstPreset& program, const std::string& what, std::string* why)
{
    if (program.name.size() > kVstProgramNameSize) {
        *why = what + "'s name '" + program.name + "' is longer than the "
            + std::to_string(kVstProgramNameSize) + " bytes a preset file holds";
        return false;
    }
    if (program.name.find('\0') != std::string::npos) {
        *why = what + "'s name holds a NUL, which would end it early";
        return false;
    }
    return true;
}

// The size of a program of parameter values, header included.
uint64 parameters_size(const VstPreset& program)
{
    return kHeaderSize + 4 + kVstProgramNameSize + 4 * uint64(program.parameters.size());
}

// Writes the six leading fields; the byte size is filled in by finish().
size_t write_header(Writer* out, const VstPreset& preset, uint32 kind, int32 version)
{
    size_t start = out->out->size();
    out->Word(kChunkMagic);
    out->Word(0);
    out->Word(kind);
    out->Word(uint32(version));
    out->Word(preset.pluginID);
    out->Word(uint32(preset.pluginVersion));
    return start;
}

void finish(Writer* out, size_t start)
{
    uint32 byteSize = uint32(out->out->size() - start - 8);
    std::string field;
    Writer sizeWriter{&field};
    sizeWriter.Word(byteSize);
    out->out->replace(start + 4, 4, field);
}

void write_program(Writer* out, const VstPreset& program)
{
    size_t start = write_header(out, program, kVstProgram, program.version);
    out->Word(uint32(program.parameters.size()));
    out->out->append(program.name);
    out->Zeros(kVstProgramNameSize - program.name.size());
    for (float value : program.parameters) {
        uint32 bits;
        memcpy(&bits, &value, sizeof bits);
        out->Word(bits);
    }
    finish(out, start);
}

} // namespace

std::string vst_id_text(uint32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(id >> shift);
        if (c < 0x20 || c > 0x7E)
            return std::to_string(id);
        text += c;
    }
    return "'" + text + "'";
}

bool read_vst_preset(const void* data, size_t size, VstPreset* preset, std::string* why)
{
    *preset = VstPreset();
    Cursor in{static_cast<const uint8*>(data), size};
    uint32 kind;
    if (!read_header(&in, preset, &kind, "the file", why))
        return false;
    switch (kind) {
    case kVstProgram:
        preset->kind = kVstProgram;
        return read_parameters(&in, preset, why);
    case kVstProgramChunk:
        preset->kind = kVstProgramChunk;
        return in.Int(&preset->programCount, "the program count", why)
            && in.Name(&preset->name, why) && read_chunk(&in, preset, why);
    case kVstBank:
        preset->kind = kVstBank;
        return read_bank_start(&in, preset, kSmallestProgram, why)
            && read_bank_programs(&in, preset, why);
    case kVstBankChunk:
        preset->kind = kVstBankChunk;
        return read_bank_start(&in, preset, 0, why) && read_chunk(&in, preset, why);
    }
    *why = "the kind at byte 8 is " + vst_id_text(kind)
        + ", none of 'FxCk', 'FPCh', 'FxBk' and 'FBCh'";
    return false;
}

bool write_vst_preset(const VstPreset& preset, std::string* bytes, std::string* why)
{
    bool bank = preset.kind == kVstBank || preset.kind == kVstBankChunk;
    if (preset.kind != kVstProgram && preset.kind != kVstProgramChunk && !bank) {
        *why = "a preset of kind " + vst_id_text(preset.kind) + " cannot be written";
        return false;
    }
    int32 count = preset.kind == kVstBank ? int32(preset.programs.size()) : preset.programCount;
    if (preset.kind == kVstBank && preset.programs.size() > size_t(std::numeric_limits<int32>::max()))
        count = -1;
    // A program chunk's numPrograms says nothing the reader checks, and is
    // written back as it came; a bank's count must be a count.
    if (bank && count < 0) {
        *why = "the program count is negative or too large (" + std::to_string(count) + ")";
        return false;
    }
    // The sizes first, so that nothing is written of a preset whose byte
    // size would not fit its field.
    uint64 size = kHeaderSize + 4;
    if (preset.kind == kVstProgram)
        size = parameters_size(preset);
    else if (preset.kind == kVstProgramChunk)
        size += kVstProgramNameSize + 4 + uint64(preset.chunk.size());
    else if (preset.kind == kVstBankChunk)
        size += kFutureSize + 4 + uint64(preset.chunk.size());
    else {
        size += kFutureSize;
        for (size_t i = 0; i < preset.programs.size(); i++) {
            const VstPreset& program = preset.programs[i];
            std::string what = "program " + std::to_string(i + 1) + " of the bank";
            if (program.kind != kVstProgram) {
                *why = what + " is of kind " + vst_id_text(program.kind)
                    + ": a bank of parameter values holds only 'FxCk' programs";
                return false;
            }
            if (!check_name(program, what, why))
                return false;
            size += parameters_size(program);
        }
    }
    if (size > kLargestFile) {
        *why = "the preset would take " + std::to_string(size)
            + " bytes, more than a preset file's 32-bit sizes can say";
        return false;
    }
    if (!bank && !check_name(preset, "the program", why))
        return false;
    if (bank && (preset.currentProgram < -1 || preset.currentProgram >= count)) {
        *why = "the current program is " + std::to_string(preset.currentProgram)
            + ", in a bank of " + std::to_string(count) + " programs";
        return false;
    }

    bytes->clear();
    bytes->reserve(size_t(size));
    Writer out{bytes};
    if (preset.kind == kVstProgram) {
        write_program(&out, preset);
        return true;
    }
    int32 version = bank ? (preset.currentProgram >= 0 ? 2 : 1) : preset.version;
    size_t start = write_header(&out, preset, preset.kind, version);
    out.Word(uint32(count));
    if (bank) {
        if (preset.currentProgram >= 0) {
            out.Word(uint32(preset.currentProgram));
            out.Zeros(kFutureSize - 4);
        } else
            out.Zeros(kFutureSize);
    } else {
        out.out->append(preset.name);
        out.Zeros(kVstProgramNameSize - preset.name.size());
    }
    if (preset.kind == kVstBank) {
        for (const VstPreset& program : preset.programs)
            write_program(&out, program);
    } else {
        out.Word(uint32(preset.chunk.size()));
        out.out->append(preset.chunk);
    }
    finish(&out, start);
    return true;
}

bool same_vst_preset(const VstPreset& a, const VstPreset& b)
{
    if (a.kind != b.kind || a.version != b.version || a.pluginID != b.pluginID
        || a.pluginVersion != b.pluginVersion || a.name != b.name || a.chunk != b.chunk
        || a.programCount != b.programCount || a.currentProgram != b.currentProgram
        || a.parameters.size() != b.parameters.size() || a.programs.size() != b.programs.size())
        return false;
    if (!a.parameters.empty()
        && memcmp(a.parameters.data(), b.parameters.data(), a.parameters.size() * sizeof(float))
            != 0)
        return false;
    for (size_t i = 0; i < a.programs.size(); i++) {
        if (!same_vst_preset(a.programs[i], b.programs[i]))
            return false;
    }
    return true;
}

bool preset_fits(const VstPreset& preset, uint32 uniqueID, int32 numParams, bool acceptsChunks,
    std::string* why, const std::string& source, const std::string& instrument)
{
    if (preset.pluginID != uniqueID) {
        *why = source + " is for the plug-in " + vst_id_text(preset.pluginID) + ", " + instrument
            + " is " + vst_id_text(uniqueID);
        return false;
    }
    if (preset.kind == kVstProgramChunk || preset.kind == kVstBankChunk) {
        if (!acceptsChunks) {
            *why = source + " holds the sound as a chunk of the plug-in's own, and " + instrument
                + " takes none";
            return false;
        }
        return true;
    }
    auto countFits = [&](const VstPreset& program, const std::string& what) {
        if (program.parameters.size() == size_t(numParams))
            return true;
        *why = what + " holds " + std::to_string(program.parameters.size()) + " parameters, "
            + instrument + " has " + std::to_string(numParams);
        return false;
    };
    if (preset.kind == kVstProgram)
        return countFits(preset, source);
    for (size_t i = 0; i < preset.programs.size(); i++) {
        const VstPreset& program = preset.programs[i];
        std::string what = "program " + std::to_string(i + 1) + " of " + source;
        if (program.pluginID != uniqueID) {
            *why = what + " is for the plug-in " + vst_id_text(program.pluginID) + ", "
                + instrument + " is " + vst_id_text(uniqueID);
            return false;
        }
        if (!countFits(program, what))
            return false;
    }
    return true;
}
