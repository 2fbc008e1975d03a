// Support kit: BList, BString and the memory streams.
#include <DataIO.h>
#include <List.h>
#include <String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(List, OrderIndexesAndBounds)
{
    BList list(5);
    int items[12];
    EXPECT_TRUE(list.IsEmpty());
    // Past one block, so that growth keeps the order.
    for (int& item : items)
        ASSERT_TRUE(list.AddItem(&item));
    EXPECT_EQ(list.CountItems(), 12);
    for (int32 i = 0; i < 12; i++)
        EXPECT_EQ(list.ItemAt(i), &items[i]);
    EXPECT_EQ(list.ItemAt(12), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);

    int extra;
    // Index 0 shifts the twelve items up by one, so the list now holds 13 and items[3] is found at
    // index 4.
    EXPECT_TRUE(list.AddItem(&extra, 0));
    EXPECT_EQ(list.FirstItem(), &extra);
    // An insert index may equal the count but not pass it: with 13 items, 14 is refused and 13
    // appends.
    EXPECT_FALSE(list.AddItem(&extra, 14));
    EXPECT_TRUE(list.AddItem(&extra, 13));
    EXPECT_EQ(list.LastItem(), &extra);
    EXPECT_EQ(list.IndexOf(&items[3]), 4);

    // The pointer is in the list twice, at 0 and 13. Removal by pointer takes out the first one
    // only, which is why items[0] is back at index 0 for the next call and HasItem still finds the
    // other below.
    EXPECT_TRUE(list.RemoveItem(&extra));
    EXPECT_EQ(list.RemoveItem(int32(0)), &items[0]);
    EXPECT_EQ(list.RemoveItem(int32(99)), nullptr);
    EXPECT_EQ(list.CountItems(), 12);
    EXPECT_EQ(list.ItemAt(0), &items[1]);
    EXPECT_TRUE(list.HasItem(&extra));

    // The copy has its own array of the same pointers, so emptying the source leaves it with 12
    // entries, the last still pointing at extra.
    BList copy(list);
    list.MakeEmpty();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(copy.CountItems(), 12);
    EXPECT_EQ(copy.ItemAt(11), &extra);
}

TEST(String, AssignAppendCompareFind)
{
    BString s("VSTi Wrap");
    EXPECT_EQ(s.Length(), 9);
    s += "  ";
    EXPECT_STREQ(s.String(), "VSTi Wrap  ");
    BString empty;
    EXPECT_STREQ(empty.String(), "");
    EXPECT_EQ(empty.Length(), 0);
    BString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.String(), "");

    // Changing the copy must leave the source's text as it was.
    BString copy = s;
    copy = "other";
    EXPECT_STREQ(s.String(), "VSTi Wrap  ");
    EXPECT_TRUE(copy == "other");
    EXPECT_TRUE("other" == copy);
    EXPECT_LT(BString("a").Compare("b"), 0);
    // The length argument caps how much is taken, here the first 2 of 3 characters.
    EXPECT_EQ(BString("abc", 2), "ab");

    // Assigning or appending a string's own text is safe.
    copy = copy.String() + 1;
    EXPECT_STREQ(copy.String(), "ther");
    copy += copy.String();
    EXPECT_STREQ(copy.String(), "therther");
    BString& alias = copy;
    copy = alias;
    EXPECT_STREQ(copy.String(), "therther");

    // In "therther" the substring starts at 1 and 5, and the last 't' is at 4. A failed search
    // gives B_ERROR, which cannot be mistaken for index 0.
    EXPECT_EQ(copy.FindFirst("her"), 1);
    EXPECT_EQ(copy.FindLast("her"), 5);
    EXPECT_EQ(copy.FindFirst('z'), B_ERROR);
    EXPECT_EQ(copy.FindLast('t'), 4);
    copy.Truncate(4);
    EXPECT_STREQ(copy.String(), "ther");
    // Remove turns "ther" into "her" and returns the string itself, so Prepend can be chained to
    // give "oher".
    copy.Remove(0, 1).Prepend("o");
    EXPECT_STREQ(copy.String(), "oher");
    BString number;
    number << "n=" << int32(-3);
    EXPECT_STREQ(number.String(), "n=-3");
}

TEST(MemoryStreams, MallocIOGrowsAndMemoryIOStaysBounded)
{
    BMallocIO grow;
    grow.SetBlockSize(4);
    // Writing past the end of an empty stream zero-fills bytes 0 to 9. The reported length is the
    // 13 bytes in use, not rounded up to a multiple of the block size.
    ASSERT_EQ(grow.WriteAt(10, "xyz", 3), 3);
    EXPECT_EQ(grow.BufferLength(), 13u);
    const char* data = static_cast<const char*>(grow.Buffer());
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(data[i], 0) << i;
    EXPECT_EQ(memcmp(data + 10, "xyz", 3), 0);
    ASSERT_EQ(grow.Seek(0, SEEK_END), 13);
    ASSERT_EQ(grow.Write("!", 1), 1);
    char buffer[32];
    grow.Seek(10, SEEK_SET);
    // 14 bytes are stored, so a read from 10 returns the 4 that remain, and the next one returns 0
    // rather than an error.
    ASSERT_EQ(grow.Read(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "xyz!");
    EXPECT_EQ(grow.Read(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(grow.Seek(-1, SEEK_SET), B_BAD_VALUE);

    char fixed[8] = {};
    BMemoryIO bounded(fixed, sizeof(fixed));
    // Shrinking the size to 0 keeps the 8-byte capacity: the next write stores 8 of its 10 bytes,
    // and a further one stores none.
    ASSERT_EQ(bounded.SetSize(0), B_OK);
    EXPECT_EQ(bounded.Write("0123456789", 10), 8);
    EXPECT_EQ(bounded.Write("x", 1), 0);
    off_t size;
    ASSERT_EQ(bounded.GetSize(&size), B_OK);
    EXPECT_EQ(size, 8);

    const char text[] = "read only";
    // The const pointer selects the read-only form. sizeof counts the terminating zero, so the
    // stream is 10 bytes long.
    BMemoryIO readOnly(static_cast<const void*>(text), sizeof(text));
    EXPECT_EQ(readOnly.Write("x", 1), B_NOT_ALLOWED);
    ASSERT_EQ(readOnly.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "read");

    size_t got = 0;
    readOnly.Seek(0, SEEK_SET);
    // Asking for 20 bytes when 10 are left is an error, yet the count of bytes that were read is
    // still reported.
    EXPECT_EQ(readOnly.ReadExactly(buffer, 20, &got), B_IO_ERROR);
    EXPECT_EQ(got, sizeof(text));
}
