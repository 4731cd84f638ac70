// The pages call every command with JSON arguments of their choosing. The first byte picks
// the command, the second the calling window; the rest is the arguments' JSON text (or, when
// it is not JSON, a text value). Each call goes through the real routing, grant check and
// argument decoding of the application on the fake backend, and must be answered.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/json_reader.h"
#include "platform/fake/fake_audio_host.h"
#include "platform/fake/fake_desktop.h"
#include "support/fake_app.h"

namespace {

// Every command a page can call, except those that end the process or reach the network
// (plugin:process|exit and |restart, download_model): the unit tests cover those.
const char* const kCommands[] = {
    "update_shortcut",
    "get_current_shortcut",
    "save_vocab",
    "get_vocab",
    "set_auth_token",
    "save_transcription",
    "get_history",
    "update_history_item",
    "get_user_stats",
    "open_url",
    "copy_to_clipboard",
    "get_indicator_position",
    "set_indicator_position",
    "get_input_devices",
    "get_selected_input_device",
    "set_input_device",
    "check_model_status",
    "log_msg",
    "get_platform_modifier_label",
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|identifier",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:dialog|ask",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "not_a_command",
};
const char* const kWindows[] = {"main", "recording-indicator", "elsewhere"};

quillo::test::FakeApp& fake_app() {
  static quillo::test::FakeApp* app = [] {
    quillo::platform::Services services;
    services.audio_host = std::make_shared<quillo::platform::FakeAudioHost>();
    services.opener = std::make_shared<quillo::platform::FakeOpener>();
    services.clipboard = std::make_shared<quillo::platform::FakeClipboard>();
    services.dialogs = std::make_shared<quillo::platform::FakeDialogs>();
    return new quillo::test::FakeApp({}, services);  // lives as long as the process
  }();
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* command = kCommands[data[0] % std::size(kCommands)];
  const char* window = kWindows[data[1] % std::size(kWindows)];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  // As the bridge reads a call: nothing nested past the bound reaches a command.
  auto parsed = quillo::parse_json(text);
  quillo::Json args = parsed ? std::move(*parsed) : quillo::Json(text);
  auto reply = fake_app().backend().invoke(window, command, std::move(args), std::chrono::seconds(10));
  // Every call is answered, and a refusal says why.
  if (!reply || (!reply->ok() && reply->error().empty())) std::abort();
  return 0;
}
