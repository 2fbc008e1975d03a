// Add-on images: loading, symbol look-up and the errors of each step.
#include <gtest/gtest.h>

#include <image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

typedef int32 (*sum_function)(int32, int32);

// A file that exists but is no shared object.
class TextFile {
public:
    TextFile()
    {
        char name[] = "/tmp/be_image_test_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            const char text[] = "not an add-on\n";
            EXPECT_EQ(ssize_t(sizeof(text)), write(fd, text, sizeof(text)));
            close(fd);
        }
        fPath = name;
    }
    ~TextFile() { unlink(fPath.c_str()); }
    const char* Path() const { return fPath.c_str(); }

private:
    std::string fPath;
};

} // namespace

TEST(Image, AddOnLoadsAndItsSymbolsAreFoundByType)
{
    image_id image = load_add_on(TEST_ADDON_PATH);
    ASSERT_GT(image, 0);

    void* location = NULL;
    ASSERT_EQ(B_OK, get_image_symbol(image, "be_test_addon_sum", B_SYMBOL_TYPE_TEXT, &location));
    ASSERT_NE(nullptr, location);
    EXPECT_EQ(5, reinterpret_cast<sum_function>(location)(2, 3));

    ASSERT_EQ(B_OK, get_image_symbol(image, "be_test_addon_value", B_SYMBOL_TYPE_DATA, &location));
    EXPECT_EQ(1978, *static_cast<int32*>(location));
    EXPECT_EQ(B_OK, get_image_symbol(image, "be_test_addon_value", B_SYMBOL_TYPE_ANY, &location));
    EXPECT_EQ(B_OK, get_image_symbol(image, "be_test_addon_sum", B_SYMBOL_TYPE_ANY, &location));

    // The symbol's kind must match what is asked for.
    location = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(B_MISSING_SYMBOL,
        get_image_symbol(image, "be_test_addon_value", B_SYMBOL_TYPE_TEXT, &location));
    EXPECT_EQ(B_MISSING_SYMBOL,
        get_image_symbol(image, "be_test_addon_sum", B_SYMBOL_TYPE_DATA, &location));
    EXPECT_EQ(B_MISSING_SYMBOL,
        get_image_symbol(image, "no_such_symbol", B_SYMBOL_TYPE_TEXT, &location));
    // A failed look-up leaves the location alone.
    EXPECT_EQ(reinterpret_cast<void*>(0x1), location);

    EXPECT_EQ(B_BAD_VALUE, get_image_symbol(image, "be_test_addon_sum", 3, &location));
    EXPECT_EQ(B_BAD_VALUE, get_image_symbol(image, NULL, B_SYMBOL_TYPE_TEXT, &location));
    EXPECT_EQ(B_BAD_VALUE, get_image_symbol(image, "be_test_addon_sum", B_SYMBOL_TYPE_TEXT, NULL));

    ASSERT_EQ(B_OK, unload_add_on(image));
    EXPECT_EQ(B_BAD_IMAGE_ID,
        get_image_symbol(image, "be_test_addon_sum", B_SYMBOL_TYPE_TEXT, &location));
    EXPECT_EQ(B_BAD_IMAGE_ID, unload_add_on(image));
}

TEST(Image, EachLoadHasItsOwnIdAndUnload)
{
    image_id first = load_add_on(TEST_ADDON_PATH);
    image_id second = load_add_on(TEST_ADDON_PATH);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);

    // Unloading one leaves the other usable.
    ASSERT_EQ(B_OK, unload_add_on(first));
    void* location = NULL;
    ASSERT_EQ(B_OK, get_image_symbol(second, "be_test_addon_sum", B_SYMBOL_TYPE_TEXT, &location));
    EXPECT_EQ(9, reinterpret_cast<sum_function>(location)(4, 5));
    ASSERT_EQ(B_OK, unload_add_on(second));

    // A new load does not take over an id just freed.
    image_id third = load_add_on(TEST_ADDON_PATH);
    ASSERT_GT(third, 0);
    EXPECT_NE(first, third);
    EXPECT_NE(second, third);
    EXPECT_EQ(B_OK, unload_add_on(third));
}

TEST(Image, LoadFailuresAreNegativeErrors)
{
    TextFile text;
    const struct {
        const char* path;
        status_t expected;
    } cases[] = {
        {"/nonexistent/folder/addon.so", B_ENTRY_NOT_FOUND},
        {"", B_BAD_VALUE},
        {NULL, B_BAD_VALUE},
        {text.Path(), B_NOT_AN_EXECUTABLE},
        {"/tmp", B_NOT_AN_EXECUTABLE},
        {TEST_UNRESOLVED_ADDON_PATH, B_MISSING_LIBRARY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, load_add_on(c.path)) << (c.path != NULL ? c.path : "NULL");
}

TEST(Image, BareFileNameIsNotSearchedAlongTheLibraryPath)
{
    // The C library is on every library path, but not in the working
    // folder: an add-on name is a file, not a library to search for.
    char* saved = getcwd(NULL, 0);
    ASSERT_NE(nullptr, saved);
    ASSERT_EQ(0, chdir("/"));
    image_id image = load_add_on("libc.so.6");
    EXPECT_EQ(0, chdir(saved));
    free(saved);
    EXPECT_EQ(B_ENTRY_NOT_FOUND, image);
    if (image > 0)
        unload_add_on(image);
}
