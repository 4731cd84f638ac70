#include "app/command_args.h"

namespace quillo::app {

Error CommandArgs::invalid(const std::string& key, const std::string& why) const {
  return make_error("invalid args `" + key + "` for command `" + command_ + "`: " + why);
}

const Json* CommandArgs::member(const std::string& key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Result<std::string> CommandArgs::text(const std::string& key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "command " + command_ + " missing required key " + key);
  if (!value->is_string()) return invalid(key, "invalid type: " + std::string(value->type_name()) + ", expected a string");
  return value->get<std::string>();
}

Result<std::string> CommandArgs::stored_text(const std::string& key) const {
  auto too_long = [&] { return invalid(key, "the text is " + longer_than_stored_limit()); };
  // The plain length refuses most before any copy is made.
  const Json* value = member(key);
  if (value && value->is_string() && value->get_ref<const std::string&>().size() > kMaxStoredTextBytes) {
    return too_long();
  }
  auto checked = text(key);
  if (!checked) return checked;
  if (!fits_stored_limit(*checked)) return too_long();
  return checked;
}

Result<std::optional<std::string>> CommandArgs::optional_text(const std::string& key) const {
  const Json* value = member(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid(key, "invalid type: " + std::string(value->type_name()) + ", expected a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::uint64_t> CommandArgs::u64(const std::string& key) const {
  const Json* value = member(key);
  if (!value) return invalid(key, "command " + command_ + " missing required key " + key);
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    return invalid(key, "invalid value: integer `" + std::to_string(signed_value) + "`, expected u64");
  }
  if (value->is_number_float()) return invalid(key, "invalid type: floating point, expected u64");
  return invalid(key, "invalid type: " + std::string(value->type_name()) + ", expected u64");
}

}  // namespace quillo::app
