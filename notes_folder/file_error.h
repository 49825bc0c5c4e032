#pragma once
// File errors as the user reads them: "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace kavro {

std::string file_error_text(int errno_value);
std::string file_error_text(const std::error_code& ec);

}  // namespace kavro
