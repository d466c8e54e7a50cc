/*
 * Checks the pure functions that turn a monitor's work area and scale into physical window
 * positions. to_pixels converts a double to a 32-bit pixel value, and the three position functions
 * place the launcher panel, the settings window and the toast on a monitor. Each expected value
 * below is computed by hand from the case's work area, scale and anchor.
 */
#include "launcher/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo::launcher {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;

constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();

// Fractions drop toward zero for both signs, so -14.7 becomes -14. NaN becomes 0, and values
// beyond the int32 range, infinity among them, stick at kMax or kMin.
TEST(ToPixels, TruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(to_pixels(629.99), 629);
  EXPECT_EQ(to_pixels(-14.7), -14);
  EXPECT_EQ(to_pixels(std::nan("")), 0);
  EXPECT_EQ(to_pixels(1e12), kMax);
  EXPECT_EQ(to_pixels(-1e12), kMin);
  EXPECT_EQ(to_pixels(std::numeric_limits<double>::infinity()), kMax);
}

struct LauncherCase {
  const char* name;
  Monitor monitor;
  std::optional<Point> anchor;
  PhysicalPosition expected;
};

TEST(LauncherPosition, FollowsTheAnchorRules) {
  // The expected values imply a 560 by 420 panel at scale 1, put 24 pixels left of and 12 below
  // the anchor. Right clamp: 1920 - 560 = 1360. Flip: 1060 - 12 - 420 = 628. No anchor: (1920 -
  // 560) / 2 = 680 and 1040 / 4 = 260. At scale 1.25 the offsets become 30 and 15. A work area
  // smaller than the panel pins it to the top-left, and a NaN scale leaves it at the bare anchor.
  const LauncherCase cases[] = {
      {"below the anchor", {{0, 0, 1920, 1080}, 1.0}, Point{500, 300}, {476, 312}},
      {"flips above near the bottom", {{0, 0, 1920, 1080}, 1.0}, Point{100, 1060}, {76, 628}},
      {"clamped at the left edge", {{0, 0, 1920, 1080}, 1.0}, Point{10, 300}, {0, 312}},
      {"clamped at the right edge", {{0, 0, 1920, 1080}, 1.0}, Point{1900, 300}, {1360, 312}},
      {"no anchor: centred, a quarter down", {{0, 0, 1920, 1040}, 1.0}, std::nullopt, {680, 260}},
      {"fractional scale", {{0, 0, 2400, 1350}, 1.25}, Point{1000, 100}, {970, 115}},
      {"second monitor left of the primary", {{-1280, 0, 1280, 1024}, 1.0}, Point{-1270, 50}, {-1280, 62}},
      {"anchor off the monitor is clamped onto it", {{0, 0, 1920, 1080}, 1.0}, Point{5000, -300}, {1360, 0}},
      {"panel larger than the work area sits at its top-left",
       {{100, 50, 400, 300}, 1.0},
       Point{300, 100},
       {100, 50}},
      {"huge values do not overflow",
       {{kMax - 10, kMax - 10, 4000000000u, 4000000000u}, 1.0},
       Point{kMax, kMax},
       {kMax - 10, kMax}},
      {"non-number scale gives a zero-sized panel",
       {{0, 0, 1920, 1080}, std::nan("")},
       Point{500, 300},
       {500, 300}},
  };
  for (const auto& c : cases) {
    const auto position = launcher_position(c.monitor, c.anchor);
    EXPECT_EQ(position.x, c.expected.x) << c.name;
    EXPECT_EQ(position.y, c.expected.y) << c.name;
  }
}

// At scale 1.5 the window is 1020 by 900. The 600-wide area cannot hold it, so x stays at the
// area's left edge of -800 and is not centred to a negative offset.
TEST(SettingsPosition, CentresAndNeverLeavesTheLeftOrTop) {
  const auto centred = settings_position({{0, 0, 1920, 1080}, 1.5});
  EXPECT_EQ(centred.x, (1920 - 1020) / 2);
  EXPECT_EQ(centred.y, (1080 - 900) / 2);
  const auto too_small = settings_position({{-800, 20, 600, 500}, 1.0});
  EXPECT_EQ(too_small.x, -800);
  EXPECT_EQ(too_small.y, 20);
}

// At scale 1.5 the toast is 630 by 186: (1920 - 630) / 2 = 645 and 1040 - 186 = 854. At scale 1 it
// is 420 by 124, so the narrow area gives x = 40.
TEST(ToastPosition, BottomCentreWithoutClamping) {
  const auto scaled = toast_position({{0, 0, 1920, 1040}, 1.5});
  EXPECT_EQ(scaled.x, 645);
  EXPECT_EQ(scaled.y, 854);
  const auto narrow = toast_position({{100, 0, 300, 600}, 1.0});
  EXPECT_EQ(narrow.x, 100 + (300 - 420) / 2);  // left of the work area
  EXPECT_EQ(narrow.y, 600 - 124);
}

}  // namespace
}  // namespace kivo::launcher
