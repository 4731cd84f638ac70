#pragma once
// The release manifest that the update endpoint serves:
// {version, notes, pub_date, platforms: {<platform>: {url, signature}}}.
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/semver.h"

namespace quillo::platform {

// The platform entry this build installs from.
inline constexpr char kUpdatePlatform[] = "linux-x86_64";

struct ReleaseManifest {
  SemVer version;
  std::string version_text;
  std::string notes;
  std::string pub_date;
  std::string url;        // of the update archive
  std::string signature;  // Base64 of the minisign signature file
};

// Reads the manifest and picks the entry of `platform`.
Result<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string_view platform);

}  // namespace quillo::platform
