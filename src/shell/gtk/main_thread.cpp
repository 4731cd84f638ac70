#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

namespace quillo::shell::gtk_main_thread {

namespace {

std::atomic<std::thread::id> main_id{};

gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  // An exception must not unwind through the GLib dispatcher.
  try {
    (*task)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a main-thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "a main-thread task failed\n");
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void bind() { main_id.store(std::this_thread::get_id()); }

bool is_current() { return main_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> task) {
  // g_idle_add is thread-safe and never runs the task inline, unlike g_main_context_invoke
  // on the owning thread; sources of one priority run in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
}

void run(std::function<void()> task) {
  if (is_current()) {
    task();
  } else {
    post(std::move(task));
  }
}

}  // namespace quillo::shell::gtk_main_thread
