#pragma once
// The tray icon "main" as a dictation shows its progress there: its title and its image.
#include <optional>

#include "shell/app.h"

namespace quillo::audio {

std::optional<shell::TrayIcon> main_tray_icon(const shell::App& app);

// The embedded tray image, decoded anew.
Result<shell::RgbaImage> tray_image();

// Empties the tray title and sets the image again, as every path that ends a dictation does.
void reset_tray(const shell::App& app);

}  // namespace quillo::audio
