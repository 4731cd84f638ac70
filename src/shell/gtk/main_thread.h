#pragma once
// The GTK main thread: the one that connected to the display. Only it touches GTK.
#include <functional>

namespace quillo::shell::gtk_main_thread {

// Records the calling thread as the main thread.
void bind();
bool is_current();
// Queues `task` on the default main context; safe from any thread, always asynchronous,
// in the order of posting.
void post(std::function<void()> task);
// Runs `task` at once on the main thread, else posts it.
void run(std::function<void()> task);

}  // namespace quillo::shell::gtk_main_thread
