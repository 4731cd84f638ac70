#include "app/device_commands.h"

#include <optional>

#include "model/speech_model.h"
#include "platform/audio_host.h"
#include "platform/services.h"

namespace quillo::app {

void get_input_devices(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  auto& host = app.state<platform::Services>().audio_host;
  if (!host) return respond(make_error("No audio host available"));
  std::optional<std::string> default_name;
  if (auto device = host->default_input_device()) {
    if (auto name = device->name()) default_name = *name;
  }
  auto devices = host->input_devices();
  if (!devices) return respond(Error{devices.error()});
  OrderedJson list = OrderedJson::array();
  for (const auto& device : *devices) {
    auto configs = device->supported_input_configs();
    if (!configs || configs->empty()) continue;
    auto name = device->name();
    if (!name) continue;
    OrderedJson entry;
    entry["name"] = *name;
    entry["is_default"] = default_name.has_value() && *default_name == *name;
    list.push_back(std::move(entry));
  }
  respond(std::move(list));
}

void check_model_status(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  app.runtime().spawn([app, respond] {
    auto present = model::check_model_status(app);
    if (!present) return respond(Error{present.error()});
    respond(Json(*present));
  });
}

void download_model(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  model::download_model(app, [respond](Result<void> done) {
    if (!done) return respond(Error{done.error()});
    respond(Json(nullptr));
  });
}

}  // namespace quillo::app
