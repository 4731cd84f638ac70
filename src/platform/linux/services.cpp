#include "platform/services.h"

#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/xdg_opener.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  services.audio_host = make_pulse_audio_host();
  services.opener = std::make_shared<XdgOpener>();
  services.clipboard = std::make_shared<GtkClipboard>();
  services.dialogs = std::make_shared<GtkDialogs>();
  return services;
}

}  // namespace quillo::platform
