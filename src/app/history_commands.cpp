#include "app/history_commands.h"

#include "history/history.h"
#include "history/history_codec.h"
#include "stats/usage_report.h"
#include "stats/user_stats.h"

namespace quillo::app {

void save_transcription(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto text = args.stored_text("text");
  if (!text) return respond(Error{text.error()});
  auto duration = args.u64("durationMs");
  if (!duration) return respond(Error{duration.error()});
  if (auto added = history::add_history_item(app, *text, *duration); !added) return respond(Error{added.error()});
  stats::sync_stats_after_save(app, *duration);
  respond(Json(nullptr));
}

void get_history(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  auto items = history::load_history(app);
  if (!items) return respond(Error{items.error()});
  respond(history::history_list_to_ipc(*items));
}

void update_history_item(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto id = args.text("id");
  if (!id) return respond(Error{id.error()});
  auto new_text = args.stored_text("newText");
  if (!new_text) return respond(Error{new_text.error()});
  auto edited = history::edit_history_item(app, *id, *new_text);
  if (!edited) return respond(Error{edited.error()});
  if (!*edited) return respond(make_error("Item not found"));
  respond(Json(nullptr));
}

void get_user_stats(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  auto items = history::load_history(app);
  if (!items) return respond(Error{items.error()});
  respond(stats::to_json(stats::compute_user_stats(*items)));
}

}  // namespace quillo::app
