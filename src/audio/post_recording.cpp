// The dictation pipeline fills this in; until then a recording only ends the busy state,
// so that tray and indicator do not stay stuck.
#include "audio/post_recording.h"

#include "app/setup.h"

namespace quillo::audio {

void process_recording(shell::App app, std::vector<float>, bool) {
  if (auto indicator = app.window_by_label("recording-indicator")) (void)indicator->hide();
  app::reset_tray(app);
}

}  // namespace quillo::audio
