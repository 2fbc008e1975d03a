// The catalogue cache: the probe answers of earlier walks, kept in one
// JSON file and keyed by the add-on's path, device, inode, size and
// modification time, so that a file is probed again only once it has
// changed. A plug-in that crashed or hung keeps that verdict until then.
//
// The file is read as untrusted text: a file of another format or version
// is ignored as a whole, an entry that does not have exactly the expected
// fields, types and bounds is dropped, and a cached name is only ever used
// as text. It is written to a temporary file beside it and renamed, and
// only when the walk changed something.
#ifndef HULM_VST_CATALOGUE_CACHE_H
#define HULM_VST_CATALOGUE_CACHE_H

#include <SupportDefs.h>

#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "VSTAddOn.h"

class CatalogueCache {
public:
    // Reads file; an empty file name makes a cache that keeps nothing.
    explicit CatalogueCache(const char* file);

    bool IsEnabled() const { return !fFile.empty(); }

    // The answer kept for the file at path, if its key still matches.
    bool Find(const char* path, const struct stat& info, ProbeAnswer* answer);
    void Put(const char* path, const struct stat& info, const ProbeAnswer& answer);

    // Writes the file when anything changed. Entries of files that this
    // walk did not meet are kept while their files still match them.
    status_t Save();

    // The cache file of this user: "$XDG_CACHE_HOME/trelk/vsti-catalogue.json",
    // else "~/.cache/trelk/vsti-catalogue.json"; empty when
    // TRELK_VSTI_CACHE is "off" or no such folder can be named.
    static std::string DefaultFile();
    // The folder of that file, "$XDG_CACHE_HOME/trelk" or "~/.cache/trelk",
    // whether the cache is on or off; empty when no such folder can be
    // named.
    static std::string DefaultFolder();
    // Makes every missing folder above file, private to the user as the
    // cache folders of the XDG layout are.
    static void MakeParentFolders(const std::string& file);

private:
    struct Entry {
        uint64 device;
        uint64 inode;
        int64 size;
        int64 modified;     // nanoseconds since the epoch
        ProbeAnswer answer;
        bool seen;
    };

    void _Load();
    static bool _Matches(const Entry& entry, const struct stat& info);

    std::string fFile;
    std::unordered_map<std::string, Entry> fEntries;
    bool fChanged;
};

#endif // HULM_VST_CATALOGUE_CACHE_H
