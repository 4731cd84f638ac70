#include "session/app_state.h"

namespace quillo::session {

AppState make_app_state() {
  auto inner = std::make_shared<AppStateInner>();
  inner->audio_buffer = std::make_shared<Locked<std::vector<float>>>();
  inner->sample_rate = std::make_shared<Locked<std::uint32_t>>();
  inner->auth_token = std::make_shared<Locked<std::optional<std::string>>>();
  inner->stream = std::make_shared<Locked<std::unique_ptr<platform::InputStream>>>();
  inner->audio_level = std::make_shared<std::atomic<std::uint32_t>>(0);
  return inner;
}

}  // namespace quillo::session
