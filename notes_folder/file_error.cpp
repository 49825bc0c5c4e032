/*
 * Wraps errno values in system-category error codes so that both overloads share one wording and
 * format.
 */
#include "notes_folder/file_error.h"

namespace kavro {

std::string file_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string file_error_text(int errno_value) {
  return file_error_text(std::error_code(errno_value, std::system_category()));
}

}  // namespace kavro
