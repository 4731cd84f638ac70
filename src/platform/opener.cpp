#include "platform/opener.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/glob.h"
#include "base/json.h"
#include "base/unicode.h"

namespace quillo::platform {

namespace {

Result<void> refuse(std::string_view url, const std::string& why) {
  return make_error("refused to open " + Json(std::string(url)).dump(-1, ' ', false, Json::error_handler_t::replace) +
                    ": " + why);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field name of a mailto: query, percent-decoded and in lower case.
std::string field_name(std::string_view field) {
  std::string name;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '%' && i + 2 < field.size() && hex_value(field[i + 1]) >= 0 && hex_value(field[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(field[i + 1]) * 16 + hex_value(field[i + 2]));
      i += 2;
    }
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

// Mail programs read some fields ("attach", "attachment") as local files to send along:
// only the fields of a plain message are let through. Some also start a field at a ";" or
// a second "?" inside what others read as a value: no field started there may name a file.
bool mailto_fields_allowed(std::string_view url) {
  static constexpr std::array<std::string_view, 6> kFields = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};
  static constexpr std::array<std::string_view, 2> kFileFields = {"attach", "attachment"};
  auto query_start = url.find('?');
  if (query_start == std::string_view::npos) return true;
  std::string_view query = url.substr(query_start + 1);
  for (std::size_t start = 0;;) {
    auto end = query.find_first_of("&;?", start);
    std::string_view field = query.substr(start, end == std::string_view::npos ? end : end - start);
    std::string name = field_name(field.substr(0, field.find('=')));
    bool after_ampersand = start == 0 || query[start - 1] == '&';
    if (after_ampersand && !field.empty() && std::find(kFields.begin(), kFields.end(), name) == kFields.end()) {
      return false;
    }
    if (std::find(kFileFields.begin(), kFileFields.end(), name) != kFileFields.end()) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

Result<void> check_openable(std::string_view url) {
  static const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  // The opener hands the text on to programs that split it at line breaks or stop at a NUL,
  // after this check has seen all of it.
  if (!is_one_visible_word(url)) return refuse(url, "it holds a control character or a space");
  if (!url_in_scope(scope, url)) return refuse(url, "only http, https, mailto and tel addresses are opened");
  if (url.starts_with("mailto:") && !mailto_fields_allowed(url)) {
    return refuse(url, "a mailto: address may set only to, cc, bcc, subject, body and in-reply-to");
  }
  return ok();
}

}  // namespace quillo::platform
