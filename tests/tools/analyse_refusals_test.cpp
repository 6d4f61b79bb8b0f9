// quorvel-analyse when the system refuses it what it asks for on the way.
#include "analyser_fixture.h"

#include <cstdlib>

namespace {

// The analyser run with no room for another thread: RLIMIT_NPROC at 1, for
// a user who is not root (root is not held to it), so that the process
// itself is the one it allows. That user runs a copy in the test's folder,
// which it can reach wherever the build tree lies (a private temporary
// folder, say). The leak checker of a sanitized build needs a thread of its
// own at the end, and is left out here.
class NoThreadToSpare : public Analyser {
 protected:
  Result Run(const std::string& arguments) {
    const std::string asUser = getuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const fs::path program = dir_ / "quorvel-analyse";
    fs::copy_file(QUORVEL_ANALYSE, program, fs::copy_options::overwrite_existing);
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string command = "ASAN_OPTIONS='" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0' " +
                                asUser + "prlimit --nproc=1 -- " + program.string() + " " + arguments + " >" +
                                (dir_ / "out").string() + " 2>" + (dir_ / "err").string() + " </dev/null";
    Result r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp((dir_ / "out").string());
    r.err = Slurp((dir_ / "err").string());
    return r;
  }
};

TEST_F(NoThreadToSpare, TheRefusedThreadEndsTheProgramWithItsReasonAndStatus2) {
  // Two files on two threads: the pool's first thread is refused.
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const auto a = Write("a.wav", 6000, 2, [](long f, int) { return Square(f, 1000); });
  const auto b = Write("b.wav", 6000, 2, [](long f, int) { return Square(f, 2000); });
  const Result r = Run("--summary --threads 2 " + a + " " + b);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.rfind("quorvel-analyse: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Resource temporarily unavailable"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
