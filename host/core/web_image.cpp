#include "host/core/web_image.h"

#include <cctype>

#include "host/core/command_args.h"

namespace kavro {

bool is_fetchable_image_url(std::string_view url) {
  std::string_view rest;
  auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    rest = url.substr(scheme.size());
    return true;
  };
  if (!starts("https://") && !starts("http://")) return false;
  const auto authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

Result<void> check_web_image_answer(unsigned status, std::string_view content_type) {
  if (status < 200 || status > 299) return Error{"The image answered " + std::to_string(status) + "."};
  std::string type;
  for (char c : content_type.substr(0, 6)) type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type != "image/") return Error{"That address is not an image."};
  return {};
}

std::string to_base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += digits[n & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned n =
        static_cast<unsigned char>(bytes[i]) << 16 | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += two ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

CommandOutcome fetch_web_image_command(const nlohmann::json& args, WebImageFetcher& fetcher) {
  try {
    if (!args.is_null() && !args.is_object())
      return CommandOutcome::failure("command fetch_web_image expects its arguments as a JSON object");
    const CommandArgs call(kFetchWebImageCommand, args);
    auto url = call.required_string("url");
    if (!url) return CommandOutcome::failure(url.error());
    if (!is_fetchable_image_url(url.value()))
      return CommandOutcome::failure("Only images from http and https addresses can be loaded.");
    auto image = fetcher.fetch(url.value(), kWebImageCap);
    if (!image) return CommandOutcome::failure(image.error());
    return CommandOutcome::success({{"mime", image->mime}, {"data", to_base64(image->bytes)}});
  } catch (const std::exception& e) {
    return CommandOutcome::failure(std::string("fetch_web_image failed: ") + e.what());
  }
}

}  // namespace kavro
