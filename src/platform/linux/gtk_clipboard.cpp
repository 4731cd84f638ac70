#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include "base/unicode.h"

namespace quillo::platform {

Result<void> GtkClipboard::write_text(const std::string& text) {
  if (!is_valid_utf8(text)) return make_error("the text is not valid UTF-8");
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return make_error("no clipboard on this display");
  // GTK serves the text for as long as the process owns the selection; store() hands it
  // to a clipboard manager, where one runs, so it outlives the process too.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return ok();
}

}  // namespace quillo::platform
