#include "audio/indicator_placement.h"

#include <cmath>
#include <limits>
#include <optional>

#include "config/user_settings.h"
#include "shell/store.h"

namespace quillo::audio {

namespace {

constexpr std::int64_t kMarginRight = 140;   // indicator width 120 + 20
constexpr std::int64_t kMarginBottom = 76;   // indicator height 56 + 20
constexpr std::int64_t kMargin = 20;

// Truncation toward zero to a signed 32-bit value; nullopt where that is not defined.
std::optional<std::int64_t> to_logical(std::int64_t pixels, double scale) {
  double logical = static_cast<double>(pixels) / scale;
  if (!std::isfinite(logical) || logical <= std::numeric_limits<std::int32_t>::min() - 1.0 ||
      logical >= std::numeric_limits<std::int32_t>::max() + 1.0) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(logical);
}

}  // namespace

void position_indicator_window(const shell::App& app, const shell::Window& window) {
  auto store = shell::store_open(app, config::kSettingsFile);
  if (!store) return;
  std::string position = config::setting_text(**store, config::kIndicatorPositionKey).value_or("top-left");
  auto monitor = app.primary_monitor();
  if (!monitor || !monitor->has_value()) return;
  auto width = to_logical((*monitor)->width_px, (*monitor)->scale_factor);
  auto height = to_logical((*monitor)->height_px, (*monitor)->scale_factor);
  auto left = to_logical((*monitor)->x_px, (*monitor)->scale_factor);
  auto top = to_logical((*monitor)->y_px, (*monitor)->scale_factor);
  if (!width || !height || !left || !top) return;
  std::int64_t x = kMargin, y = kMargin;
  if (position == "top-right") {
    x = *width - kMarginRight;
  } else if (position == "bottom-left") {
    y = *height - kMarginBottom;
  } else if (position == "bottom-right") {
    x = *width - kMarginRight;
    y = *height - kMarginBottom;
  }
  // The corner of the primary monitor, wherever that monitor starts on the desktop.
  (void)window.set_position(static_cast<double>(*left + x), static_cast<double>(*top + y));
}

void emit_recording_finished(const shell::App& app, std::uint64_t count) { app.emit("recording-finished", count); }

}  // namespace quillo::audio
