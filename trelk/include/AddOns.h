// The add-ons a host process has loaded: one factory per add-on, keyed by
// the factory's name. Add-ons are loaded at run time from one folder, as
// the native host does; the program never links them.
#ifndef TRELK_ADD_ONS_H
#define TRELK_ADD_ONS_H

#include <SupportDefs.h>
#include <image.h>

#include <string>
#include <vector>

class TrackBoost;

class AddOns {
public:
    struct Entry {
        std::string path;    // the add-on file
        image_id image;
        TrackBoost* factory; // kept for the life of the process
    };

    struct Failure {
        std::string path;
        std::string reason; // with the loader's own words where it gave any
    };

    // An add-on whose kind an add-on loaded before it already gives: Find
    // returns the first one's factory.
    struct Duplicate {
        std::string kind;
        std::string path;     // the add-on that is not used for the kind
        std::string usedPath; // the one that is
    };

    // The folder add-ons are taken from: $TRELK_ADDONS, else
    // lib/trelk/add-ons beside the program's folder (an installed host),
    // else the build tree's add-on folder.
    static std::string DefaultFolder();

    // Loads every regular file ending in ".so" in folder, in name order.
    // Files that are not add-ons are listed in Failures(). Returns an error
    // only when the folder cannot be read.
    status_t LoadFolder(const std::string& folder);

    // Loads one add-on and keeps its factory.
    status_t Load(const std::string& path, std::string* reason = nullptr);

    const std::vector<Entry>& Entries() const { return fEntries; }
    const std::vector<Failure>& Failures() const { return fFailures; }
    const std::vector<Duplicate>& Duplicates() const { return fDuplicates; }

    // The factory whose name is name (trailing blanks of the factory's
    // name are not significant), or null.
    TrackBoost* Find(const std::string& name) const;

    // A factory's name without its trailing blanks.
    static std::string KindName(const TrackBoost* factory);

private:
    std::vector<Entry> fEntries;
    std::vector<Failure> fFailures;
    std::vector<Duplicate> fDuplicates;
};

#endif
