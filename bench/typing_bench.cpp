// Typing a 1,000-character German text into a GTK text view on the X server in DISPLAY:
// the XTest typer against `xdotool type --delay 0`, in turns, into fresh windows. For
// each it counts characters per second (start of typing to the last change of the
// window's text) and, from an alignment of what arrived with the text, the characters
// lost, doubled or extra, and wrong. Run it through bench/typing.sh.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "platform/linux/xtest_typer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr std::size_t kLength = 1000;

const char kParagraph[] =
    "Grüße aus Köln! Die Straße vor dem Büro wird übermorgen gesperrt, weil die Bäume gefällt werden. "
    "Für das Frühstück zahlen wir 12,50 € pro Person; die Größe der Portionen ist ausreichend. "
    "Äpfel, Öl und Süßigkeiten stehen auf der Einkaufsliste, außerdem heißer Kaffee für die Sitzung. "
    "Könnt ihr bitte bis Freitag prüfen, ob die Übersetzung des Berichts fertig ist? ";

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3f >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    out += cp;
    i += n;
  }
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return out;
}

// The paragraph repeated to exactly kLength characters, ending in a letter.
std::string german_text() {
  std::u32string para = decode(kParagraph), text;
  while (text.size() < kLength) text += para;
  text.resize(kLength);
  text.back() = U'e';
  return encode(text);
}

struct Differences {
  std::size_t lost = 0, extra = 0, wrong = 0;
  std::size_t total() const { return lost + extra + wrong; }
};

// Edit-distance alignment of what arrived against what was typed.
Differences compare(const std::u32string& want, const std::u32string& got) {
  const std::size_t n = want.size(), m = got.size();
  std::vector<std::vector<std::uint32_t>> d(n + 1, std::vector<std::uint32_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (want[i - 1] != got[j - 1])});
    }
  }
  Differences diff;
  for (std::size_t i = n, j = m; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (want[i - 1] != got[j - 1])) {
      diff.wrong += want[i - 1] != got[j - 1];
      --i, --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      ++diff.lost, --i;
    } else {
      ++diff.extra, --j;
    }
  }
  return diff;
}

pid_t spawn(const std::vector<std::string>& argv, int stdout_fd = -1) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The text window, running with the keyboard focus until destroyed.
class TextWindow {
 public:
  TextWindow(const std::string& program, fs::path out) : out_(std::move(out)) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({program, out_.string()}, fds[1]);
    close(fds[1]);
    FILE* from = fdopen(fds[0], "r");
    char line[16] = {};
    ready_ = pid_ > 0 && std::fgets(line, sizeof line, from) && std::string(line) == "ready\n";
    std::fclose(from);
  }
  ~TextWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait_exit(pid_);
    }
  }
  bool ready() const { return ready_; }

  // Waits until the text has not changed for a while; returns it and when it last changed.
  std::pair<std::string, Clock::time_point> settled(Clock::time_point since) const {
    timespec last_change{};
    Clock::time_point changed_at = since, quiet_from = Clock::now();
    while (Clock::now() - quiet_from < 1500ms) {
      struct stat st {};
      if (stat(out_.c_str(), &st) == 0 &&
          (st.st_mtim.tv_sec != last_change.tv_sec || st.st_mtim.tv_nsec != last_change.tv_nsec)) {
        last_change = st.st_mtim;
        changed_at = quiet_from = Clock::now();
      }
      std::this_thread::sleep_for(1ms);
    }
    std::ifstream in(out_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return {text.str(), changed_at};
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct Run {
  double chars_per_second = 0;
  Differences diff;
};

using TypeFn = bool (*)(const std::string& text);

bool type_with_xtest(const std::string& text) {
  auto typer = quillo::platform::make_xtest_typer({});
  if (!typer) {
    std::fprintf(stderr, "XTest typer: %s\n", typer.error().c_str());
    return false;
  }
  auto typed = (*typer)->type_text(text);
  if (!typed) std::fprintf(stderr, "XTest typer: %s\n", typed.error().c_str());
  return typed.ok();
}

bool type_with_xdotool(const std::string& text) {
  pid_t pid = spawn({"xdotool", "type", "--delay", "0", "--", text});
  return pid > 0 && wait_exit(pid) == 0;
}

std::optional<Run> measure(const std::string& window_program, const fs::path& dir, const std::string& text,
                           TypeFn type) {
  fs::path out = dir / "window-text";
  fs::remove(out);
  TextWindow window(window_program, out);
  if (!window.ready()) {
    std::fprintf(stderr, "the text window did not take the focus\n");
    return std::nullopt;
  }
  std::this_thread::sleep_for(200ms);
  auto start = Clock::now();
  if (!type(text)) return std::nullopt;
  auto [seen, last_change] = window.settled(start);
  Run run;
  auto want = decode(text), got = decode(seen);
  run.diff = compare(want, got);
  double seconds = std::chrono::duration<double>(last_change - start).count();
  run.chars_per_second = seconds > 0 ? static_cast<double>(want.size() - run.diff.lost - run.diff.wrong) / seconds : 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <text-window program> <layout name for the report>\n", argv[0]);
    return 2;
  }
  const std::string window_program = argv[1], layout = argv[2];
  const std::string text = german_text();
  fs::path dir = fs::temp_directory_path() / ("quillo-typing-" + std::to_string(getpid()));
  fs::create_directories(dir);

  struct Tool {
    const char* name;
    TypeFn type;
    std::vector<double> rates;
    Differences worst;
  } tools[] = {{"XTest typer", type_with_xtest, {}, {}}, {"xdotool type --delay 0", type_with_xdotool, {}, {}}};
  for (int round = 0; round < kRuns; ++round) {
    for (auto& tool : tools) {
      auto run = measure(window_program, dir, text, tool.type);
      if (!run) {
        fs::remove_all(dir);
        return 1;
      }
      tool.rates.push_back(run->chars_per_second);
      if (run->diff.total() > tool.worst.total()) tool.worst = run->diff;
      std::printf("%s, layout %s, run %d: %.0f chars/s, %zu lost, %zu doubled or extra, %zu wrong\n", tool.name,
                  layout.c_str(), round + 1, run->chars_per_second, run->diff.lost, run->diff.extra, run->diff.wrong);
    }
  }
  fs::remove_all(dir);

  double ours = quillo::bench::median(tools[0].rates), peer = quillo::bench::median(tools[1].rates);
  auto errors = [](const Differences& d) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%zu lost, %zu doubled/extra, %zu wrong", d.lost, d.extra, d.wrong);
    return std::string(buf);
  };
  bool met = ours >= peer && tools[0].worst.total() == 0;
  std::printf(
      "bench-result\ttyping 1,000 German characters, %s layout\tat least xdotool's rate, no lost/doubled/wrong\t"
      "%.0f chars/s vs xdotool %.0f (ratio %.2f), median of %d; worst run: ours %s, xdotool %s\t%s\n",
      layout.c_str(), ours, peer, peer > 0 ? ours / peer : 0, kRuns, errors(tools[0].worst).c_str(),
      errors(tools[1].worst).c_str(), met ? "met" : "short");
  return 0;
}
