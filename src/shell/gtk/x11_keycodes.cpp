#include "shell/gtk/x11_keycodes.h"

#include <linux/input-event-codes.h>

#include <array>
#include <utility>

namespace quillo::shell {

namespace {

// The keyboard driver's scancodes; the X server adds 8 (its keycodes start there).
constexpr std::array<std::pair<std::string_view, unsigned>, 50> kScancodes = {{
    {"KeyA", KEY_A},   {"KeyB", KEY_B},      {"KeyC", KEY_C},      {"KeyD", KEY_D},   {"KeyE", KEY_E},
    {"KeyF", KEY_F},   {"KeyG", KEY_G},      {"KeyH", KEY_H},      {"KeyI", KEY_I},   {"KeyJ", KEY_J},
    {"KeyK", KEY_K},   {"KeyL", KEY_L},      {"KeyM", KEY_M},      {"KeyN", KEY_N},   {"KeyO", KEY_O},
    {"KeyP", KEY_P},   {"KeyQ", KEY_Q},      {"KeyR", KEY_R},      {"KeyS", KEY_S},   {"KeyT", KEY_T},
    {"KeyU", KEY_U},   {"KeyV", KEY_V},      {"KeyW", KEY_W},      {"KeyX", KEY_X},   {"KeyY", KEY_Y},
    {"KeyZ", KEY_Z},   {"Digit0", KEY_0},    {"Digit1", KEY_1},    {"Digit2", KEY_2}, {"Digit3", KEY_3},
    {"Digit4", KEY_4}, {"Digit5", KEY_5},    {"Digit6", KEY_6},    {"Digit7", KEY_7}, {"Digit8", KEY_8},
    {"Digit9", KEY_9}, {"Space", KEY_SPACE}, {"Enter", KEY_ENTER}, {"F1", KEY_F1},    {"F2", KEY_F2},
    {"F3", KEY_F3},    {"F4", KEY_F4},       {"F5", KEY_F5},       {"F6", KEY_F6},    {"F7", KEY_F7},
    {"F8", KEY_F8},    {"F9", KEY_F9},       {"F10", KEY_F10},     {"F11", KEY_F11},  {"F12", KEY_F12},
}};

constexpr unsigned kEvdevToX = 8;

}  // namespace

std::optional<unsigned> x_keycode_of(std::string_view code) {
  for (const auto& [name, scancode] : kScancodes) {
    if (name == code) return scancode + kEvdevToX;
  }
  return std::nullopt;
}

}  // namespace quillo::shell
