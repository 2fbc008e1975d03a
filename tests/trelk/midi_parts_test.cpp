// Reading --part values: what each gives, and what is refused.
#include <MidiParts.h>

#include <gtest/gtest.h>

namespace {

// The text splits at '=', then at an optional ':' and ',': "16=VSTi Wrap:Nekobi-vst.so,3" gives
// channel 16, kind "VSTi Wrap", instrument "Nekobi-vst.so" and sound "3". A piece left out reads
// as an empty string.
TEST(MidiParts, EachFormReadsToItsChannelKindInstrumentAndSound)
{
    const struct {
        const char* text;
        int32 channel;
        const char* kind;
        const char* instrument;
        const char* sound;
    } cases[] = {
        {"1=Zp140", 1, "Zp140", "", ""},
        {"1=Zp140,acid", 1, "Zp140", "", "acid"},
        {"2=VSTi Wrap:amsynth_vst.so", 2, "VSTi Wrap", "amsynth_vst.so", ""},
        {"16=VSTi Wrap:Nekobi-vst.so,3", 16, "VSTi Wrap", "Nekobi-vst.so", "3"},
        {"3=Zp140,sounds/bass.json", 3, "Zp140", "", "sounds/bass.json"},
        {"10=none", 10, "none", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MidiPart part;
        std::string why;
        // A refused row ends the whole test here, since the fields compared below mean nothing
        // without a parsed part.
        ASSERT_TRUE(parse_midi_part(c.text, &part, &why)) << why;
        EXPECT_EQ(part.channel, c.channel);
        EXPECT_EQ(part.kind, c.kind);
        EXPECT_EQ(part.instrument, c.instrument);
        EXPECT_EQ(part.sound, c.sound);
        // "none" is the one kind in the table that must not play.
        EXPECT_EQ(part.Plays(), std::string(c.kind) != "none");
    }
}

TEST(MidiParts, AMalformedPartIsRefusedWithWhatIsWrong)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"Zp140", "no '=' after the channel"},
        {"0=Zp140", "the channel is a number from 1 to 16"},
        {"17=Zp140", "the channel is a number from 1 to 16"},
        {"x=Zp140", "the channel is a number from 1 to 16"},
        {"=Zp140", "the channel is a number from 1 to 16"},
        {"1=", "no kind of track after the '='"},
        {"1=,acid", "no kind of track after the '='"},
        {"1=Zp140,", "nothing after the ','"},
        {"1=VSTi Wrap:", "nothing after the ':'"},
        {"10=none:x.so", "a channel left out takes no instrument or sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MidiPart part;
        std::string why;
        EXPECT_FALSE(parse_midi_part(c.text, &part, &why));
        // Position 0 makes this a prefix check: the message must open with the option and the text
        // as given, but may go on after the reason.
        EXPECT_EQ(why.find(std::string("--part ") + c.text + ": " + c.reason), 0u) << why;
    }
    std::vector<MidiPart> parts;
    std::string why;
    // "1=none" clashes with "1=Zp140" although it plays nothing: leaving a channel out counts as
    // giving it a part.
    EXPECT_FALSE(parse_midi_parts({"1=Zp140", "2=none", "1=none"}, &parts, &why));
    EXPECT_EQ(why, "--part 1=none: channel 1 is given a part twice");
    // The vector is the one the refused call had, so a size of 2 also shows that no leftovers are
    // added to; "2=none" keeps its own entry.
    EXPECT_TRUE(parse_midi_parts({"1=Zp140", "2=none"}, &parts, &why));
    EXPECT_EQ(parts.size(), 2u);
}

} // namespace
