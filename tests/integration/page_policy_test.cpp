// The served pages' Content-Security-Policy against what the web UI needs: the sign-in form,
// whose library styles itself with inline style elements, renders styled in WebKitGTK and
// the page reports no violation, while the policy still refuses inline script.
#include <gtest/gtest.h>

#include "app/run.h"
#include "base/json.h"
#include "platform/services.h"
#include "shell/builder.h"
#include "shell/default_backend.h"
#include "shell/gtk/gtk_backend.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop_session.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// Installed before any page script, so that violations during the load are seen too.
constexpr char kViolationRecorder[] =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation',"
    "  e => window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));";

TEST(PagePolicy, SignInFormRendersStyledWithoutViolations) {
  DesktopSession desktop;
  desktop.apply_to_this_process();
  StatusNotifierHost tray(desktop.bus_address());

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    auto& backend = dynamic_cast<shell::GtkBackend&>(app.backend());
    WebKitWebView* page = backend.webview("main");
    ASSERT_TRUE(wait_loaded(page));
    WebKitUserScript* recorder =
        webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(page), recorder);
    webkit_user_script_unref(recorder);
    webkit_web_view_reload(page);

    // The reloaded page has the recorder and, once the app has rendered, the form.
    std::optional<std::string> ready;
    ASSERT_TRUE(pump_until(
        [&] {
          ready = run_script(page, "return String(Array.isArray(window.__violations) &&"
                                   "  !!document.querySelector('form label[for=email]'));");
          return ready == "true";
        },
        30s))
        << ready.value_or("(no answer)");

    auto answer = run_script(page,
                             "const label = getComputedStyle(document.querySelector('label[for=email]'));"
                             "const input = getComputedStyle(document.querySelector('input[name=email]'));"
                             "const button = getComputedStyle(document.querySelector('form button[type=submit]'));"
                             "return JSON.stringify({"
                             "  labelColor: label.color, inputBackground: input.backgroundColor,"
                             "  inputColor: input.color, buttonBackground: button.backgroundColor,"
                             "  buttonDisplay: button.display, buttonWidth: button.width,"
                             "  formWidth: getComputedStyle(document.querySelector('form')).width,"
                             "  violations: window.__violations});");
    ASSERT_TRUE(answer);
    Json styles = Json::parse(*answer, nullptr, false);
    ASSERT_TRUE(styles.is_object()) << *answer;
    // The library's own (inline) theme: label colour and full-width flex button come only from it.
    EXPECT_EQ(styles["labelColor"], "rgb(148, 163, 184)") << *answer;
    EXPECT_EQ(styles["buttonDisplay"], "flex") << *answer;
    EXPECT_EQ(styles["buttonWidth"], styles["formWidth"]) << *answer;
    EXPECT_EQ(styles["buttonBackground"], "rgb(124, 58, 237)") << *answer;
    EXPECT_EQ(styles["inputBackground"], "rgb(15, 23, 42)") << *answer;
    EXPECT_EQ(styles["inputColor"], "rgb(255, 255, 255)") << *answer;
    EXPECT_EQ(styles["violations"], Json::array()) << *answer;

    // The recorder does see a violation: an inline script is still refused.
    auto refused = run_script(page,
                              "const script = document.createElement('script');"
                              "script.textContent = 'window.__inlineRan = true;';"
                              "document.head.appendChild(script);"
                              "for (let i = 0; i < 250 && window.__violations.length === 0; ++i)"
                              "  await new Promise(r => setTimeout(r, 20));"
                              "return JSON.stringify({ran: window.__inlineRan === true,"
                              "                       violations: window.__violations});");
    ASSERT_TRUE(refused);
    Json result = Json::parse(*refused, nullptr, false);
    ASSERT_TRUE(result.is_object()) << *refused;
    EXPECT_EQ(result["ran"], false) << *refused;
    ASSERT_EQ(result["violations"].size(), 1u) << *refused;
    EXPECT_EQ(result["violations"][0].get<std::string>().rfind("script-src", 0), 0u) << *refused;
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
