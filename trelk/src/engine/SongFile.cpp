// Reading and writing songs. Every check names the value at fault by its
// JSON pointer, which JsonPositions turns into a line and a column.
#include <SongFile.h>

#include <Files.h>
#include <JsonReader.h>
#include <Message.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <unordered_map>

namespace {

// Beyond these a song is surely a mistake, and a renderer or a reader would
// spend unbounded time on it.
constexpr double kMinTempo = 20;
constexpr double kMaxTempo = 999;
constexpr int32 kMaxStepsPerBeat = 32;
constexpr int64 kMaxRepeat = 100000;
constexpr int64 kMaxPatternSteps = 65536;
constexpr double kMaxTail = 600;
constexpr double kMaxGain = 10;
constexpr double kMaxSongSeconds = 24 * 3600.0;
constexpr size_t kMaxTracks = 1024;

const char* const kSongFormatName = "trelk-song";

class SongReader {
public:
    SongReader(const SongDocument& document, const std::string& file, SongError* error)
        : fDocument(document), fFile(file), fError(error)
    {
    }

    bool Read(Song* song);

private:
    bool _Fail(const std::string& pointer, const std::string& message)
    {
        return _FailAt(fDocument.positions.Offset(pointer), message);
    }

    bool _FailAt(size_t offset, const std::string& message)
    {
        if (fError != nullptr) {
            fError->file = fFile;
            JsonPositions::LineAndColumn(fDocument.text, offset, &fError->line, &fError->column);
            fError->message = message;
        }
        return false;
    }

    bool _Keys(const ordered_json& object, const std::string& pointer, const char* what,
        std::initializer_list<const char*> allowed);
    bool _Number(const ordered_json& object, const std::string& pointer, const char* key,
        double low, double high, double* value);
    bool _Integer(const ordered_json& object, const std::string& pointer, const char* key,
        int64 low, int64 high, int64* value);
    bool _Comment(const ordered_json& object, const std::string& pointer);

    bool _Track(const ordered_json& value, const std::string& pointer, SongTrack* track);
    bool _Pattern(const ordered_json& value, const std::string& pointer, SongPattern* pattern);
    bool _Step(const std::string& token, size_t offset, size_t index, SongStep* step);
    bool _Section(const ordered_json& value, const std::string& pointer, const Song& song,
        SongSection* section);

    const SongDocument& fDocument;
    std::string fFile;
    SongError* fError;
    // Tracks and, per track, patterns by name: a song may have many
    // sections that each name many of them.
    std::unordered_map<std::string, int32> fTrackIndex;
    std::vector<std::unordered_map<std::string, int32>> fPatternIndex;
};

std::string key_pointer(const std::string& pointer, const std::string& key)
{
    return pointer + "/" + JsonPositions::EscapeKey(key);
}

std::string in_quotes(const std::string& text)
{
    return "\"" + text + "\"";
}

bool SongReader::_Keys(const ordered_json& object, const std::string& pointer,
    const char* what, std::initializer_list<const char*> allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : allowed)
            known = known || it.key() == key;
        if (!known) {
            std::string list;
            for (const char* key : allowed)
                list += std::string(list.empty() ? "" : ", ") + in_quotes(key);
            return _Fail(key_pointer(pointer, it.key()),
                "unknown key " + in_quotes(it.key()) + " in " + what + " (known: " + list + ")");
        }
    }
    return true;
}

bool SongReader::_Number(const ordered_json& object, const std::string& pointer,
    const char* key, double low, double high, double* value)
{
    auto found = object.find(key);
    if (found == object.end())
        return true;
    std::string at = key_pointer(pointer, key);
    if (!found->is_number())
        return _Fail(at, in_quotes(key) + " is a number");
    double number = found->get<double>();
    if (!(number >= low && number <= high)) {
        std::ostringstream range;
        range << in_quotes(key) << " is out of range (" << low << " to " << high << ")";
        return _Fail(at, range.str());
    }
    *value = number;
    return true;
}

bool SongReader::_Integer(const ordered_json& object, const std::string& pointer,
    const char* key, int64 low, int64 high, int64* value)
{
    auto found = object.find(key);
    if (found == object.end())
        return true;
    std::string at = key_pointer(pointer, key);
    if (!found->is_number_integer())
        return _Fail(at, in_quotes(key) + " is a whole number");
    if (found->is_number_unsigned() && found->get<uint64>() > static_cast<uint64>(high))
        return _Fail(at, in_quotes(key) + " is out of range (" + std::to_string(low) + " to "
            + std::to_string(high) + ")");
    int64 number = found->get<int64>();
    if (number < low || number > high)
        return _Fail(at, in_quotes(key) + " is out of range (" + std::to_string(low) + " to "
            + std::to_string(high) + ")");
    *value = number;
    return true;
}

// "comment" is free text for the song's reader: a string or a list of them.
bool SongReader::_Comment(const ordered_json& object, const std::string& pointer)
{
    auto found = object.find("comment");
    if (found == object.end())
        return true;
    bool ok = found->is_string();
    if (found->is_array()) {
        ok = true;
        for (const ordered_json& line : *found)
            ok = ok && line.is_string();
    }
    if (!ok)
        return _Fail(key_pointer(pointer, "comment"),
            "\"comment\" is a string or a list of strings");
    return true;
}

bool SongReader::Read(Song* song)
{
    const ordered_json& root = fDocument.json;
    if (!root.is_object())
        return _Fail("", "a song is a JSON object with \"format\": \"trelk-song\"");
    auto format = root.find("format");
    if (format == root.end() || !format->is_string()
        || format->get_ref<const std::string&>() != kSongFormatName)
        return _Fail(format == root.end() ? "" : "/format",
            "not a Trelk song: it needs \"format\": \"trelk-song\"");
    if (!_Keys(root, "", "a song",
            {"format", "version", "title", "comment", "tempo", "steps-per-beat", "tail",
                "tracks", "arrangement"}))
        return false;
    auto version = root.find("version");
    if (version == root.end())
        return _Fail("", "the song needs its \"version\" (this trelk reads version "
            + std::to_string(kSongFormatVersion) + ")");
    if (!version->is_number_integer() || version->get<int64>() < 1)
        return _Fail("/version", "\"version\" is a whole number from 1");
    if (version->get<int64>() > kSongFormatVersion)
        return _Fail("/version", "version " + std::to_string(version->get<int64>())
            + " of the song format is newer than this trelk reads (version "
            + std::to_string(kSongFormatVersion) + ")");
    song->version = static_cast<int32>(version->get<int64>());

    auto title = root.find("title");
    if (title != root.end()) {
        if (!title->is_string())
            return _Fail("/title", "\"title\" is a string");
        song->title = title->get<std::string>();
    }
    if (!_Comment(root, ""))
        return false;
    int64 stepsPerBeat = song->stepsPerBeat;
    if (!_Number(root, "", "tempo", kMinTempo, kMaxTempo, &song->tempo)
        || !_Integer(root, "", "steps-per-beat", 1, kMaxStepsPerBeat, &stepsPerBeat)
        || !_Number(root, "", "tail", 0, kMaxTail, &song->tail))
        return false;
    song->stepsPerBeat = static_cast<int32>(stepsPerBeat);

    auto tracks = root.find("tracks");
    if (tracks == root.end())
        return _Fail("", "the song has no \"tracks\"");
    if (!tracks->is_array())
        return _Fail("/tracks", "\"tracks\" is a list of tracks");
    if (tracks->size() > kMaxTracks)
        return _Fail("/tracks", "a song has at most " + std::to_string(kMaxTracks) + " tracks");
    for (size_t i = 0; i < tracks->size(); i++) {
        std::string pointer = "/tracks/" + std::to_string(i);
        SongTrack track;
        if (!_Track((*tracks)[i], pointer, &track))
            return false;
        if (!fTrackIndex.emplace(track.name, static_cast<int32>(i)).second)
            return _Fail(pointer + "/name", "two tracks are named " + in_quotes(track.name));
        // Pattern names are unique: the scan refused a key given twice.
        std::unordered_map<std::string, int32> patterns;
        for (size_t p = 0; p < track.patterns.size(); p++)
            patterns.emplace(track.patterns[p].name, static_cast<int32>(p));
        fPatternIndex.push_back(std::move(patterns));
        song->tracks.push_back(std::move(track));
    }

    auto arrangement = root.find("arrangement");
    if (arrangement == root.end())
        return _Fail("", "the song has no \"arrangement\"");
    if (!arrangement->is_array())
        return _Fail("/arrangement", "\"arrangement\" is a list of sections");
    if (arrangement->empty())
        return _Fail("/arrangement", "the arrangement is empty");
    double seconds = 0;
    double tempo = song->tempo;
    for (size_t i = 0; i < arrangement->size(); i++) {
        std::string pointer = "/arrangement/" + std::to_string(i);
        SongSection section;
        if (!_Section((*arrangement)[i], pointer, *song, &section))
            return false;
        if (section.tempo > 0)
            tempo = section.tempo;
        seconds += static_cast<double>(section.length) * section.repeat
            * trelk_step_length(tempo, song->stepsPerBeat) / kTrelkDefaultSampleRate;
        if (seconds > kMaxSongSeconds)
            return _Fail(pointer, "the song would last more than 24 hours");
        song->arrangement.push_back(std::move(section));
    }
    return true;
}

bool SongReader::_Track(const ordered_json& value, const std::string& pointer,
    SongTrack* track)
{
    if (!value.is_object())
        return _Fail(pointer, "a track is an object with a \"name\" and a \"kind\"");
    if (!_Keys(value, pointer, "a track",
            {"name", "kind", "comment", "gain", "pan", "settings", "patterns"})
        || !_Comment(value, pointer))
        return false;
    auto name = value.find("name");
    if (name == value.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return _Fail(name == value.end() ? pointer : pointer + "/name",
            "a track needs a \"name\": a string that is not empty");
    track->name = name->get<std::string>();
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string() || kind->get_ref<const std::string&>().empty())
        return _Fail(kind == value.end() ? pointer : pointer + "/kind",
            "track " + in_quotes(track->name)
                + " needs a \"kind\": the name of the add-on that plays it, such as \"Zp140\"");
    track->kind = kind->get<std::string>();

    double gain = track->gain;
    double pan = track->pan;
    if (!_Number(value, pointer, "gain", 0, kMaxGain, &gain)
        || !_Number(value, pointer, "pan", -1, 1, &pan))
        return false;
    track->gain = static_cast<float>(gain);
    track->pan = static_cast<float>(pan);

    auto settings = value.find("settings");
    if (settings != value.end()) {
        JsonProblem problem;
        if (!json_to_message(*settings, pointer + "/settings", &track->settings, &problem))
            return _Fail(problem.pointer, "track " + in_quotes(track->name) + ": "
                + problem.message);
        track->hasSettings = true;
    }

    auto patterns = value.find("patterns");
    if (patterns != value.end()) {
        if (!patterns->is_object())
            return _Fail(pointer + "/patterns",
                "\"patterns\" is an object of named patterns, as in {\"a\": \"C2 - . D#2\"}");
        for (auto it = patterns->begin(); it != patterns->end(); ++it) {
            SongPattern pattern;
            pattern.name = it.key();
            if (!_Pattern(it.value(), key_pointer(pointer + "/patterns", it.key()), &pattern))
                return false;
            track->patterns.push_back(std::move(pattern));
        }
    }
    return true;
}

bool SongReader::_Pattern(const ordered_json& value, const std::string& pointer,
    SongPattern* pattern)
{
    auto add = [&](const std::string& token, const std::string& at, size_t offset) {
        if (pattern->steps.size() >= kMaxPatternSteps)
            return _Fail(at, "a pattern has at most " + std::to_string(kMaxPatternSteps)
                + " steps");
        SongStep step;
        if (!_Step(token, offset, pattern->steps.size(), &step))
            return false;
        pattern->steps.push_back(step);
        return true;
    };

    if (value.is_string()) {
        // Steps separated by blanks; "|" may mark bars and is skipped. When
        // the string has no escapes, a token's place in the text is known.
        const std::string& text = value.get_ref<const std::string&>();
        size_t quote = fDocument.positions.Offset(pointer);
        // An escape makes the text longer than the string, so a plain
        // string is one whose first text.size() bytes hold no backslash:
        // only those are looked at, so that many patterns cost no more than
        // their own text.
        const std::string& source = fDocument.text;
        bool plain = quote < source.size() && source[quote] == '"'
            && quote + 1 + text.size() <= source.size()
            && memchr(source.data() + quote + 1, '\\', text.size()) == nullptr;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
                i++;
            size_t start = i;
            while (i < text.size() && !isspace(static_cast<unsigned char>(text[i])))
                i++;
            if (i == start)
                break;
            std::string token = text.substr(start, i - start);
            if (token == "|")
                continue;
            if (!add(token, pointer, plain ? quote + 1 + start : quote))
                return false;
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); i++) {
            std::string at = pointer + "/" + std::to_string(i);
            if (!value[i].is_string())
                return _Fail(at, "a step is a string such as \"C2\", \".\" or \"-\"");
            if (!add(value[i].get<std::string>(), at, fDocument.positions.Offset(at)))
                return false;
        }
    } else {
        return _Fail(pointer, "pattern " + in_quotes(pattern->name)
            + " is a string of steps (\"C2 - . D#2\") or a list of them");
    }
    if (pattern->steps.empty())
        return _Fail(pointer, "pattern " + in_quotes(pattern->name) + " has no steps");
    return true;
}

bool SongReader::_Step(const std::string& token, size_t offset, size_t index, SongStep* step)
{
    auto fail = [&](const std::string& why) {
        return _FailAt(offset, "step " + std::to_string(index + 1) + " " + in_quotes(token) + ": "
            + why);
    };
    if (token == ".") {
        step->kind = SongStep::kRest;
        return true;
    }
    if (token == "-") {
        step->kind = SongStep::kTie;
        return true;
    }
    std::string text = token;
    step->kind = SongStep::kNote;
    if (!text.empty() && text.back() == '~') {
        step->slide = true;
        text.pop_back();
    }
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::string level = text.substr(colon + 1);
        double volume = 0;
        auto result = std::from_chars(level.data(), level.data() + level.size(), volume);
        if (level.empty() || result.ec != std::errc() || result.ptr != level.data() + level.size()
            || !(volume >= 0 && volume <= 1))
            return fail("the volume after ':' is a number from 0 to 1, as in C2:0.7");
        step->volume = static_cast<float>(volume);
        text.erase(colon);
    }
    int32 note = 0;
    if (!parse_note_name(text, &note))
        return fail("not a step: a note is a name and an octave from C-1 to G9, such as C2,"
            " D#3 or Eb3 (C4 is middle C), optionally with a volume (C2:0.7) and ~ to slide"
            " into the next step; \".\" is a rest, \"-\" holds the note before");
    step->note = static_cast<uint8>(note);
    return true;
}

bool SongReader::_Section(const ordered_json& value, const std::string& pointer,
    const Song& song, SongSection* section)
{
    if (!value.is_object())
        return _Fail(pointer, "a section is an object such as {\"play\": {\"bass\": \"a\"}}");
    if (!_Keys(value, pointer, "a section", {"play", "repeat", "tempo", "length", "comment"})
        || !_Comment(value, pointer))
        return false;
    section->plays.clear();
    int64 longest = 0;
    auto play = value.find("play");
    if (play != value.end()) {
        if (!play->is_object())
            return _Fail(pointer + "/play",
                "\"play\" is an object from track names to pattern names");
        for (auto it = play->begin(); it != play->end(); ++it) {
            std::string at = key_pointer(pointer + "/play", it.key());
            auto track = fTrackIndex.find(it.key());
            if (track == fTrackIndex.end())
                return _Fail(at, "no track is named " + in_quotes(it.key()));
            if (!it.value().is_string())
                return _Fail(at, "the pattern to play is given by its name");
            const auto& patterns = fPatternIndex[track->second];
            auto pattern = patterns.find(it.value().get_ref<const std::string&>());
            if (pattern == patterns.end())
                return _Fail(at, "track " + in_quotes(it.key()) + " has no pattern "
                    + in_quotes(it.value().get<std::string>()));
            section->plays.push_back({track->second, pattern->second});
            const SongPattern& played = song.tracks[track->second].patterns[pattern->second];
            longest = std::max<int64>(longest, static_cast<int64>(played.steps.size()));
        }
        std::sort(section->plays.begin(), section->plays.end());
    }
    int64 repeat = 1;
    int64 length = longest;
    if (!_Integer(value, pointer, "repeat", 1, kMaxRepeat, &repeat)
        || !_Integer(value, pointer, "length", 1, kMaxPatternSteps, &length)
        || !_Number(value, pointer, "tempo", kMinTempo, kMaxTempo, &section->tempo))
        return false;
    if (length == 0)
        return _Fail(pointer, "the section plays nothing: give it \"play\" or a \"length\""
            " in steps");
    section->repeat = static_cast<int32>(repeat);
    section->length = static_cast<int32>(length);
    return true;
}

} // namespace

std::string SongError::Text() const
{
    if (line > 0)
        return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
    return file + ": " + message;
}

bool parse_song(const std::string& text, const std::string& file, Song* song,
    SongDocument* document, SongError* error)
{
    *song = Song();
    document->text = text;
    JsonReadError readError;
    if (!read_json(text, &document->json, &readError)) {
        if (error != nullptr) {
            error->file = file;
            JsonPositions::LineAndColumn(text, readError.offset, &error->line, &error->column);
            error->message = readError.message;
        }
        return false;
    }
    if (!document->positions.Scan(text)) {
        if (error != nullptr) {
            error->file = file;
            JsonPositions::LineAndColumn(text, document->positions.DuplicateOffset(),
                &error->line, &error->column);
            error->message = "key \"" + document->positions.DuplicateKey()
                + "\" is given twice in one object";
        }
        return false;
    }
    SongReader reader(*document, file, error);
    return reader.Read(song);
}

bool load_song(const std::string& path, Song* song, SongDocument* document, SongError* error,
    bool* unreadable)
{
    if (unreadable != nullptr)
        *unreadable = false;
    std::string content;
    std::string why;
    if (!read_file(path, &content, &why)) {
        if (error != nullptr) {
            error->file = path;
            error->line = 0;
            error->message = why;
        }
        if (unreadable != nullptr)
            *unreadable = true;
        return false;
    }
    return parse_song(content, path, song, document, error);
}

SongError song_error_at(const SongDocument& document, const std::string& file,
    const std::string& pointer, const std::string& message)
{
    SongError error;
    error.file = file;
    JsonPositions::LineAndColumn(document.text, document.positions.Offset(pointer), &error.line,
        &error.column);
    error.message = message;
    return error;
}

std::string resave_song(const SongDocument& document, const std::vector<BMessage>& settings)
{
    ordered_json json = document.json;
    ordered_json* tracks = json.is_object() && json.contains("tracks") ? &json["tracks"] : nullptr;
    if (tracks != nullptr && tracks->is_array()) {
        for (size_t i = 0; i < tracks->size() && i < settings.size(); i++)
            (*tracks)[i]["settings"] = message_to_json(settings[i]);
    }
    // Every string in the document is valid UTF-8 (the reader checked it, and
    // settings that are not are written as base64), so dump cannot fail.
    return json.dump(2) + "\n";
}
