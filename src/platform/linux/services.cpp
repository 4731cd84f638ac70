#include "platform/services.h"

#include "platform/linux/curl_http_client.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/xdg_opener.h"
#include "platform/linux/xtest_typer.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  services.audio_host = make_pulse_audio_host();
  services.make_typer = [] { return make_xtest_typer(TyperOptions{}); };
  services.process_runner = std::make_shared<PosixProcessRunner>();
  services.http_client = std::make_shared<CurlHttpClient>();
  services.opener = std::make_shared<XdgOpener>();
  services.clipboard = std::make_shared<GtkClipboard>();
  services.dialogs = std::make_shared<GtkDialogs>();
  return services;
}

}  // namespace quillo::platform
