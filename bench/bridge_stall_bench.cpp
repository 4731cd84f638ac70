// The longest stall of the application's main loop while its settings page sends a call
// with a 128 MiB argument through the bridge, posts 128 MiB past the bridge's invoke (as
// text and as an object), sends the longest call that the bridge reads, and posts calls
// nested 100,000 arrays and 80,000 objects deep. A stall is the
// longest gap between the ticks of a 1 ms timer of high priority. bench/bridge_stall.sh runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/json.h"
#include "platform/services.h"
#include "shell/builder.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_backend.h"
#include "support/desktop/gtk_loop.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class StallMonitor {
 public:
  StallMonitor() : source_(g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallMonitor::tick, this, nullptr)) {}
  ~StallMonitor() { g_source_remove(source_); }

  void reset() {
    last_ = Clock::now();
    longest_ = Clock::duration::zero();
  }
  double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  static gboolean tick(gpointer self) {
    auto* monitor = static_cast<StallMonitor*>(self);
    auto now = Clock::now();
    monitor->longest_ = std::max(monitor->longest_, now - monitor->last_);
    monitor->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  guint source_;
  Clock::time_point last_ = Clock::now();
  Clock::duration longest_{};
};

struct Case {
  std::string name;
  std::string body;  // run in the page; its answer tells what the bridge did
  std::string expected;
};

std::vector<Case> cases() {
  using quillo::shell::bridge_message_too_long;
  const std::string big = "'x'.repeat(128 * 1024 * 1024)";
  const std::string answered = "try { return 'answered: ' + JSON.stringify(await ";
  const std::string post = answered + "window.webkit.messageHandlers.quillo.postMessage(";
  const std::string or_rejected = ")); } catch (error) { return 'rejected: ' + error; }";
  const std::string refused = "answered: " + quillo::Json{{"error", bridge_message_too_long()}}.dump();
  // The envelope {"cmd":"log_msg","args":{"msg":""}} is 35 characters.
  const std::string longest = "'y'.repeat(" + std::to_string(quillo::shell::kMaxBridgeMessageLength - 35) + ")";
  return {
      // Whatever else holds the loop up on this machine meanwhile.
      {"a short call (log_msg, the floor)", answered + "window.__quillo.invoke('log_msg', {msg: 'x'}" + or_rejected,
       "answered: null"},
      {"bridge call with a 128 MiB argument (save_vocab)",
       answered + "window.__quillo.invoke('save_vocab', {vocab: " + big + "}" + or_rejected,
       "rejected: " + bridge_message_too_long()},
      {"128 MiB posted past invoke as text",
       post + "JSON.stringify({cmd: 'save_vocab', args: {vocab: " + big + "}})" + or_rejected, refused},
      {"128 MiB posted past invoke as an object", post + "{cmd: 'save_vocab', args: {vocab: " + big + "}}" + or_rejected,
       R"(answered: {"error":"malformed bridge message"})"},
      {"the longest call the bridge reads (log_msg, 512 KiB)",
       answered + "window.__quillo.invoke('log_msg', {msg: " + longest + "}" + or_rejected, "answered: null"},
      {"100,000 arrays deep posted past invoke (200 KB)",
       post + "'{\"cmd\":\"log_msg\",\"args\":{\"msg\":\"x\",\"deep\":' + '['.repeat(100000) + ']'.repeat(100000) + "
              "'}}'" + or_rejected,
       R"(answered: {"error":"malformed bridge message"})"},
      {"80,000 objects deep posted past invoke (480 KB, unclosed)",
       post + "'{\"cmd\":\"log_msg\",\"args\":' + '{\"a\":'.repeat(80000)" + or_rejected,
       R"(answered: {"error":"malformed bridge message"})"},
  };
}

class StallBackend : public quillo::shell::GtkBackend {
 public:
  void set_handlers(quillo::shell::BackendHandlers handlers) override {
    auto forward = handlers.on_invoke;
    handlers.on_invoke = [this, forward](quillo::shell::InvokeRequest request, quillo::shell::Responder respond) {
      if (request.window_label == "main") page_ran_ = true;
      forward(std::move(request), std::move(respond));
    };
    GtkBackend::set_handlers(std::move(handlers));
  }

  int run(const quillo::shell::AppContext& context, std::function<void()> on_started) override {
    return GtkBackend::run(context, [this, on_started] {
      on_started();
      g_idle_add(+[](gpointer self) -> gboolean {
        static_cast<StallBackend*>(self)->measure();
        return G_SOURCE_REMOVE;
      }, this);
    });
  }

 private:
  void measure() {
    if (!quillo::test::pump_until([this] { return page_ran_; }, 60s)) {
      std::fprintf(stderr, "the settings page never called the bridge\n");
      std::exit(1);
    }
    StallMonitor monitor;
    for (const auto& c : cases()) {
      // Each case several times: the web process's first large strings cost it more.
      double worst = 0;
      bool as_expected = true;
      std::string answer;
      for (int run = 0; run < 3; ++run) {
        quillo::test::pump_until([] { return false; }, 200ms);
        monitor.reset();
        answer = quillo::test::run_script(webview("main"), c.body, 180s).value_or("(no answer in 180 s)");
        // What the loop does after the answer (freeing, collecting) counts too.
        quillo::test::pump_until([] { return false; }, 300ms);
        worst = std::max(worst, monitor.longest_ms());
        as_expected = as_expected && answer == c.expected;
      }
      std::printf("%s: longest stall %.1f ms of 3 runs; the page saw: %.200s\n", c.name.c_str(), worst, answer.c_str());
      std::printf("bench-result\t%s\t<= 50 ms longest main-loop stall%s\t%.1f ms, worst of 3\t%s\n", c.name.c_str(),
                  as_expected ? "" : " (and the expected answer)", worst, worst <= 50 && as_expected ? "met" : "short");
    }
    std::fflush(stdout);
    std::exit(0);
  }

  bool page_ran_ = false;
};

}  // namespace

int main() {
  return quillo::shell::run_app(
      quillo::app::build_application(std::make_unique<StallBackend>(), quillo::platform::make_linux_services()));
}
