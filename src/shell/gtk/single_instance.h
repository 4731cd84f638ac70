#pragma once
// One running instance per user session and X display, through GApplication's name on the
// session bus. The bus drops the name with its owner however that ends (kill -9 included),
// and a later start that finds the name taken waits until the owner's main loop answers,
// then asks it to activate: a start while the first is still starting hands over to it too.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillo::shell {

// The bus name for `identifier` on `display` (an X display name such as ":0" or
// "host:10.0"; the screen number does not count, nor "unix" before a local display's colon).
std::string instance_id(std::string_view identifier, std::string_view display);

class SingleInstance {
 public:
  // Claims the name. nullptr when another process holds it: that one has been asked to
  // activate. `on_activate` runs on the main loop each time a later start asks this one.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::string& id, std::function<void()> on_activate);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(GApplication* application, std::function<void()> on_activate);
  static void on_activate_signal(GApplication*, gpointer self);

  GApplication* application_;
  std::function<void()> on_activate_;
};

}  // namespace quillo::shell
