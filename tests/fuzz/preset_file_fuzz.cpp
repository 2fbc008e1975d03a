// libFuzzer target for the VST preset file reader: any bytes are refused
// with a reason or read into a preset that writes and reads back to the
// same preset, bit for bit, and whose bytes then write again unchanged.
#include <VstPresetFile.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VstPreset preset;
    std::string why;
    if (!read_vst_preset(data, size, &preset, &why)) {
        if (why.empty())
            abort();
        return 0;
    }
    // What was read is never larger than the file, and every count was
    // checked against it.
    if (preset.chunk.size() > size || preset.parameters.size() > size / 4
        || preset.programs.size() > size / 56)
        abort();
    std::string bytes;
    if (!write_vst_preset(preset, &bytes, &why))
        abort();
    if (bytes.size() > size)
        abort();
    VstPreset again;
    if (!read_vst_preset(bytes.data(), bytes.size(), &again, &why) || !same_vst_preset(preset, again))
        abort();
    std::string twice;
    if (!write_vst_preset(again, &twice, &why) || twice != bytes)
        abort();
    return 0;
}
