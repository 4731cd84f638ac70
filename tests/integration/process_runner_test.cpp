#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/linux/child_environment.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/xdg_opener.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quillo::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

ProcessOutput run_ok(ProcessSpec spec) {
  PosixProcessRunner runner;
  auto result = runner.run(spec);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : ProcessOutput{};
}

TEST(PosixProcessRunner, ReportsExitCodesAndSignals) {
  struct Case {
    std::string script;
    std::optional<int> exit_code;
    std::optional<int> term_signal;
  };
  const Case cases[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"echo text; kill -TERM $$", std::nullopt, SIGTERM},
      {"kill -SEGV $$", std::nullopt, SIGSEGV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto out = run_ok({"/bin/sh", {"-c", c.script}});
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.term_signal, c.term_signal);
    EXPECT_FALSE(out.timed_out);
  }
}

TEST(PosixProcessRunner, CollectsBothStreamsWithoutStallingOnALargeStderr) {
  // 1 MiB on stderr before anything on stdout: a runner that reads the streams one after
  // the other would wait forever on a full pipe.
  auto out = run_ok({"/bin/sh", {"-c", "head -c 1048576 /dev/zero | tr '\\0' e >&2; echo done; printf tail >&2"},
                     std::chrono::seconds(20)});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.stdout_bytes, "done\n");
  EXPECT_EQ(out.stderr_bytes, std::string(1048576, 'e') + "tail");
}

TEST(PosixProcessRunner, PassesArgumentsVerbatimWithoutAShell) {
  test::TempDir dir;
  std::string planted = (dir.path() / "planted").string();
  std::vector<std::string> args = {"%s\\n", "a b", "$HOME", "*", "; touch " + planted, "$(touch " + planted + ")",
                                   "\"q\" 'r'", ""};
  auto out = run_ok({"/usr/bin/printf", args});
  EXPECT_EQ(out.stdout_bytes, "a b\n$HOME\n*\n; touch " + planted + "\n$(touch " + planted + ")\n\"q\" 'r'\n\n");
  EXPECT_FALSE(std::filesystem::exists(planted));
}

TEST(PosixProcessRunner, ClosesStandardInputAndKeepsEnvironmentAndDirectory) {
  test::ScopedEnv marker("QUILLO_RUNNER_MARKER", "here");
  // cat returns at once on /dev/null; were stdin the test's own it could block.
  auto cat = run_ok({"/bin/cat", {}, std::chrono::seconds(10)});
  EXPECT_EQ(cat.exit_code, 0);
  EXPECT_EQ(cat.stdout_bytes, "");
  auto env = run_ok({"/bin/sh", {"-c", "printf %s \"$QUILLO_RUNNER_MARKER\"; printf ' %s' \"$(pwd -P)\""}});
  EXPECT_EQ(env.stdout_bytes, "here " + std::filesystem::canonical(std::filesystem::current_path()).string());
}

TEST(PosixProcessRunner, KillsAChildThatOutlivesItsTimeOutWithWhatItStarted) {
  test::TempDir dir;
  auto pid_file = dir.path() / "grandchild";
  auto start = std::chrono::steady_clock::now();
  auto out = run_ok({"/bin/sh",
                     {"-c", "sleep 300 & echo $! > " + pid_file.string() + "; echo started; sleep 300"},
                     std::chrono::milliseconds(300)});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(out.timed_out);
  EXPECT_FALSE(out.exit_code.has_value());
  EXPECT_EQ(out.term_signal, SIGKILL);
  EXPECT_EQ(out.stdout_bytes, "started\n");
  EXPECT_LT(elapsed, std::chrono::seconds(60));  // far from the sleep's own end
  // The background sleep went with its group.
  std::string grandchild = "/proc/" + std::to_string(std::stoi(test::read_file(pid_file))) + "/stat";
  auto alive = [&] {
    // A killed process stays a zombie until its new parent reaps it.
    std::string stat = std::filesystem::exists(grandchild) ? test::read_file(grandchild) : "";
    return !stat.empty() && stat.find(") Z") == std::string::npos;
  };
  // However long the reaper takes on a busy machine; a sleep that was not killed lives on.
  EXPECT_TRUE(test::wait_until([&] { return !alive(); }, std::chrono::seconds(30)));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The descriptor numbers in fd-list's listing.
std::vector<int> listed_fds(const std::string& listing) {
  std::vector<int> fds;
  for (const auto& line : lines(listing)) fds.push_back(std::stoi(line));
  return fds;
}

// Opens a web address through XdgOpener with the xdg-open stand-in that the caller put in
// `dir` first on PATH, and returns what the stand-in wrote (aside, then renamed) to the file
// that `out_variable` names.
std::string output_of_xdg_open(const fs::path& dir, const char* out_variable) {
  test::ScopedEnv path("PATH", dir.string() + ":" + std::getenv("PATH"));
  test::ScopedEnv out(out_variable, (dir / "output").string());
  XdgOpener opener;
  auto opened = opener.open_url("https://example.com/");
  EXPECT_TRUE(opened.ok()) << opened.error();
  if (!opened.ok()) return {};
  EXPECT_TRUE(test::wait_until([&] { return fs::exists(dir / "output"); }, std::chrono::seconds(20)));
  return test::read_file(dir / "output");
}

TEST(ChildProcesses, GetOnlyStandardInputOutputAndError) {
  // Descriptors of this process that are not close-on-exec, as a library may leave them.
  int leaked_file = ::open("/dev/urandom", O_RDONLY);
  int leaked_pipe[2];
  ASSERT_GE(leaked_file, 0);
  ASSERT_EQ(::pipe(leaked_pipe), 0);
  const fs::path fd_list = fs::path(QUILLO_FIXTURE_DIR) / "fd-list";

  auto run = run_ok({fd_list, {}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(listed_fds(run.stdout_bytes), ElementsAre(0, 1, 2)) << run.stdout_bytes;

  // xdg-open, and so whatever it starts: a stand-in of that name first on PATH.
  test::TempDir dir;
  fs::copy_file(fd_list, dir.path() / "xdg-open");
  std::string listing = output_of_xdg_open(dir.path(), "FD_LIST_OUT");
  EXPECT_THAT(listed_fds(listing), ElementsAre(0, 1, 2)) << listing;

  ::close(leaked_file);
  ::close(leaked_pipe[0]);
  ::close(leaked_pipe[1]);
}

TEST(ChildProcesses, GetTheEnvironmentWeWereStartedWithNotOurOwnVariables) {
  // What the user set reaches the child even where we would have set another value.
  test::ScopedEnv users("QUILLO_TEST_USERS", "theirs");
  set_own_variable("QUILLO_TEST_USERS", "ours");
  set_own_variable("QUILLO_TEST_OWN", "ours");
  ASSERT_STREQ(std::getenv("QUILLO_TEST_USERS"), "theirs");
  ASSERT_STREQ(std::getenv("QUILLO_TEST_OWN"), "ours");

  auto run = run_ok({"/usr/bin/env", {}});
  ASSERT_EQ(run.exit_code, 0);
  auto seen = lines(run.stdout_bytes);
  EXPECT_THAT(seen, Contains("QUILLO_TEST_USERS=theirs"));
  EXPECT_THAT(seen, Not(Contains(::testing::StartsWith("QUILLO_TEST_OWN="))));
  EXPECT_THAT(seen, Contains(std::string("PATH=") + std::getenv("PATH")));

  // xdg-open, and so the browser it starts: a stand-in of that name first on PATH.
  test::TempDir dir;
  test::write_file(dir.path() / "xdg-open", "#!/bin/sh\nenv > \"$ENV_OUT.part\" && mv \"$ENV_OUT.part\" \"$ENV_OUT\"\n");
  fs::permissions(dir.path() / "xdg-open", fs::perms::owner_all);
  seen = lines(output_of_xdg_open(dir.path(), "ENV_OUT"));
  EXPECT_THAT(seen, Contains("QUILLO_TEST_USERS=theirs"));
  EXPECT_THAT(seen, Not(Contains(::testing::StartsWith("QUILLO_TEST_OWN="))));
}

TEST(PosixProcessRunner, FailsToStartAMissingProgram) {
  PosixProcessRunner runner;
  auto result = runner.run({"/nonexistent/whisper-cli", {"-h"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to start /nonexistent/whisper-cli: No such file or directory");
}

}  // namespace
}  // namespace quillo::platform
