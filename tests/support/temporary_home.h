// A home folder of its own for a test or benchmark program. Real plug-ins
// (amsynth makes ~/.local/share/amsynth when it loads) and the host (its
// data folder) write under $HOME and the XDG folders, and a test run must
// leave the user's untouched. The main of every test and benchmark program
// makes one before anything loads: a fresh folder from mkdtemp under
// $TMPDIR (else /tmp), set as HOME and XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and XDG_STATE_HOME, and removed again at the end by the
// process that made it (not by a forked child that exits).
#ifndef TRELK_TEST_TEMPORARY_HOME_H
#define TRELK_TEST_TEMPORARY_HOME_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

class TemporaryHome {
public:
    TemporaryHome()
        : fOwner(getpid())
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "trelk-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("temporary home: mkdtemp");
            return;
        }
        fPath = pattern;
        const struct {
            const char* variable;
            const char* folder;
        } kFolders[] = {
            {"XDG_DATA_HOME", ".local/share"},
            {"XDG_CONFIG_HOME", ".config"},
            {"XDG_CACHE_HOME", ".cache"},
            {"XDG_STATE_HOME", ".local/state"},
        };
        for (const auto& entry : kFolders) {
            std::filesystem::path folder = std::filesystem::path(fPath) / entry.folder;
            if (!std::filesystem::create_directories(folder, error)
                || setenv(entry.variable, folder.c_str(), 1) != 0) {
                fprintf(stderr, "temporary home: cannot set up %s\n", folder.c_str());
                return;
            }
        }
        if (setenv("HOME", fPath.c_str(), 1) != 0) {
            perror("temporary home: setenv");
            return;
        }
        fValid = true;
    }

    ~TemporaryHome()
    {
        if (fPath.empty() || getpid() != fOwner)
            return;
        std::error_code error;
        std::filesystem::remove_all(fPath, error);
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // False when the folder or the environment could not be set up; the
    // program must then not run, or it would write into the real home.
    bool IsValid() const { return fValid; }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
    pid_t fOwner;
    bool fValid = false;
};

#endif // TRELK_TEST_TEMPORARY_HOME_H
