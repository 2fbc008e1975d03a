// The sounds a track can start with: presets, settings files, programs.
#include <TrackSounds.h>

#include <Files.h>
#include <JsonPositions.h>
#include <JsonReader.h>
#include <MessageJson.h>

// Written by the build from the synth's programs (plugins/common).
#include <Zp140Presets.h>

#include <cctype>

namespace {

// Only a folding for comparisons; the names shown to the user keep their own spelling.
std::string lower(const std::string& text)
{
    std::string out = text;
    // tolower is defined only for EOF and the values of an unsigned char, so without the cast a
    // byte above 0x7F, as in UTF-8 text, would be passed as a negative number where char is
    // signed.
    for (char& c : out)
        c = char(tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only text is lowered, so end must be given in lower case: "Bass.JSON" ends with ".json", but
// nothing ends with ".JSON". The size test comes first because the subtraction would wrap for a
// text shorter than end.
bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size()
        && lower(text.substr(text.size() - end.size())) == end;
}

std::string in_quotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// "a", "b" and "c".
std::string listed(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); i++) {
        // The separator goes before each name but the first, so two names get only " and ", and of
        // three the second gets ", " and the third " and ".
        if (i > 0)
            out += i + 1 == names.size() ? " and " : ", ";
        out += in_quotes(names[i]);
    }
    return out;
}

// The result is false in every case, so a caller can report and return in one statement; why may
// be null when nobody wants the text.
bool fail(std::string* why, const std::string& message)
{
    if (why != nullptr)
        *why = message;
    return false;
}

// The preset's index, or -1 when the kind has none of that name.
int preset_index(const std::string& kind, const std::string& name)
{
    if (kind != kZp140Kind)
        return -1;
    // An exact match wins before case is ignored, so presets whose names differ only in case can
    // each still be chosen.
    for (int i = 0; i < kZp140PresetCount; i++) {
        if (name == kZp140Presets[i].name)
            return i;
    }
    int found = -1;
    for (int i = 0; i < kZp140PresetCount; i++) {
        if (lower(name) == lower(kZp140Presets[i].name)) {
            // A second match makes the name ambiguous, and the caller gets the same -1 as for an
            // unknown name.
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    return found;
}

// The index is not checked here: it must be one that preset_index found, not its -1.
bool preset_message(int index, BMessage* settings, std::string* why)
{
    const Zp140PresetBytes& preset = kZp140Presets[index];
    if (settings->Unflatten(reinterpret_cast<const char*>(preset.bytes), ssize_t(preset.size))
        != B_OK)
        return fail(why, "the preset " + in_quotes(preset.name) + " built into trelk is damaged");
    return true;
}

// A whole number written in decimal digits alone, at most nine of them so
// that it fits; *number is then its value.
bool whole_number(const std::string& text, int32* number)
{
    if (text.empty() || text.size() > 9)
        return false;
    // Summed in a local, so *number is untouched when a later character is no digit. Leading zeros
    // are allowed: "007" gives 7.
    int32 value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    *number = value;
    return true;
}

} // namespace

// The names keep the table's order, so a position in the list is also a program number. An empty
// list is how the callers here recognise a kind without presets.
std::vector<std::string> trelk_preset_names(const std::string& kind)
{
    std::vector<std::string> names;
    if (kind == kZp140Kind) {
        for (int i = 0; i < kZp140PresetCount; i++)
            names.push_back(kZp140Presets[i].name);
    }
    return names;
}

bool trelk_preset_settings(const std::string& kind, const std::string& name,
    BMessage* settings, std::string* why)
{
    const std::vector<std::string> names = trelk_preset_names(kind);
    if (names.empty())
        return fail(why, "tracks of kind " + in_quotes(kind)
            + " have no presets; give them a settings file (.json)");
    const int index = preset_index(kind, name);
    if (index < 0)
        return fail(why, "the " + kind + " has no preset " + in_quotes(name) + "; its presets are "
            + listed(names));
    return preset_message(index, settings, why);
}

bool trelk_settings_file(const std::string& path, BMessage* settings, std::string* why)
{
    settings->MakeEmpty();
    std::string text;
    std::string readWhy;
    if (!read_file(path, &text, &readWhy))
        return fail(why, path + ": " + readWhy);
    // Turns a byte offset in text into the path:line:column prefix of the message, and returns
    // false as fail does.
    auto at = [&](size_t offset, const std::string& message) {
        int line = 0;
        int column = 0;
        JsonPositions::LineAndColumn(text, offset, &line, &column);
        return fail(why, path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": "
            + message);
    };
    ordered_json json;
    JsonReadError readError;
    if (!read_json(text, &json, &readError))
        return at(readError.offset, readError.message);
    // A second pass over the text, after the parse has succeeded: it refuses repeated keys and
    // provides the offsets by which a conversion problem is placed in the file.
    JsonPositions positions;
    if (!positions.Scan(text))
        return at(positions.DuplicateOffset(),
            "key " + in_quotes(positions.DuplicateKey()) + " is given twice in one object");
    JsonProblem problem;
    if (!json_to_message(json, "", settings, &problem)) {
        // Drops whatever was converted before the problem, so that a failure leaves no half-filled
        // settings.
        settings->MakeEmpty();
        return at(positions.Offset(problem.pointer), "track settings: " + problem.message);
    }
    return true;
}

// The endings are tested before the kind, so a settings file works for every kind and a name
// ending in .json is always taken as a path. *out is reset first and its source set only on
// success, so after a failure it is still kNothing.
bool trelk_part_sound(const std::string& kind, const std::string& sound, PartSound* out,
    std::string* why)
{
    out->source = PartSound::kNothing;
    out->settings.MakeEmpty();
    out->program = 0;
    out->origin.clear();
    if (sound.empty())
        return true;

    if (ends_with(sound, ".json")) {
        if (!trelk_settings_file(sound, &out->settings, why))
            return false;
        out->source = PartSound::kSettings;
        out->origin = sound;
        return true;
    }
    if (ends_with(sound, ".fxp"))
        return fail(why, sound + ": VST preset files are not read yet; give the track a"
            " program number or a settings file (.json)");

    int32 number = 0;
    const bool isNumber = whole_number(sound, &number);
    if (kind == kInstrumentWrapperKind) {
        // No test for a negative number is needed: whole_number refuses a sign, so "-1" is not a
        // number here.
        if (!isNumber || number > kMaxMidiProgram)
            return fail(why, "the sound of a " + kind + " track is a program number from 0 to "
                + std::to_string(kMaxMidiProgram) + " or a settings file (.json), not "
                + in_quotes(sound));
        out->source = PartSound::kProgram;
        out->program = number;
        out->origin = "program " + std::to_string(number);
        return true;
    }

    const std::vector<std::string> names = trelk_preset_names(kind);
    if (names.empty())
        return fail(why, "the sound of a " + kind + " track is a settings file (.json), not "
            + in_quotes(sound));
    std::string name = sound;
    // A number is taken as a position even if a preset's name is written in digits. With three
    // presets, "2" picks the last and "3" is refused.
    if (isNumber) {
        // The plug-ins' program numbers count the presets in their order.
        if (size_t(number) >= names.size())
            return fail(why, "the " + kind + " has programs 0 to "
                + std::to_string(names.size() - 1) + " (" + listed(names) + "), not "
                + in_quotes(sound));
        name = names[size_t(number)];
    } else if (preset_index(kind, name) >= 0) {
        // Takes the table's spelling, so that origin shows it however the user typed the name. An
        // unknown name stays as given, and trelk_preset_settings then refuses it with the list of
        // presets.
        name = names[size_t(preset_index(kind, name))];
    }
    if (!trelk_preset_settings(kind, name, &out->settings, why))
        return false;
    out->source = PartSound::kSettings;
    out->origin = "preset " + in_quotes(name);
    return true;
}
