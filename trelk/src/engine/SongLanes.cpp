// Lanes to knobs.
#include <SongLanes.h>

#include <Track.h>
#include <TrelkHost.h>

#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace {

// Turns the knob names written in a song's lanes into indexes in the list of knobs each track
// publishes, and checks the lanes' numbers against those knobs' ranges. trelk_bind_lanes walks the
// tracks, asks the host for the knobs of those that have lanes, and lets one Binder look up and
// check. A lane that can't apply to its track is left at -1 with a warning and the walk goes on;
// an unknown name or a number out of range fills the SongError and ends it, with earlier lanes
// already bound. SongTimeline later skips the lanes left negative.
constexpr char kIndexPrefix[] = "param:";
// Knobs named in an error about an unknown one, the rest counted.
constexpr size_t kNamesShown = 12;

std::string in_quotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// The knob's index from "param:N", or -1 when name is not of that form.
int64 parameter_index(const std::string& name)
{
    if (name.compare(0, sizeof(kIndexPrefix) - 1, kIndexPrefix) != 0)
        return -1;
    const std::string digits = name.substr(sizeof(kIndexPrefix) - 1);
    // Nine digits at most keep the number below 1,000,000,000, so it can't overflow. "param:007"
    // gives 7, while "param:" and "param:-1" are looked up as plain names.
    if (digits.empty() || digits.size() > 9
        || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtoll(digits.c_str(), nullptr, 10);
}

std::string number_text(double value)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string knob_list(const std::vector<PublishedKnob>& knobs)
{
    std::string list;
    // A parameter its instrument leaves unnamed is shown by its index.
    for (size_t i = 0; i < knobs.size() && i < kNamesShown; i++) {
        list += (i > 0 ? ", " : "")
            + (knobs[i].name.empty() ? kIndexPrefix + std::to_string(i) : knobs[i].name);
    }
    // With 15 knobs, twelve are listed and " and 3 more" follows.
    if (knobs.size() > kNamesShown)
        list += " and " + std::to_string(knobs.size() - kNamesShown) + " more";
    return list;
}

class Binder {
public:
    // warnings may be null, which drops them; error must not be, as _Fail writes through it
    // unchecked.
    Binder(const std::string& file, std::vector<std::string>* warnings, SongError* error)
        : fFile(file), fWarnings(warnings), fError(error)
    {
    }

    // The index of the knob a lane names on a track, or -1 (with a warning
    // given, or *failed and the error set).
    int32 Find(const SongTrack& track, const std::vector<PublishedKnob>& knobs,
        const std::string& name, const SongPlace& place, bool* failed)
    {
        *failed = false;
        // Comes before any look at the name, so even a misspelt one is only a warning here, and
        // the knobs.size() - 1 in the messages below can't wrap round.
        if (knobs.empty()) {
            _Warn("track " + in_quotes(track.name) + " has no knobs to turn (a "
                + track.kind + " track whose add-on publishes none, or whose instrument did "
                + "not load): its lane " + in_quotes(name) + " is ignored");
            return -1;
        }
        const int64 index = parameter_index(name);
        if (index >= 0) {
            // Compared as int64 before the cast, so the index returned is one the list has.
            if (index < static_cast<int64>(knobs.size()))
                return static_cast<int32>(index);
            _Warn("track " + in_quotes(track.name) + " has no parameter " + std::to_string(index)
                + " (it has " + std::to_string(knobs.size()) + ", 0 to "
                + std::to_string(knobs.size() - 1) + "): its lane " + in_quotes(name)
                + " is ignored");
            return -1;
        }
        // An exact match wins over one that ignores case: with knobs "Cutoff" and "cutoff", the
        // name "cutoff" finds the second. Of knobs with identical names the first is taken.
        for (size_t i = 0; i < knobs.size(); i++) {
            if (knobs[i].name == name)
                return static_cast<int32>(i);
        }
        // With those same two knobs, "CUTOFF" sets found to 0 and then to -2, which ends in the
        // error below just as no match does.
        int32 found = -1;
        for (size_t i = 0; i < knobs.size(); i++) {
            if (strcasecmp(knobs[i].name.c_str(), name.c_str()) != 0)
                continue;
            if (found >= 0) {
                found = -2; // more than one: not a name to guess from
                break;
            }
            found = static_cast<int32>(i);
        }
        if (found >= 0)
            return found;
        *failed = true;
        _Fail(place, "track " + in_quotes(track.name) + " has no knob " + in_quotes(name)
            + "; its knobs are " + knob_list(knobs) + " (or \"param:N\", N from 0 to "
            + std::to_string(knobs.size() - 1) + ")");
        return -1;
    }

    bool Check(const SongTrack& track, const PublishedKnob& knob, float value,
        const SongPlace& place)
    {
        // Both limits are allowed. The finite test matters where a limit is itself infinite, since
        // an infinite value would then pass the comparisons.
        if (std::isfinite(value) && value >= knob.minimum && value <= knob.maximum)
            return true;
        _Fail(place, "track " + in_quotes(track.name) + ": " + number_text(value)
            + " is outside the range of " + in_quotes(knob.name) + ", "
            + number_text(knob.minimum) + " to " + number_text(knob.maximum));
        return false;
    }

private:
    void _Warn(const std::string& text)
    {
        if (fWarnings != nullptr)
            fWarnings->push_back(text);
    }

    void _Fail(const SongPlace& place, const std::string& message)
    {
        fError->file = fFile;
        fError->line = place.line;
        fError->column = place.column;
        fError->message = message;
    }

    std::string fFile;
    std::vector<std::string>* fWarnings;
    SongError* fError;
};

} // namespace

bool trelk_bind_lanes(Song* song, const std::vector<Track*>& tracks, const std::string& file,
    std::vector<std::string>* warnings, SongError* error)
{
    Binder binder(file, warnings, error);
    for (size_t t = 0; t < song->tracks.size(); t++) {
        SongTrack& track = song->tracks[t];
        // Tracks without lanes are passed over before the host is asked for their knobs.
        bool any = !track.automation.empty();
        for (const SongPattern& pattern : track.patterns)
            any = any || !pattern.lanes.empty();
        if (!any)
            continue;
        // Tracks pair up by position. A missing or null one gets an empty knob list, so its lanes
        // end in warnings, not an error.
        Track* made = t < tracks.size() ? tracks[t] : nullptr;
        const std::vector<PublishedKnob> knobs
            = made != nullptr ? TrelkHost::Get()->KnobsOf(made) : std::vector<PublishedKnob>();
        bool failed = false;
        for (SongPattern& pattern : track.patterns) {
            for (SongLane& lane : pattern.lanes) {
                // Written whatever the outcome, so a lane that is ignored holds -1 and not an
                // index from an earlier binding.
                lane.knobIndex = binder.Find(track, knobs, lane.knob, lane.place, &failed);
                if (failed)
                    return false;
                if (lane.knobIndex < 0)
                    continue;
                for (const SongLaneEntry& entry : lane.entries) {
                    // Only kSet entries have their number checked; the ends of a ramp come from
                    // such entries.
                    if (entry.kind == SongLaneEntry::kSet
                        && !binder.Check(track, knobs[lane.knobIndex], entry.value, entry.place))
                        return false;
                }
            }
        }
        for (SongAutomation& automation : track.automation) {
            automation.knobIndex
                = binder.Find(track, knobs, automation.knob, automation.place, &failed);
            if (failed)
                return false;
            if (automation.knobIndex < 0)
                continue;
            for (const SongAutomationPoint& point : automation.points) {
                if (!binder.Check(track, knobs[automation.knobIndex], point.value, point.place))
                    return false;
            }
        }
    }
    // Also reached when lanes were ignored with warnings.
    return true;
}
