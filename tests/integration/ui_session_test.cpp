// The application as a user meets it: a copy of build/quillo (with the whisper-cli stand-in
// beside it) on a private desktop, the backend stand-in at the address the web UI is built
// for, a person behind a proxy signing in through the page with pointer and keyboard, then
// one dictation and one translation into a text window. What the page shows is read through the
// accessibility bus, the way a screen reader sees the rendered page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "backend_stand_in.h"
#include "config/build_settings.h"
#include "loopback_proxy.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/desktop/accessible_page.h"
#include "support/desktop/pulse_daemon.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/header_only_model.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

// After gtest and the test's own headers: the X headers define None and Bool as macros.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kEmail = "person@example.test";
const std::string kPassword = "sicheres-Passwort-7";
const std::string kTranscript = "Grüße aus Köln –  5 € für Straße\nZweite Zeile";
// What the stand-in's polish function makes of it: white space runs become one blank.
const std::string kPolished = "Grüße aus Köln – 5 € für Straße Zweite Zeile";
// And what its translate function makes of it.
const std::string kTranslated = "[en] " + kTranscript;

// The port of the one backend address that the page and the native side are built for, when
// the stand-in can listen there (http on 127.0.0.1).
std::optional<int> built_backend_port() {
  std::cmatch port;
  if (!std::regex_match(config::build::kBackendUrl, port, std::regex(R"(http://127\.0\.0\.1:(\d+)/?)"))) return std::nullopt;
  return std::stoi(port[1]);
}

// The built page reaches only that one port, so every user of it (this test, `make run`, the
// idle benchmark) holds a lock on it meanwhile: quillo-<port>.lock in the user's runtime
// folder, or in a private folder of ours under /tmp without one, as scripts/port-lock.sh
// finds it. The lock ends with the process.
std::optional<fs::path> port_lock_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path dir = runtime && fs::path(runtime).is_absolute() && fs::is_directory(runtime)
                     ? fs::path(runtime)
                     : fs::path("/tmp/quillo-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700)
    return std::nullopt;
  return dir;
}

class PortLock {
 public:
  explicit PortLock(int port)
      : path_(lock_path(port)), fd_(path_.empty() ? -1 : ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    held_ = fd_.get() >= 0 && wait_until([&] { return ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0; }, 180s, 100ms);
  }
  bool held() const { return held_; }
  std::string path() const { return path_.empty() ? "the port lock (no private folder for it)" : path_.string(); }

 private:
  static fs::path lock_path(int port) {
    auto folder = port_lock_folder();
    return folder ? *folder / ("quillo-" + std::to_string(port) + ".lock") : fs::path();
  }

  fs::path path_;
  platform::UniqueFd fd_;
  bool held_ = false;
};

fs::path output_dir() {
  fs::path dir = fs::path(QUILLO_BINARY_DIR) / "test-output" / "ui-session";
  fs::create_directories(dir);
  return dir;
}

// The application copy and the whisper-cli stand-in sit beside this executable.
fs::path app_copy() { return fs::read_symlink("/proc/self/exe").parent_path() / "quillo"; }

class Desktop {
 public:
  explicit Desktop(const DesktopSession& session) : session_(session) {}

  bool tool(const std::vector<std::string>& argv) const {
    ChildProcess child(argv, session_.environment(), session_.dir().path() / "tools.log");
    return child.wait_for_exit(30s) == std::optional<int>(0);
  }
  bool click(const AccessibleNode& node) const {
    return tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(node.center_x()),
                 std::to_string(node.center_y()), "click", "1"});
  }
  bool type(const std::string& text) const { return tool({"/usr/bin/xdotool", "type", "--delay", "30", text}); }
  bool key(const std::string& keys) const { return tool({"/usr/bin/xdotool", "key", keys}); }
  // Retries until the window has been painted: a picture of one colour is taken again.
  bool screenshot(unsigned long window, const std::string& name, std::chrono::milliseconds timeout = 20s) const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    std::string path = (output_dir() / name).string();
    return wait_until(
        [&] {
          if (!tool({"/usr/bin/import", "-window", id, path})) return false;
          ChildProcess count({"/usr/bin/identify", "-format", "%k", path}, session_.environment(),
                             session_.dir().path() / "identify.log");
          return count.wait_for_exit(30s) == std::optional<int>(0) && std::atoi(count.output().c_str()) > 1;
        },
        timeout, 100ms);
  }

 private:
  const DesktopSession& session_;
};

// Both sessions: a private desktop with its tray host and a microphone, the backend stand-in
// at the address the page is built for with the person's account, the speech model in place;
// then the application copy, read through the accessibility bus, and the person signing in.
class UiSession : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = built_backend_port();
    if (!port) GTEST_SKIP() << "built for " << config::build::kBackendUrl << ", where no stand-in can listen";
    port_lock = std::make_unique<PortLock>(*port);
    ASSERT_TRUE(port_lock->held()) << "another run (make run, a benchmark) kept " << port_lock->path()
                                   << " for 3 minutes";
    session.apply_to_this_process();  // the accessibility bus is found through the session bus
    pulse = std::make_unique<PulseDaemon>(session);
    ASSERT_TRUE(pulse->ready()) << pulse->output();
    backend = std::make_unique<BackendStandIn>(std::nullopt, *port);
    backend->admin("POST", "session", {{"email", kEmail}, {"password", kPassword}});
    proxy = std::make_unique<LoopbackProxy>(*backend, "models.quillo.test");
    write_header_only_model(data_dir() / "models" / "ggml-large-v3-turbo-q5_0.bin");
  }

  fs::path data_dir() const { return session.dir().path() / "data" / "com.verdane.quillo-app"; }

  // With the environment as the test has set it, and `changes` over the proxy variables.
  void start_app(const Environment& changes = {}) {
    Environment env = session.environment();
    env.erase("NO_AT_BRIDGE");  // this test reads the page through the accessibility bus
    // A user behind a proxy: the page's sign-in and the native calls to the loopback backend
    // must still go straight to it, never through the proxy in plain http.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env[name] = proxy->url();
    env.erase("no_proxy");
    env.erase("NO_PROXY");
    for (const auto& [name, value] : changes) env[name] = value;
    app = std::make_unique<ChildProcess>(std::vector<std::string>{app_copy().string()}, env,
                                         session.dir().path() / "quillo.log");
    reader = std::make_unique<AccessibilityReader>();
  }

  bool shows(const std::string& wanted) { return shows_text(page = reader->nodes("quillo"), wanted); }
  std::string seen() const {
    std::string names;
    for (const auto& name : reader->applications()) names += "\"" + name + "\" ";
    return "applications: " + names + "\n" + describe(page) + "\napplication output:\n" + app->output();
  }
  // Waits until the page shows a node of this role and label, and clicks it.
  void click(const std::string& role, const std::string& label) {
    std::optional<AccessibleNode> node;
    ASSERT_TRUE(wait_until([&] { return (node = find_node(page = reader->nodes("quillo"), role, label)) && node->width > 0; },
                           30s, 100ms))
        << role << " \"" << label << "\"\n"
        << seen();
    ASSERT_TRUE(desktop.click(*node));
  }

  // The sign-in form, as the person sees it and fills it in.
  void sign_in() {
    std::optional<AccessibleNode> email, password, submit;
    ASSERT_TRUE(wait_until(
        [&] {
          page = reader->nodes("quillo");
          email = find_node(page, "entry", "E-Mail Adresse");
          password = find_node(page, "password text", "Passwort");
          submit = find_node(page, "push button", "Anmelden");
          return email && password && submit && email->width > 0;
        },
        60s, 200ms))
        << seen();
    EXPECT_TRUE(shows("Willkommen bei quillo")) << seen();
    auto settings = x.find_by_title("quillo");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(desktop.screenshot(*settings, "sign-in.png"));

    ASSERT_TRUE(desktop.click(*email));
    ASSERT_TRUE(desktop.type(kEmail));
    EXPECT_TRUE(wait_until(
        [&] { return find_node(page = reader->nodes("quillo"), "entry", "E-Mail Adresse")->text == kEmail; }, 10s,
        100ms))
        << seen();
    ASSERT_TRUE(desktop.click(*password));
    ASSERT_TRUE(desktop.type(kPassword));
    ASSERT_TRUE(desktop.click(*submit));

    // Signed in: the status panel replaces the form, and the token reached the backend stand-in.
    ASSERT_TRUE(wait_until([&] { return shows("Bereit"); }, 30s, 200ms))
        << seen() << "\nrequests that reached the proxy: " << proxy->log().dump();
    EXPECT_FALSE(find_node(page, "push button", "Anmelden")) << seen();
    std::size_t password_grants = 0;
    for (const auto& request : backend->requests("/auth/v1/token")) {
      if (request["method"] == "POST" &&
          request["query"].get<std::string>().find("grant_type=password") != std::string::npos)
        ++password_grants;
    }
    EXPECT_EQ(password_grants, 1u) << backend->log().dump();
    EXPECT_EQ(proxy->log(), Json::array()) << "the sign-in went through the proxy";
  }

  std::unique_ptr<PortLock> port_lock;
  DesktopSession session;
  Desktop desktop{session};
  StatusNotifierHost tray{session.bus_address()};
  X11Probe x{session.display()};
  std::unique_ptr<PulseDaemon> pulse;
  std::unique_ptr<BackendStandIn> backend;
  std::unique_ptr<LoopbackProxy> proxy;
  std::unique_ptr<ChildProcess> app;
  std::unique_ptr<AccessibilityReader> reader;
  std::vector<AccessibleNode> page;
};

TEST_F(UiSession, SignInThroughThePageThenADictationAndATranslation) {
  const std::string speech = german_speech(session, "Grüße aus Köln, fünf Euro für die Straße. Zweite Zeile.");
  ASSERT_GT(speech.size(), static_cast<std::size_t>(PulseDaemon::kMicRate)) << "no speech to play";
  const long speech_ms = static_cast<long>(speech.size() / 2 * 1000 / PulseDaemon::kMicRate);
  ScopedEnv text("WHISPER_STAND_IN_TEXT", kTranscript);
  ScopedEnv expect_ms("WHISPER_STAND_IN_EXPECT_MS", std::to_string(speech_ms));
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");
  start_app();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  auto settings = x.find_by_title("quillo");
  ASSERT_TRUE(settings);

  fs::path typed = session.dir().path() / "typed.txt";
  PipedChild window({QUILLO_FIXTURE_DIR "/text-window", typed.string()});
  ASSERT_EQ(window.read_line(20s), "ready");

  auto indicator = x.find_by_role("recording-indicator");
  ASSERT_TRUE(indicator);
  // One dictation: the shortcut starts it, the speech plays, the same shortcut stops it.
  auto dictate = [&](const std::string& shortcut, const std::string& indicator_picture) {
    ASSERT_TRUE(desktop.key(shortcut));
    ASSERT_TRUE(wait_until([&] { return x.is_mapped(*indicator); }, 10s)) << "the indicator shows while recording";
    EXPECT_TRUE(wait_until([&] { return shows("Höre zu..."); }, 10s, 100ms)) << seen();
    std::atomic<bool> played{false};
    std::thread player([&] {
      pulse->play(speech);
      played = true;
    });
    // The indicator's bars follow the speech: take its picture in the middle of it.
    EXPECT_TRUE(desktop.screenshot(*indicator, indicator_picture));
    player.join();
    ASSERT_TRUE(played);
    // The daemon has read all of it; what is left is its hand-over to the application's
    // stream, which this test cannot watch from outside the process.
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(desktop.key(shortcut));
  };
  // Each dictation's transcript went to the backend exactly once. The port is the built-in
  // address, which other programs on the machine may reach too: only this person's count.
  auto sent_once = [&](const std::string& function, const Json& body) {
    std::vector<Json> sent;
    for (auto& request : backend->requests("/functions/v1/" + function)) {
      if (backend->account_of(request["headers"].value("authorization", "")) == kEmail) sent.push_back(request);
    }
    ASSERT_EQ(sent.size(), 1u) << function << ": " << backend->log().dump();
    EXPECT_EQ(Json::parse(sent[0]["body"].get<std::string>()), body);
  };

  dictate("alt+q", "indicator-recording.png");
  // "Fertig" stands for 3 s before the panel returns to idle.
  EXPECT_TRUE(wait_until([&] { return shows("Fertig"); }, 30s, 50ms)) << seen();
  // Polished text (not the raw transcript) shows that the backend accepted the page's token.
  EXPECT_TRUE(wait_until([&] { return fs::exists(typed) && read_file(typed) == kPolished; }, 30s))
      << "typed: \"" << (fs::exists(typed) ? read_file(typed) : "") << "\"\n"
      << seen();
  sent_once("polish-text", {{"context", ""}, {"text", kTranscript}});

  // The history's latest entry, reloaded after the success (the heading is set in capitals).
  EXPECT_TRUE(
      wait_until([&] { return shows("LETZTE AUFNAHME") && find_node(page, "paragraph", kPolished); }, 20s, 200ms))
      << seen();
  EXPECT_TRUE(desktop.screenshot(*settings, "settings-after-dictation.png"));

  EXPECT_TRUE(wait_until([&] { return !x.is_mapped(*indicator); }, 10s)) << "the indicator is hidden again";

  // The translation shortcut: the same speech comes back translated, typed after the first text.
  dictate("alt+w", "indicator-translating.png");
  EXPECT_TRUE(wait_until([&] { return shows("Fertig"); }, 30s, 50ms)) << seen();
  EXPECT_TRUE(wait_until([&] { return read_file(typed) == kPolished + kTranslated; }, 30s))
      << "typed: \"" << read_file(typed) << "\"\n"
      << seen();
  sent_once("translate-text", {{"target_lang", "en"}, {"text", kTranscript}});
  sent_once("polish-text", {{"context", ""}, {"text", kTranscript}});
  EXPECT_TRUE(wait_until([&] { return !x.is_mapped(*indicator); }, 10s)) << "the indicator is hidden again";
  EXPECT_EQ(proxy->log(), Json::array()) << "a loopback request went through the proxy";
  EXPECT_TRUE(app->running()) << app->output();
}

// One proxy variable the pages cannot use, beside good ones: it is left out with a line that
// names it, and the sign-in still goes straight to the loopback backend.
TEST_F(UiSession, SignInThroughThePageBesideAMalformedProxyVariable) {
  start_app({{"all_proxy", "http://user:secret@proxy.corp:port"}, {"ALL_PROXY", "http://user:secret@proxy.corp:port"}});
  ASSERT_NO_FATAL_FAILURE(sign_in());
  EXPECT_EQ(proxy->log(), Json::array()) << "a loopback request went through the proxy";
  const std::string output = app->output();
  EXPECT_NE(output.find("all_proxy is not a proxy address"), std::string::npos) << output;
  EXPECT_EQ(output.find("secret"), std::string::npos) << output;
  EXPECT_TRUE(app->running()) << output;
}

// Whether some client holds a grab of this key (by its symbol on the current layout) with
// exactly these modifiers: a second grab of it is refused with BadAccess.
bool grabbed_by_a_client(const std::string& display_name, const char* keysym, unsigned modifiers) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  static int error;
  error = 0;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* event) {
    error = event->error_code;
    return 0;
  });
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  bool held = error == BadAccess;
  if (!held) XUngrabKey(display, code, modifiers, DefaultRootWindow(display));
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return held;
}

// A capture in the real settings window with XTest presses on four layouts: the text stored
// names the pressed key's position, the key pressed starts a recording, and the key that the
// text of the key's value would have named does not. WebKitGTK reports Super as "Super" and
// AltGr as "AltGraph", neither with a modifier flag.
TEST_F(UiSession, ShortcutCapturedAsThePressedKeyOnEveryLayout) {
  // Written by an earlier build, which stored the key value of AltGr+Q on de.
  write_file(data_dir() / "settings.json", R"({"shortcut":"@"})");
  start_app();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  auto item = tray.wait_for_item(20s);
  ASSERT_TRUE(item) << app->output();
  // The text the parser cannot read is the default in force, in the hint too.
  EXPECT_TRUE(wait_until([&] { return shows("Drücke Alt+Q zum Starten"); }, 10s, 100ms)) << seen();
  auto stored = [&] {
    auto text = read_file(data_dir() / "settings.json");
    auto json = Json::parse(text, nullptr, false);
    return json.is_object() ? json.value("shortcut", "(none in " + text + ")") : "(not an object: " + text + ")";
  };
  auto label = [&] { return tray.item_property(*item, "XAyatanaLabel").value_or("(no label)"); };
  auto start_capture = [&] {
    // The dictation card's capture button comes first.
    ASSERT_NO_FATAL_FAILURE(click("push button", "Eigener Shortcut"));
    ASSERT_TRUE(wait_until([&] { return shows("Taste drücken..."); }, 10s, 100ms)) << seen();
  };
  ASSERT_NO_FATAL_FAILURE(click("combo box", "Einstellungen"));
  ASSERT_NO_FATAL_FAILURE(click("page tab", "Erweitert"));
  EXPECT_TRUE(wait_until([&] { return shows("Aktuell: Standard (Alt+Q)"); }, 10s, 100ms)) << seen();
  // The translation shortcut never set: its default, not the text answered for it.
  EXPECT_TRUE(shows("Aktuell: Standard (Alt+W)")) << seen();
  EXPECT_EQ(stored(), "@") << "showing the default rewrote nothing";

  // AltGr+Q on de, then a punctuation key: refused with the message, the capture waits on;
  // Escape ends it. Nothing is stored.
  ASSERT_TRUE(desktop.tool({"/usr/bin/setxkbmap", "de"}));
  ASSERT_NO_FATAL_FAILURE(start_capture());
  for (const char* keys : {"ISO_Level3_Shift", "ISO_Level3_Shift+q"}) ASSERT_TRUE(desktop.key(keys)) << keys;
  EXPECT_TRUE(wait_until([&] { return shows("geht nicht als Shortcut"); }, 10s, 100ms)) << seen();
  ASSERT_TRUE(desktop.tool({"/usr/bin/setxkbmap", "us"}));
  ASSERT_TRUE(desktop.key("alt+period"));
  ASSERT_TRUE(desktop.key("Escape"));
  EXPECT_TRUE(wait_until([&] { return !shows("Taste drücken...") && !shows("geht nicht als Shortcut"); }, 10s, 100ms))
      << seen();
  EXPECT_TRUE(shows("Aktuell: Standard (Alt+Q)")) << seen();
  EXPECT_EQ(stored(), "@");
  EXPECT_TRUE(app->running()) << app->output();

  struct Row {
    const char* layout;
    std::vector<std::string> presses;  // xdotool's key names on that layout
    const char* stored;
    const char* shown;
    const char* old_press;  // where the key value would have put it, pressed on this layout
    const char* old_key;    // that key's symbol on this layout, with its modifiers
    unsigned old_modifiers;
  };
  const Row rows[] = {
      // "Alt+Shift+!" would have been the default, Alt+Q.
      {"us", {"shift+alt+1"}, "Alt+Shift+1", "Custom (Alt+Shift+1)", "alt+q", "q", Mod1Mask},
      // The key labelled Y is where US keyboards have Z; "Command+Y" would have been the key labelled Z.
      {"de", {"Super_L", "super+y"}, "Command+Z", "Custom (Super+Z)", "super+z", "z", Mod4Mask},
      // The key labelled A is where US keyboards have Q; "Control+A" would have been the key labelled Q.
      {"fr", {"ctrl+a"}, "Control+Q", "Custom (Ctrl+Q)", "ctrl+q", "q", ControlMask},
      // "Alt+К" would have been the default, Alt+Q: the key of Й.
      {"ru", {"alt+Cyrillic_ka"}, "Alt+R", "Custom (Alt+R)", "alt+Cyrillic_shorti", "Cyrillic_shorti", Mod1Mask},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.layout);
    ASSERT_TRUE(desktop.tool({"/usr/bin/setxkbmap", row.layout}));
    ASSERT_NO_FATAL_FAILURE(start_capture());
    for (const auto& keys : row.presses) ASSERT_TRUE(desktop.key(keys)) << keys;
    EXPECT_TRUE(wait_until([&] { return shows(std::string("Aktuell: ") + row.shown); }, 10s, 100ms)) << seen();
    EXPECT_EQ(stored(), row.stored);

    // The key the old text would have named is held by nobody, and its press starts nothing:
    // the press of the captured combination after it starts the recording, the next stops it.
    EXPECT_FALSE(grabbed_by_a_client(session.display(), row.old_key, row.old_modifiers));
    const std::string pressed = row.presses.back();
    ASSERT_TRUE(desktop.key(row.old_press));
    ASSERT_TRUE(desktop.key(pressed));
    EXPECT_TRUE(wait_until([&] { return label() == " REC"; }, 10s)) << label() << "\n" << app->output();
    ASSERT_TRUE(desktop.key(pressed));
    EXPECT_TRUE(wait_until([&] { return label().empty(); }, 10s)) << label() << "\n" << app->output();
  }
  // The probe sees a grab where there is one: the last captured combination.
  EXPECT_TRUE(grabbed_by_a_client(session.display(), "Cyrillic_ka", Mod1Mask));
  ASSERT_TRUE(desktop.tool({"/usr/bin/setxkbmap", "us"}));
  EXPECT_TRUE(app->running()) << app->output();
}

}  // namespace
}  // namespace quillo::test
