// The controller table, and the --cc options read against a track's knobs.
#include <KnobControllers.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace {

// One row per knob of the Zp140, in its panel's order; the controllers are
// those that General MIDI's sound controllers and effect depths suggest for
// each (74 brightness, 71 timbre, 75 decay, 91 effect send, 94 detune).
const KnobMapping kZp140Knobs[] = {
    {94, "tune"},
    {74, "cutoff"},
    {71, "reso"},
    {70, "EnvMod"},
    {75, "decay"},
    {91, "delay"},
    {92, "feedback"},
    {12, "dist"},
};

// The highest controller value, the top of every knob's range.
constexpr int32 kTopValue = 127;

// What `param:N` starts with: a knob by its place, for knobs whose names do
// not suit a command line (an instrument's parameters).
constexpr const char kParameterPrefix[] = "param:";

// The index in names of the knob an option names, or -1.
int32 knob_index(const std::string& knob, const std::vector<std::string>& names)
{
    const size_t prefix = sizeof(kParameterPrefix) - 1;
    if (knob.compare(0, prefix, kParameterPrefix) == 0 && knob.size() > prefix
        && knob.size() <= prefix + 9
        && knob.find_first_not_of("0123456789", prefix) == std::string::npos) {
        const long index = strtol(knob.c_str() + prefix, nullptr, 10);
        return index < static_cast<long>(names.size()) ? static_cast<int32>(index) : -1;
    }
    auto found = std::find(names.begin(), names.end(), knob);
    return found != names.end() ? static_cast<int32>(found - names.begin()) : -1;
}

} // namespace

std::vector<KnobMapping> default_knob_controllers(const std::string& kind)
{
    if (kind == "Zp140")
        return std::vector<KnobMapping>(std::begin(kZp140Knobs), std::end(kZp140Knobs));
    return {};
}

float knob_controller_value(int32 value, float minimum, float maximum)
{
    value = std::clamp(value, 0, kTopValue);
    return minimum + static_cast<float>(value) / kTopValue * (maximum - minimum);
}

bool knob_controller_mapping(const std::string& kind, const std::vector<std::string>& names,
    const std::vector<std::string>& options, std::vector<int32>* mapping, std::string* why)
{
    mapping->assign(kMidiControllers, -1);
    for (const KnobMapping& row : default_knob_controllers(kind)) {
        auto found = std::find(names.begin(), names.end(), row.knob);
        if (found != names.end())
            (*mapping)[row.controller] = static_cast<int32>(found - names.begin());
    }
    for (const std::string& option : options) {
        const size_t equals = option.find('=');
        char* end = nullptr;
        const long controller = strtol(option.c_str(), &end, 10);
        if (equals == std::string::npos || equals == 0 || end != option.c_str() + equals
            || !isdigit(static_cast<unsigned char>(option[0])) || controller > kTopValue) {
            *why = "--cc " + option + ": give a control change number (0 to 127), '=' and a knob,"
                " such as --cc 74=cutoff";
            return false;
        }
        const std::string knob = option.substr(equals + 1);
        const int32 index = knob_index(knob, names);
        if (index < 0) {
            std::string known;
            for (const std::string& name : names)
                known += (known.empty() ? "" : ", ") + name;
            *why = "--cc " + option + ": the " + kind + " track has no knob \"" + knob + "\""
                + (known.empty() ? std::string(" (it has no knobs trelk can turn)")
                                 : " (its knobs: " + known + "; or param:0 to param:"
                        + std::to_string(names.size() - 1) + " by their places)");
            return false;
        }
        std::replace(mapping->begin(), mapping->end(), index, -1);
        (*mapping)[controller] = index;
    }
    return true;
}

bool controller_knobs(const std::string& kind, const std::vector<PublishedKnob>& knobs,
    const std::vector<std::string>& options, std::vector<ControllerKnob>* targets,
    std::string* why)
{
    std::vector<std::string> names;
    for (const PublishedKnob& knob : knobs)
        names.push_back(knob.name);
    std::vector<int32> mapping;
    if (!knob_controller_mapping(kind, names, options, &mapping, why))
        return false;
    targets->assign(mapping.size(), ControllerKnob());
    for (size_t controller = 0; controller < mapping.size(); controller++) {
        const int32 index = mapping[controller];
        if (index >= 0)
            (*targets)[controller] = {index, knobs[index].minimum, knobs[index].maximum};
    }
    return true;
}
