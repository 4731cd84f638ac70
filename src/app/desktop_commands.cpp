#include "app/desktop_commands.h"

#include "platform/clipboard.h"
#include "platform/opener.h"
#include "platform/services.h"

namespace quillo::app {

void open_url(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto url = args.text("url");
  if (!url) return respond(Error{url.error()});
  auto& opener = app.state<platform::Services>().opener;
  if (!opener) return respond(make_error("no opener on this system"));
  auto opened = opener->open_url(*url);
  if (!opened) return respond(Error{opened.error()});
  respond(Json(nullptr));
}

void copy_to_clipboard(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto text = args.text("text");
  if (!text) return respond(Error{text.error()});
  auto& clipboard = app.state<platform::Services>().clipboard;
  if (!clipboard) return respond(make_error("Failed to copy to clipboard: no clipboard on this system"));
  auto written = clipboard->write_text(*text);
  if (!written) return respond(make_error("Failed to copy to clipboard: " + written.error()));
  respond(Json(nullptr));
}

}  // namespace quillo::app
