/*
 * Tests the needle and overload-lamp ballistics. UpdateNeedles takes a target scale unit per
 * channel and moves each reading in place. UpdateOverloadLamps takes one buffer's peaks and a
 * shared hold counter that the caller keeps between buffers, and returns lamp on and off requests.
 * LampTrace feeds a run of buffers and renders each buffer's requests as text such as "A+B-", so a
 * hold's length shows as a run of empty strings.
 */
#include "metering/ballistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A reading rises to a higher target at once and otherwise falls by one per buffer, never below 1:
// {0, 0} gives 1, and 150 aiming at 100 gives 149.
TEST(UpdateNeedles, RisesAtOnceAndFallsOneUnit) {
  const struct {
    MeterReading level;
    ScaleUnit target;
    MeterReading after;
  } cases[] = {{0, 0, 1},     {1, 130, 130},   {150, 100, 149}, {150, 150, 150},
               {150, 151, 151}, {1, 0, 1},     {255, 0, 254},   {0, 255, 255}};
  for (const auto& c : cases) {
    MeterReading left = c.level, right = c.level;
    UpdateNeedles(c.target, c.target, left, right);
    EXPECT_EQ(left, c.after) << c.level << " -> " << c.target;
    EXPECT_EQ(right, c.after) << c.level << " -> " << c.target;
  }
}

// Each channel moves on its own target: left jumps to 200 while right only falls to 99.
TEST(UpdateNeedles, TakesTheChannelsApart) {
  MeterReading left = 100, right = 100;
  UpdateNeedles(200, 0, left, right);
  EXPECT_EQ(left, 200);
  EXPECT_EQ(right, 99);
}

// The first call plus 128 in the loop makes 129 calls, taking 130 down to 1, and a further call
// leaves the reading resting at 1.
TEST(UpdateNeedles, FallsFrom130ToRestInTheExpectedBuffers) {
  MeterReading left = 130, right = 1;
  UpdateNeedles(0, 0, left, right);
  EXPECT_EQ(left, 129);
  for (int i = 1; i < 129; ++i) UpdateNeedles(0, 0, left, right);
  EXPECT_EQ(left, 1);
  UpdateNeedles(0, 0, left, right);
  EXPECT_EQ(left, 1);
}

// Feeds one buffer per entry (true: that channel overloads) and records
// the requests as text: "A+" lit, "A-" dark, per buffer.
std::vector<std::string> LampTrace(int32_t& hold, const std::vector<std::pair<bool, bool>>& buffers) {
  std::vector<std::string> out;
  for (auto [a, b] : buffers) {
    std::string requests;
    // A's peak of 27521 overloads and 27520 does not, as ThresholdIsExclusive shows; B uses 30000
    // against 0.
    for (const LampRequest& r : UpdateOverloadLamps({a ? 27521 : 27520, b ? 30000 : 0}, hold))
      requests += std::string(r.lamp == Lamp::A ? "A" : "B") + (r.lit ? "+" : "-");
    out.push_back(requests);
  }
  return out;
}

std::vector<std::pair<bool, bool>> Quiet(int n) { return std::vector<std::pair<bool, bool>>(n); }

// With no hold running, a quiet buffer requests both lamps dark.
TEST(OverloadLamps, FirstQuietBufferDarkensBoth) {
  int32_t hold = 0;
  EXPECT_EQ(LampTrace(hold, Quiet(1)), std::vector<std::string>{"A-B-"});
}

// Only A is lit, and no request follows until buffer 15 darkens both. Buffer 16 repeats the dark
// requests because the hold has run out.
TEST(OverloadLamps, OverloadOnAHoldsFifteenBuffers) {
  int32_t hold = 0;
  auto buffers = Quiet(17);
  buffers[0] = {true, false};
  const auto out = LampTrace(hold, buffers);
  EXPECT_EQ(out[0], "A+");  // the same buffer's B check counts down once
  for (int i = 1; i < 15; ++i) EXPECT_EQ(out[i], "") << i;
  EXPECT_EQ(out[15], "A-B-");
  EXPECT_EQ(out[16], "A-B-");
}

TEST(OverloadLamps, OverloadOnBDarkensAOneBufferLater) {
  for (bool both : {false, true}) {
    int32_t hold = 0;
    auto buffers = Quiet(17);
    buffers[0] = {both, true};
    const auto out = LampTrace(hold, buffers);
    EXPECT_EQ(out[0], both ? "A+B+" : "A-B+");
    for (int i = 1; i < 15; ++i) EXPECT_EQ(out[i], "") << i;
    EXPECT_EQ(out[15], "B-");
    EXPECT_EQ(out[16], "A-B-");
  }
}

// A's overloads in buffers 1 to 5 keep the hold going, so the lamps darken at buffer 20, 15 after
// the last overload.
TEST(OverloadLamps, OtherChannelsOverloadKeepsALampLit) {
  int32_t hold = 0;
  std::vector<std::pair<bool, bool>> buffers{{false, true}};
  for (int i = 0; i < 5; ++i) buffers.push_back({true, false});
  auto quiet = Quiet(16);
  buffers.insert(buffers.end(), quiet.begin(), quiet.end());
  const auto out = LampTrace(hold, buffers);
  EXPECT_EQ(out[0], "A-B+");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(out[i], "A+") << i;
  for (int i = 6; i < 20; ++i) EXPECT_EQ(out[i], "") << i;
  EXPECT_EQ(out[20], "A-B-");  // 15 buffers after A's last overload
}

// A peak of 27520 is not an overload and 27521 is. An overload on B, checked after A, leaves the
// hold at 30 within that call.
TEST(OverloadLamps, ThresholdIsExclusive) {
  int32_t hold = 0;
  EXPECT_EQ(UpdateOverloadLamps({27520, 27521}, hold).count, 2);
  EXPECT_EQ(hold, 30);
  hold = 0;
  const LampRequests r = UpdateOverloadLamps({27520, 27520}, hold);
  EXPECT_FALSE(r.requests[0].lit);
  EXPECT_FALSE(r.requests[1].lit);
}

}  // namespace
