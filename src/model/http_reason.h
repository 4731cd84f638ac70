#pragma once
#include <string_view>

namespace quillo::model {

// The standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view http_reason_phrase(int status);

}  // namespace quillo::model
