// Storage kit: BPath's text rules, BNode's typed attributes on extended
// attributes, and BFile as a positioned stream. Files live in a fresh
// folder under the build tree (an ext4 folder here, which has user
// attributes; /tmp may be a tmpfs without them on some machines).
#include <Entry.h>
#include <File.h>
#include <Message.h>
#include <Mime.h>
#include <Node.h>
#include <Path.h>

#include "allocation_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

class StorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string base = std::string(TRELK_BINARY_DIR) + "/be_data_XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr) << strerror(errno);
        fDir = name.data();
    }

    void TearDown() override
    {
        if (!fDir.empty())
            std::system(("rm -rf '" + fDir + "'").c_str());
    }

    std::string MakeFile(const char* leaf, const char* contents = "")
    {
        std::string path = fDir + "/" + leaf;
        FILE* f = fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            fputs(contents, f);
            fclose(f);
        }
        return path;
    }

    std::string fDir;
};

} // namespace

TEST(Path, TextRulesWithoutNormalisation)
{
    struct Case {
        const char* path;
        const char* leaf;
        const char* expectedPath;
        const char* expectedLeaf;
    };
    const Case cases[] = {
        {"/boot/home/VSTi/mdaJX10", nullptr, "/boot/home/VSTi/mdaJX10", "mdaJX10"},
        {"/boot/home/VSTi", "mdaJX10", "/boot/home/VSTi/mdaJX10", "mdaJX10"},
        {"/boot/home/VSTi/", "sub/Nekobi", "/boot/home/VSTi/sub/Nekobi", "Nekobi"},
        {"/a//b///c/", nullptr, "/a/b/c", "c"},
        {"/", nullptr, "/", ""},
        {"/a", "", "/a", "a"},
        // Without normalisation "." and ".." are kept as written.
        {"/a/../b", nullptr, "/a/../b", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BPath path(c.path, c.leaf);
        ASSERT_EQ(path.InitCheck(), B_OK);
        EXPECT_STREQ(path.Path(), c.expectedPath);
        EXPECT_STREQ(path.Leaf(), c.expectedLeaf);
    }

    BPath bad("/a", "/absolute leaf");
    EXPECT_EQ(bad.InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(bad.Path(), nullptr);
    EXPECT_EQ(bad.Leaf(), nullptr);
    EXPECT_EQ(BPath(static_cast<const char*>(nullptr)).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BPath().InitCheck(), B_NO_INIT);

    BPath parent;
    ASSERT_EQ(BPath("/a/b/c").GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/a/b");
    EXPECT_EQ(BPath("/").GetParent(&parent), B_ENTRY_NOT_FOUND);

    BPath appended("/a");
    ASSERT_EQ(appended.Append("b/c"), B_OK);
    EXPECT_STREQ(appended.Path(), "/a/b/c");
    EXPECT_EQ(appended.Append("/x"), B_BAD_VALUE);

    // Setting a path to its own text must not read freed memory.
    BPath self("/x/y");
    ASSERT_EQ(self.SetTo(self.Path(), self.Leaf()), B_OK);
    EXPECT_STREQ(self.Path(), "/x/y/y");
}

TEST(Path, EntryRefsOfThisLayersFormOnly)
{
    entry_ref ref(-1, -1, "/boot/home/VSTi/mdaJX10");
    BPath path(&ref);
    ASSERT_EQ(path.InitCheck(), B_OK);
    EXPECT_STREQ(path.Leaf(), "mdaJX10");

    entry_ref native(3, 1234, "mdaJX10");
    BPath refused(&native);
    EXPECT_EQ(refused.InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(refused.Path(), nullptr);
    entry_ref empty;
    EXPECT_EQ(BPath(&empty).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BPath(static_cast<const entry_ref*>(nullptr)).InitCheck(), B_BAD_VALUE);
}

TEST_F(StorageTest, PathNormalisationResolvesAgainstTheFileSystem)
{
    ASSERT_EQ(mkdir((fDir + "/sub").c_str(), 0755), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(fDir.c_str(), real), nullptr);
    std::string dir = real;

    BPath dotted((fDir + "/sub/../sub/./").c_str(), "new-leaf", true);
    ASSERT_EQ(dotted.InitCheck(), B_OK);
    EXPECT_EQ(std::string(dotted.Path()), dir + "/sub/new-leaf");

    // A relative path is always resolved against the working folder.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(fDir.c_str()), 0);
    BPath relative("sub/file");
    std::string got = relative.Path() != nullptr ? relative.Path() : "(null)";
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(got, dir + "/sub/file");

    // Normalising needs the parent folder to exist.
    BPath missing((fDir + "/no/such/leaf").c_str(), nullptr, true);
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST_F(StorageTest, TypedAttributesRoundTrip)
{
    std::string file = MakeFile("addon");
    BNode node(file.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);

    // The catalogue's test: the file type attribute of an add-on.
    const size_t typeLength = strlen(B_APP_MIME_TYPE) + 1;
    ASSERT_EQ(node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, B_APP_MIME_TYPE, typeLength),
        ssize_t(typeLength));
    char buffer[240];
    memset(buffer, 0, sizeof(buffer));
    ASSERT_EQ(node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, buffer, sizeof(buffer)),
        ssize_t(typeLength));
    EXPECT_STREQ(buffer, B_APP_MIME_TYPE);

    // Stored as "user.BEOS:TYPE": the type code's four bytes, then the data.
    char raw[256];
    ssize_t rawSize = getxattr(file.c_str(), "user.BEOS:TYPE", raw, sizeof(raw));
    ASSERT_EQ(rawSize, ssize_t(4 + typeLength));
    EXPECT_EQ(std::string(raw, 4), "MIMS");
    EXPECT_STREQ(raw + 4, B_APP_MIME_TYPE);

    // Another type, or no attribute at all, fails and leaves the buffer.
    memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_STRING_TYPE, 0, buffer, sizeof(buffer)), B_BAD_TYPE);
    EXPECT_EQ(node.ReadAttr("missing", B_MIME_STRING_TYPE, 0, buffer, sizeof(buffer)),
        B_ENTRY_NOT_FOUND);
    EXPECT_EQ(buffer[0], 'z');
    // B_ANY_TYPE reads whatever is stored.
    EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_ANY_TYPE, 0, buffer, sizeof(buffer)),
        ssize_t(typeLength));

    // Offsets: a read from inside, past the end, and a short buffer.
    EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 12, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "x-vnd");
    EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 1000, buffer, 5), 0);
    EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, -1, buffer, 5), B_BAD_VALUE);

    // Writing at offset 0 replaces; a later offset keeps and extends,
    // filling a gap with zeros.
    int32 value = 0x11223344;
    ASSERT_EQ(node.WriteAttr("n", B_INT32_TYPE, 0, &value, 4), 4);
    ASSERT_EQ(node.WriteAttr("n", B_INT32_TYPE, 6, "ab", 2), 2);
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("n", &info), B_OK);
    EXPECT_EQ(info.type, uint32(B_INT32_TYPE));
    EXPECT_EQ(info.size, 8);
    uint8 bytes[8];
    ASSERT_EQ(node.ReadAttr("n", B_INT32_TYPE, 0, bytes, 8), 8);
    EXPECT_EQ(memcmp(bytes, &value, 4), 0);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[6], 'a');
    ASSERT_EQ(node.WriteAttr("n", B_INT16_TYPE, 0, "xy", 2), 2);
    ASSERT_EQ(node.GetAttrInfo("n", &info), B_OK);
    EXPECT_EQ(info.type, uint32(B_INT16_TYPE));
    EXPECT_EQ(info.size, 2);

    ASSERT_EQ(node.RemoveAttr("n"), B_OK);
    EXPECT_EQ(node.GetAttrInfo("n", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.RemoveAttr("n"), B_ENTRY_NOT_FOUND);

    // A value that is not ours (shorter than a type code) is refused.
    ASSERT_EQ(setxattr(file.c_str(), "user.foreign", "ab", 2, 0), 0);
    EXPECT_EQ(node.ReadAttr("foreign", B_ANY_TYPE, 0, buffer, 5), B_BAD_DATA);

    EXPECT_EQ(node.ReadAttr(nullptr, B_ANY_TYPE, 0, buffer, 5), B_BAD_VALUE);
    EXPECT_EQ(node.WriteAttr(std::string(300, 'a').c_str(), B_RAW_TYPE, 0, "a", 1),
        B_NAME_TOO_LONG);

    // A BFile on the same file reads the attribute through its descriptor.
    BFile opened(file.c_str(), B_READ_ONLY);
    ASSERT_EQ(opened.InitCheck(), B_OK);
    EXPECT_EQ(opened.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, buffer, sizeof(buffer)),
        ssize_t(typeLength));
}

TEST_F(StorageTest, NodesNeedAnExistingEntry)
{
    BNode missing((fDir + "/nothing").c_str());
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
    char buffer[4];
    EXPECT_EQ(missing.ReadAttr("BEOS:TYPE", B_ANY_TYPE, 0, buffer, 4), B_NO_INIT);
    EXPECT_EQ(missing.WriteAttr("BEOS:TYPE", B_RAW_TYPE, 0, "a", 1), B_NO_INIT);

    std::string file = MakeFile("f");
    entry_ref ref(-1, -1, file.c_str());
    EXPECT_EQ(BNode(&ref).InitCheck(), B_OK);
    // A folder is a node too.
    EXPECT_EQ(BNode(fDir.c_str()).InitCheck(), B_OK);
}

TEST_F(StorageTest, WritesPastWhatAnAttributeCanHoldAreRefused)
{
    // An extended attribute holds at most 64 KiB, so a write that would end
    // beyond that is refused before anything is allocated for the gap; the
    // attribute that is there stays as it was.
    std::string file = MakeFile("big");
    BNode node(file.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    int32 value = 7;
    ASSERT_EQ(node.WriteAttr("n", B_INT32_TYPE, 0, &value, 4), 4);
    AllocationProbe probe;
    for (off_t offset : {off_t(1) << 40, off_t(INT64_MAX - 2), off_t(INT64_MAX)}) {
        EXPECT_EQ(node.WriteAttr("n", B_INT32_TYPE, offset, &value, 4), B_BAD_VALUE)
            << offset;
    }
    EXPECT_LT(probe.Largest(), size_t(1) << 20);
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("n", &info), B_OK);
    EXPECT_EQ(info.size, 4);
}

TEST(Node, FileSystemWithoutUserAttributesGivesAnError)
{
    // procfs refuses user attributes (ENOTSUP) on every file.
    const char* path = "/proc/self/status";
    if (access(path, R_OK) != 0)
        GTEST_SKIP() << "no /proc here to stand for a file system without user attributes";
    char probe[4];
    if (getxattr(path, "user.probe", probe, sizeof(probe)) >= 0 || errno != ENOTSUP)
        GTEST_SKIP() << "/proc accepts user attributes on this kernel";

    BNode node(path);
    ASSERT_EQ(node.InitCheck(), B_OK);
    EXPECT_EQ(node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "x", 2), B_UNSUPPORTED);
    char buffer[16];
    EXPECT_EQ(node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, buffer, sizeof(buffer)),
        B_UNSUPPORTED);
    attr_info info;
    EXPECT_EQ(node.GetAttrInfo("BEOS:TYPE", &info), B_UNSUPPORTED);
    EXPECT_EQ(node.RemoveAttr("BEOS:TYPE"), B_UNSUPPORTED);
}

TEST_F(StorageTest, FileReadWriteSeek)
{
    std::string path = fDir + "/song";
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_TRUE(file.IsWritable());
    ASSERT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Position(), 11);
    EXPECT_EQ(file.Seek(-5, SEEK_END), 6);
    char buffer[16] = {};
    ASSERT_EQ(file.Read(buffer, sizeof(buffer)), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);

    // Positioned calls leave the stream position alone.
    ASSERT_EQ(file.WriteAt(0, "J", 1), 1);
    ASSERT_EQ(file.ReadAt(0, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "Jello");
    EXPECT_EQ(file.Position(), 11);
    EXPECT_EQ(file.ReadAt(-1, buffer, 1), B_BAD_VALUE);
    EXPECT_EQ(file.Seek(0, 77), B_BAD_VALUE);
    EXPECT_LT(file.Seek(-100, SEEK_SET), 0);

    off_t size = 0;
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 11);
    ASSERT_EQ(file.SetSize(3), B_OK);
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 3);

    EXPECT_EQ(BFile(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS).InitCheck(),
        B_FILE_EXISTS);
    EXPECT_EQ(BFile((fDir + "/absent").c_str(), B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(BFile(fDir.c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
    EXPECT_EQ(BFile(path.c_str(), 0x40000000).InitCheck(), B_BAD_VALUE);

    // Appending and truncating modes.
    {
        BFile append(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
        ASSERT_EQ(append.InitCheck(), B_OK);
        EXPECT_FALSE(append.IsReadable());
        ASSERT_EQ(append.Write("!!", 2), 2);
        EXPECT_LT(append.Read(buffer, 1), 0);
    }
    ASSERT_EQ(file.ReadAt(0, buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "Jel!!");
    BFile erase(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
    ASSERT_EQ(erase.InitCheck(), B_OK);
    ASSERT_EQ(erase.GetSize(&size), B_OK);
    EXPECT_EQ(size, 0);

    BFile closed;
    EXPECT_EQ(closed.InitCheck(), B_NO_INIT);
    EXPECT_EQ(closed.Read(buffer, 1), B_NO_INIT);
}

TEST_F(StorageTest, MessagesThroughAFile)
{
    // A song file holds blocks one after another; a flattened settings
    // message is read from the file's current position through BDataIO.
    std::string path = fDir + "/settings";
    BMessage settings('sett');
    settings.AddFloat("ZP_cutoff", 0.25f);
    settings.AddInt16("ZP_tune", -7);
    {
        BFile out(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
        ASSERT_EQ(out.InitCheck(), B_OK);
        ASSERT_EQ(out.Write("HEAD", 4), 4);
        ASSERT_EQ(settings.Flatten(&out), B_OK);
        ASSERT_EQ(out.Write("TAIL", 4), 4);
    }
    BFile in(path.c_str(), B_READ_ONLY);
    ASSERT_EQ(in.InitCheck(), B_OK);
    ASSERT_EQ(in.Seek(4, SEEK_SET), 4);
    BMessage read;
    ASSERT_EQ(read.Unflatten(&in), B_OK);
    float cutoff;
    int16 tune;
    ASSERT_EQ(read.FindFloat("ZP_cutoff", &cutoff), B_OK);
    ASSERT_EQ(read.FindInt16("ZP_tune", &tune), B_OK);
    EXPECT_EQ(cutoff, 0.25f);
    EXPECT_EQ(tune, -7);
    char tail[4];
    ASSERT_EQ(in.Read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    // At the end of the file there is no message to read.
    EXPECT_EQ(read.Unflatten(&in), B_BAD_VALUE);
    EXPECT_TRUE(read.IsEmpty());
}
