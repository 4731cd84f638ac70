// The application's own start-up (app::build_application on the GTK backend), which prints how long
// after the process started the settings window was mapped and its page had called the
// bridge, then ends. bench/cold_start.sh runs it.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/run.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend.h"

namespace {

// Seconds since this process started, from the kernel's start time in clock ticks.
double seconds_since_start() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: starttime
  double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started;
}

class TimingBackend : public quillo::shell::GtkBackend {
 public:
  void set_handlers(quillo::shell::BackendHandlers handlers) override {
    auto forward = handlers.on_invoke;
    handlers.on_invoke = [this, forward](quillo::shell::InvokeRequest request, quillo::shell::Responder respond) {
      if (request.window_label == "main" && !page_ran_) {
        page_ran_ = true;
        finish_if_done();
      }
      forward(std::move(request), std::move(respond));
    };
    GtkBackend::set_handlers(std::move(handlers));
  }

  int run(const quillo::shell::AppContext& context, std::function<void()> on_started) override {
    return GtkBackend::run(context, [this, on_started] {
      g_signal_connect(native_window("main"), "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                         auto* backend = static_cast<TimingBackend*>(self);
                         backend->mapped_ = true;
                         backend->finish_if_done();
                         return FALSE;
                       }),
                       this);
      on_started();
    });
  }

 private:
  void finish_if_done() {
    if (!mapped_ || !page_ran_) return;
    std::printf("%.3f\n", seconds_since_start());
    exit(0);
  }

  bool mapped_ = false;
  bool page_ran_ = false;
};

}  // namespace

int main() {
  return quillo::shell::run_app(
      quillo::app::build_application(std::make_unique<TimingBackend>(), quillo::platform::make_linux_services()));
}
