// The catalogue cache file. See VSTCatalogueCache.h.

#include "VSTCatalogueCache.h"

#include <Errors.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Keeps the probe's answers between walks in one JSON file. The constructor loads the file into a
// map keyed by path, Find answers from that map when the file on disk still matches, Put adds or
// replaces an answer, and Save drops stale entries and writes the map back. Loading distrusts the
// file: a wrong header discards all of it, a bad entry only itself. The shared fChanged flag
// records that memory and disk differ, and Save writes nothing while it is false.
const char* const kFormat = "trelk-vsti-catalogue";
// 2: accepted entries say whether the plug-in is an instrument or an
// effect, and a plug-in that did not load or has no entry says so.
// 3: accepted entries hold the plug-in's identity (its unique id and
// version, its counts of parameters and programs, whether it keeps
// chunks). A file of an earlier version is rebuilt, so that every plug-in
// is probed again for its identity instead of being read as one without.
const int kVersion = 3;
// Far above any real folder; a larger file is not read at all.
const off_t kMaxFileSize = 8 << 20;
// Bounds what _Load takes in; entries beyond it are dropped and their plug-ins probed again.
const size_t kMaxEntries = 100000;
// One less than the walk's 1024-byte path buffer, which also holds the terminating NUL.
const size_t kMaxPath = 1023;
// The fields only an accepted entry has.
const char* const kAcceptedKeys[] = {"name", "instrument", "unique_id", "plugin_version",
    "parameters", "programs", "chunks"};

// Checked before the JSON's 64-bit numbers are narrowed to the int32 fields of an answer, so that
// 2147483648 rejects the entry instead of turning negative.
bool
fits_int32(int64 value)
{
    return value >= INT32_MIN && value <= INT32_MAX;
}

int64
modified_ns(const struct stat& info)
{
    // The seconds are widened before multiplying so that the product is formed in 64 bits; 1 s and
    // 5 ns give 1000000005.
    return int64(info.st_mtim.tv_sec) * 1000000000 + int64(info.st_mtim.tv_nsec);
}

// Paths and names are bytes on Linux, but JSON holds Unicode text: an
// entry whose path or name is not UTF-8 is not cached (it is probed at
// every walk), so that the cache never gives back a text it changed.
bool
is_utf8(const std::string& text)
{
    // Each pass decodes one code point. The lead byte gives the number of continuation bytes and
    // the smallest code that needs that length: E2 82 AC has extra 2 and decodes 0x2, 0x82,
    // 0x20AC, which is above the minimum of 0x800.
    size_t i = 0;
    while (i < text.size()) {
        uint8 c = uint8(text[i]);
        size_t extra;
        uint32 minimum;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            minimum = 0x80;
            c &= 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            minimum = 0x800;
            c &= 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            minimum = 0x10000;
            c &= 0x07;
        } else
            return false;
        // The last continuation byte is at i + extra, so it must lie inside the text; a sequence
        // cut off at the end fails here before anything past it is read.
        if (i + extra >= text.size())
            return false;
        uint32 code = c;
        for (size_t k = 1; k <= extra; k++) {
            uint8 next = uint8(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), codes above the Unicode range
        // and the surrogates, none of which are valid UTF-8.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// A text field of at most limit bytes, without a NUL.
bool
get_text(const json& object, const char* key, size_t limit, std::string* text)
{
    json::const_iterator it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    const std::string& value = it->get_ref<const std::string&>();
    // An empty text counts as missing, so callers may read the first character. A NUL is refused
    // because the texts are later used as C strings, which would end at it.
    if (value.empty() || value.size() > limit || value.find('\0') != std::string::npos)
        return false;
    *text = value;
    return true;
}

bool
get_unsigned(const json& object, const char* key, uint64* value)
{
    json::const_iterator it = object.find(key);
    // The parser stores every non-negative integer as unsigned, so this refuses negative numbers
    // and fractions.
    if (it == object.end() || !it->is_number_unsigned())
        return false;
    *value = it->get<uint64>();
    return true;
}

bool
get_signed(const json& object, const char* key, int64* value)
{
    json::const_iterator it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return false;
    // An unsigned value above the int64 maximum is refused here, since the conversion would
    // otherwise make it negative.
    if (it->is_number_unsigned()) {
        uint64 raw = it->get<uint64>();
        if (raw > uint64(std::numeric_limits<int64>::max()))
            return false;
        *value = int64(raw);
    } else
        *value = it->get<int64>();
    return true;
}

bool
read_file(const std::string& file, std::string* text)
{
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; the
    // regular-file check comes only after the open.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileSize;
    if (ok) {
        text->resize(size_t(info.st_size));
        size_t done = 0;
        // A read may return less than asked, so it is repeated until the size seen by fstat is
        // reached. When the file ends early, the text is cut to what arrived, and an object
        // without its closing brace then fails to parse in _Load.
        while (done < text->size()) {
            ssize_t got = read(fd, text->data() + done, text->size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += size_t(got);
        }
        text->resize(done);
    }
    close(fd);
    return ok;
}

// Makes every missing folder above file, private to the user as the
// cache folders of the XDG layout are.
void
make_parent_folders(const std::string& file)
{
    // The search starts at 1 to pass over the root slash. For /a/b/c.json it makes /a and then
    // /a/b, parents first. Results are ignored because existing folders fail too; a folder that is
    // really missing shows when the file in it is created.
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
            slash = file.find('/', slash + 1))
        mkdir(file.substr(0, slash).c_str(), 0700);
}

status_t
write_whole(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it is reported as an I/O
        // error.
        if (n <= 0)
            return n < 0 ? be_error_from_errno(errno) : B_IO_ERROR;
        done += size_t(n);
    }
    return B_OK;
}

} // namespace

CatalogueCache::CatalogueCache(const char* file)
    :
    fFile(file != NULL ? file : ""),
    fChanged(false)
{
    if (IsEnabled())
        _Load();
}

std::string
CatalogueCache::DefaultFile()
{
    // Only the exact text "off" disables the cache; any other value leaves the default place in
    // force.
    const char* setting = getenv("TRELK_VSTI_CACHE");
    if (setting != NULL && strcmp(setting, "off") == 0)
        return std::string();
    std::string folder = DefaultFolder();
    return folder.empty() ? folder : folder + "/vsti-catalogue.json";
}

void
CatalogueCache::MakeParentFolders(const std::string& file)
{
    make_parent_folders(file);
}

std::string
CatalogueCache::DefaultFolder()
{
    const char* cacheHome = getenv("XDG_CACHE_HOME");
    std::string folder;
    // The XDG layout ignores a relative folder.
    if (cacheHome != NULL && cacheHome[0] == '/')
        folder = cacheHome;
    else {
        // Without an absolute HOME there is no folder, and the empty result leaves the default
        // cache file empty as well. With HOME=/home/u the result is /home/u/.cache/trelk.
        const char* home = getenv("HOME");
        if (home == NULL || home[0] != '/')
            return std::string();
        folder = std::string(home) + "/.cache";
    }
    return folder + "/trelk";
}

bool
CatalogueCache::Find(const char* path, const struct stat& info, ProbeAnswer* answer)
{
    std::unordered_map<std::string, Entry>::iterator it = fEntries.find(path);
    if (it == fEntries.end() || !_Matches(it->second, info))
        return false;
    // Spares the entry the stat in Save, as it has just been compared with the file.
    it->second.seen = true;
    *answer = it->second.answer;
    return true;
}

void
CatalogueCache::Put(const char* path, const struct stat& info, const ProbeAnswer& answer)
{
    if (!IsEnabled())
        return;
    std::string key(path);
    if (!is_utf8(key) || (answer.outcome == kProbeAccepted && !is_utf8(answer.name)))
        return;
    Entry entry;
    // These four values are the file's fingerprint: _Matches compares them, so a plug-in that is
    // replaced or modified is probed again.
    entry.device = uint64(info.st_dev);
    entry.inode = uint64(info.st_ino);
    entry.size = int64(info.st_size);
    entry.modified = modified_ns(info);
    entry.answer = answer;
    entry.seen = true;
    fEntries[key] = entry;
    fChanged = true;
}

bool
CatalogueCache::_Matches(const Entry& entry, const struct stat& info)
{
    // Times are compared for equality, not order, so a file restored with an older time is a miss
    // too.
    return entry.device == uint64(info.st_dev) && entry.inode == uint64(info.st_ino)
        && entry.size == int64(info.st_size) && entry.modified == modified_ns(info);
}

void
CatalogueCache::_Load()
{
    std::string text;
    if (!read_file(fFile, &text)) {
        // Makes Save write a file even when this walk adds no entry.
        fChanged = true;
        return;
    }
    // With exceptions turned off, a syntax error yields a discarded value, tested below.
    json root = json::parse(text, nullptr, false);
    json::const_iterator format;
    json::const_iterator version;
    json::const_iterator entries;
    if (root.is_discarded() || !root.is_object()
        || (format = root.find("format")) == root.end() || *format != kFormat
        || (version = root.find("version")) == root.end() || *version != kVersion
        || (entries = root.find("entries")) == root.end() || !entries->is_array()) {
        // Not ours, or broken: rebuilt from what this walk probes.
        fChanged = true;
        return;
    }
    for (const json& item : *entries) {
        if (fEntries.size() >= kMaxEntries) {
            fChanged = true;
            break;
        }
        std::string path;
        std::string outcomeName;
        Entry entry;
        // Zeroes the name's bytes, so that the memcpy below, which copies no terminator, leaves a
        // terminated text.
        memset(&entry.answer, 0, sizeof(entry.answer));
        entry.seen = false;
        int32 outcome = -1;
        // The order matters: path[0] is read only once get_text has ensured a non-empty path, and
        // outcome is set before it is compared. Of two entries with the same path the first is
        // kept.
        bool valid = item.is_object() && get_text(item, "path", kMaxPath, &path)
            && path[0] == '/' && is_utf8(path)
            && get_unsigned(item, "device", &entry.device)
            && get_unsigned(item, "inode", &entry.inode)
            && get_signed(item, "size", &entry.size) && entry.size >= 0
            && get_signed(item, "modified", &entry.modified)
            && get_text(item, "outcome", 32, &outcomeName)
            && (outcome = probe_outcome_from_name(outcomeName.c_str())) >= 0
            && outcome != kProbeGarbage
            && fEntries.find(path) == fEntries.end();
        if (valid) {
            entry.answer.outcome = probe_outcome(outcome);
            std::string name;
            bool hasAnswerField = false;
            // An entry that was not accepted must carry none of these fields; one that does
            // contradicts itself and is refused.
            for (const char* key : kAcceptedKeys)
                hasAnswerField = hasAnswerField || item.contains(key);
            if (outcome == kProbeAccepted) {
                json::const_iterator kind = item.find("instrument");
                json::const_iterator chunks = item.find("chunks");
                uint64 uniqueID = 0;
                int64 version = 0;
                int64 parameters = 0;
                int64 programs = 0;
                valid = get_text(item, "name", kProbeNameSize - 1, &name) && is_utf8(name)
                    && kind != item.end() && kind->is_boolean()
                    && get_unsigned(item, "unique_id", &uniqueID) && uniqueID <= UINT32_MAX
                    && get_signed(item, "plugin_version", &version) && fits_int32(version)
                    && get_signed(item, "parameters", &parameters) && fits_int32(parameters)
                    && get_signed(item, "programs", &programs) && fits_int32(programs)
                    && chunks != item.end() && chunks->is_boolean();
                if (valid) {
                    memcpy(entry.answer.name, name.data(), name.size());
                    entry.answer.instrument = kind->get<bool>();
                    entry.answer.uniqueID = uint32(uniqueID);
                    entry.answer.version = int32(version);
                    entry.answer.parameters = int32(parameters);
                    entry.answer.programs = int32(programs);
                    entry.answer.chunks = chunks->get<bool>();
                }
            } else
                valid = !hasAnswerField;
        }
        // Only this entry is lost: its plug-in is probed again when met, and the changed flag
        // makes Save write the file without it.
        if (!valid) {
            fChanged = true;
            continue;
        }
        fEntries[path] = entry;
    }
}

status_t
CatalogueCache::Save()
{
    if (!IsEnabled())
        return B_OK;
    // Entries this walk did not meet may belong to another folder, so they stay as long as their
    // file still matches; those whose file is gone or changed are dropped.
    for (std::unordered_map<std::string, Entry>::iterator it = fEntries.begin();
            it != fEntries.end();) {
        struct stat info;
        if (!it->second.seen && (stat(it->first.c_str(), &info) != 0
                || !_Matches(it->second, info))) {
            it = fEntries.erase(it);
            fChanged = true;
        } else
            ++it;
    }
    if (!fChanged)
        return B_OK;

    json entries = json::array();
    for (const std::pair<const std::string, Entry>& item : fEntries) {
        const Entry& entry = item.second;
        json object = {
            {"path", item.first},
            {"device", entry.device},
            {"inode", entry.inode},
            {"size", entry.size},
            {"modified", entry.modified},
            {"outcome", probe_outcome_name(entry.answer.outcome)}
        };
        if (entry.answer.outcome == kProbeAccepted) {
            object["name"] = std::string(entry.answer.name);
            object["instrument"] = entry.answer.instrument;
            object["unique_id"] = entry.answer.uniqueID;
            object["plugin_version"] = entry.answer.version;
            object["parameters"] = entry.answer.parameters;
            object["programs"] = entry.answer.programs;
            object["chunks"] = entry.answer.chunks;
        }
        entries.push_back(std::move(object));
    }
    json root = {{"format", kFormat}, {"version", kVersion}, {"entries", std::move(entries)}};
    // Every text was checked to be UTF-8; replacing is only the guarantee
    // that writing never throws.
    std::string text = root.dump(1, '\t', false, json::error_handler_t::replace) + "\n";

    make_parent_folders(fFile);
    // The temporary file is made beside the real one because rename works only within one file
    // system; mkostemp writes the chosen name into the string.
    std::string temporary = fFile + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return be_error_from_errno(errno);
    status_t status = write_whole(fd, text);
    // Close can report a write error that was held back, so it counts as a failure, but an earlier
    // error is kept.
    if (close(fd) != 0 && status == B_OK)
        status = be_error_from_errno(errno);
    // The rename replaces the old file in one step, so that another process loading the cache
    // finds either the old text or the new one, never half of it.
    if (status == B_OK && rename(temporary.c_str(), fFile.c_str()) != 0)
        status = be_error_from_errno(errno);
    // On failure the old cache file stays as it was, and fChanged stays set so that a later Save
    // tries again.
    if (status != B_OK)
        unlink(temporary.c_str());
    else
        fChanged = false;
    return status;
}
