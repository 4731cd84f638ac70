#pragma once
#include <string>

#include "shell/context.h"

namespace quillo::config {

inline constexpr char kProductName[] = "quillo";
inline constexpr char kVersion[] = "1.1.3";
inline constexpr char kIdentifier[] = "com.verdane.quillo-app";
inline constexpr char kPackageDescription[] = "Quillo App";

// The release manifest on the backend's public storage; it does not follow SUPABASE_URL.
std::string updater_endpoint();

// The whole built-in configuration. Reads nothing from disk.
shell::AppContext build_app_context();

}  // namespace quillo::config
