// The ALSA input's way back from the system's suspend, as logic over a
// stand-in PCM: a suspend cannot be produced on the test sound servers, so
// the answers ALSA gives then (-EAGAIN while the device is not ready, a
// refusal from one that cannot resume) are scripted here, and the real
// event loop the tests use (PollEventLoop) carries the tries.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/poll_event_loop.h"
#include "platform/linux/sound/alsa/suspend_recovery.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers each call with the next scripted answer (0 once they run out) and
// notes the calls in order.
class StandInPcm final : public SuspendedPcm {
 public:
  std::deque<int> resumeAnswers;
  int prepareAnswer = 0;
  int startAnswer = 0;
  bool running = true;  // what the PCM's state says after a resume
  std::vector<std::string> calls;

  int Resume() override {
    calls.push_back("resume");
    if (resumeAnswers.empty()) return 0;
    const int answer = resumeAnswers.front();
    resumeAnswers.pop_front();
    return answer;
  }
  int Prepare() override {
    calls.push_back("prepare");
    if (prepareAnswer == 0) running = false;  // prepared, not yet started
    return prepareAnswer;
  }
  int Start() override {
    calls.push_back("start");
    if (startAnswer == 0) running = true;
    return startAnswer;
  }
  bool Running() const override { return running; }
};

// Runs the loop until the recovery has finished, for at most a few seconds.
std::optional<bool> RunUntilFinished(PollEventLoop& loop, const std::optional<bool>& outcome) {
  const auto limit = Clock::now() + 5s;
  while (!outcome && Clock::now() < limit) loop.RunOnce(100ms);
  return outcome;
}

struct RecoveryCase {
  const char* name;
  std::deque<int> resumeAnswers;
  bool runningAfterResume;
  int prepareAnswer;
  int startAnswer;
  std::vector<std::string> calls;
  bool recording;
};

class AlsaSuspendRecoveryOverAStandInPcm : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(AlsaSuspendRecoveryOverAStandInPcm, EndsAsAlsaAnswers) {
  const RecoveryCase& c = GetParam();
  PollEventLoop loop;
  StandInPcm pcm;
  pcm.resumeAnswers = c.resumeAnswers;
  pcm.running = c.runningAfterResume;
  pcm.prepareAnswer = c.prepareAnswer;
  pcm.startAnswer = c.startAnswer;
  std::optional<bool> outcome;
  int finishedCalls = 0;
  SuspendRecovery recovery(pcm, loop, [&](bool recording) {
    outcome = recording;
    ++finishedCalls;
  });

  recovery.Begin();
  EXPECT_TRUE(recovery.UnderWay());
  ASSERT_EQ(RunUntilFinished(loop, outcome), c.recording);
  EXPECT_EQ(pcm.calls, c.calls);
  EXPECT_FALSE(recovery.UnderWay());
  // Nothing more is tried once it has finished.
  loop.RunFor(200ms);
  EXPECT_EQ(pcm.calls, c.calls);
  EXPECT_EQ(finishedCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlsaSuspendRecoveryOverAStandInPcm,
    ::testing::Values(
        RecoveryCase{"ReadyAtOnceAndRunningAgain", {0}, true, 0, 0, {"resume"}, true},
        RecoveryCase{"NotReadyTwiceThenResumed",
                     {-EAGAIN, -EAGAIN, 0}, true, 0, 0, {"resume", "resume", "resume"}, true},
        RecoveryCase{"ResumedButStoppedSoStarted", {0}, false, 0, 0, {"resume", "start"}, true},
        RecoveryCase{"CannotResumeSoPreparedAndStartedAfresh",
                     {-EAGAIN, -ENOSYS}, true, 0, 0, {"resume", "resume", "prepare", "start"}, true},
        RecoveryCase{"CannotResumeNorPrepareSoGone", {-ENOSYS}, true, -ENODEV, 0, {"resume", "prepare"}, false},
        RecoveryCase{"PreparedButCannotStartSoGone", {-ENOSYS}, true, 0, -EBADFD,
                     {"resume", "prepare", "start"}, false},
        RecoveryCase{"ResumedButCannotStartSoGone", {0}, false, 0, -EIO, {"resume", "start"}, false}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// The window's thread never waits: Begin tries nothing within the call, and
// each turn of the loop makes at most one try, however long the device stays
// unready; the loop serves its other work between tries.
TEST(AlsaSuspendRecoveryOverAStandInPcmLoop, EachTryIsOneCallFromItsOwnTurnOfTheLoop) {
  PollEventLoop loop;
  StandInPcm pcm;
  for (int i = 0; i < 8; ++i) pcm.resumeAnswers.push_back(-EAGAIN);
  std::optional<bool> outcome;
  SuspendRecovery recovery(pcm, loop, [&](bool recording) { outcome = recording; });

  // Other work on the loop: a tick that comes back every 10 ms.
  std::vector<std::string> seen;
  std::function<void()> tick = [&] {
    seen.push_back("tick");
    loop.StartTimer(0.01, tick);
  };
  loop.StartTimer(0.01, tick);

  recovery.Begin();
  recovery.Begin();  // already under way: no second sequence
  EXPECT_TRUE(pcm.calls.empty());

  size_t tries = 0;
  const auto limit = Clock::now() + 5s;
  while (!outcome && Clock::now() < limit) {
    loop.RunOnce(1s);
    EXPECT_LE(pcm.calls.size(), tries + 1) << "more than one try in one turn";
    if (pcm.calls.size() > tries) seen.push_back("resume");
    tries = pcm.calls.size();
  }
  ASSERT_EQ(outcome, true);
  EXPECT_EQ(pcm.calls, std::vector<std::string>(9, "resume"));
  // Between two tries the loop ran its other work.
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i] == "resume" && seen[i - 1] == "resume") ADD_FAILURE() << "two tries with nothing else between";
  }
}

// A reset or a close while the device is not ready: no more tries, and no
// word of an outcome, also when the recovery goes away with a try pending.
TEST(AlsaSuspendRecoveryOverAStandInPcmLoop, CancelledOrDestroyedItTriesNoMore) {
  PollEventLoop loop;
  StandInPcm pcm;
  for (int i = 0; i < 100; ++i) pcm.resumeAnswers.push_back(-EAGAIN);
  int finishedCalls = 0;
  {
    SuspendRecovery recovery(pcm, loop, [&](bool) { ++finishedCalls; });
    recovery.Begin();
    loop.RunFor(120ms);
    ASSERT_FALSE(pcm.calls.empty());
    recovery.Cancel();
    EXPECT_FALSE(recovery.UnderWay());
    const size_t tries = pcm.calls.size();
    loop.RunFor(200ms);
    EXPECT_EQ(pcm.calls.size(), tries);

    recovery.Begin();  // suspended again later
    loop.RunFor(60ms);
    EXPECT_GT(pcm.calls.size(), tries);
  }
  const size_t tries = pcm.calls.size();
  loop.RunFor(200ms);
  EXPECT_EQ(pcm.calls.size(), tries);
  EXPECT_EQ(finishedCalls, 0);
}

}  // namespace
