#include "audio/cloud_polish.h"

#include <cstdio>

#include "base/json.h"
#include "base/json_reader.h"
#include "base/stored_text.h"
#include "base/unicode.h"
#include "config/app_context.h"
#include "config/user_settings.h"
#include "history/history.h"
#include "stats/usage_report.h"

namespace quillo::audio {

namespace {

// Replies larger than this are no polished dictation.
constexpr std::uint64_t kMaxReplyBytes = 16 * 1024 * 1024;

struct EdgeCall {
  const char* path;
  Json body;
  const char* reply_member;
  const char* result_name;  // in the error for a result over the stored-text limit
};

Result<std::string> call_edge_function(const shell::App& app, const EdgeCall& call, const std::string& transcript,
                                       const session::BackendTimeouts& timeouts) {
  auto url = session::backend_endpoint(call.path);
  if (!url) return Error{url.error()};
  auto token = session::copy_auth_token(app);
  if (!token) return make_error("Auth required");
  auto client = session::backend_http_client(app);
  if (!client) return Error{client.error()};

  platform::HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.headers = {{"Content-Type", "application/json"},
                     {"Authorization", "Bearer " + *token},
                     {"x-app-version", config::kVersion}};
  // Compact, keys in byte order (the JSON map keeps them sorted).
  request.body = call.body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.connect_timeout = timeouts.connect;
  request.total_timeout = timeouts.total;
  request.max_body_bytes = kMaxReplyBytes;

  auto response = (*client)->send(request);
  if (!response) return Error{response.error()};
  if (response->status >= 200 && response->status <= 299) {
    auto parsed = parse_json(response->body);
    if (!parsed) return make_error("error decoding response body: the reply is " + parsed.error());
    const Json& reply = *parsed;
    if (reply.is_object()) {
      auto member = reply.find(call.reply_member);
      if (member != reply.end() && member->is_string()) {
        // Like a reply over kMaxReplyBytes: the history could not hold it.
        if (!fits_stored_limit(member->get_ref<const std::string&>())) {
          return make_error(std::string("the ") + call.result_name + " is " + longer_than_stored_limit());
        }
        return member->get<std::string>();
      }
    }
    return transcript;
  }
  auto text = platform::response_text(*response);
  if (!text) return Error{text.error()};
  return map_backend_error(static_cast<std::uint16_t>(response->status), *text, app);
}

}  // namespace

Result<std::string> polish_text(const shell::App& app, const std::string& transcript,
                                const session::BackendTimeouts& timeouts) {
  std::string vocabulary = config::read_setting_text(app, config::kVocabKey).value_or("");
  return call_edge_function(app,
                            {"/functions/v1/polish-text", {{"context", vocabulary}, {"text", transcript}},
                             "polished_text", "polished text"},
                            transcript, timeouts);
}

Result<std::string> translate_text(const shell::App& app, const std::string& transcript,
                                   const session::BackendTimeouts& timeouts) {
  return call_edge_function(app,
                            {"/functions/v1/translate-text", {{"target_lang", "en"}, {"text", transcript}},
                             "translated_text", "translated text"},
                            transcript, timeouts);
}

Error map_backend_error(std::uint16_t status, const std::string& body, const shell::App& app) {
  if (status == 426) {
    app.emit("app-update-required", Json(body));
    return make_error("AppUpdateRequired");
  }
  return make_error("Edge Function error: " + body);
}

bool is_app_update_required(std::string_view message) {
  return message.find("AppUpdateRequired") != std::string_view::npos;
}

Result<std::string> finish_transcript(const shell::App& app, const std::string& raw_transcript, bool translation,
                                      std::uint64_t duration_ms, const session::BackendTimeouts& timeouts) {
  if (trim_white_space(raw_transcript).empty()) return std::string();

  auto result = translation ? translate_text(app, raw_transcript, timeouts) : polish_text(app, raw_transcript, timeouts);
  std::string final_text;
  if (result) {
    final_text = std::move(*result);
  } else {
    std::fprintf(stderr, "%s%s\n", translation ? "Cloud translation failed: " : "Cloud polish failed: ",
                 result.error().c_str());
    if (is_app_update_required(result.error())) return Error{result.error()};
    final_text = raw_transcript;
  }
  if (final_text.empty()) return final_text;

  if (auto added = history::add_history_item(app, final_text, duration_ms); !added) {
    std::fprintf(stderr, "Failed to save history: %s\n", added.error().c_str());
  }
  stats::sync_stats_after_transcription(app, duration_ms);
  return final_text;
}

}  // namespace quillo::audio
