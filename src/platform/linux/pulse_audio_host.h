#pragma once
// The audio host over the PulseAudio client API (also served by PipeWire).
#include <memory>

#include "platform/audio_host.h"

namespace quillo::platform {

std::shared_ptr<AudioHost> make_pulse_audio_host();

}  // namespace quillo::platform
