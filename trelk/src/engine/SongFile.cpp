// Reading and writing songs. Every check names the value at fault by its
// JSON pointer, which JsonPositions turns into a line and a column.
#include <SongFile.h>

#include <Files.h>
#include <JsonReader.h>
#include <Message.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cfloat>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <unordered_map>

namespace {

// Beyond these a song is surely a mistake, and a renderer or a reader would
// spend unbounded time on it.
constexpr double kMinTempo = 20;
constexpr double kMaxTempo = 999;
constexpr int32 kMaxStepsPerBeat = 32;
// With kMaxPatternSteps this allows 6553600000 steps in one section, so sums of steps need 64 bits
// or a double.
constexpr int64 kMaxRepeat = 100000;
// Bounds both the steps of a pattern and the "length" of a section.
constexpr int64 kMaxPatternSteps = 65536;
constexpr double kMaxTail = 600;
constexpr double kMaxGain = 10;
// Held against the sections alone; the tail is not counted in.
constexpr double kMaxSongSeconds = 24 * 3600.0;
constexpr size_t kMaxTracks = 1024;
// A bar of more beats than this is surely a mistake too.
constexpr int64 kMaxBeatsPerBar = 32;
// The first version with lanes and "beats-per-bar".
constexpr int64 kLanesVersion = 2;

const char* const kSongFormatName = "trelk-song";

// Turns the JSON of one document into a Song, from the top down: format and version first, then
// the tracks with their patterns and automation, then the arrangement, which finds tracks and
// patterns by name and so has to come after them. A failed check fills *fError and returns false,
// and the callers pass that false up at once, so the error reported is the first one met. One
// object serves one Read, since the name indexes are filled and not cleared.
class SongReader {
public:
    // The document is kept by reference and must outlive the reader. Its positions must have been
    // scanned already, since every error and every place is looked up there.
    SongReader(const SongDocument& document, const std::string& file, SongError* error)
        : fDocument(document), fFile(file), fError(error)
    {
    }

    // Expects a fresh Song: tracks and sections are appended, and a missing optional key leaves
    // the value the Song already has. After a failure *song holds whatever was read before the
    // fault.
    bool Read(Song* song);

private:
    // Returns false, as _FailAt does, so that a check can end with "return _Fail(...)". The
    // pointer "" stands for the whole document and serves for a key missing at the top level.
    bool _Fail(const std::string& pointer, const std::string& message)
    {
        return _FailAt(fDocument.positions.Offset(pointer), message);
    }

    // For faults inside a string, such as one step of a pattern, which no JSON pointer can name.
    bool _FailAt(size_t offset, const std::string& message)
    {
        if (fError != nullptr) {
            fError->file = fFile;
            JsonPositions::LineAndColumn(fDocument.text, offset, &fError->line, &fError->column);
            fError->message = message;
        }
        return false;
    }

    // The keys of an object: those of allowed, and those of newer when the
    // song's version is one that has them.
    bool _Keys(const ordered_json& object, const std::string& pointer, const char* what,
        std::initializer_list<const char*> allowed,
        std::initializer_list<const char*> newer = {});
    // The refusal of something a version-1 song cannot have.
    bool _FailNeedsLanesVersion(const std::string& pointer, const std::string& what);
    SongPlace _Place(size_t offset) const;
    // Where the key of the object member whose value starts at valueOffset
    // begins: its opening quote. valueOffset itself when the text there is
    // not a key, a colon and the value.
    size_t _KeyOffset(size_t valueOffset) const;
    // Calls word for each blank-separated word of the string at pointer,
    // with its offset in the song's text, skipping the "|" bar lines; stops
    // at the first call that returns false. *end is where the string's text
    // ends (its closing quote). When the string is written with escapes, a
    // word's place in the text is not known and every offset is that of
    // the string.
    bool _Words(const std::string& text, const std::string& pointer,
        const std::function<bool(const std::string&, size_t)>& word, size_t* end = nullptr);
    bool _Number(const ordered_json& object, const std::string& pointer, const char* key,
        double low, double high, double* value);
    bool _Integer(const ordered_json& object, const std::string& pointer, const char* key,
        int64 low, int64 high, int64* value);
    bool _Comment(const ordered_json& object, const std::string& pointer);

    bool _Track(const ordered_json& value, const std::string& pointer, SongTrack* track);
    bool _Pattern(const ordered_json& value, const std::string& pointer, SongPattern* pattern);
    // index counts from 0 and only serves the message, which counts from 1.
    bool _Step(const std::string& token, size_t offset, size_t index, SongStep* step);
    bool _Lane(const ordered_json& value, const std::string& pointer, const std::string& name,
        const SongPattern& pattern, SongLane* lane);
    bool _Automation(const ordered_json& value, const std::string& pointer, SongTrack* track);
    // before is the point read just before this one on the same knob, or null for the first.
    bool _Point(const ordered_json& value, const std::string& pointer, const std::string& knob,
        const SongAutomationPoint* before, SongAutomationPoint* point);
    // Points past the end of the song, which needs the whole arrangement.
    bool _PointsInSong(const Song& song);
    // song must already hold all its tracks, as the section's patterns are measured there.
    bool _Section(const ordered_json& value, const std::string& pointer, const Song& song,
        SongSection* section);

    const SongDocument& fDocument;
    std::string fFile;
    // May be null, when the caller only wants to know whether the song is good.
    SongError* fError;
    // Read sets this before its first call of _Keys; until then the keys of later versions would
    // be refused.
    int64 fVersion = 1;
    // Tracks and, per track, patterns by name: a song may have many
    // sections that each name many of them.
    std::unordered_map<std::string, int32> fTrackIndex;
    // Entry i belongs to track i, so a number found in fTrackIndex is also the index here and in
    // Song::tracks.
    std::vector<std::unordered_map<std::string, int32>> fPatternIndex;
};

std::string key_pointer(const std::string& pointer, const std::string& key)
{
    // Names of knobs, patterns and tracks are free text and may hold a "/" or a "~", which have a
    // meaning of their own in a JSON pointer. Unescaped, such a name would lead to another value
    // or to none.
    return pointer + "/" + JsonPositions::EscapeKey(key);
}

std::string in_quotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// Refuses the first key that is in neither list, so that a misspelt optional key is an error and
// not a silent default. Only the names are checked here; the types and ranges of the values are
// left to the code that reads them.
bool SongReader::_Keys(const ordered_json& object, const std::string& pointer,
    const char* what, std::initializer_list<const char*> allowed,
    std::initializer_list<const char*> newer)
{
    bool hasNewer = fVersion >= kLanesVersion;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : allowed)
            known = known || it.key() == key;
        bool isNewer = false;
        for (const char* key : newer)
            isNewer = isNewer || it.key() == key;
        // Tested before the unknown keys, so that "poly" in a version 1 song is answered with the
        // version it needs and not with "unknown key".
        if (isNewer && !hasNewer)
            return _FailNeedsLanesVersion(key_pointer(pointer, it.key()), in_quotes(it.key()));
        if (!known && !isNewer) {
            std::string list;
            for (const char* key : allowed)
                list += std::string(list.empty() ? "" : ", ") + in_quotes(key);
            // Newer keys are listed as known only where the song's version would accept them.
            for (const char* key : newer) {
                if (hasNewer)
                    list += std::string(list.empty() ? "" : ", ") + in_quotes(key);
            }
            return _Fail(key_pointer(pointer, it.key()),
                "unknown key " + in_quotes(it.key()) + " in " + what + " (known: " + list + ")");
        }
    }
    return true;
}

bool SongReader::_FailNeedsLanesVersion(const std::string& pointer, const std::string& what)
{
    return _Fail(pointer, what + " is new in version " + std::to_string(kLanesVersion)
        + " of the song format, and this song says version " + std::to_string(fVersion)
        + ": write \"version\": " + std::to_string(kLanesVersion) + " to use it");
}

// Turns the offset into a line and a column right away, so that a later error about a lane or a
// point needs only the stored place and not the text.
SongPlace SongReader::_Place(size_t offset) const
{
    SongPlace place;
    int line = 0;
    int column = 0;
    JsonPositions::LineAndColumn(fDocument.text, offset, &line, &column);
    place.line = line;
    place.column = column;
    return place;
}

// Walks backwards from the value. In {"cutoff": "0.2"} the value starts at offset 11: the blank at
// 10 is skipped, the colon is at 9, the closing quote at 8, and the search back from there ends at
// the opening quote, offset 1.
size_t SongReader::_KeyOffset(size_t valueOffset) const
{
    const std::string& text = fDocument.text;
    auto blank = [&](size_t i) {
        return i > 0 && isspace(static_cast<unsigned char>(text[i - 1]));
    };
    // Kept within the text, since blank() and the tests below read the character before i.
    size_t i = std::min(valueOffset, text.size());
    while (blank(i))
        i--;
    // An element of a list has a "[" or a "," before it and not a colon, so it keeps its own
    // offset.
    if (i == 0 || text[i - 1] != ':')
        return valueOffset;
    i--;
    while (blank(i))
        i--;
    if (i == 0 || text[i - 1] != '"')
        return valueOffset;
    // Back over the key to its opening quote: the first quote that is not
    // escaped, that is, not after an odd number of backslashes.
    for (size_t quote = i - 1; quote > 0; quote--) {
        if (text[quote - 1] != '"')
            continue;
        size_t backslashes = 0;
        // The first test keeps the index from running below the start of the text. In the key a\"b
        // the inner quote has one backslash before it and is passed over; after two backslashes,
        // which are one escaped backslash, a quote does count.
        while (quote - 1 > backslashes && text[quote - 2 - backslashes] == '\\')
            backslashes++;
        if (backslashes % 2 == 0)
            return quote - 1;
    }
    return valueOffset;
}

// text is the decoded string and pointer names the same string in the source; the two must belong
// together, or the offsets point at the wrong words. Returns false only when word did, and word
// has then already reported the error.
bool SongReader::_Words(const std::string& text, const std::string& pointer,
    const std::function<bool(const std::string&, size_t)>& word, size_t* end)
{
    size_t quote = fDocument.positions.Offset(pointer);
    // An escape makes the text longer than the string, so a plain string is
    // one whose first text.size() bytes hold no backslash: only those are
    // looked at, so that many patterns cost no more than their own text.
    const std::string& source = fDocument.text;
    // The bytes before a first escape are the same in both texts, and an escape stands for at
    // least one byte, so its backslash falls within the first text.size() bytes. The length test
    // has to precede memchr, which would otherwise read past the end of the source.
    bool plain = quote < source.size() && source[quote] == '"'
        && quote + 1 + text.size() <= source.size()
        && memchr(source.data() + quote + 1, '\\', text.size()) == nullptr;
    // Set before the words are walked, so it holds even when word stops the walk early.
    if (end != nullptr)
        *end = plain ? quote + 1 + text.size() : quote;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
            i++;
        size_t start = i;
        while (i < text.size() && !isspace(static_cast<unsigned char>(text[i])))
            i++;
        // Only blanks were left after the last word.
        if (i == start)
            break;
        std::string token = text.substr(start, i - start);
        // Only a "|" standing alone is a bar line; in "C2|" it stays part of the word and the step
        // is refused later.
        if (token == "|")
            continue;
        // For a plain string whose quote is at offset 20, the words of "C2 - ." are at 21, 24 and
        // 26.
        if (!word(token, plain ? quote + 1 + start : quote))
            return false;
    }
    return true;
}

// A missing key is no error and leaves *value alone, so the caller puts the default there first.
// Both ends of the range are allowed.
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
    // Written as a negation so that a NaN, for which every comparison is false, would be refused
    // too.
    if (!(number >= low && number <= high)) {
        std::ostringstream range;
        range << in_quotes(key) << " is out of range (" << low << " to " << high << ")";
        return _Fail(at, range.str());
    }
    *value = number;
    return true;
}

// As _Number, with *value left alone when the key is missing. A number written with a fraction or
// an exponent, such as 4.0, is not a whole number here, as the JSON library holds it as floating
// point.
bool SongReader::_Integer(const ordered_json& object, const std::string& pointer,
    const char* key, int64 low, int64 high, int64* value)
{
    auto found = object.find(key);
    if (found == object.end())
        return true;
    std::string at = key_pointer(pointer, key);
    if (!found->is_number_integer())
        return _Fail(at, in_quotes(key) + " is a whole number");
    // A number above the int64 range would turn negative in the get below, so it is compared
    // unsigned first. This relies on high not being negative.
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
        // An empty list passes, and one element that is not a string fails the whole list.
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
    // The order matters: the iterator may be read only after the test against end(), and the
    // string only after is_string().
    if (format == root.end() || !format->is_string()
        || format->get_ref<const std::string&>() != kSongFormatName)
        return _Fail(format == root.end() ? "" : "/format",
            "not a Trelk song: it needs \"format\": \"trelk-song\"");
    // The version comes before the keys, since it tells which keys there
    // are.
    const std::string versions = "versions 1 to " + std::to_string(kSongFormatVersion);
    auto version = root.find("version");
    if (version == root.end())
        return _Fail("", "the song needs its \"version\" (this trelk reads " + versions + ")");
    // A number too large for int64 becomes negative in the get and is refused here with the same
    // message.
    if (!version->is_number_integer() || version->get<int64>() < 1)
        return _Fail("/version", "\"version\" is a whole number from 1");
    if (version->get<int64>() > kSongFormatVersion)
        return _Fail("/version", "version " + std::to_string(version->get<int64>())
            + " of the song format is newer than this trelk reads (" + versions + ")");
    fVersion = version->get<int64>();
    song->version = static_cast<int32>(fVersion);
    // Runs before any value is read, so the code below can look for "beats-per-bar" without asking
    // for the version: in a version 1 song the key has been refused by now.
    if (!_Keys(root, "", "a song",
            {"format", "version", "title", "comment", "tempo", "steps-per-beat", "tail",
                "tracks", "arrangement"},
            {"beats-per-bar"}))
        return false;

    auto title = root.find("title");
    if (title != root.end()) {
        if (!title->is_string())
            return _Fail("/title", "\"title\" is a string");
        song->title = title->get<std::string>();
    }
    if (!_Comment(root, ""))
        return false;
    // _Integer works on int64 while the song holds int32, so the values travel through locals that
    // start at the song's defaults. The ranges checked make the casts back lossless.
    int64 stepsPerBeat = song->stepsPerBeat;
    int64 beatsPerBar = song->beatsPerBar;
    if (!_Number(root, "", "tempo", kMinTempo, kMaxTempo, &song->tempo)
        || !_Integer(root, "", "steps-per-beat", 1, kMaxStepsPerBeat, &stepsPerBeat)
        || !_Integer(root, "", "beats-per-bar", 1, kMaxBeatsPerBar, &beatsPerBar)
        || !_Number(root, "", "tail", 0, kMaxTail, &song->tail))
        return false;
    song->stepsPerBeat = static_cast<int32>(stepsPerBeat);
    song->beatsPerBar = static_cast<int32>(beatsPerBar);

    auto tracks = root.find("tracks");
    if (tracks == root.end())
        return _Fail("", "the song has no \"tracks\"");
    if (!tracks->is_array())
        return _Fail("/tracks", "\"tracks\" is a list of tracks");
    // Checked before the first track is read, so that an oversized list costs no more than its
    // parsing.
    if (tracks->size() > kMaxTracks)
        return _Fail("/tracks", "a song has at most " + std::to_string(kMaxTracks) + " tracks");
    for (size_t i = 0; i < tracks->size(); i++) {
        std::string pointer = "/tracks/" + std::to_string(i);
        SongTrack track;
        if (!_Track((*tracks)[i], pointer, &track))
            return false;
        // emplace does not replace an entry, so its second is false for a name already taken.
        // Sections name tracks by name alone, so two of the same name could not be told apart.
        if (!fTrackIndex.emplace(track.name, static_cast<int32>(i)).second)
            return _Fail(pointer + "/name", "two tracks are named " + in_quotes(track.name));
        // Pattern names are unique: the scan refused a key given twice.
        std::unordered_map<std::string, int32> patterns;
        // The index keeps each pattern's number in track.patterns, which is what a section stores;
        // the order of that list must not change afterwards.
        for (size_t p = 0; p < track.patterns.size(); p++)
            patterns.emplace(track.patterns[p].name, static_cast<int32>(p));
        fPatternIndex.push_back(std::move(patterns));
        // The track is moved from here, so its name and patterns have to be indexed first.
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
    // A section without a tempo goes on with that of the section before it, and the first falls
    // back on the song's, so the tempo lives outside the loop.
    double tempo = song->tempo;
    for (size_t i = 0; i < arrangement->size(); i++) {
        std::string pointer = "/arrangement/" + std::to_string(i);
        SongSection section;
        if (!_Section((*arrangement)[i], pointer, *song, &section))
            return false;
        if (section.tempo > 0)
            tempo = section.tempo;
        // The cast comes first, so the product is a double and cannot overflow. A length of 64
        // with a repeat of 10 counts as 640 steps, all at the tempo in force.
        seconds += static_cast<double>(section.length) * section.repeat
            * trelk_step_length(tempo, song->stepsPerBeat) / kTrelkDefaultSampleRate;
        // Tested after each section, so the error points at the one that crosses the limit.
        if (seconds > kMaxSongSeconds)
            return _Fail(pointer, "the song would last more than 24 hours");
        song->arrangement.push_back(std::move(section));
    }
    // Last, as it needs the tracks' automation and the total number of steps together.
    return _PointsInSong(*song);
}

// The name is read before the other values, since the messages about kind, settings, patterns and
// automation use it. The track is filled in place and gets into the song only if this returns
// true.
bool SongReader::_Track(const ordered_json& value, const std::string& pointer,
    SongTrack* track)
{
    if (!value.is_object())
        return _Fail(pointer, "a track is an object with a \"name\" and a \"kind\"");
    if (!_Keys(value, pointer, "a track",
            {"name", "kind", "comment", "gain", "pan", "settings", "patterns"},
            {"automation", "poly"})
        || !_Comment(value, pointer))
        return false;
    auto name = value.find("name");
    // A missing name is reported at the track itself, as there is no value to point to; a wrong
    // one at its own place.
    if (name == value.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return _Fail(name == value.end() ? pointer : pointer + "/name",
            "a track needs a \"name\": a string that is not empty");
    track->name = name->get<std::string>();
    auto kind = value.find("kind");
    // Only that the kind is a string with something in it is checked here, not whether there is
    // such an add-on.
    if (kind == value.end() || !kind->is_string() || kind->get_ref<const std::string&>().empty())
        return _Fail(kind == value.end() ? pointer : pointer + "/kind",
            "track " + in_quotes(track->name)
                + " needs a \"kind\": the name of the add-on that plays it, such as \"Zp140\"");
    track->kind = kind->get<std::string>();

    // _Number writes doubles and the track holds floats; the locals start at the track's defaults,
    // which stay when a key is missing.
    double gain = track->gain;
    double pan = track->pan;
    if (!_Number(value, pointer, "gain", 0, kMaxGain, &gain)
        || !_Number(value, pointer, "pan", -1, 1, &pan))
        return false;
    track->gain = static_cast<float>(gain);
    track->pan = static_cast<float>(pan);

    auto poly = value.find("poly");
    if (poly != value.end()) {
        if (!poly->is_boolean())
            return _Fail(pointer + "/poly", "\"poly\" of track " + in_quotes(track->name)
                + " is true (the track plays several notes at once) or false");
        track->poly = poly->get<bool>();
    }

    auto settings = value.find("settings");
    if (settings != value.end()) {
        JsonProblem problem;
        // The problem brings its own pointer, which may lie deep inside the settings, so the error
        // is placed there and not at "settings".
        if (!json_to_message(*settings, pointer + "/settings", &track->settings, &problem))
            return _Fail(problem.pointer, "track " + in_quotes(track->name) + ": "
                + problem.message);
        // Tells a track whose settings were given from one without the key, even if the message
        // turns out to hold nothing.
        track->hasSettings = true;
    }

    auto patterns = value.find("patterns");
    if (patterns != value.end()) {
        if (!patterns->is_object())
            return _Fail(pointer + "/patterns",
                "\"patterns\" is an object of named patterns, as in {\"a\": \"C2 - . D#2\"}");
        // Patterns are kept in the order they are written in, as ordered_json keeps the order of
        // its keys.
        for (auto it = patterns->begin(); it != patterns->end(); ++it) {
            SongPattern pattern;
            pattern.name = it.key();
            if (!_Pattern(it.value(), key_pointer(pointer + "/patterns", it.key()), &pattern))
                return false;
            track->patterns.push_back(std::move(pattern));
        }
    }

    auto automation = value.find("automation");
    if (automation != value.end() && !_Automation(*automation, pointer + "/automation", track))
        return false;
    return true;
}

// Reads the steps first and the lanes after them, because a lane is checked against the number of
// steps. pattern->name must be set by the caller, as the messages use it.
bool SongReader::_Pattern(const ordered_json& value, const std::string& pointer,
    SongPattern* pattern)
{
    // Shared by both ways to write steps. at names the JSON value for the limit on steps, while
    // offset is the place of the step itself, which inside a string is finer than any pointer.
    auto add = [&](const std::string& token, const std::string& at, size_t offset) {
        // Tested before the push, so a pattern of exactly 65536 steps passes and the step after
        // that is refused.
        if (pattern->steps.size() >= kMaxPatternSteps)
            return _Fail(at, "a pattern has at most " + std::to_string(kMaxPatternSteps)
                + " steps");
        SongStep step;
        if (!_Step(token, offset, pattern->steps.size(), &step))
            return false;
        pattern->steps.push_back(step);
        return true;
    };

    // A pattern with lanes is an object of its steps and one lane a knob;
    // its steps are then read as a pattern without lanes is.
    const ordered_json* steps = &value;
    std::string stepsPointer = pointer;
    if (value.is_object()) {
        // _Keys cannot guard this, since it is the type of the value that is new in version 2 and
        // not a key.
        if (fVersion < kLanesVersion)
            return _Fail(pointer, "pattern " + in_quotes(pattern->name)
                + " is a string of steps (\"C2 - . D#2\") or a list of them in version "
                + std::to_string(fVersion) + " of the song format; a pattern with lanes,"
                " {\"steps\": \"C2 - . D#2\", \"cutoff\": \"0.2 > > 0.8\"}, needs \"version\": "
                + std::to_string(kLanesVersion));
        auto found = value.find("steps");
        if (found == value.end())
            return _Fail(pointer, "pattern " + in_quotes(pattern->name)
                + " is an object with lanes and needs its \"steps\"");
        // Points into the document's own JSON, which is const and stays in place while the reader
        // works.
        steps = &*found;
        stepsPointer = pointer + "/steps";
        if (!_Comment(value, pointer))
            return false;
    }

    if (steps->is_string()) {
        // Steps separated by blanks; "|" may mark bars and is skipped.
        if (!_Words(steps->get_ref<const std::string&>(), stepsPointer,
                [&](const std::string& token, size_t offset) {
                    return add(token, stepsPointer, offset);
                }))
            return false;
    } else if (steps->is_array()) {
        for (size_t i = 0; i < steps->size(); i++) {
            std::string at = stepsPointer + "/" + std::to_string(i);
            if (!(*steps)[i].is_string())
                return _Fail(at, "a step is a string such as \"C2\", \".\" or \"-\"");
            // In a list each element is one step as a whole: it is not split at blanks, and a "|"
            // is not skipped but refused.
            if (!add((*steps)[i].get<std::string>(), at, fDocument.positions.Offset(at)))
                return false;
        }
    } else {
        return _Fail(stepsPointer, "pattern " + in_quotes(pattern->name)
            + " is a string of steps (\"C2 - . D#2\") or a list of them"
            + (fVersion >= kLanesVersion ? ", or an object of its \"steps\" and lanes" : ""));
    }
    // Catches "", "|" and an empty list. That every pattern has at least one step is what lets
    // _Section take a length of 0 to mean that nothing plays.
    if (pattern->steps.empty())
        return _Fail(stepsPointer, "pattern " + in_quotes(pattern->name) + " has no steps");

    if (value.is_object()) {
        // A second pass, since "steps" may stand after the lanes in the object.
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Any other key is taken as the name of a knob, so there is no check for unknown keys
            // here, and a knob called "steps" or "comment" cannot have a lane in a pattern.
            if (it.key() == "steps" || it.key() == "comment")
                continue;
            SongLane lane;
            if (!_Lane(it.value(), key_pointer(pointer, it.key()), it.key(), *pattern, &lane))
                return false;
            pattern->lanes.push_back(std::move(lane));
        }
    }
    return true;
}

// A lane's value: a number as JSON writes one (an optional minus, whole
// digits without a leading zero, an optional fraction and exponent), so
// that a lane's numbers read as the song's other numbers do.
bool is_json_number(const std::string& text)
{
    // i moves forward over each part that fits, and the text is a number only if nothing is left
    // at the end. "-0.5e3" passes; "05" stops after the 0, "1." and ".5" lack digits, and "+1"
    // fails at its sign.
    size_t i = 0;
    auto digits = [&]() {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            i++;
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        i++;
    // A leading 0 stands alone, so no digits are read after it.
    if (i < text.size() && text[i] == '0')
        i++;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        i++;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            i++;
        if (!digits())
            return false;
    }
    return i == text.size();
}

// "nan", "inf" or "infinity" in any case, with a sign or not: what a
// person may write for a value that is not finite.
bool is_not_finite_name(const std::string& token)
{
    std::string name = token;
    // One sign at most is taken off, so "--inf" is not such a name.
    if (!name.empty() && (name[0] == '-' || name[0] == '+'))
        name.erase(0, 1);
    for (char& c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name == "nan" || name == "inf" || name == "infinity";
}

// Fills lane with exactly one entry for each step of pattern, whose steps must have been read
// already. Errors about single entries point at the entry, those about the name at the key, and
// one about too few entries at the end of the string.
bool SongReader::_Lane(const ordered_json& value, const std::string& pointer,
    const std::string& name, const SongPattern& pattern, SongLane* lane)
{
    size_t keyOffset = _KeyOffset(fDocument.positions.Offset(pointer));
    if (name.empty())
        return _FailAt(keyOffset, "pattern " + in_quotes(pattern.name)
            + ": a lane is named by the knob it turns, and this one has no name");
    lane->knob = name;
    lane->place = _Place(keyOffset);
    std::string what = "lane " + in_quotes(name) + " of pattern " + in_quotes(pattern.name);
    if (!value.is_string())
        return _Fail(pointer, what + " is a string of one entry a step, such as"
            " \"0.2 > > 0.8 | . . . .\"");

    const size_t steps = pattern.steps.size();
    auto counts = [&](size_t entries) {
        return what + " has " + std::to_string(entries) + (entries == 1 ? " entry" : " entries")
            + " for the pattern's " + std::to_string(steps) + (steps == 1 ? " step" : " steps")
            + ": a lane has one entry a step";
    };
    // A ramp starts from the lane's number before it and ends at the next:
    // whether there was one, and the first ramp since the last number.
    bool hadNumber = false;
    // The number of the step, counted from 1, where the ramp still waiting for its end began; 0
    // means that none is waiting.
    size_t openRamp = 0;
    size_t openRampOffset = 0;
    size_t extra = 0;
    size_t extraOffset = 0;
    size_t end = 0;
    bool ok = _Words(value.get_ref<const std::string&>(), pointer,
        [&](const std::string& token, size_t offset) {
            size_t index = lane->entries.size();
            auto fail = [&](const std::string& why) {
                return _FailAt(offset, what + ", step " + std::to_string(index + 1) + " "
                    + in_quotes(token) + ": " + why);
            };
            // Entries past the pattern's steps are only counted, so that
            // the error can say how many there are.
            if (index >= steps) {
                // Only the first surplus entry's place is kept, as the error points there.
                // Returning true goes on counting: 6 entries for 4 steps end with extra at 2 and a
                // message of "6 entries".
                if (extra++ == 0)
                    extraOffset = offset;
                return true;
            }
            SongLaneEntry entry;
            entry.place = _Place(offset);
            // A "." leaves openRamp as it is, so in "0.2 > . 0.8" the ramp still finds its end at
            // 0.8.
            if (token == ".") {
                entry.kind = SongLaneEntry::kKeep;
            } else if (token == ">") {
                // hadNumber stays true once a number was read, so a ramp may also follow a "."
                // that keeps that number.
                if (!hadNumber)
                    return fail("a ramp needs a value to start from, and the lane has no number"
                        " before it: write the one it starts at before the \">\", as in"
                        " \"0.2 > > 0.8\"");
                // Only the first ">" of a run is noted: in "0.2 > >" the error names step 2.
                if (openRamp == 0) {
                    openRamp = index + 1;
                    openRampOffset = offset;
                }
                entry.kind = SongLaneEntry::kRamp;
            } else if (is_not_finite_name(token)) {
                return fail("a value is a finite number");
            } else {
                if (!is_json_number(token))
                    return fail("not a lane entry: a number (as in 0.5, -3 or 1e-3) sets the"
                        " knob at the step, \">\" ramps to the next number, \".\" keeps the"
                        " value");
                double number = 0;
                // result.ptr needs no test, since is_json_number has already matched the whole
                // token.
                auto result = std::from_chars(token.data(), token.data() + token.size(), number);
                // The value is held as a float, so a number a float cannot
                // hold is as infinite as one a double cannot.
                if (result.ec != std::errc() || !(std::fabs(number) <= FLT_MAX))
                    return fail("a value is a finite number, and this one is beyond what a"
                        " number can hold");
                entry.kind = SongLaneEntry::kSet;
                entry.value = static_cast<float>(number);
                // A number serves both ends: it closes the ramp before it and can start the one
                // after it.
                hadNumber = true;
                openRamp = 0;
            }
            lane->entries.push_back(entry);
            return true;
        },
        &end);
    if (!ok)
        return false;
    // Comes before the test for an open ramp: the number that ends the ramp may be among the
    // surplus entries, and then the count is the real fault.
    if (extra > 0)
        return _FailAt(extraOffset, counts(steps + extra));
    if (openRamp > 0)
        return _FailAt(openRampOffset, what + ", step " + std::to_string(openRamp)
            + " \">\": a ramp needs a number to end at, and the lane has none after it:"
              " write the one it reaches after the \">\", as in \"0.2 > > 0.8\"");
    // Too few entries have no word to point at, so the error goes to where the next one would be
    // written, the closing quote.
    if (lane->entries.size() < steps)
        return _FailAt(end, counts(lane->entries.size()));
    return true;
}

// Takes a note apart from its end: "C2:0.7~" loses the "~", then ":0.7", and "C2" is left for
// parse_note_name. With the signs the other way round, as in "C2~:0.7", the "~" stays on the name
// and the step is refused.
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
    // Whether there is a note before it to hold is not checked here.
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
        // from_chars stops at the first character it cannot use, so the test of ptr refuses
        // "C2:0.7x". The negated range also refuses "nan", which from_chars reads as a number.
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
    // parse_note_name gives 0 to 127 only, so the cast to uint8 loses nothing.
    step->note = static_cast<uint8>(note);
    return true;
}

// Every automation added has at least one point, with bars strictly rising. _PointsInSong relies
// on both: it takes back() of the points and looks at no other.
bool SongReader::_Automation(const ordered_json& value, const std::string& pointer,
    SongTrack* track)
{
    if (!value.is_object())
        return _Fail(pointer, "\"automation\" is an object from knob names to lists of points,"
            " as in {\"cutoff\": [{\"bar\": 1, \"value\": 0.2}, {\"bar\": 9, \"value\": 0.8,"
            " \"curve\": \"linear\"}]}");
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::string at = key_pointer(pointer, it.key());
        size_t keyOffset = _KeyOffset(fDocument.positions.Offset(at));
        if (it.key().empty())
            return _FailAt(keyOffset, "track " + in_quotes(track->name)
                + ": a lane of \"automation\" is named by the knob it turns, and this one has"
                  " no name");
        SongAutomation automation;
        automation.knob = it.key();
        automation.place = _Place(keyOffset);
        const ordered_json& points = it.value();
        if (!points.is_array() || points.empty())
            return _Fail(at, "the automation of " + in_quotes(it.key()) + " on track "
                + in_quotes(track->name) + " is a list of one or more points, such as"
                  " [{\"bar\": 1, \"value\": 0.2}]");
        for (size_t i = 0; i < points.size(); i++) {
            SongAutomationPoint point;
            // back() is the point before this one, already checked, so comparing neighbours is
            // enough to put the whole list in order. The pointer is only used during this call,
            // before the push_back below may move the points.
            if (!_Point(points[i], at + "/" + std::to_string(i), it.key(),
                    automation.points.empty() ? nullptr : &automation.points.back(), &point))
                return false;
            automation.points.push_back(point);
        }
        // Added only when all points are read.
        track->automation.push_back(std::move(automation));
    }
    return true;
}

bool SongReader::_Point(const ordered_json& value, const std::string& pointer,
    const std::string& knob, const SongAutomationPoint* before, SongAutomationPoint* point)
{
    std::string what = "a point of " + in_quotes(knob);
    if (!value.is_object())
        return _Fail(pointer, what + " is an object such as {\"bar\": 5, \"value\": 0.5}");
    // No newer keys are needed here: "automation" itself is refused in a version 1 song.
    if (!_Keys(value, pointer, "a point", {"bar", "value", "curve", "comment"})
        || !_Comment(value, pointer))
        return false;

    auto bar = value.find("bar");
    if (bar == value.end())
        return _Fail(pointer, what + " needs its \"bar\", counted from 1");
    if (!bar->is_number() || !(bar->get<double>() >= 1))
        return _Fail(pointer + "/bar", "\"bar\" is a number from 1 (the song's first bar);"
            " 5.5 is the middle of bar 5");
    point->bar = bar->get<double>();
    // Two points at the same bar are refused as well, so the time between two neighbours is never
    // zero.
    if (before != nullptr && !(point->bar > before->bar)) {
        std::ostringstream order;
        order << what << " at bar " << point->bar << " comes after one at bar " << before->bar
              << ": the points go in order of bar, each later than the one before";
        return _Fail(pointer + "/bar", order.str());
    }

    auto number = value.find("value");
    if (number == value.end())
        return _Fail(pointer, what + " needs its \"value\"");
    // The value is held as a float: a number a float cannot hold is as
    // infinite as one a double cannot.
    if (!number->is_number() || !(std::fabs(number->get<double>()) <= FLT_MAX))
        return _Fail(pointer + "/value", "\"value\" is a finite number");
    point->value = static_cast<float>(number->get<double>());
    // The place is that of the value and not of the whole point, so a later error about the value
    // leads straight to it.
    point->place = _Place(fDocument.positions.Offset(pointer + "/value"));

    // Without "curve" the point keeps the default of SongAutomationPoint.
    auto curve = value.find("curve");
    if (curve != value.end()) {
        bool step = curve->is_string() && curve->get_ref<const std::string&>() == "step";
        bool linear = curve->is_string() && curve->get_ref<const std::string&>() == "linear";
        if (!step && !linear)
            return _Fail(pointer + "/curve", "\"curve\" is \"step\" (the value jumps at the"
                " point) or \"linear\" (it moves from the point before)");
        point->curve = linear ? SongAutomationPoint::kLinearCurve : SongAutomationPoint::kStepCurve;
    }
    return true;
}

bool SongReader::_PointsInSong(const Song& song)
{
    // The song ends at the start of the bar after its last step; a point
    // there is the value the song ends with.
    double end = 1 + static_cast<double>(song.CountSteps()) / song.StepsPerBar();
    for (size_t t = 0; t < song.tracks.size(); t++) {
        for (const SongAutomation& automation : song.tracks[t].automation) {
            // The points are in order of bar: only the last can be past the end.
            const SongAutomationPoint& last = automation.points.back();
            if (last.bar <= end)
                continue;
            std::ostringstream message;
            message << "a point of " << in_quotes(automation.knob) << " at bar " << last.bar
                    << " is past the end of the song, which ends at bar " << end << " ("
                    << song.CountSteps() << " steps, " << song.StepsPerBar()
                    << " steps a bar)";
            // Builds the pointer anew from the indexes, with the knob's name escaped as it was
            // while reading, so that it finds the "bar" of that last point.
            return _Fail(key_pointer("/tracks/" + std::to_string(t) + "/automation",
                             automation.knob)
                    + "/" + std::to_string(automation.points.size() - 1) + "/bar",
                message.str());
        }
    }
    return true;
}

// Names become indexes here: each play holds the number of a track and of one of its patterns, so
// a section means nothing without the song it was read for.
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
            // fPatternIndex runs parallel to the tracks, so the track's number picks the right
            // map.
            const auto& patterns = fPatternIndex[track->second];
            auto pattern = patterns.find(it.value().get_ref<const std::string&>());
            if (pattern == patterns.end())
                return _Fail(at, "track " + in_quotes(it.key()) + " has no pattern "
                    + in_quotes(it.value().get<std::string>()));
            section->plays.push_back({track->second, pattern->second});
            const SongPattern& played = song.tracks[track->second].patterns[pattern->second];
            longest = std::max<int64>(longest, static_cast<int64>(played.steps.size()));
        }
        // The plays come in the order of the file, but SongSection::PatternOf looks them up by
        // binary search. A track cannot be there twice, as parse_song refuses a key given twice in
        // one object.
        std::sort(section->plays.begin(), section->plays.end());
    }
    int64 repeat = 1;
    // Without "length" the section lasts as long as its longest pattern: patterns of 16 and 64
    // steps give 64. A given length replaces that, shorter or longer.
    int64 length = longest;
    if (!_Integer(value, pointer, "repeat", 1, kMaxRepeat, &repeat)
        || !_Integer(value, pointer, "length", 1, kMaxPatternSteps, &length)
        || !_Number(value, pointer, "tempo", kMinTempo, kMaxTempo, &section->tempo))
        return false;
    // Only possible when no pattern is played and no "length" is given, since _Integer refuses a
    // written 0 and every pattern has a step.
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
    // A line of 0 means that the error has no place in the text, as when the file could not be
    // read; then only the file is named.
    if (line > 0)
        return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
    return file + ": " + message;
}

bool parse_song(const std::string& text, const std::string& file, Song* song,
    SongDocument* document, SongError* error)
{
    *song = Song();
    // Set before anything is parsed: positions and errors are offsets into exactly this text, and
    // the caller needs it for errors found after reading.
    document->text = text;
    JsonReadError readError;
    // Syntax first, then duplicate keys, then the meaning. The reader at the end takes for granted
    // that keys are unique and that positions are known.
    if (!read_json(text, &document->json, &readError)) {
        if (error != nullptr) {
            error->file = file;
            JsonPositions::LineAndColumn(text, readError.offset, &error->line, &error->column);
            error->message = readError.message;
        }
        return false;
    }
    // A key given twice has to be caught in the text, as the parsed object can no longer tell that
    // there were two.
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
    // Lives only for this call, so its reference to *document is good throughout.
    SongReader reader(*document, file, error);
    return reader.Read(song);
}

// unreadable parts the two ways to fail: true when the file could not be read, false when it was
// read but is no good song. Both it and error may be null.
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
            // No place to point at, which makes SongError::Text leave out the line and column.
            error->line = 0;
            error->message = why;
        }
        if (unreadable != nullptr)
            *unreadable = true;
        return false;
    }
    return parse_song(content, path, song, document, error);
}

// For checks made after reading, when the document is still at hand: pointer names the value at
// fault. Keys within it have to be escaped, as key_pointer does.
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

// For faults in lanes and points, which carry the place stored while reading and so need no
// document.
SongError song_error_at_place(const std::string& file, const SongPlace& place,
    const std::string& message)
{
    SongError error;
    error.file = file;
    error.line = place.line;
    error.column = place.column;
    error.message = message;
    return error;
}

// settings[i] belongs to track i in the order of the document. Only "settings" is replaced, or
// added where a track had none; other keys keep their values and their order.
std::string resave_song(const SongDocument& document, const std::vector<BMessage>& settings)
{
    // Works on a copy, so the document and the positions that belong to its text stay as they
    // were.
    ordered_json json = document.json;
    // Asked with contains first, because [] on a missing key would add an empty "tracks" to the
    // file.
    ordered_json* tracks = json.is_object() && json.contains("tracks") ? &json["tracks"] : nullptr;
    if (tracks != nullptr && tracks->is_array()) {
        // Stops at the shorter of the two lists, so tracks without an entry keep the settings they
        // had.
        for (size_t i = 0; i < tracks->size() && i < settings.size(); i++)
            (*tracks)[i]["settings"] = message_to_json(settings[i]);
    }
    // Every string in the document is valid UTF-8 (the reader checked it, and
    // settings that are not are written as base64), so dump cannot fail.
    return json.dump(2) + "\n";
}
