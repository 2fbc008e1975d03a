// VST preset files: each of the four kinds read from bytes laid out by hand
// and written back byte for byte, parameter bits kept exactly, hostile files
// refused with their reasons, byte sizes that lie ignored, and the check
// that a preset belongs to the instrument it is loaded into.
#include <VstPresetFile.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Appends the bytes from the highest down, so the result is the same whatever the host's byte
// order: be32(5) gives 00 00 00 05. The braces build the string from a list of four chars, so zero
// bytes are kept.
std::string be32(uint32 value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// Pads with NULs to the fixed 28 bytes of the name field. The name must be at most 28 bytes, since
// the subtraction is unsigned; at exactly 28 nothing is added and the field has no terminator.
std::string name28(const std::string& name)
{
    return name + std::string(28 - name.size(), '\0');
}

// A preset with its header: byteSize counts what follows it (16 bytes of
// header and the body) unless byteSize is given.
std::string wrap(const char* kind, int32 version, uint32 id, const std::string& body,
    int64 byteSize = -1)
{
    // The 16 bytes are the kind, the version, the id and the plug-in's version; the magic and the
    // size itself are not counted. byteSize is an int64 so that 0xFFFFFFFF can be passed as a size
    // and still differ from the -1 that means "work it out".
    uint32 size = byteSize >= 0 ? uint32(byteSize) : uint32(16 + body.size());
    // The body starts at byte 24, which is where the offsets in the expected messages come from.
    // The fixed 3 is the plug-in's version.
    return "CcnK" + be32(size) + kind + be32(uint32(version)) + be32(id) + be32(3) + body;
}

// Two different ids, so that a preset can be made for an instrument other than the one it is
// loaded into. Written by be32 they are the same four characters again, as the messages quote
// them.
const uint32 kNekobi = vst_four_chars("NkbI");
const uint32 kAmsynth = vst_four_chars("AmsS");

// Parameter bits that a float round trip through arithmetic would change:
// a signalling NaN with a payload, a quiet negative NaN, minus zero, the
// smallest subnormal and an ordinary value.
const std::vector<uint32> kBits = {0x7FA00001, 0xFFC12345, 0x80000000, 0x00000001, 0x3F000000};

// Works on bit patterns and never makes a float of them, so a NaN's payload reaches the file
// unchanged.
std::string params(const std::vector<uint32>& bits)
{
    std::string out;
    for (uint32 b : bits)
        out += be32(b);
    return out;
}

// The count at byte 24 comes from bits.size(), the name is at byte 28 and the values start at byte
// 56. With the five values of kBits the whole is 24 + 4 + 28 + 20 = 76 bytes.
std::string program(const std::string& name, const std::vector<uint32>& bits,
    int64 byteSize = -1, uint32 id = kNekobi)
{
    return wrap("FxCk", 1, id, be32(uint32(bits.size())) + name28(name) + params(bits), byteSize);
}

// The chunk's size stands at byte 56, after the name, and its bytes follow from byte 60. The count
// ahead of the name is always 1 here and is read back as programCount.
std::string programChunk(const std::string& name, const std::string& chunk)
{
    return wrap("FPCh", 1, kNekobi, be32(1) + name28(name) + be32(uint32(chunk.size())) + chunk);
}

// The 128 bytes after a bank's program count. Both branches give 128, so what follows starts at
// byte 156 whether or not a current program is named.
std::string future(int32 current)
{
    if (current < 0)
        return std::string(128, '\0');
    return be32(uint32(current)) + std::string(124, '\0');
}

// Each entry must be a whole preset with its own header, as program() returns it. Naming a current
// program, counted from 0, makes the bank version 2; the default of -1 leaves it version 1 with
// zeroes in that place.
std::string bank(const std::vector<std::string>& programs, int32 current = -1)
{
    std::string body = be32(uint32(programs.size())) + future(current);
    for (const std::string& p : programs)
        body += p;
    return wrap("FxBk", current >= 0 ? 2 : 1, kNekobi, body);
}

// The count is given apart from the chunk because nothing in the chunk's bytes tells how many
// programs it holds.
std::string bankChunk(int32 count, const std::string& chunk, int32 current = -1)
{
    return wrap("FBCh", current >= 0 ? 2 : 1, kNekobi,
        be32(uint32(count)) + future(current) + be32(uint32(chunk.size())) + chunk);
}

// Copies the bits so that they can be compared as integers: as floats a NaN would not equal
// itself, and minus zero would equal zero. The empty case is skipped because data() may then be
// null, which memcpy must not be given.
std::vector<uint32> bits_of(const std::vector<float>& values)
{
    std::vector<uint32> bits(values.size());
    if (!values.empty())
        memcpy(bits.data(), values.data(), values.size() * 4);
    return bits;
}

std::string chunk_bytes()
{
    // The length is given because the text starts with a NUL, at which a plain C string would end:
    // 3 + 13 + 1 = 17 bytes.
    return std::string("\0\x01\xFFplug-in state\x80", 17);
}

// Both programs have five values, and the second starts with the bits of 1.0f, which can be
// checked as an ordinary float.
std::string two_program_bank(int32 current = -1)
{
    return bank({program("Bass", kBits), program("Lead", {0x3F800000, 0, 0, 0, 0})}, current);
}

// A whole preset file and the label that names it in a failure's trace.
struct KindCase {
    const char* label;
    std::string bytes;
};

// Besides the four kinds, these cover the edges: a name with no NUL after it, no parameters, the
// last program of 64 as the current one, and an empty chunk. The sizes must be honest and nothing
// may follow the preset, since one test compares the written bytes with these and another expects
// each shorter prefix to be refused.
std::vector<KindCase> every_kind()
{
    return {
        {"FxCk", program("Acid Bass 303", kBits)},
        {"FxCk, a name of all 28 bytes", program(std::string(28, 'n'), {})},
        {"FPCh", programChunk("Pad", chunk_bytes())},
        {"FxBk", two_program_bank()},
        {"FxBk with a current program", two_program_bank(1)},
        {"FBCh", bankChunk(64, chunk_bytes())},
        {"FBCh with a current program", bankChunk(64, chunk_bytes(), 63)},
        {"FBCh, empty", bankChunk(0, "")},
    };
}

TEST(VstPresetFile, EachKindReadsAndWritesBackByteForByte)
{
    for (const KindCase& c : every_kind()) {
        SCOPED_TRACE(c.label);
        VstPreset preset;
        std::string why;
        ASSERT_TRUE(read_vst_preset(c.bytes.data(), c.bytes.size(), &preset, &why)) << why;
        std::string written;
        ASSERT_TRUE(write_vst_preset(preset, &written, &why)) << why;
        EXPECT_EQ(written, c.bytes);
        VstPreset again;
        ASSERT_TRUE(read_vst_preset(written.data(), written.size(), &again, &why)) << why;
        // Some of these presets hold NaNs, so this passes only if same_vst_preset does not compare
        // the values with float ==.
        EXPECT_TRUE(same_vst_preset(preset, again));
    }
}

TEST(VstPresetFile, ReadsTheFieldsOfEachKind)
{
    std::string why;
    // One preset takes all four reads in turn, so each read must also clear what the one before
    // left: the parameters are gone after the chunk program, and the current program is back to -1
    // after the bank that named 1.
    VstPreset p;
    std::string bytes = program("Acid Bass 303", kBits);
    ASSERT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &p, &why)) << why;
    EXPECT_EQ(p.kind, kVstProgram);
    EXPECT_EQ(p.pluginID, kNekobi);
    EXPECT_EQ(p.pluginVersion, 3);
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.name, "Acid Bass 303");
    EXPECT_EQ(bits_of(p.parameters), kBits);

    bytes = programChunk("Pad", chunk_bytes());
    ASSERT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &p, &why)) << why;
    EXPECT_EQ(p.kind, kVstProgramChunk);
    EXPECT_EQ(p.name, "Pad");
    EXPECT_EQ(p.programCount, 1);
    EXPECT_EQ(p.chunk, chunk_bytes());
    EXPECT_TRUE(p.parameters.empty());

    bytes = two_program_bank(1);
    ASSERT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &p, &why)) << why;
    EXPECT_EQ(p.kind, kVstBank);
    EXPECT_EQ(p.version, 2);
    EXPECT_EQ(p.currentProgram, 1);
    EXPECT_EQ(p.programCount, 2);
    ASSERT_EQ(p.programs.size(), 2u);
    EXPECT_EQ(p.programs[0].name, "Bass");
    EXPECT_EQ(bits_of(p.programs[0].parameters), kBits);
    EXPECT_EQ(p.programs[1].name, "Lead");
    // 0x3F800000 is 1.0f, which shows that the bytes are taken highest first.
    EXPECT_EQ(p.programs[1].parameters[0], 1.0f);

    bytes = bankChunk(64, chunk_bytes());
    ASSERT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &p, &why)) << why;
    EXPECT_EQ(p.kind, kVstBankChunk);
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.currentProgram, -1);
    EXPECT_EQ(p.programCount, 64);
    EXPECT_EQ(p.chunk, chunk_bytes());
}

// A bank is written as version 1 unless it names a current program, and a
// version 2 file whose current program is negative names none.
TEST(VstPresetFile, BankVersionFollowsTheCurrentProgram)
{
    VstPreset preset;
    preset.kind = kVstBankChunk;
    preset.pluginID = kNekobi;
    preset.pluginVersion = 3;
    preset.programCount = 64;
    preset.chunk = chunk_bytes();
    preset.version = 7; // not what a bank's version follows
    std::string bytes;
    std::string why;
    ASSERT_TRUE(write_vst_preset(preset, &bytes, &why)) << why;
    EXPECT_EQ(bytes, bankChunk(64, chunk_bytes()));
    // This field alone turns the output into version 2 and puts the 5 at byte 28; preset.version
    // still holds 7.
    preset.currentProgram = 5;
    ASSERT_TRUE(write_vst_preset(preset, &bytes, &why)) << why;
    EXPECT_EQ(bytes, bankChunk(64, chunk_bytes(), 5));

    // 0xFFFFFFFF is -1 as an int32. The reserved bytes after it are filled with 'x' to show that
    // they need not be zero. The preset still has 5 as its current program, which the read must
    // replace.
    std::string file = wrap("FxBk", 2, kNekobi, be32(0) + be32(0xFFFFFFFF) + std::string(124, 'x'));
    ASSERT_TRUE(read_vst_preset(file.data(), file.size(), &preset, &why)) << why;
    EXPECT_EQ(preset.currentProgram, -1);
    // The file says 2, but the preset reports the version that a bank without a current program
    // has.
    EXPECT_EQ(preset.version, 1);
}

// Writers fill byteSize in differently (some count the header, some leave
// it zero); the file's length bounds the reader, so each of these reads the
// same, and so does a file with bytes after the preset.
TEST(VstPresetFile, ByteSizesThatLieAreIgnoredWhenTheDataFits)
{
    std::string why;
    VstPreset expected;
    std::string honest = bank({program("Bass", kBits)});
    ASSERT_TRUE(read_vst_preset(honest.data(), honest.size(), &expected, &why)) << why;
    // Too small, smaller than the 16 bytes of header it should count, the whole file's length, the
    // largest int32, and a value that is negative when read as one.
    const int64 kSizes[] = {0, 8, int64(honest.size()), 0x7FFFFFFF, 0xFFFFFFFF};
    for (int64 size : kSizes) {
        SCOPED_TRACE(size);
        // The program inside the bank carries the false size too, so the reader cannot rely on it
        // at either level.
        std::string body = be32(1) + future(-1) + program("Bass", kBits, size);
        for (const std::string& file : {wrap("FxBk", 1, kNekobi, body, size),
                 wrap("FxBk", 1, kNekobi, body) + std::string(16, '\xEE')}) {
            VstPreset preset;
            ASSERT_TRUE(read_vst_preset(file.data(), file.size(), &preset, &why)) << why;
            EXPECT_TRUE(same_vst_preset(preset, expected));
        }
    }
}

// Every file cut short, at every byte, is refused and says which field it
// ends in.
TEST(VstPresetFile, EveryTruncationIsRefused)
{
    for (const KindCase& c : every_kind()) {
        SCOPED_TRACE(c.label);
        // The pointer still leads to the whole file, so a reader that looked past size would find
        // the missing bytes and succeed, which the assertion below catches.
        for (size_t size = 0; size < c.bytes.size(); size++) {
            VstPreset preset;
            std::string why;
            ASSERT_FALSE(read_vst_preset(c.bytes.data(), size, &preset, &why)) << size;
            EXPECT_NE(why, "") << size;
        }
    }
}

// The message is a piece of the reason expected, not all of it.
struct HostileCase {
    const char* label;
    std::string bytes;
    const char* message;
};

TEST(VstPresetFile, HostileFilesAreRefusedWithTheirReasons)
{
    std::string fxck = program("Bass", kBits);
    // A sound body, so that in the case of the unknown kind only the kind is left to refuse.
    std::string twoParams = be32(2) + name28("x") + params({0, 0});
    std::string bass = program("Bass", kBits);
    // Offsets count from the start of the file, also for programs in a bank. The first is at byte
    // 156; bass takes 76 bytes, so the second is at 232 and its name at 260. A program needs at
    // least 24 + 4 + 28 = 56 bytes, by which the count is checked first: three need 168, but two
    // of bass give 152, and 2147483647 × 56 = 120259084232 needs more than 32 bits. The cases with
    // a faulty inner program hold enough bytes to pass that check.
    const HostileCase kCases[] = {
        {"empty", "", "the file ends inside the chunk magic at byte 0: 4 bytes needed, 0 left"},
        {"cut in the header", fxck.substr(0, 14), "the file ends inside the version at byte 12"},
        {"cut in the name", fxck.substr(0, 40), "inside the program's name at byte 28"},
        {"cut in a parameter", fxck.substr(0, fxck.size() - 2),
            "the parameter count at byte 24 is 5, which needs 20 bytes, but only 18 are left"},
        {"wrong magic", "RIFF" + fxck.substr(4), "starts with 'RIFF', not 'CcnK'"},
        {"magic not text", std::string("\x01\x02\x03\x04", 4) + fxck.substr(4),
            "starts with 16909060, not 'CcnK'"},
        {"unknown kind", wrap("FxZz", 1, kNekobi, twoParams),
            "the kind at byte 8 is 'FxZz', none of 'FxCk', 'FPCh', 'FxBk' and 'FBCh'"},
        {"parameters past the end", wrap("FxCk", 1, kNekobi, be32(1000) + name28("x") + params({0, 0})),
            "the parameter count at byte 24 is 1000, which needs 4000 bytes, but only 8 are left"},
        {"negative parameter count", wrap("FxCk", 1, kNekobi, be32(0xFFFFFFFF) + name28("x")),
            "the parameter count at byte 24 is negative (-1)"},
        {"huge byteSize, data cut short", wrap("FxCk", 1, kNekobi, be32(3) + name28("x") + params({0, 0}),
                                              0x7FFFFFFF),
            "the parameter count at byte 24 is 3, which needs 12 bytes, but only 8 are left"},
        {"byteSize smaller than the data, data cut short",
            wrap("FxCk", 1, kNekobi, be32(3) + name28("x") + params({0}), 4),
            "the parameter count at byte 24 is 3"},
        {"a bank of two thousand million programs",
            wrap("FxBk", 1, kNekobi, be32(0x7FFFFFFF) + future(-1) + bass),
            "the program count at byte 24 is 2147483647, which needs 120259084232 bytes"},
        {"programs past the end", wrap("FxBk", 1, kNekobi, be32(3) + future(-1) + bass + bass),
            "the program count at byte 24 is 3, which needs 168 bytes, but only 152 are left"},
        {"bank cut in its reserved bytes", wrap("FxBk", 1, kNekobi, be32(0) + std::string(100, '\0')),
            "the file ends inside the bank's reserved bytes at byte 28: 128 bytes needed, 100 left"},
        {"current program past the bank", bank({bass}, 1),
            "the current program at byte 28 is 1, in a bank of 1 programs"},
        {"a chunk program inside a bank of parameters",
            wrap("FxBk", 1, kNekobi, be32(2) + future(-1) + bass + programChunk("Pad", std::string(40, 'c'))),
            "program 2 of the bank at byte 232 is of kind 'FPCh': a bank of parameter values holds "
            "only 'FxCk' programs"},
        {"an inner program that is no preset",
            wrap("FxBk", 1, kNekobi, be32(1) + future(-1) + "RIFF" + bass.substr(4)),
            "program 1 of the bank at byte 156 starts with 'RIFF', not 'CcnK'"},
        {"an inner program cut short",
            wrap("FxBk", 1, kNekobi, be32(2) + future(-1) + bass + bass.substr(0, 40)),
            "program 2 of the bank: the file ends inside the program's name at byte 260"},
        {"a 2 GB chunk", wrap("FPCh", 1, kNekobi, be32(1) + name28("x") + be32(0x80000000) + "abc"),
            "the chunk size at byte 56 is negative (-2147483648)"},
        {"a chunk of the largest size",
            wrap("FBCh", 1, kNekobi, be32(1) + future(-1) + be32(0x7FFFFFFF) + "abc"),
            "the chunk size at byte 156 is 2147483647, which needs 2147483647 bytes, but only 3 are "
            "left"},
    };
    for (const HostileCase& c : kCases) {
        SCOPED_TRACE(c.label);
        VstPreset preset;
        std::string why;
        EXPECT_FALSE(read_vst_preset(c.bytes.data(), c.bytes.size(), &preset, &why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}

TEST(VstPresetFile, WriterRefusesWhatTheFormatCannotHold)
{
    VstPreset longName;
    longName.name = std::string(29, 'n');
    VstPreset nul;
    nul.kind = kVstProgramChunk;
    // The length keeps the NUL inside the name; without it the name would be just "a".
    nul.name = std::string("a\0b", 3);
    VstPreset mixed;
    mixed.kind = kVstBank;
    mixed.programs.resize(2);
    // Index 1 is "program 2" in the message, which counts from 1.
    mixed.programs[1].kind = kVstProgramChunk;
    VstPreset current;
    current.kind = kVstBank;
    current.programs.resize(2);
    // The current program counts from 0, so a bank of two allows 0 and 1, and 2 is the first one
    // past the end.
    current.currentProgram = 2;
    VstPreset negative;
    negative.kind = kVstBankChunk;
    negative.programCount = -4;
    VstPreset unknown;
    // The cast makes a kind that is none of the four, spelled as text so that the message can
    // quote it.
    unknown.kind = VstPresetKind(vst_four_chars("abcd"));
    const struct {
        const char* label;
        const VstPreset& preset;
        const char* message;
    } kCases[] = {
        {"a name of 29 bytes", longName, "is longer than the 28 bytes a preset file holds"},
        {"a NUL in the name", nul, "the program's name holds a NUL"},
        {"a chunk program in a bank", mixed, "program 2 of the bank is of kind 'FPCh'"},
        {"current program past the bank", current, "the current program is 2, in a bank of 2"},
        {"negative program count", negative, "the program count is negative"},
        {"unknown kind", unknown, "a preset of kind 'abcd' cannot be written"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A refused write must leave the caller's string as it was, so it starts with text that
        // can be recognised afterwards.
        std::string bytes = "untouched";
        std::string why;
        EXPECT_FALSE(write_vst_preset(c.preset, &bytes, &why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_EQ(bytes, "untouched");
    }
}

TEST(VstPresetFile, PresetFitsOnlyItsOwnInstrument)
{
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; after a
    // failed read the preset is still returned.
    auto read = [](const std::string& bytes) {
        VstPreset preset;
        std::string why;
        EXPECT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &preset, &why)) << why;
        return preset;
    };
    VstPreset fiveParams = read(program("Bass", kBits));
    VstPreset chunk = read(programChunk("Pad", chunk_bytes()));
    // The bank's own id matches and only its second program's differs, so the check has to look at
    // the programs as well. The -1 keeps the honest size and is there only to reach the id.
    VstPreset mixedBank = read(bank({program("A", kBits), program("B", kBits, -1, kAmsynth)}));
    // The first program has the five values asked for and the second has two, so looking at the
    // first alone would let the bank through.
    VstPreset shortBank = read(bank({program("A", kBits), program("B", {0, 0})}));
    VstPreset oddID = fiveParams;
    // These four bytes are not printable text, so the message gives the id in decimal: 0x01020304
    // is 16909060.
    oddID.pluginID = 0x01020304;
    const struct {
        const char* label;
        const VstPreset& preset;
        uint32 id;
        int32 params;
        // Whether the instrument takes chunks. It decides only for a preset that holds one: the
        // chunk fits an instrument of 33 parameters when this is true, since it has no parameter
        // count to compare, while the banks of values here are tried with it false.
        bool chunks;
        const char* message; // empty when it fits
    } kCases[] = {
        {"its own instrument", fiveParams, kNekobi, 5, false, ""},
        {"another plug-in", fiveParams, kAmsynth, 5, true,
            "preset.fxp is for the plug-in 'NkbI', this track's instrument is 'AmsS'"},
        {"an id that is no text", oddID, kNekobi, 5, true,
            "preset.fxp is for the plug-in 16909060, this track's instrument is 'NkbI'"},
        {"another parameter count", fiveParams, kNekobi, 33, true,
            "preset.fxp holds 5 parameters, this track's instrument has 33"},
        {"a chunk, taken", chunk, kNekobi, 33, true, ""},
        {"a chunk, not taken", chunk, kNekobi, 33, false,
            "preset.fxp holds the sound as a chunk of the plug-in's own, and this track's "
            "instrument takes none"},
        {"a bank with another plug-in's program", mixedBank, kNekobi, 5, false,
            "program 2 of preset.fxp is for the plug-in 'AmsS', this track's instrument is 'NkbI'"},
        {"a bank with a short program", shortBank, kNekobi, 5, false,
            "program 2 of preset.fxp holds 2 parameters, this track's instrument has 5"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        std::string why;
        // The empty message stands for "fits", so the result expected is worked out from it and
        // cannot disagree with the text.
        EXPECT_EQ(preset_fits(c.preset, c.id, c.params, c.chunks, &why, "preset.fxp"),
            c.message[0] == '\0');
        if (c.message[0] != '\0') {
            // Compared whole, unlike in the tests above, so the file name passed in and the number
            // of the program are checked too.
            EXPECT_EQ(why, c.message);
        }
    }
}

} // namespace
