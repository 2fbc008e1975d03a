// Reading --part values.
#include <MidiParts.h>

#include <cstdlib>

namespace {

// Turns the text of each --part option into a MidiPart, or says in *why what is wrong with it.
// parse_midi_parts hands each text to parse_midi_part and then refuses a channel that an earlier
// text already took. Refusals of a single text go through fail, which builds the message and
// returns false, so that a check can return its result at once. why is written without a test, so
// it must point to a string.
bool fail(std::string* why, const std::string& text, const std::string& reason)
{
    *why = "--part " + text + ": " + reason
        + " (give CH=KIND[:INSTRUMENT][,SOUND], such as 1=Zp140,acid or 10=none)";
    return false;
}

} // namespace

bool parse_midi_part(const std::string& text, MidiPart* part, std::string* why)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return fail(why, text, "no '=' after the channel");
    const std::string channel = text.substr(0, equals);
    // Only digits and at most two of them, so strtol below meets no sign or blank and cannot
    // overflow: "+1" and "001" stop here, "01" passes as channel 1.
    if (channel.empty() || channel.size() > 2
        || channel.find_first_not_of("0123456789") != std::string::npos)
        return fail(why, text, "the channel is a number from 1 to 16");
    const int32 number = static_cast<int32>(std::strtol(channel.c_str(), nullptr, 10));
    if (number < kMidiFirstChannel || number > kMidiLastChannel)
        return fail(why, text, "the channel is a number from 1 to 16");

    std::string rest = text.substr(equals + 1);
    MidiPart made;
    made.channel = number;
    // The sound after the first comma, the instrument after the first
    // colon before it: instrument file names may hold neither.
    const size_t comma = rest.find(',');
    // With "1=Zp140:kit,acid" this takes "acid" and leaves "Zp140:kit"; the colon then gives
    // "kit", and "Zp140" remains as the kind.
    if (comma != std::string::npos) {
        made.sound = rest.substr(comma + 1);
        rest.erase(comma);
        if (made.sound.empty())
            return fail(why, text, "nothing after the ','");
    }
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        made.instrument = rest.substr(colon + 1);
        rest.erase(colon);
        if (made.instrument.empty())
            return fail(why, text, "nothing after the ':'");
    }
    made.kind = rest;
    if (made.kind.empty())
        return fail(why, text, "no kind of track after the '='");
    if (!made.Plays() && (!made.instrument.empty() || !made.sound.empty()))
        return fail(why, text, "a channel left out takes no instrument or sound");
    *part = made;
    return true;
}

bool parse_midi_parts(const std::vector<std::string>& texts, std::vector<MidiPart>* parts,
    std::string* why)
{
    // After a failure the list holds the parts read before the bad one.
    parts->clear();
    for (const std::string& text : texts) {
        MidiPart part;
        if (!parse_midi_part(text, &part, why))
            return false;
        for (const MidiPart& other : *parts) {
            if (other.channel == part.channel) {
                *why = "--part " + text + ": channel " + std::to_string(part.channel)
                    + " is given a part twice";
                return false;
            }
        }
        parts->push_back(part);
    }
    return true;
}
