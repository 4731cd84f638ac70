// Typing mixed texts into a GTK text view (and the same window in Qt 5 and GTK 4) on the X
// server in DISPLAY, in turns, into fresh windows: quillo's XTest typer, `xdotool type --delay 0` and `xdotool type` (its default
// delay). Two texts: 1,000 characters with at least 80 distinct characters the layout lacks
// (more than the spare keycodes can hold at once), and one whose lacking characters fit the
// spare keycodes. For each run it counts characters per second (start of typing to the
// window's last change) and, from an alignment of what arrived with the text, the
// characters lost, doubled or extra, and wrong. Run it through bench/typing.sh.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_app.h"
#include "support/desktop/chromium_page.h"
#include "platform/linux/borrowed_keycodes.h"
#include "platform/linux/xtest_typer.h"

// Last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;
constexpr std::size_t kLength = 1000;

// Several scripts, symbols, emoji, newlines and tabs; none of the lines' foreign letters is
// on the first two levels of the us, de or fr layout.
const char* const kLines[] = {
    "Zażółć gęślą jaźń, łódź płynie przez Wisłę; żółw śpi.\n",
    "Příliš žluťoučký kůň úpěl ďábelské ódy – řeka Vltava.\n",
    "Ελληνικά: ψυχή, θάλασσα, ξένος, ζωή, φως, γράμμα, ήλιος.\n",
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
    "日本語の文章、東京と大阪。中文：你好世界！한국어 안녕하세요\n",
    "Symbols\t≠ ≈ ∞ √ ∑ ∫ ± × ÷ ≤ ≥ № ™ © ® † ‡ • … ‰ ′ ″ ₤ ¥ ₿\n",
    "Emoji 😀 🎉 🙂 🚀 ☀ ☂ ☃ ★ ♥ ✓ and “quotes” ‚low‘ «guillemets»\n",
};

// Fits the spare keycodes: no more than two characters per keycode the layout lacks.
const char kFitting[] =
    "Zażółć gęślą jaźń – Příliš žluťoučký kůň: Ελλάς, 5 €, ½ 😀 日本.\n\tThe rest is plain text that "
    "every layout has on its own keys, typed as fast as the window takes it. ";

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

// The lines repeated to exactly kLength characters.
std::string mixed_text() {
  std::u32string text;
  for (std::size_t i = 0; text.size() < kLength; ++i) text += decode(kLines[i % std::size(kLines)]);
  text.resize(kLength);
  text.back() = U'.';
  return encode(text);
}

std::string fitting_text() {
  std::u32string one = decode(kFitting), text;
  while (text.size() < kLength) text += one;
  text.resize(kLength);
  return encode(text);
}

// The characters on the first two levels of the current layout's keys.
std::set<char32_t> on_layout() {
  std::set<char32_t> chars;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return chars;
  auto map = quillo::platform::read_keyboard_map(display);
  XCloseDisplay(display);
  if (!map) return chars;
  for (int keycode = map->min; keycode <= map->max; ++keycode) {
    for (int column = 0; column < std::min(map->per, 2); ++column) {
      chars.insert(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(map->at(keycode, column))));
    }
  }
  return chars;
}

// The distinct characters of `text` absent from `on_layout`.
std::size_t absent_from(const std::string& text, const std::set<char32_t>& on_layout) {
  std::set<char32_t> absent;
  for (char32_t c : decode(text)) {
    if (c != U'\n' && c != U'\t' && !on_layout.count(c)) absent.insert(c);
  }
  return absent.size();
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

// The text window of tests/fixtures, focused until destroyed.
class TextWindow {
 public:
  TextWindow(const std::string& program, fs::path out, std::vector<std::string> options = {}) : out_(std::move(out)) {
    int from[2], to[2];
    if (pipe(from) != 0) return;
    if (pipe(to) != 0) {
      close(from[0]);
      close(from[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    posix_spawn_file_actions_addclose(&actions, to[1]);
    options.insert(options.begin(), program);
    options.push_back(out_.string());
    std::vector<char*> args;
    for (auto& a : options) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(from[1]);
    close(to[0]);
    replies_ = fdopen(from[0], "r");
    commands_ = fdopen(to[1], "w");
    ready_ = pid_ > 0 && next_line() == "ready";
  }
  ~TextWindow() {
    if (commands_) std::fclose(commands_);
    if (replies_) std::fclose(replies_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait_exit(pid_);
    }
  }
  bool ready() const { return ready_; }

  // After every key event the server sent it: its text and when it last changed.
  std::optional<std::pair<std::string, std::int64_t>> sync() {
    std::fputs("sync\n", commands_);
    std::fflush(commands_);
    for (std::string line; !(line = next_line()).empty();) {
      if (line.rfind("synced ", 0) != 0) continue;
      std::ifstream in(out_, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      return std::pair{text.str(), std::stoll(line.substr(7))};
    }
    return std::nullopt;
  }

 private:
  std::string next_line() {
    char line[64] = {};
    if (!replies_ || !std::fgets(line, sizeof line, replies_)) return "";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  fs::path out_;
  pid_t pid_ = -1;
  FILE* replies_ = nullptr;
  FILE* commands_ = nullptr;
  bool ready_ = false;
};

struct Run {
  double chars_per_second = 0;
  Differences diff;
};

using TypeFn = std::function<bool(const std::string& text)>;

// A receiver: the GTK text view (with its options) or Chromium's textarea.
struct Receiver {
  std::string window_program;
  std::vector<std::string> options;
  bool chromium = false;
};

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Into a fresh Chromium page: from the start of typing to the textarea's last input event.
std::optional<Run> measure_chromium(const std::string& text, const TypeFn& type) {
  quillo::test::ChromiumPage page(
      "<!doctype html><textarea autofocus oninput='window.last = Date.now()' "
      "style='width:90vw;height:90vh'></textarea>");
  if (!page.started() || !page.take_focus()) {
    std::fprintf(stderr, "Chromium did not start or take the focus\n");
    return std::nullopt;
  }
  auto start = wall_ms();
  if (!type(text)) return std::nullopt;
  // Done when the text is there, or when nothing changed for 3 s.
  std::string value, last_value;
  auto still_since = std::chrono::steady_clock::now();
  for (;;) {
    value = page.evaluate("document.querySelector('textarea').value").value_or("");
    if (value == text) break;
    if (value != last_value) {
      last_value = value;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since > std::chrono::seconds(3)) {
      break;
    }
    usleep(50'000);
  }
  auto last = std::stoll(page.evaluate("String(window.last || 0)").value_or("0"));
  Run run;
  auto want = decode(text), got = decode(value);
  run.diff = compare(want, got);
  double seconds = static_cast<double>(last - start) / 1e3;
  run.chars_per_second = seconds > 0 ? static_cast<double>(want.size() - run.diff.lost - run.diff.wrong) / seconds : 0;
  return run;
}

std::optional<Run> measure(const Receiver& receiver, const fs::path& dir, const std::string& text,
                           const TypeFn& type) {
  if (receiver.chromium) return measure_chromium(text, type);
  fs::path out = dir / "window-text";
  fs::remove(out);
  TextWindow window(receiver.window_program, out, receiver.options);
  if (!window.ready()) {
    std::fprintf(stderr, "the text window did not take the focus\n");
    return std::nullopt;
  }
  auto start = quillo::bench::monotonic_ns();
  if (!type(text)) return std::nullopt;
  auto seen = window.sync();
  if (!seen) {
    std::fprintf(stderr, "the text window did not answer\n");
    return std::nullopt;
  }
  Run run;
  auto want = decode(text), got = decode(seen->first);
  run.diff = compare(want, got);
  double seconds = static_cast<double>(seen->second - start) / 1e9;
  run.chars_per_second = seconds > 0 ? static_cast<double>(want.size() - run.diff.lost - run.diff.wrong) / seconds : 0;
  return run;
}

bool run_xdotool(std::vector<std::string> argv) {
  pid_t pid = spawn(argv);
  return pid > 0 && wait_exit(pid) == 0;
}

std::string errors(const Differences& d) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%zu lost, %zu doubled/extra, %zu wrong", d.lost, d.extra, d.wrong);
  return buf;
}

struct Tool {
  const char* name;
  TypeFn type;
  std::vector<double> rates;
  Differences worst;
};

// Runs every tool `runs` times in turns; false when a run could not be measured.
bool measure_tools(const Receiver& receiver, const fs::path& dir, const std::string& text, const char* text_name,
                   const std::string& layout, std::vector<Tool>& tools, int runs = kRuns) {
  for (int round = 0; round < runs; ++round) {
    for (auto& tool : tools) {
      auto run = measure(receiver, dir, text, tool.type);
      if (!run) return false;
      tool.rates.push_back(run->chars_per_second);
      if (run->diff.total() > tool.worst.total()) tool.worst = run->diff;
      std::printf("%s, %s, layout %s, run %d: %.0f chars/s, %s\n", tool.name, text_name, layout.c_str(), round + 1,
                  run->chars_per_second, errors(run->diff).c_str());
      std::fflush(stdout);
    }
  }
  return true;
}

// One row: ours against xdotool type, the mixed text into `receiver`.
void print_against_xdotool(const char* what, const std::string& layout, std::size_t absent, const std::vector<Tool>& tools,
                           int runs, const char* machine = "all cores busy") {
  using quillo::bench::median;
  double rate = median(tools[0].rates), peer = median(tools[1].rates);
  std::printf(
      "bench-result\ttyping 1,000 mixed characters (%zu distinct absent from the layout) into %s, %s layout, "
      "%s\tno lost/doubled/wrong\tours %.0f chars/s, xdotool type %.0f; median of %d; worst run: ours %s, xdotool "
      "type %s\t%s\n",
      absent, what, layout.c_str(), machine, rate, peer, runs, errors(tools[0].worst).c_str(),
      errors(tools[1].worst).c_str(), tools[0].worst.total() == 0 ? "met" : "short");
}

}  // namespace

int main(int argc, char** argv) {
  bool at_rest = false, toolkits_only = false;
  for (int i = 3; i < argc; ++i) {
    at_rest |= std::string(argv[i]) == "at-rest";
    toolkits_only |= std::string(argv[i]) == "toolkits-only";
  }
  if (argc < 3 || argc - 3 != at_rest + toolkits_only) {
    std::fprintf(stderr, "usage: %s <text-window program> <layout name for the report> [at-rest] [toolkits-only]\n",
                 argv[0]);
    return 2;
  }
  const std::string window_program = argv[1], layout = argv[2];
  fs::path dir = fs::temp_directory_path() / ("quillo-typing-" + std::to_string(getpid()));
  fs::create_directories(dir);

  // One owner for every run, as in the application.
  auto keycodes = std::make_shared<quillo::platform::BorrowedKeycodes>(quillo::platform::TyperOptions{}, dir);
  auto ours = [&](const std::string& text) {
    auto typer = quillo::platform::make_xtest_typer(keycodes);
    if (!typer) {
      std::fprintf(stderr, "XTest typer: %s\n", typer.error().c_str());
      return false;
    }
    auto typed = (*typer)->type_text(text);
    if (!typed) std::fprintf(stderr, "XTest typer: %s\n", typed.error().c_str());
    // The next tool finds the spare keycodes free (xdotool needs one for what the layout
    // lacks, and held by us they made it lose characters or end with BadValue); the
    // receiver's last change is already timed.
    if (!keycodes->give_back()) std::fprintf(stderr, "XTest typer: the keycodes were not given back\n");
    return typed.ok();
  };
  auto xdotool_no_delay = [](const std::string& text) {
    return run_xdotool({"xdotool", "type", "--delay", "0", "--", text});
  };
  auto xdotool_default = [](const std::string& text) { return run_xdotool({"xdotool", "type", "--", text}); };

  const std::string mixed = mixed_text(), fitting = fitting_text();
  std::string browser_text = mixed;  // Tab leaves a textarea
  std::replace(browser_text.begin(), browser_text.end(), '\t', ' ');
  const auto layout_chars = on_layout();
  const std::size_t mixed_absent = absent_from(mixed, layout_chars), fitting_absent = absent_from(fitting, layout_chars);
  const Receiver view{window_program, {}}, stalling{window_program, {"--stall", "20:150"}}, chromium{"", {}, true};
  // The same text window in Qt 5 and GTK 4, built beside the GTK 3 one.
  const fs::path programs = fs::path(window_program).parent_path();
  struct Toolkit {
    const char* what;
    Receiver receiver;
    std::vector<Tool> tools;
  };
  std::vector<Toolkit> toolkits;
  for (auto [what, program] : {std::pair{"Qt 5's QPlainTextEdit", "bench-qt-text-window"},
                               std::pair{"GTK 4's text view", "bench-gtk4-text-window"}}) {
    toolkits.push_back({what, {(programs / program).string(), {}}, {{"XTest typer", ours, {}, {}}, {"xdotool type", xdotool_default, {}, {}}}});
  }
  auto measure_toolkits = [&] {
    for (auto& toolkit : toolkits) {
      if (!measure_tools(toolkit.receiver, dir, mixed, toolkit.what, layout, toolkit.tools)) return false;
    }
    return true;
  };
  auto print_toolkits = [&](const char* machine) {
    for (const auto& toolkit : toolkits) print_against_xdotool(toolkit.what, layout, mixed_absent, toolkit.tools, kRuns, machine);
  };

  if (toolkits_only) {
    bool measured = measure_toolkits();
    keycodes.reset();
    fs::remove_all(dir);
    if (!measured) return 1;
    print_toolkits(at_rest ? "machine at rest" : "all cores busy");
    return 0;
  }
  if (at_rest) {
    std::vector<Tool> alone = {{"XTest typer", ours, {}, {}}};
    bool measured =
        measure_tools(chromium, dir, browser_text, "mixed text into Chromium at rest", layout, alone) && measure_toolkits();
    keycodes.reset();
    fs::remove_all(dir);
    if (!measured) return 1;
    double rate = quillo::bench::median(alone[0].rates);
    std::printf(
        "bench-result\ttyping 1,000 mixed characters (%zu distinct absent from the layout) into Chromium's textarea, %s "
        "layout, machine at rest\t>= 500 chars/s, no lost/doubled/wrong\t%.0f chars/s median of %d; worst run: %s\t%s\n",
        absent_from(browser_text, layout_chars), layout.c_str(), rate, kRuns, errors(alone[0].worst).c_str(),
        rate >= 500 && alone[0].worst.total() == 0 ? "met" : "short");
    print_toolkits("machine at rest");
    return 0;
  }

  std::vector<Tool> tools = {{"XTest typer", ours, {}, {}},
                             {"xdotool type --delay 0", xdotool_no_delay, {}, {}},
                             {"xdotool type", xdotool_default, {}, {}}};
  std::vector<Tool> fitting_tools = {{"XTest typer", ours, {}, {}}};
  std::vector<Tool> stalling_tools = {{"XTest typer", ours, {}, {}}, {"xdotool type", xdotool_default, {}, {}}};
  std::vector<Tool> chromium_tools = {{"XTest typer", ours, {}, {}}, {"xdotool type", xdotool_default, {}, {}}};
  // The stalling view takes its time: one run of each there.
  bool measured = measure_tools(view, dir, mixed, "mixed text", layout, tools) &&
                  measure_tools(view, dir, fitting, "fitting text", layout, fitting_tools) &&
                  measure_tools(stalling, dir, mixed, "mixed text into the stalling view", layout, stalling_tools, 1) &&
                  measure_tools(chromium, dir, browser_text, "mixed text into Chromium", layout, chromium_tools) &&
                  measure_toolkits();
  keycodes.reset();
  fs::remove_all(dir);
  if (!measured) return 1;

  using quillo::bench::median;
  double rate = median(tools[0].rates), no_delay = median(tools[1].rates), peer = median(tools[2].rates);
  bool met = rate >= peer && tools[0].worst.total() == 0;
  std::printf(
      "bench-result\ttyping 1,000 mixed characters (%zu distinct absent from the layout), %s layout, all cores "
      "busy\tno lost/doubled/wrong, at least xdotool type's rate\tours %.0f chars/s, xdotool type %.0f (ratio "
      "%.2f), xdotool --delay 0 %.0f; median of %d; worst run: ours %s, xdotool type %s, xdotool --delay 0 %s\t%s\n",
      mixed_absent, layout.c_str(), rate, peer, peer > 0 ? rate / peer : 0, no_delay, kRuns,
      errors(tools[0].worst).c_str(), errors(tools[2].worst).c_str(), errors(tools[1].worst).c_str(),
      met ? "met" : "short");
  double fitting_rate = median(fitting_tools[0].rates);
  bool fitting_met = fitting_rate >= 500 && fitting_tools[0].worst.total() == 0;
  std::printf(
      "bench-result\ttyping 1,000 characters whose %zu absent ones fit the spare keycodes, %s layout, all cores "
      "busy\t>= 500 chars/s, no lost/doubled/wrong\t%.0f chars/s median of %d; worst run: %s\t%s\n",
      fitting_absent, layout.c_str(), fitting_rate, kRuns, errors(fitting_tools[0].worst).c_str(),
      fitting_met ? "met" : "short");
  print_against_xdotool("the stalling text view (--stall 20:150)", layout, mixed_absent, stalling_tools, 1);
  print_against_xdotool("Chromium's textarea", layout, absent_from(browser_text, layout_chars), chromium_tools, kRuns);
  print_toolkits("all cores busy");
  return 0;
}
