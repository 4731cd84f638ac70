#pragma once
// The platform services the application logic uses, held as managed state so that the
// tests can put fakes in their place. Each is an interface with a Linux implementation
// (platform/linux) and, where tests need one, a fake (platform/fake).
#include <functional>
#include <memory>

#include "base/result.h"

namespace quillo::platform {

class AudioHost;
class Typer;
class ProcessRunner;
class HttpClient;
class Opener;
class Clipboard;
class Dialogs;

struct Services {
  std::shared_ptr<AudioHost> audio_host;
  // Made anew for every dictation; fails where text cannot be typed.
  std::function<Result<std::unique_ptr<Typer>>()> make_typer;
  std::shared_ptr<ProcessRunner> process_runner;
  std::shared_ptr<HttpClient> http_client;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<Dialogs> dialogs;
  // Gives back what typing borrowed from the desktop (keycodes); runs when the app exits.
  std::function<void()> before_exit;
};

// The Linux implementations (platform/linux).
Services make_linux_services();

}  // namespace quillo::platform
