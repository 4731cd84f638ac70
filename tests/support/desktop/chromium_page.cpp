#include "support/desktop/chromium_page.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <vector>

#include "support/wait.h"

namespace quillo::test {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string data_url(const std::string& html) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "data:text/html;charset=utf-8,";
  for (unsigned char c : html) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Top-level windows of the X server whose WM_CLASS names Chromium.
std::vector<Window> chromium_windows(Display* display) {
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetClassHint(display, children[i], &hint)) {
      bool chromium = hint.res_class && std::string(hint.res_class).find("hromium") != std::string::npos;
      if (chromium && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
        found.push_back(children[i]);
      }
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  XFree(children);
  return found;
}

}  // namespace

ChromiumPage::ChromiumPage(const std::string& html) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0) return;
  if (pipe2(from, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {"/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                                   "--user-data-dir=" + profile_.path().string(), "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--disable-gpu",
                                   "--disable-features=Translate,MediaRouter", "--password-store=basic",
                                   "--remote-debugging-pipe", "--window-position=0,0", "--window-size=800,600",
                                   data_url(html)};
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // Through fresh numbers: a pipe end may already be 3 or 4, and keep its close-on-exec.
    int in = dup(to[0]), out = dup(from[1]);
    dup2(in, 3);
    dup2(out, 4);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  to_browser_ = to[1];
  from_browser_ = from[0];
  if (pid_ < 0) return;
  // The page's target, and a session on it.
  for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline && session_.empty();) {
    auto targets = call("Target.getTargets", "{}", false, std::chrono::seconds(10));
    if (!targets) break;
    for (const auto& target : Json::parse(*targets).value("targetInfos", Json::array())) {
      if (target.value("type", "") != "page") continue;
      auto attached = call("Target.attachToTarget",
                           Json{{"targetId", target["targetId"]}, {"flatten", true}}.dump(), false,
                           std::chrono::seconds(10));
      if (attached) session_ = Json::parse(*attached).value("sessionId", "");
      break;
    }
    if (session_.empty()) usleep(50'000);
  }
}

ChromiumPage::~ChromiumPage() {
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<std::string> ChromiumPage::call(const std::string& method, const std::string& params_json,
                                              bool in_session, std::chrono::milliseconds timeout) {
  int id = next_id_++;
  Json message{{"id", id}, {"method", method}, {"params", Json::parse(params_json)}};
  if (in_session) message["sessionId"] = session_;
  std::string text = message.dump();
  text.push_back('\0');
  for (std::size_t sent = 0; sent < text.size();) {
    ssize_t n = write(to_browser_, text.data() + sent, text.size() - sent);
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  for (auto deadline = Clock::now() + timeout;;) {
    for (std::size_t end; (end = pending_.find('\0')) != std::string::npos;) {
      std::string one = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      Json reply = Json::parse(one, nullptr, false);
      if (reply.is_discarded() || reply.value("id", -1) != id) continue;  // events, other replies
      if (reply.contains("error")) return std::nullopt;
      return reply["result"].dump();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{from_browser_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(from_browser_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ChromiumPage::evaluate(const std::string& expression, std::chrono::milliseconds timeout) {
  auto result = call("Runtime.evaluate",
                     Json{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}.dump(), true,
                     timeout);
  if (!result) return std::nullopt;
  Json value = Json::parse(*result)["result"].value("value", Json());
  return value.is_string() ? value.get<std::string>() : value.dump();
}

bool ChromiumPage::take_focus() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool focused = wait_until(
      [&] {
        auto windows = chromium_windows(display);
        if (windows.empty()) return false;
        XSetInputFocus(display, windows.front(), RevertToParent, CurrentTime);
        XSync(display, False);
        return evaluate("document.hasFocus() && document.activeElement === document.querySelector('textarea')") ==
               "true";
      },
      std::chrono::seconds(30), std::chrono::milliseconds(50));
  XCloseDisplay(display);
  // The browser drops input for a page that has not been shown yet: two frames drawn.
  return focused && evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => "
                             "done(true))))") == "true";
}

}  // namespace quillo::test
