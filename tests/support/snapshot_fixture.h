// Comparing a window's offscreen snapshot with a PNG fixture kept in the
// tree, within a small tolerance (anti-aliased edges and text may differ by
// a few levels between cairo builds). With TRELK_UPDATE_SNAPSHOTS set the
// fixture is written from the snapshot instead (see png_image.h).
#ifndef TRELK_TEST_SNAPSHOT_FIXTURE_H
#define TRELK_TEST_SNAPSHOT_FIXTURE_H

#include <Display.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "png_image.h"

#include <cstdlib>
#include <string>

// Levels a channel may differ by, and the share of pixels that may differ
// by more.
constexpr int kSnapshotTolerance = 8;
constexpr double kSnapshotShare = 0.002;

inline void ExpectSnapshotMatches(BWindow* window, const std::string& fixture)
{
    std::string path = std::string(std::getenv("HOME")) + "/snapshot-"
        + std::to_string(std::hash<std::string>()(fixture)) + ".png";
    ASSERT_EQ(be_snapshot_window(window, path.c_str()), B_OK);
    if (pixels::UpdatingFixtures()) {
        ASSERT_TRUE(pixels::CopyFile(path, fixture)) << fixture;
        std::printf("updated %s\n", fixture.c_str());
        return;
    }
    pixels::Image expected = pixels::Read(fixture);
    ASSERT_FALSE(expected.Empty()) << "no fixture " << fixture
                                   << " (TRELK_UPDATE_SNAPSHOTS=1 writes it)";
    pixels::Image actual = pixels::Read(path);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    long different = pixels::CountDifferent(actual, expected, kSnapshotTolerance);
    EXPECT_LE(different, long(kSnapshotShare * actual.width * actual.height) + 1)
        << "the snapshot " << path << " differs from " << fixture;
}

#endif // TRELK_TEST_SNAPSHOT_FIXTURE_H
