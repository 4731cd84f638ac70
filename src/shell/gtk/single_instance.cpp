#include "shell/gtk/single_instance.h"

#include <cctype>
#include <cstdio>

namespace quillo::shell {

std::string instance_id(std::string_view identifier, std::string_view display) {
  // "unix:0" names the local display ":0" by its socket; "localhost:0" goes over TCP and is
  // usually another machine's display forwarded, so only this host name is dropped.
  if (display.starts_with("unix:")) display.remove_prefix(4);
  // ":0" and ":0.0" are one display.
  auto colon = display.rfind(':');
  if (colon != std::string_view::npos) {
    auto dot = display.find('.', colon);
    if (dot != std::string_view::npos) display = display.substr(0, dot);
  }
  // A bus name element holds letters, digits and "_" and does not start with a digit.
  std::string id = std::string(identifier) + ".display_";
  for (char c : display) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (!g_application_id_is_valid(id.c_str())) {
    g_autofree char* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(display.data()),
                                                          display.size());
    id = std::string(identifier) + ".display_" + digest;
  }
  return id;
}

SingleInstance::SingleInstance(GApplication* application, std::function<void()> on_activate)
    : application_(application), on_activate_(std::move(on_activate)) {
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate_signal), this);
}

SingleInstance::~SingleInstance() {
  g_signal_handlers_disconnect_by_data(application_, this);
  g_object_unref(application_);
}

void SingleInstance::on_activate_signal(GApplication*, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (instance->on_activate_) instance->on_activate_();
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& id, std::function<void()> on_activate) {
  if (!g_application_id_is_valid(id.c_str())) return make_error("not a valid application id: " + id);
  GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Connected before the name is claimed: an activation may wait on the bus already.
  std::unique_ptr<SingleInstance> instance(new SingleInstance(application, std::move(on_activate)));
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("another instance holds " + id + " on the session bus and did not answer: " + message);
  }
  if (!g_application_get_is_remote(application)) {
    if (!g_application_get_dbus_connection(application)) {
      std::fprintf(stderr, "no session bus: a second start on this display is not noticed\n");
    }
    return instance;
  }
  g_application_activate(application);
  // The call is sent without waiting for an answer; it must leave before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return std::unique_ptr<SingleInstance>();
}

}  // namespace quillo::shell
