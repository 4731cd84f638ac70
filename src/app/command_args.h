#pragma once
// Decoding of command arguments: the call's JSON object, member by member.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/stored_text.h"

namespace quillo::app {

class CommandArgs {
 public:
  CommandArgs(std::string command, const Json& args) : command_(std::move(command)), args_(args) {}

  Result<std::string> text(const std::string& key) const;
  // A text that is stored or sent on: one longer than kMaxStoredTextBytes as stored is
  // refused, so that no command spends seconds saving it on the main thread.
  Result<std::string> stored_text(const std::string& key) const;
  Result<std::optional<std::string>> optional_text(const std::string& key) const;
  Result<std::uint64_t> u64(const std::string& key) const;
  // The argument error for `key`, for a value that a command's own check refuses.
  Error invalid(const std::string& key, const std::string& why) const;

 private:
  const Json* member(const std::string& key) const;

  std::string command_;
  const Json& args_;
};

}  // namespace quillo::app
