#include "platform/services.h"

#include "platform/linux/pulse_audio_host.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  services.audio_host = make_pulse_audio_host();
  return services;
}

}  // namespace quillo::platform
