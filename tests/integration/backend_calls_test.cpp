// Polishing, translation and the usage report against the local backend stand-in, through
// the real HTTP client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/cloud_polish.h"
#include "base/stored_text.h"
#include "backend_stand_in.h"
#include "config/app_context.h"
#include "history/history.h"
#include "platform/linux/curl_http_client.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "stats/usage_report.h"
#include "support/deep_json.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

platform::Services real_http() {
  platform::Services services;
  services.http_client = std::make_shared<platform::CurlHttpClient>();
  return services;
}

void set_token(const shell::App& app, std::optional<std::string> token) {
  auto& cell = *app.state<session::AppState>()->auth_token;
  std::lock_guard lock(cell.mutex);
  cell.value = std::move(token);
}

const std::string kRaw = "Grüße  an \"Anna\" aus Köln";
const std::string kVocab = "Köln, \"Quillo\"";

struct PolishCase {
  const char* name;
  bool translation = false;
  Json rule = nullptr;                 // stand-in behaviour for the edge function
  enum Token { kSignedIn, kSignedOut, kLineBreak } token = kSignedIn;
  std::optional<std::string> base{};   // SUPABASE_URL instead of the stand-in's address
  bool short_timeouts = false;
  // expected
  bool request_sent = true;
  std::optional<std::string> final_text{};  // nullopt: the dictation fails
  std::string error{};                    // when it fails
  std::string stderr_line{};              // the cloud line, "" for none
  std::optional<std::string> update_event{};
  bool usage_reported = true;
};

TEST(CloudPolish, Table) {
  const std::string polished = "Grüße an \"Anna\" aus Köln";
  const std::string translated = "[en] " + kRaw;
  // The longest text the history stores, as stored, and one escaped character more.
  const std::string longest = std::string(kMaxStoredTextBytes - 2, 'x') + "\n";
  const std::string too_long = longest + "\"";
  auto reply = [](const char* member, const std::string& text) {
    return Json{{"mode", "error"}, {"status", 200}, {"body", Json{{member, text}}.dump()}};
  };
  const PolishCase cases[] = {
      {.name = "polished", .final_text = polished},
      {.name = "translated", .translation = true, .final_text = translated},
      {.name = "reply member not a string",
       .rule = {{"mode", "error"}, {"status", 200}, {"body", R"({"polished_text":5})"}, {"contentType", "application/json"}},
       .final_text = kRaw},
      {.name = "reply a JSON array", .rule = {{"mode", "error"}, {"status", 201}, {"body", "[1]"}}, .final_text = kRaw},
      {.name = "reply not JSON",
       .rule = {{"mode", "error"}, {"status", 200}, {"body", "<html>"}},
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: error decoding response body"},
      // A server that lies: the value copied out of a reply nested this deep would recurse
      // once per level.
      {.name = "reply nested at the bound",
       .rule = {{"mode", "error"}, {"status", 200},
                {"body", R"({"polished_text":"tief","x":)" + test::deep_arrays(63) + "}"}},
       .final_text = "tief"},
      {.name = "reply nested one past the bound",
       .rule = {{"mode", "error"}, {"status", 200},
                {"body", R"({"polished_text":"tief","x":)" + test::deep_arrays(64) + "}"}},
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: error decoding response body: the reply is nested deeper than 64 levels\n"},
      {.name = "translation reply 100,000 arrays deep",
       .translation = true,
       .rule = {{"mode", "error"}, {"status", 200},
                {"body", R"({"translated_text":)" + test::deep_arrays(100000, "\"tief\"") + "}"}},
       .final_text = kRaw,
       .stderr_line = "Cloud translation failed: error decoding response body: the reply is nested deeper than 64 "
                      "levels\n"},
      {.name = "polished text at the stored limit", .rule = reply("polished_text", longest), .final_text = longest},
      {.name = "polished text over the stored limit",
       .rule = reply("polished_text", too_long),
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: the polished text is longer than 256 KiB (262144 bytes) as stored\n"},
      {.name = "translated text over the stored limit",
       .translation = true,
       .rule = reply("translated_text", too_long),
       .final_text = kRaw,
       .stderr_line = "Cloud translation failed: the translated text is longer than 256 KiB (262144 bytes) as stored\n"},
      {.name = "empty polished text",
       .rule = {{"mode", "error"}, {"status", 200}, {"body", R"({"polished_text":""})"}},
       .final_text = "",
       .usage_reported = false},
      {.name = "update required",
       .rule = {{"mode", "426"}, {"body", "Bitte \"aktualisieren\" – Version 2"}},
       .error = "AppUpdateRequired",
       .stderr_line = "Cloud polish failed: AppUpdateRequired",
       .update_event = "Bitte \"aktualisieren\" – Version 2",
       .usage_reported = false},
      {.name = "translation update required",
       .translation = true,
       .rule = {{"mode", "426"}, {"body", "alt"}},
       .error = "AppUpdateRequired",
       .stderr_line = "Cloud translation failed: AppUpdateRequired",
       .update_event = "alt",
       .usage_reported = false},
      {.name = "server error",
       .rule = {{"mode", "error"}, {"status", 500}, {"body", "x"}},
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: Edge Function error: x\n"},
      {.name = "server error naming an update",
       .rule = {{"mode", "error"}, {"status", 500}, {"body", R"({"error":"AppUpdateRequired"})"}},
       .error = R"(Edge Function error: {"error":"AppUpdateRequired"})",
       .stderr_line = R"(Cloud polish failed: Edge Function error: {"error":"AppUpdateRequired"})",
       .usage_reported = false},
      {.name = "signed out",
       .token = PolishCase::kSignedOut,
       .request_sent = false,
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: Auth required\n",
       .usage_reported = false},
      {.name = "token with a line break",
       .token = PolishCase::kLineBreak,
       .request_sent = false,
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: builder error: invalid header value for Authorization",
       .usage_reported = false},
      {.name = "stalled server",
       .rule = {{"mode", "stall"}},
       .short_timeouts = true,
       .final_text = kRaw,
       .stderr_line = "timed out"},
      {.name = "empty SUPABASE_URL",
       .base = "",
       .request_sent = false,
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: refused backend URL \"/functions/v1/polish-text\"",
       .usage_reported = false},
      {.name = "http on a host that is not loopback",
       .base = "http://example.com",
       .request_sent = false,
       .final_text = kRaw,
       .stderr_line = "Cloud polish failed: refused backend URL \"http://example.com/functions/v1/polish-text\"",
       .usage_reported = false},
  };
  test::BackendStandIn server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.admin("POST", "reset");
    test::ScopedEnv base("SUPABASE_URL", c.base.value_or(server.base()));
    test::FakeApp fake(
        [](shell::FakeBackend&, const fs::path& dir) {
          test::write_file(dir / "settings.json", Json{{"vocab", kVocab}}.dump());
        },
        real_http());
    std::string token = server.sign_in();
    if (c.token == PolishCase::kSignedIn) set_token(fake.app(), token);
    if (c.token == PolishCase::kLineBreak) set_token(fake.app(), token + "\r\nX-Evil: 1");
    const char* op = c.translation ? "translate-text" : "polish-text";
    if (!c.rule.is_null()) {
      Json rule = c.rule;
      rule["op"] = op;
      server.set(rule);
    }
    session::BackendTimeouts timeouts = session::kEdgeFunctionTimeouts;
    if (c.short_timeouts) timeouts = {std::chrono::milliseconds(500), std::chrono::milliseconds(1500)};

    testing::internal::CaptureStderr();
    auto result = audio::finish_transcript(fake.app(), kRaw, c.translation, 2500, timeouts);
    fake.app().runtime().wait_idle();
    std::string err = testing::internal::GetCapturedStderr();

    if (c.final_text) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.final_text);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
    if (c.stderr_line.empty()) {
      EXPECT_THAT(err, IsEmpty());
    } else {
      EXPECT_THAT(err, HasSubstr(c.stderr_line));
    }
    EXPECT_THAT(err, ::testing::Not(HasSubstr(token)));

    auto sent = server.requests(std::string("/functions/v1/") + op);
    if (c.request_sent) {
      ASSERT_EQ(sent.size(), 1u);
      const Json& headers = sent[0]["headers"];
      EXPECT_EQ(sent[0]["method"], "POST");
      EXPECT_EQ(headers["content-type"], "application/json");
      EXPECT_EQ(headers["authorization"], "Bearer " + token);
      EXPECT_EQ(headers["x-app-version"], config::kVersion);
      std::string expected_body = c.translation
                                      ? R"({"target_lang":"en","text":"Grüße  an \"Anna\" aus Köln"})"
                                      : R"({"context":"Köln, \"Quillo\"","text":"Grüße  an \"Anna\" aus Köln"})";
      EXPECT_EQ(sent[0]["body"], expected_body);
    } else {
      EXPECT_THAT(sent, IsEmpty());
    }

    std::vector<std::pair<std::string, Json>> updates;
    for (auto& event : fake.backend().events()) {
      if (event.first == "app-update-required") updates.push_back(event);
    }
    if (c.update_event) {
      ASSERT_EQ(updates.size(), 1u);
      EXPECT_EQ(updates[0].second, Json(*c.update_event));
    } else {
      EXPECT_THAT(updates, IsEmpty());
    }

    auto history = history::load_history(fake.app());
    ASSERT_TRUE(history.ok());
    if (c.final_text && !c.final_text->empty()) {
      ASSERT_EQ(history->size(), 1u);
      EXPECT_EQ(history->front().text, *c.final_text);
      EXPECT_EQ(history->front().duration_ms, 2500u);
    } else {
      EXPECT_THAT(*history, IsEmpty());
    }
    auto reports = server.requests("/functions/v1/record-session");
    if (c.usage_reported) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0]["body"], R"({"duration_seconds":2})");
    } else {
      EXPECT_THAT(reports, IsEmpty());
    }
  }
}

TEST(CloudPolish, WhiteSpaceOnlyTranscriptMakesNoRequest) {
  test::BackendStandIn server;
  test::ScopedEnv base("SUPABASE_URL", server.base());
  test::FakeApp fake({}, real_http());
  set_token(fake.app(), server.sign_in());
  auto result = audio::finish_transcript(fake.app(), " \t\n", false, 1000);
  fake.app().runtime().wait_idle();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "");
  EXPECT_THAT(server.log(), IsEmpty());
}

TEST(UsageReport, DurationTable) {
  const std::pair<std::uint64_t, std::int32_t> cases[] = {
      {0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {60000, 60}, {18446744073709551615ull, 2147483647}};
  for (auto [ms, seconds] : cases) EXPECT_EQ(stats::duration_seconds(ms), seconds) << ms;
}

struct UsageCase {
  const char* name;
  Json rule = nullptr;
  std::string base_suffix{};
  std::string stderr_text{};  // "" for none
};

TEST(UsageReport, StatusTable) {
  const UsageCase cases[] = {
      {.name = "200"},
      {.name = "204 without body", .rule = {{"mode", "error"}, {"status", 204}, {"body", ""}}},
      // The body of a success is not read, so no size limit applies to it.
      {.name = "200 with a body past the error body's limit",
       .rule = {{"mode", "reply"},
                {"status", 200},
                {"body", std::string(3 * 1024 * 1024, 'x')},
                {"contentType", "text/plain"}}},
      {.name = "401 with a JSON body",
       .rule = {{"mode", "error"}, {"status", 401}, {"body", R"({"msg":"Invalid JWT"})"}},
       .stderr_text = "Failed to sync stats to Supabase: Supabase RPC error: {\"msg\":\"Invalid JWT\"}\n"},
      {.name = "500 empty", .rule = {{"mode", "error"}, {"status", 500}, {"body", ""}},
       .stderr_text = "Failed to sync stats to Supabase: Supabase RPC error: \n"},
      {.name = "base ending in a slash", .base_suffix = "/"},
  };
  test::BackendStandIn server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.admin("POST", "reset");
    test::ScopedEnv base("SUPABASE_URL", server.base() + c.base_suffix);
    test::FakeApp fake({}, real_http());
    std::string token = server.sign_in();
    set_token(fake.app(), token);
    if (!c.rule.is_null()) {
      Json rule = c.rule;
      rule["op"] = "record-session";
      server.set(rule);
    }
    testing::internal::CaptureStderr();
    stats::sync_stats_after_save(fake.app(), 42999);
    fake.app().runtime().wait_idle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
    auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], c.base_suffix.empty() ? "/functions/v1/record-session" : "//functions/v1/record-session");
    EXPECT_EQ(test::BackendStandIn::decode_base64(log[0]["body"]), R"({"duration_seconds":42})");
    EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
    EXPECT_FALSE(log[0]["headers"].contains("x-app-version"));
  }
}

TEST(UsageReport, SignedOutSendsNothingAndPrintsNothing) {
  test::BackendStandIn server;
  test::ScopedEnv base("SUPABASE_URL", server.base());
  test::FakeApp fake({}, real_http());
  testing::internal::CaptureStderr();
  stats::sync_stats_after_transcription(fake.app(), 5000);
  fake.app().runtime().wait_idle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(server.log(), IsEmpty());
}

TEST(UsageReport, RefusedBasePrintsTheLine) {
  test::ScopedEnv base("SUPABASE_URL", "");
  test::FakeApp fake({}, real_http());
  set_token(fake.app(), "t");
  testing::internal::CaptureStderr();
  stats::sync_stats_after_transcription(fake.app(), 5000);
  fake.app().runtime().wait_idle();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Failed to sync stats to Supabase: refused backend URL \"/functions/v1/record-session\""));
}

}  // namespace
}  // namespace quillo
