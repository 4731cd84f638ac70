// The GTK backend in this process, on a private X server, with the real configuration and
// its embedded pages: the IPC bridge and its checks, events, the page policy and the
// windows as their configuration gives them.
#include "app/app_state.h"
#include "platform/services.h"
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/commands.h"
#include "config/app_context.h"
#include "config/build_settings.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/webview_bridge.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;
using shell::App;
using shell::InvokeRequest;
using shell::Responder;

DesktopSession* desktop = nullptr;

// GTK connects to one display per process: one private desktop for every test here.
class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop = new DesktopSession();
    desktop->apply_to_this_process();
  }
  void TearDown() override {
    delete desktop;
    desktop = nullptr;
  }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

struct Call {
  std::string window;
  std::string command;
  Json args;
};

class GtkBackendTest : public ::testing::Test {
 protected:
  // Builds the application on the real backend and runs its loop; `body` runs on the
  // loop once the windows exist, and the loop ends after it.
  void run(const std::function<void(shell::GtkBackend&, App&)>& body) {
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    auto owned = std::make_unique<shell::GtkBackend>();
    shell::GtkBackend* backend = owned.get();
    shell::Builder builder(std::move(owned));
    // The real page hands over its session on start: the commands need the state.
    builder.manage<app::AppState>(app::make_app_state());
    builder.manage<platform::Services>(platform::Services{});
    builder.invoke_handler([this](App& app, InvokeRequest request, Responder respond) {
      calls_.push_back({request.window_label, request.command, request.args});
      if (request.command == "echo_from_worker") {
        std::thread([this, args = request.args, respond] {
          worker_replied_ = true;
          respond(args);
        }).detach();
        return;
      }
      app::dispatch_command(app, std::move(request), std::move(respond));
    });
    builder.setup([&body, backend](App& app) {
      run_then_quit([&body, backend, app]() mutable { body(*backend, app); });
      return ok();
    });
    auto app = builder.build(config::build_app_context());
    ASSERT_TRUE(app.ok()) << app.error();
    shell::run_app(*app);
  }

  bool called(const std::string& window, const std::string& command) const {
    for (const auto& call : calls_) {
      if (call.window == window && call.command == command) return true;
    }
    return false;
  }

  TempDir data_;
  std::vector<Call> calls_;  // main thread only
  std::atomic<bool> worker_replied_{false};
};

TEST_F(GtkBackendTest, EmbeddedPagesRunAndCallTheBridgeFromBothWindows) {
  run([&](shell::GtkBackend&, App&) {
    EXPECT_TRUE(pump_until([&] { return called("main", "log_msg"); }, 30s));
    EXPECT_TRUE(pump_until([&] { return called("recording-indicator", "log_msg"); }, 30s));
  });
}

// WebKit web processes that this process started at or after `since` (clock ticks after
// boot) and that still run: earlier tests' processes may still be ending.
int web_processes_started_since(unsigned long long since) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (text.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state, field;
    long parent = 0;
    fields >> state >> parent;
    for (int i = 5; i <= 22; ++i) fields >> field;  // field 22: starttime
    if (parent == getpid() && state != "Z" && std::stoull(field) >= since) ++count;
  }
  return count;
}

unsigned long long ticks_since_boot() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  auto hz = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
  return static_cast<unsigned long long>(now.tv_sec) * hz + static_cast<unsigned long long>(now.tv_nsec) * hz / 1000000000ull;
}

TEST_F(GtkBackendTest, BothPagesShareOneWebProcessAndOneOutlivesTheOther) {
  unsigned long long started = ticks_since_boot();
  run([&](shell::GtkBackend& backend, App& app) {
    // Both pages run once each has subscribed to an event.
    auto listening = [&](const std::string& window) {
      std::lock_guard lock(app.core()->listeners_mutex);
      for (const auto& listener : app.core()->listeners) {
        if (listener.window_label == window) return true;
      }
      return false;
    };
    ASSERT_TRUE(pump_until([&] { return listening("main") && listening("recording-indicator"); }, 30s));
    EXPECT_EQ(web_processes_started_since(started), 1);

    // Each page still speaks as its own window: a call carries its window's label.
    for (const char* label : {"main", "recording-indicator"}) {
      std::string script = std::string("return JSON.stringify(await window.__quillo.invoke('log_msg', {msg: 'from ") +
                           label + "'}));";
      EXPECT_EQ(run_script(backend.webview(label), script), std::optional<std::string>("null"));
    }
    for (const auto& call : calls_) {
      if (call.command == "log_msg" && call.args.value("msg", "").starts_with("from ")) {
        EXPECT_EQ(call.args["msg"], "from " + call.window);
      }
    }
    EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.args.value("msg", "").starts_with("from "); }), 2);

    // The settings window goes for good; the indicator's page keeps calling and listening.
    WebKitWebView* indicator = backend.webview("recording-indicator");
    ASSERT_EQ(run_script(indicator, "window.__got = []; await window.__quillo.listen('ping', e => window.__got.push(e.payload)); return 'ok';"),
              std::optional<std::string>("ok"));
    gtk_widget_destroy(GTK_WIDGET(backend.native_window("main")));
    EXPECT_FALSE(backend.has_window("main"));
    app.emit("ping", 7);
    EXPECT_TRUE(pump_until([&] { return run_script(indicator, "return JSON.stringify(window.__got);") == std::optional<std::string>("[7]"); }, 10s));
    calls_.clear();
    EXPECT_EQ(run_script(indicator, "return JSON.stringify(await window.__quillo.invoke('echo_from_worker', {n: 8}));"),
              std::optional<std::string>(R"({"n":8})"));
    EXPECT_TRUE(called("recording-indicator", "echo_from_worker"));
  });
}

TEST_F(GtkBackendTest, CallsResolveOrRejectInThePage) {
  struct Case {
    const char* command;
    const char* args;
    const char* page_sees;
  };
  const Case cases[] = {
      {"log_msg", R"({"msg":"hello"})", "resolved: null"},
      {"no_such_command", "{}", "rejected: command no_such_command not found"},
      {"plugin:window|set_position", R"({"x":1,"y":2})",
       R"(rejected: plugin:window|set_position not allowed on window "main")"},
      // Answered on a worker thread; the answer still reaches the page.
      {"echo_from_worker", R"({"echo":["grüße",1,2.5,null,{"nested":true}]})",
       R"(resolved: {"echo":["grüße",1,2.5,null,{"nested":true}]})"},
  };
  run([&](shell::GtkBackend& backend, App&) {
    WebKitWebView* view = backend.webview("main");
    ASSERT_TRUE(pump_until([&] { return called("main", "log_msg"); }, 30s));
    for (const auto& c : cases) {
      std::string body = std::string("try { const value = await window.__quillo.invoke('") + c.command + "', " +
                         c.args + "); return 'resolved: ' + JSON.stringify(value); }" +
                         " catch (error) { return 'rejected: ' + error; }";
      EXPECT_EQ(run_script(view, body), std::optional<std::string>(c.page_sees)) << c.command;
    }
    EXPECT_TRUE(worker_replied_);
  });
}

TEST_F(GtkBackendTest, EmitReachesListenersInEveryPageUntilTheyUnlisten) {
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return called("main", "log_msg") && called("recording-indicator", "log_msg"); }, 30s));
    const char* subscribe =
        "window.__got = []; window.__stop = await window.__quillo.listen('ping', e => window.__got.push(e.payload));"
        "await window.__quillo.listen('barrier', () => window.__got.push('barrier')); return 'ok';";
    for (const char* label : {"main", "recording-indicator"}) {
      ASSERT_EQ(run_script(backend.webview(label), subscribe), std::optional<std::string>("ok"));
    }
    app.emit("ping", Json{{"n", 1}});
    auto got = [&](const char* label) { return run_script(backend.webview(label), "return JSON.stringify(window.__got);"); };
    for (const char* label : {"main", "recording-indicator"}) {
      EXPECT_TRUE(pump_until([&] { return got(label) == std::optional<std::string>(R"([{"n":1}])"); }, 10s)) << label;
    }
    ASSERT_EQ(run_script(backend.webview("main"), "await window.__stop(); return 'ok';"), std::optional<std::string>("ok"));
    app.emit("ping", Json{{"n", 2}});
    app.emit("barrier", nullptr);
    EXPECT_TRUE(pump_until([&] { return got("main") == std::optional<std::string>(R"([{"n":1},"barrier"])"); }, 10s))
        << got("main").value_or("(no answer)");
  });
}

TEST_F(GtkBackendTest, PagesOfOtherOriginsCannotCall) {
  run([&](shell::GtkBackend& backend, App&) {
    std::atomic<int> reached{0};
    shell::WebviewBridge bridge("probe", [&](InvokeRequest request, Responder respond) {
      ++reached;
      // Answered straight from a worker thread: the bridge itself must take it to the main loop.
      std::thread([respond, args = request.args] { respond(args); }).detach();
    });
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                              "user-content-manager", bridge.content_manager(), nullptr));
    g_object_ref_sink(view);
    bridge.bind(view);
    const std::string post =
        "try { return 'answered: ' + JSON.stringify(await window.webkit.messageHandlers.quillo.postMessage("
        "{cmd: 'log_msg', args: {msg: 'x'}})); } catch (error) { return 'rejected: ' + error; }";
    const std::string refused = R"(answered: {"error":"calls are accepted only from the application's own pages"})";

    webkit_web_view_load_html(view, "<p>not ours</p>", "http://127.0.0.1/");
    ASSERT_TRUE(wait_loaded(view));
    EXPECT_EQ(run_script(view, "return typeof window.__quillo;"), std::optional<std::string>("undefined"));
    EXPECT_EQ(run_script(view, post), std::optional<std::string>(refused));

    webkit_web_view_load_uri(view, "data:text/html,<p>not ours either</p>");
    ASSERT_TRUE(wait_loaded(view));
    EXPECT_EQ(run_script(view, post), std::optional<std::string>(refused));
    EXPECT_EQ(reached, 0);

    // The same view on our own page is answered.
    webkit_web_view_load_uri(view, "quillo://localhost/index.html");
    ASSERT_TRUE(wait_loaded(view));
    EXPECT_EQ(run_script(view, "return JSON.stringify(await window.__quillo.invoke('echo', {a: [1, 'b']}));"),
              std::optional<std::string>(R"({"a":[1,"b"]})"));
    EXPECT_GE(reached, 1);
    g_object_unref(view);
  });
}

TEST_F(GtkBackendTest, PagesRunOnlyTheirOwnScriptsAndConnectOnlyToTheBackend) {
  run([&](shell::GtkBackend& backend, App&) {
    ASSERT_TRUE(pump_until([&] { return called("main", "log_msg"); }, 30s));
    std::string body = std::string(R"js(
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true';
      document.head.appendChild(inline);
      const remote = document.createElement('script');
      remote.src = 'https://scripts.example.invalid/x.js';
      document.head.appendChild(remote);
      const elsewhere = await fetch('http://127.0.0.1:9/').then(() => 'fetched', () => 'failed');
      const backend = await fetch(')js") + config::build::kBackendUrl + R"js(/').then(() => 'fetched', () => 'failed');
      for (let i = 0; i < 250 && violations.length < 3; i++) await new Promise((r) => setTimeout(r, 20));
      return JSON.stringify({inline: window.__inlineRan === true, elsewhere, violations: violations.sort()});
    )js";
    auto result = run_script(backend.webview("main"), body);
    ASSERT_TRUE(result);
    auto seen = Json::parse(*result, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << *result;
    EXPECT_FALSE(seen["inline"].get<bool>()) << "an inline script ran";
    EXPECT_EQ(seen["elsewhere"], "failed");
    std::vector<std::string> violations = seen["violations"];
    ASSERT_EQ(violations.size(), 3u) << *result << " (a fetch to the backend must not be a violation)";
    EXPECT_EQ(violations[0], "connect-src");
    EXPECT_TRUE(violations[1].starts_with("script-src")) << violations[1];
    EXPECT_TRUE(violations[2].starts_with("script-src")) << violations[2];
  });
}

TEST_F(GtkBackendTest, WindowsFollowTheirConfigurationAndTheIndicatorNeverTakesTheFocus) {
  run([&](shell::GtkBackend& backend, App&) {
    X11Probe x(desktop->display());
    std::optional<unsigned long> settings, indicator;
    ASSERT_TRUE(pump_until([&] { return (settings = x.find_by_role("main")) && x.is_mapped(*settings); }, 20s));
    ASSERT_TRUE(pump_until([&] { return (indicator = x.find_by_role("recording-indicator")).has_value(); }, 20s));
    EXPECT_FALSE(x.is_mapped(*indicator));

    unsigned long typing_into = x.create_focused_window();
    ASSERT_EQ(x.input_focus(), typing_into);

    ASSERT_TRUE(backend.show_window("recording-indicator").ok());
    ASSERT_TRUE(pump_until([&] { return x.is_mapped(*indicator); }, 10s));
    auto where = x.geometry(*indicator);
    EXPECT_EQ(where.x, 20);
    EXPECT_EQ(where.y, 20);
    EXPECT_EQ(where.width, 120);
    EXPECT_EQ(where.height, 56);
    EXPECT_EQ(x.input_hint(*indicator), std::optional<bool>(false));
    EXPECT_EQ(x.atoms(*indicator, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NOTIFICATION"});
    auto state = x.atoms(*indicator, "_NET_WM_STATE");
    for (const char* expected : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
      EXPECT_NE(std::find(state.begin(), state.end(), expected), state.end()) << expected;
    }
    // Shown again while mapped, asked for the focus, moved: the focus stays where it was.
    ASSERT_TRUE(backend.show_window("recording-indicator").ok());
    ASSERT_TRUE(backend.focus_window("recording-indicator").ok());
    ASSERT_TRUE(backend.move_window("recording-indicator", 40, 30).ok());
    ASSERT_TRUE(pump_until([&] { return x.geometry(*indicator).x == 40; }, 10s));
    gdk_display_sync(gdk_display_get_default());
    EXPECT_EQ(x.input_focus(), typing_into);

    // The probe does see focus moves: focusing the settings window takes it there.
    ASSERT_TRUE(backend.focus_window("main").ok());
    EXPECT_TRUE(pump_until([&] { return x.input_focus() == *settings; }, 10s));

    ASSERT_TRUE(backend.hide_window("recording-indicator").ok());
    EXPECT_TRUE(pump_until([&] { return !x.is_mapped(*indicator); }, 10s));
    EXPECT_FALSE(backend.show_window("no-such-window").ok());

    auto monitor = backend.primary_monitor();
    ASSERT_TRUE(monitor.ok() && monitor->has_value());
    EXPECT_EQ((*monitor)->width_px, 1280);
    EXPECT_EQ((*monitor)->height_px, 1024);
    EXPECT_EQ((*monitor)->scale_factor, 1.0);
  });
}

}  // namespace
}  // namespace quillo::test
