#pragma once
// Reports each dictation's length in whole seconds to "/functions/v1/record-session".
// Fire and forget: the outcome only ever reaches stderr.
#include <cstdint>

#include "session/backend_access.h"
#include "shell/app.h"

namespace quillo::stats {

// Sends one report. Signed out: success, nothing sent. A non-2xx status gives
// "Supabase RPC error: " and the reply body.
Result<void> sync_usage_stats(const shell::App& app, std::uint64_t duration_ms,
                              const session::BackendTimeouts& timeouts = session::kEdgeFunctionTimeouts);

// Start the report as a task on the application's run time; on failure the task writes
// "Failed to sync stats to Supabase: " and the error to stderr. Nobody waits for it.
void sync_stats_after_transcription(const shell::App& app, std::uint64_t duration_ms);
void sync_stats_after_save(const shell::App& app, std::uint64_t duration_ms);

// duration_ms / 1000, remainder dropped, held to the signed 32-bit range.
std::int32_t duration_seconds(std::uint64_t duration_ms);

}  // namespace quillo::stats
