#pragma once
#include <string>

#include "shell/plugin.h"

namespace quillo::shell {

// A plug-in that so far only holds its place in the registry.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace quillo::shell
