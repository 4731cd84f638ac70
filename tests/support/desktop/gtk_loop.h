#pragma once
// For tests that run the GTK backend in their own process: turning the main loop until
// something holds, and running script in a page.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quillo::test {

// Iterates the default main context until `condition` holds or `timeout` passes.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Runs `body` as an async function in the page and returns its value as text (strings
// as they are, other values as JSON), "error: ..." when it throws, nullopt on time-out.
std::optional<std::string> run_script(WebKitWebView* view, const std::string& body,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Runs `body` once the main loop turns, then ends the loop.
void run_then_quit(std::function<void()> body);

// Waits until the view has finished loading its current page.
bool wait_loaded(WebKitWebView* view, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace quillo::test
