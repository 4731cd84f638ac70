#include "platform/release_manifest.h"

#include "base/json.h"
#include "base/json_reader.h"

namespace quillo::platform {

namespace {

Result<std::string> text_member(const Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) return make_error(std::string("the release manifest has no \"") + key + "\"");
    return std::string();
  }
  if (!it->is_string()) return make_error(std::string("the release manifest's \"") + key + "\" is not a text");
  return it->get<std::string>();
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string_view platform) {
  auto parsed_root = parse_json(json_text);
  if (!parsed_root) return make_error("the release manifest is not a JSON object (" + parsed_root.error() + ")");
  const Json& root = *parsed_root;
  if (!root.is_object()) return make_error("the release manifest is not a JSON object");
  ReleaseManifest manifest;
  auto version = text_member(root, "version", true);
  if (!version) return Error{version.error()};
  auto parsed = parse_semver(*version);
  if (!parsed) return make_error("the release manifest's version " + parsed.error());
  manifest.version = *parsed;
  manifest.version_text = *version;
  auto notes = text_member(root, "notes", false);
  if (!notes) return Error{notes.error()};
  manifest.notes = *notes;
  auto pub_date = text_member(root, "pub_date", false);
  if (!pub_date) return Error{pub_date.error()};
  manifest.pub_date = *pub_date;

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) {
    return make_error("the release manifest has no \"platforms\" object");
  }
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return make_error("the release manifest has no entry for the platform " + std::string(platform));
  }
  auto url = text_member(*entry, "url", true);
  if (!url) return Error{url.error()};
  auto signature = text_member(*entry, "signature", true);
  if (!signature) return Error{signature.error()};
  manifest.url = *url;
  manifest.signature = *signature;
  return manifest;
}

}  // namespace quillo::platform
