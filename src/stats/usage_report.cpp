#include "stats/usage_report.h"

#include <cstdio>
#include <limits>

#include "base/json.h"

namespace quillo::stats {

namespace {

void spawn_report(const shell::App& app, std::uint64_t duration_ms) {
  app.runtime().spawn([app, duration_ms] {
    auto reported = sync_usage_stats(app, duration_ms);
    if (!reported) std::fprintf(stderr, "Failed to sync stats to Supabase: %s\n", reported.error().c_str());
  });
}

}  // namespace

std::int32_t duration_seconds(std::uint64_t duration_ms) {
  std::uint64_t seconds = duration_ms / 1000;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(seconds > kMax ? kMax : seconds);
}

Result<void> sync_usage_stats(const shell::App& app, std::uint64_t duration_ms,
                              const session::BackendTimeouts& timeouts) {
  auto token = session::copy_auth_token(app);
  if (!token) return ok();
  auto url = session::backend_endpoint("/functions/v1/record-session");
  if (!url) return Error{url.error()};
  auto client = session::backend_http_client(app);
  if (!client) return Error{client.error()};

  platform::HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = Json{{"duration_seconds", duration_seconds(duration_ms)}}.dump();
  request.connect_timeout = timeouts.connect;
  request.total_timeout = timeouts.total;
  // Only an error body is read (and shown), so only it needs a bound.
  request.skip_success_body = true;
  request.max_body_bytes = 1024 * 1024;

  auto response = (*client)->send(request);
  if (!response) return Error{response.error()};
  if (response->status >= 200 && response->status <= 299) return ok();
  auto body = platform::response_text(*response);
  return make_error("Supabase RPC error: " + (body ? *body : std::string()));
}

void sync_stats_after_transcription(const shell::App& app, std::uint64_t duration_ms) { spawn_report(app, duration_ms); }

void sync_stats_after_save(const shell::App& app, std::uint64_t duration_ms) { spawn_report(app, duration_ms); }

}  // namespace quillo::stats
