// The GTK backend in this process, on a private X server, with the real configuration and
// its embedded pages: the IPC bridge and its checks, events, the page policy, the windows
// as their configuration gives them, and the clipboard and dialogs that the pages use.
#include "platform/services.h"
#include "session/app_state.h"
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/commands.h"
#include "backend_stand_in.h"
#include "config/app_context.h"
#include "config/build_settings.h"
#include "loopback_proxy.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_dialogs.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/webview_bridge.h"
#include "shell/plugins/dialog_plugin.h"
#include "support/child_process.h"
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
    builder.manage<session::AppState>(session::make_app_state());
    builder.manage<platform::Services>(services_);
    builder.plugin(std::make_shared<shell::DialogPlugin>());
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

  // A page's first bridge call is a subscription to an event (both views listen from
  // their start): once the window holds one, its page runs and reaches the bridge.
  static bool listening(const App& app, const std::string& window) {
    std::lock_guard lock(app.core()->listeners_mutex);
    for (const auto& listener : app.core()->listeners) {
      if (listener.window_label == window) return true;
    }
    return false;
  }

  bool called(const std::string& window, const std::string& command) const {
    for (const auto& call : calls_) {
      if (call.window == window && call.command == command) return true;
    }
    return false;
  }

  // Runs a program of the desktop to its end while the loop keeps serving this process's
  // windows and selections; its exit status and output.
  std::pair<std::optional<int>, std::string> run_tool(const std::vector<std::string>& argv) {
    ChildProcess child(argv, desktop->environment(), data_.path() / "tool.log");
    std::optional<int> status;
    pump_until([&] { return (status = child.wait_for_exit(std::chrono::milliseconds(0))).has_value(); }, 30s);
    return {status, child.output()};
  }
  // Runs `body` in the page of `main`; its answer, as run_script gives it.
  std::optional<std::string> in_page(shell::GtkBackend& backend, const std::string& body) {
    return run_script(backend.webview("main"), body);
  }

  // A page of the backend stand-in at `url`, in a view of the pages' web context: its
  // requests take the pages' proxy settings. The caller unrefs it.
  static WebKitWebView* open_in_pages_context(shell::GtkBackend& backend, const std::string& url) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(), nullptr));
    g_object_ref_sink(view);
    webkit_web_view_load_uri(view, url.c_str());
    return view;
  }
  // A script that signs in as a page does, leaving the answer in `reply`, then runs `then`.
  static std::string sign_in_then(const std::string& then) {
    return R"js(
      const reply = await fetch('/auth/v1/token?grant_type=password', {method: 'POST',
          headers: {'Content-Type': 'application/json'},
          body: JSON.stringify({email: 'person@example.test', password: 'geheim-123'})});
      )js" + then;
  }
  // No request in the proxy's log from `from` on is for a loopback host.
  static void expect_only_other_hosts_proxied(const Json& log, std::size_t from = 0) {
    for (std::size_t i = from; i < log.size(); ++i) {
      EXPECT_NE(log[i]["target"].get<std::string>().find("models.quillo.test"), std::string::npos)
          << "a loopback request reached the proxy: " << log[i].dump();
    }
  }

  // A call of the page's, what the page sees of its answer, and whether it reaches the
  // command (its message starts with "probe:": the page logs messages of its own).
  struct ProbeCase {
    const char* what;
    std::string body;
    std::string page_sees;
    bool reaches_the_command = false;
  };
  void expect_probes(shell::GtkBackend& backend, const std::vector<ProbeCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      calls_.clear();
      EXPECT_EQ(in_page(backend, c.body), std::optional<std::string>(c.page_sees));
      std::size_t reached = std::count_if(calls_.begin(), calls_.end(), [](const Call& call) {
        return call.command == "log_msg" && call.args.value("msg", "").starts_with("probe:");
      });
      EXPECT_EQ(reached, c.reaches_the_command ? 1u : 0u);
    }
  }

  TempDir data_;
  platform::Services services_;
  std::vector<Call> calls_;  // main thread only
  std::atomic<bool> worker_replied_{false};
};

TEST_F(GtkBackendTest, EmbeddedPagesRunAndCallTheBridgeFromBothWindows) {
  run([&](shell::GtkBackend&, App& app) {
    EXPECT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
    EXPECT_TRUE(pump_until([&] { return listening(app, "recording-indicator"); }, 30s));
  });
}

// WebKit web processes that this process started at or after `since` (clock ticks after
// boot) and that still run: earlier tests' processes may still be ending.
std::vector<std::string> web_processes_started_since(unsigned long long since) {
  std::vector<std::string> pids;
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
    if (parent == getpid() && state != "Z" && std::stoull(field) >= since) pids.push_back(name);
  }
  return pids;
}

std::vector<std::string> environment_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/environ");
  std::vector<std::string> entries;
  for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
  return entries;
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
    ASSERT_TRUE(pump_until([&] { return listening(app, "main") && listening(app, "recording-indicator"); }, 30s));
    auto web_processes = web_processes_started_since(started);
    ASSERT_EQ(web_processes.size(), 1u);
    // It runs with the settings that keep it small all day.
    auto environment = environment_of(web_processes.front());
    for (const char* entry : {"JSC_useDFGJIT=0", "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072"}) {
      EXPECT_NE(std::find(environment.begin(), environment.end(), entry), environment.end()) << entry;
    }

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
  run([&](shell::GtkBackend& backend, App& app) {
    WebKitWebView* view = backend.webview("main");
    ASSERT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
    for (const auto& c : cases) {
      std::string body = std::string("try { const value = await window.__quillo.invoke('") + c.command + "', " +
                         c.args + "); return 'resolved: ' + JSON.stringify(value); }" +
                         " catch (error) { return 'rejected: ' + error; }";
      EXPECT_EQ(run_script(view, body), std::optional<std::string>(c.page_sees)) << c.command;
    }
    EXPECT_TRUE(worker_replied_);
  });
}

// A call longer than the bridge reads is refused before any of it is copied or parsed on the
// main loop: by the page's invoke before it is posted, and by the handler for whatever
// else reaches it. Nothing of it reaches a command.
TEST_F(GtkBackendTest, OverlongCallsAreRefusedBeforeTheyAreRead) {
  const std::string limit = std::to_string(shell::kMaxBridgeMessageLength);
  const std::string too_long = shell::bridge_message_too_long();
  // Each probe's message starts with "probe:" (the page logs messages of its own); the
  // envelope {"cmd":"log_msg","args":{"msg":"probe:"}} is 41 characters.
  const std::string invoke_with = "try { return 'resolved: ' + JSON.stringify(await window.__quillo.invoke('log_msg', {msg: 'probe:' + ";
  const std::string post = "try { return 'answered: ' + JSON.stringify(await window.webkit.messageHandlers.quillo.postMessage(";
  const std::string or_rejected = ")); } catch (error) { return 'rejected: ' + error; }";
  const std::vector<ProbeCase> cases = {
      {"the longest call", invoke_with + "'a'.repeat(" + limit + " - 41)}" + or_rejected, "resolved: null", true},
      {"one character more", invoke_with + "'b'.repeat(" + limit + " - 40)}" + or_rejected, "rejected: " + too_long},
      // Counted as JSON: each line break is written as two characters.
      {"escapes counted", invoke_with + "'\\n'.repeat(" + limit + " / 2)}" + or_rejected, "rejected: " + too_long},
      {"posted past invoke",
       post + "JSON.stringify({cmd: 'log_msg', args: {msg: 'probe:' + 'c'.repeat(" + limit + ")}})" + or_rejected,
       "answered: " + Json{{"error", too_long}}.dump()},
      {"posted as text", post + "'{\"cmd\":\"log_msg\",\"args\":{\"msg\":\"probe:posted\"}}'" + or_rejected,
       R"(answered: {"ok":null})", true},
      // Any other value would first have to be written out as JSON on the main loop.
      {"posted as an object", post + "{cmd: 'log_msg', args: {msg: 'probe:d'}}" + or_rejected,
       R"(answered: {"error":"malformed bridge message"})"},
  };
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
    expect_probes(backend, cases);
  });
}

// A call nested deeper than any of ours is refused before a value is built of it: through
// the page's invoke and posted past it, as a hostile page would. Up to the bound it is read.
TEST_F(GtkBackendTest, CallsNestedPastTheBoundAreMalformed) {
  const std::string malformed = R"({"error":"malformed bridge message"})";
  // The envelope {"cmd":…,"args":{…,"deep":…}} takes two levels.
  auto invoke_deep = [](const std::string& deep) {
    return "try { return 'resolved: ' + JSON.stringify(await window.__quillo.invoke('log_msg', {msg: 'probe:', deep: " +
           deep + "})); } catch (error) { return 'rejected: ' + error; }";
  };
  auto post_deep = [](const std::string& deep) {
    return "try { return 'answered: ' + JSON.stringify(await window.webkit.messageHandlers.quillo.postMessage("
           "'{\"cmd\":\"log_msg\",\"args\":{\"msg\":\"probe:\",\"deep\":' + " +
           deep + " + '}}')); } catch (error) { return 'rejected: ' + error; }";
  };
  const std::vector<ProbeCase> cases = {
      {"arrays at the bound", invoke_deep("JSON.parse('['.repeat(62) + ']'.repeat(62))"), "resolved: null", true},
      {"objects at the bound", invoke_deep("JSON.parse('{\"a\":'.repeat(62) + '1' + '}'.repeat(62))"),
       "resolved: null", true},
      {"arrays one past", invoke_deep("JSON.parse('['.repeat(63) + ']'.repeat(63))"),
       "rejected: malformed bridge message"},
      {"objects one past", invoke_deep("JSON.parse('{\"a\":'.repeat(63) + '1' + '}'.repeat(63))"),
       "rejected: malformed bridge message"},
      {"100,000 arrays posted", post_deep("'['.repeat(100000) + ']'.repeat(100000)"), "answered: " + malformed},
      {"80,000 objects posted", post_deep("'{\"a\":'.repeat(80000) + '1' + '}'.repeat(80000)"),
       "answered: " + malformed},
      {"100,000 arrays posted unclosed", post_deep("'['.repeat(100000)"), "answered: " + malformed},
  };
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
    expect_probes(backend, cases);
    // And the bridge still answers.
    EXPECT_EQ(in_page(backend, invoke_deep("1")), std::optional<std::string>("resolved: null"));
  });
}

TEST_F(GtkBackendTest, EmitReachesListenersInEveryPageUntilTheyUnlisten) {
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return listening(app, "main") && listening(app, "recording-indicator"); }, 30s));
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
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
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

// With the user's proxy variables set, the pages' requests take the proxy as the native
// calls do, except to loopback hosts: the local backend's sign-in (password and tokens)
// would cross the proxy in plain http. A view of the application's web context shows both.
TEST_F(GtkBackendTest, PagesReachLoopbackPastTheUsersProxyAndOtherHostsThroughIt) {
  BackendStandIn server;
  server.admin("POST", "session", {{"email", "person@example.test"}, {"password", "geheim-123"}});
  LoopbackProxy proxy(server, "models.quillo.test");
  ScopedEnv http_proxy("http_proxy", proxy.url());
  ScopedEnv https_proxy("https_proxy", proxy.url());
  ScopedEnv all_proxy("ALL_PROXY", proxy.url());
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
  auto proxied = [&](const std::string& method, const std::string& target) {
    for (const auto& entry : proxy.log()) {
      if (entry["method"] == method && entry["target"] == target) return true;
    }
    return false;
  };
  run([&](shell::GtkBackend& backend, App&) {
    WebKitWebView* view = open_in_pages_context(backend, server.base() + "/");
    ASSERT_TRUE(wait_loaded(view));
    const std::string sign_in = sign_in_then(R"js(
      const session = await reply.json();
      // And a host name for loopback, from the same page.
      await fetch('http://localhost:)js" + std::to_string(server.port()) + R"js(/rest/v1/probe', {mode: 'no-cors'}).catch(() => {});
      return reply.status + ' ' + typeof session.access_token;)js");
    EXPECT_EQ(run_script(view, sign_in), std::optional<std::string>("200 string"));
    EXPECT_EQ(server.requests("/auth/v1/token").size(), 1u);
    EXPECT_EQ(server.requests("/rest/v1/probe").size(), 1u);

    // Other hosts go through it, plain http as a forwarded request, https as a tunnel.
    run_script(view, "await fetch('https://models.quillo.test/m.bin', {mode: 'no-cors'}).catch(() => {}); return '';");
    webkit_web_view_load_uri(view, "http://models.quillo.test/m.bin");
    EXPECT_TRUE(pump_until([&] { return proxied("CONNECT", "models.quillo.test:443"); }, 15s)) << proxy.log().dump();
    EXPECT_TRUE(pump_until([&] { return proxied("GET", "http://models.quillo.test/m.bin"); }, 15s)) << proxy.log().dump();
    expect_only_other_hosts_proxied(proxy.log());
    g_object_unref(view);
  });
}

// A proxy variable that is no address is left out with a line that names it (its value may
// hold a password); what is left stands, loopback stays direct, and with nothing left the
// pages go direct: never WebKit's own resolver, which reads the variables without exemption.
TEST_F(GtkBackendTest, AMalformedProxyVariableIsLeftOutAndLoopbackStaysDirect) {
  BackendStandIn server;
  server.admin("POST", "session", {{"email", "person@example.test"}, {"password", "geheim-123"}});
  LoopbackProxy proxy(server, "models.quillo.test");
  // A malformed value that still names the recording proxy, for a resolver that would take it anyway.
  const std::string near_proxy = proxy.url() + "/%zz";
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> variables;
    std::vector<std::string> named;
    bool through_proxy;  // the remaining variables still send other hosts through it
  };
  const Case cases[] = {
      {"all_proxy with a port that is no number",
       {{"all_proxy", "http://user:secret@proxy.corp:port"}, {"http_proxy", proxy.url()}, {"https_proxy", proxy.url()}},
       {"all_proxy"}, true},
      {"ALL_PROXY with a broken escape",
       {{"ALL_PROXY", "%zz"}, {"http_proxy", proxy.url()}, {"https_proxy", std::nullopt}}, {"ALL_PROXY"}, true},
      {"every variable malformed",
       {{"http_proxy", near_proxy}, {"https_proxy", near_proxy}, {"all_proxy", "http://proxy.corp:port"}},
       {"http_proxy", "https_proxy", "all_proxy"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      auto given = c.variables.find(name);
      env.push_back(std::make_unique<ScopedEnv>(name, given == c.variables.end() ? std::nullopt : given->second));
    }
    server.admin("POST", "reset", Json::object());
    const std::size_t proxied_before = proxy.log().size();
    ::testing::internal::CaptureStderr();
    run([&](shell::GtkBackend& backend, App&) {
      WebKitWebView* view = open_in_pages_context(backend, server.base() + "/");
      ASSERT_TRUE(wait_loaded(view));
      const std::string sign_in = sign_in_then("return reply.status + '';");
      EXPECT_EQ(run_script(view, sign_in), std::optional<std::string>("200"));
      EXPECT_EQ(server.requests("/auth/v1/token").size(), 1u);
      // Another host: through what is left of the proxy settings, or direct (no such host).
      // The fetch has ended by now: a proxy it went through has logged it.
      run_script(view, "await fetch('http://models.quillo.test/m.bin', {mode: 'no-cors'}).catch(() => {}); return '';");
      EXPECT_EQ(proxy.log().size() > proxied_before, c.through_proxy) << proxy.log().dump();
      expect_only_other_hosts_proxied(proxy.log(), proxied_before);
      g_object_unref(view);
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const auto& name : c.named) {
      EXPECT_NE(said.find(name + " is not a proxy address"), std::string::npos) << said;
    }
    for (const char* value : {"secret", "proxy.corp", "%zz"}) EXPECT_EQ(said.find(value), std::string::npos) << said;
  }
}

TEST_F(GtkBackendTest, WindowsFollowTheirConfigurationCarryTheIconAndTheIndicatorNeverTakesTheFocus) {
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

    // Both carry the built-in icon, as a window manager reads it: width, height, ARGB pixels.
    auto icon = config::build_app_context().window_icon;
    std::vector<unsigned long> expected = {icon.width, icon.height};
    for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
      const auto* p = &icon.pixels[i];
      expected.push_back(static_cast<unsigned long>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
    }
    EXPECT_EQ(x.cardinals(*settings, "_NET_WM_ICON"), expected);
    EXPECT_EQ(x.cardinals(*indicator, "_NET_WM_ICON"), expected);

    auto monitor = backend.primary_monitor();
    ASSERT_TRUE(monitor.ok() && monitor->has_value());
    EXPECT_EQ((*monitor)->width_px, 1280);
    EXPECT_EQ((*monitor)->height_px, 1024);
    EXPECT_EQ((*monitor)->scale_factor, 1.0);
  });
}

TEST_F(GtkBackendTest, CopiedTextIsWhatAnotherClientPastesAlsoWithTheSettingsWindowHidden) {
  services_.clipboard = std::make_shared<platform::GtkClipboard>();
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
    X11Probe x(desktop->display());
    auto settings = x.find_by_role("main");
    ASSERT_TRUE(settings);
    const std::pair<const char*, bool> cases[] = {
        {"Grüße aus Köln 🎙️ – 5 €\nzweite Zeile", false},
        {"Ärger über Öl 😀\n\tund 中文", true},
    };
    for (const auto& [text, hidden] : cases) {
      SCOPED_TRACE(hidden ? "hidden" : "shown");
      if (hidden) {
        ASSERT_TRUE(backend.hide_window("main").ok());
        ASSERT_TRUE(pump_until([&] { return !x.is_mapped(*settings); }, 10s));
      }
      EXPECT_EQ(in_page(backend, "await window.__quillo.invoke('copy_to_clipboard', {text: " + Json(text).dump() +
                                     "}); return 'copied';"),
                std::optional<std::string>("copied"));
      auto [status, pasted] = run_tool({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
      EXPECT_EQ(status, std::optional<int>(0)) << pasted;
      EXPECT_EQ(pasted, text);
    }
  });
}

TEST_F(GtkBackendTest, AskShowsADialogThatTheKeyboardAnswersBothWays) {
  services_.dialogs = std::make_shared<platform::GtkDialogs>();
  const struct {
    const char* keys;
    const char* answer;
  } cases[] = {
      {"Return", "true"},           // the yes button is the default
      {"Escape", "false"},          // closing is no
      {"shift+Tab space", "false"},  // the focus moved to the no button
  };
  run([&](shell::GtkBackend& backend, App& app) {
    ASSERT_TRUE(pump_until([&] { return listening(app, "main"); }, 30s));
    X11Probe x(desktop->display());
    auto settings = x.find_by_role("main");
    ASSERT_TRUE(settings);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.keys);
      ASSERT_EQ(in_page(backend,
                        "window.__answer = 'none';"
                        "window.__quillo.invoke('plugin:dialog|ask', {message: 'Konto wirklich löschen?',"
                        "  title: 'Konto löschen', kind: 'warning', yesButtonLabel: 'Löschen', noButtonLabel: 'Abbrechen'})"
                        ".then((yes) => { window.__answer = String(yes); }, (e) => { window.__answer = 'error: ' + e; });"
                        "return 'asked';"),
                std::optional<std::string>("asked"));
      // No window manager runs here: the dialog takes the focus itself, as it asks to.
      unsigned long dialog = 0;
      ASSERT_TRUE(pump_until(
          [&] {
            dialog = x.input_focus();
            return dialog != *settings && x.is_top_level(dialog) &&
                   x.utf8_title(dialog) == std::optional<std::string>("Konto löschen");
          },
          10s));
      EXPECT_TRUE(x.is_mapped(dialog));
      EXPECT_EQ(in_page(backend, "return window.__answer;"), std::optional<std::string>("none")) << "answered unasked";

      std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "50"};
      for (std::string keys = c.keys; !keys.empty();) {
        auto space = keys.find(' ');
        argv.push_back(keys.substr(0, space));
        keys = space == std::string::npos ? "" : keys.substr(space + 1);
      }
      auto [status, output] = run_tool(argv);
      ASSERT_EQ(status, std::optional<int>(0)) << output;
      EXPECT_TRUE(pump_until([&] { return in_page(backend, "return window.__answer;") == c.answer; }, 10s))
          << in_page(backend, "return window.__answer;").value_or("(no answer)");
      EXPECT_TRUE(pump_until([&] { return !x.is_top_level(dialog); }, 10s)) << "the dialog is gone";
    }
  });
}

}  // namespace
}  // namespace quillo::test
