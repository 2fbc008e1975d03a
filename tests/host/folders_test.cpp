// Where the host's "VSTi" folder is, and how it is made on first use.
#include <Entry.h>
#include <TrackManager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/trelk-folders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
        setenv("XDG_DATA_HOME", (fRoot / "data").c_str(), 1);
        unsetenv("TRELK_VSTI");
        unsetenv("VST_PATH");
        TrackManager::Get()->SetDirectoryOverride("VSTi", "");
    }
    void TearDown() override
    {
        TrackManager::Get()->SetDirectoryOverride("VSTi", "");
        fs::remove_all(fRoot);
    }

    std::string Resolve(status_t* status = nullptr)
    {
        entry_ref ref;
        status_t result = TrackManager::Get()->GetTrelkDirectoryEntry(&ref, "VSTi");
        if (status != nullptr)
            *status = result;
        EXPECT_EQ(ref.device, -1);
        EXPECT_EQ(ref.directory, -1);
        return ref.name != nullptr ? ref.name : "";
    }

    fs::path fRoot;
};

TEST_F(FoldersTest, FirstUseMakesLinksToExistingVstFolders)
{
    fs::create_directories(fRoot / "plugins" / "a");
    std::string vstPath = (fRoot / "plugins" / "a").string() + ":" +
                          (fRoot / "missing").string();
    setenv("VST_PATH", vstPath.c_str(), 1);

    status_t status;
    std::string folder = Resolve(&status);
    EXPECT_EQ(status, B_OK);
    EXPECT_EQ(folder, (fRoot / "data" / "trelk" / "VSTi").string());

    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(folder))
        links.push_back(entry.path());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(links[0]));
    EXPECT_EQ(fs::read_symlink(links[0]), fRoot / "plugins" / "a");

    // A folder that exists is left as the user made it.
    fs::remove(links[0]);
    Resolve();
    EXPECT_TRUE(fs::is_empty(folder));
}

// The targets of the links in folder.
std::set<fs::path> link_targets(const std::string& folder)
{
    std::set<fs::path> targets;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (fs::is_symlink(entry.path()))
            targets.insert(fs::read_symlink(entry.path()));
    }
    return targets;
}

// Plug-in folders made after the first use, in the user's folder or named
// in VST_PATH since, get their links on the next use; a link the user
// removed stays removed, and what the user put there stays.
TEST_F(FoldersTest, VstFoldersThatAppearLaterAreLinkedOnTheNextUse)
{
    const fs::path home = fRoot / "home";
    fs::create_directories(home);
    const char* savedHome = getenv("HOME");
    const std::string oldHome = savedHome != nullptr ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    const std::string folder = Resolve();
    EXPECT_EQ(link_targets(folder).count(home / ".vst"), 0u);
    fs::create_directories(folder + "/mine");

    // The README has users copy plug-ins into ~/.vst, made after trelk's
    // first run.
    fs::create_directories(home / ".vst");
    Resolve();
    EXPECT_EQ(link_targets(folder).count(home / ".vst"), 1u);

    // VST_PATH set since.
    fs::create_directories(fRoot / "plugins" / "b");
    setenv("VST_PATH", (fRoot / "plugins" / "b").c_str(), 1);
    Resolve();
    EXPECT_EQ(link_targets(folder).count(fRoot / "plugins" / "b"), 1u);

    // Removed by the user: not made again.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (fs::is_symlink(entry.path()) && fs::read_symlink(entry.path()) == fRoot / "plugins" / "b")
            fs::remove(entry.path());
    }
    Resolve();
    EXPECT_EQ(link_targets(folder).count(fRoot / "plugins" / "b"), 0u);
    EXPECT_EQ(link_targets(folder).count(home / ".vst"), 1u);
    EXPECT_TRUE(fs::is_directory(folder + "/mine"));

    // A folder made by an older trelk, which kept no list of its links,
    // gets the new ones too.
    fs::remove(folder + ".linked");
    fs::create_directories(fRoot / "plugins" / "c");
    setenv("VST_PATH", (fRoot / "plugins" / "c").c_str(), 1);
    Resolve();
    EXPECT_EQ(link_targets(folder).count(fRoot / "plugins" / "c"), 1u);
    EXPECT_EQ(link_targets(folder).count(home / ".vst"), 1u);

    if (savedHome != nullptr)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(FoldersTest, OverrideThenEnvironmentThenDataFolder)
{
    setenv("TRELK_VSTI", fRoot.c_str(), 1);
    EXPECT_EQ(Resolve(), fRoot.string());
    TrackManager::Get()->SetDirectoryOverride("VSTi", "/somewhere/else");
    status_t status;
    EXPECT_EQ(Resolve(&status), "/somewhere/else");
    EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
}

TEST_F(FoldersTest, ARelativeFolderIsTakenFromTheWorkingFolder)
{
    fs::create_directories(fRoot / "vst");
    const fs::path saved = fs::current_path();
    fs::current_path(fRoot);
    setenv("TRELK_VSTI", "vst", 1);
    status_t status;
    EXPECT_EQ(Resolve(&status), (fRoot / "vst").string());
    EXPECT_EQ(status, B_OK);
    TrackManager::Get()->SetDirectoryOverride("VSTi", "./vst");
    EXPECT_EQ(Resolve(&status), (fRoot / "./vst").string());
    EXPECT_EQ(status, B_OK);
    fs::current_path(saved);
}

TEST_F(FoldersTest, BadNamesAreRefused)
{
    entry_ref ref;
    for (const char* name : {"", "..", ".", "a/b", "../VSTi"})
        EXPECT_EQ(TrackManager::Get()->GetTrelkDirectoryEntry(&ref, name), B_BAD_VALUE) << name;
    EXPECT_EQ(TrackManager::Get()->GetTrelkDirectoryEntry(nullptr, "VSTi"), B_BAD_VALUE);
    EXPECT_EQ(ref.name, nullptr);
}

} // namespace
