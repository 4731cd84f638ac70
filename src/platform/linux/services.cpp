#include "platform/services.h"

#include <cstdio>

#include "platform/dirs.h"
#include "platform/linux/borrowed_keycodes.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/xdg_opener.h"
#include "platform/linux/xtest_typer.h"

namespace quillo::platform {

namespace {

// Keycodes borrowed for typing, shared by every dictation of the process. What killed runs
// left behind goes before this run makes its own folder; a run killed before it gave its
// keycodes back left a record of them there, and those go back first.
std::shared_ptr<BorrowedKeycodes> make_borrowed_keycodes() {
  remove_stale_private_dirs([](const std::filesystem::path& folder) {
    auto restored = restore_recorded_keycodes(folder);
    if (!restored) std::fprintf(stderr, "could not give back borrowed keycodes: %s\n", restored.error().c_str());
    return restored.ok();  // a failed one keeps its folder and record for the next start
  });
  std::filesystem::path record_folder;
  if (auto folder = private_temp_dir()) {
    record_folder = *folder;
  } else {
    std::fprintf(stderr, "borrowed keycodes are not recorded: %s\n", folder.error().c_str());
  }
  return std::make_shared<BorrowedKeycodes>(TyperOptions{}, record_folder);
}

}  // namespace

Services make_linux_services() {
  Services services;
  services.audio_host = make_pulse_audio_host();
  auto keycodes = make_borrowed_keycodes();
  services.make_typer = [keycodes] { return make_xtest_typer(keycodes); };
  services.before_exit = [keycodes] {
    if (!keycodes->give_back()) {
      // The next start gives them back from the record in our folder.
      std::fprintf(stderr, "could not give back borrowed keycodes: the X server did not answer; kept for the next start\n");
      keep_private_temp_dir();
    }
  };
  services.process_runner = std::make_shared<PosixProcessRunner>();
  services.http_client = std::make_shared<CurlHttpClient>();
  services.opener = std::make_shared<XdgOpener>();
  services.clipboard = std::make_shared<GtkClipboard>();
  services.dialogs = std::make_shared<GtkDialogs>();
  return services;
}

}  // namespace quillo::platform
