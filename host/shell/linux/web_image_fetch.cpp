#include "host/shell/linux/web_image_fetch.h"

#include <libsoup/soup.h>

#include "host/shell/linux/gobject.h"

namespace kavro {
namespace {

Error from_gerror(GError* error, const char* fallback) {
  Error e{error && error->message ? error->message : fallback};
  if (error) g_error_free(error);
  return e;
}

}  // namespace

Result<WebImage> SoupImageFetcher::fetch(const std::string& url, std::size_t cap) {
  // A session of its own per image: used only on this thread, and with no cookie jar.
  auto session =
      gtk::Ref<SoupSession>::adopt(soup_session_new_with_options("timeout", 30, "user-agent", "Kavro", nullptr));
  auto message = gtk::Ref<SoupMessage>::adopt(soup_message_new("GET", url.c_str()));
  if (!message) return Error{"That address cannot be loaded."};
  GError* error = nullptr;
  auto body = gtk::Ref<GInputStream>::adopt(soup_session_send(session.get(), message.get(), nullptr, &error));
  if (!body) return from_gerror(error, "The image could not be loaded.");
  const char* type = soup_message_headers_get_content_type(soup_message_get_response_headers(message.get()), nullptr);
  if (auto ok = check_web_image_answer(soup_message_get_status(message.get()), type ? type : ""); !ok)
    return Error{ok.error()};
  WebImage image{type, {}};
  char chunk[64 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, &error);
    if (n < 0) return from_gerror(error, "The image could not be read.");
    if (n == 0) break;
    if (image.bytes.size() + static_cast<std::size_t>(n) > cap) return Error{std::string(kWebImageTooLarge)};
    image.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return image;
}

}  // namespace kavro
