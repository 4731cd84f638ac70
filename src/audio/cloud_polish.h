#pragma once
// The second half of a dictation: the backend polishes the transcript (the user's
// vocabulary as context) or translates it into English; then the final text goes into
// the history and its duration is reported as usage.
#include <cstdint>
#include <string>
#include <string_view>

#include "session/backend_access.h"
#include "shell/app.h"

namespace quillo::audio {

// POST /functions/v1/polish-text {"context","text"}; the reply's "polished_text" when it
// is a string, else the transcript itself. A result longer than the history can store
// (kMaxStoredTextBytes) is an error, as an oversized reply is.
Result<std::string> polish_text(const shell::App& app, const std::string& transcript,
                                const session::BackendTimeouts& timeouts = session::kEdgeFunctionTimeouts);

// POST /functions/v1/translate-text {"target_lang":"en","text"}; "translated_text".
Result<std::string> translate_text(const shell::App& app, const std::string& transcript,
                                   const session::BackendTimeouts& timeouts = session::kEdgeFunctionTimeouts);

// 426 emits "app-update-required" with the body and gives "AppUpdateRequired"; any
// other status gives "Edge Function error: " and the body.
Error map_backend_error(std::uint16_t status, const std::string& body, const shell::App& app);

bool is_app_update_required(std::string_view message);

// Given the trimmed raw transcript and the mode captured when the recording stopped:
// an empty transcript is returned as it is, with no request. Otherwise it is polished or
// translated; a failed call writes "Cloud polish failed: " / "Cloud translation failed: "
// and the error to stderr and keeps the raw transcript, except when the error demands an
// update, which fails the dictation with that error. A non-empty final text is then added
// to the history ("Failed to save history: " on stderr when that fails) and its duration
// reported in the background. Returns the final text.
Result<std::string> finish_transcript(const shell::App& app, const std::string& raw_transcript, bool translation,
                                      std::uint64_t duration_ms,
                                      const session::BackendTimeouts& timeouts = session::kEdgeFunctionTimeouts);

}  // namespace quillo::audio
