#include "host/shell/linux/app_scheme_handler.h"

#include <libsoup/soup.h>

#include <string>

#include "host/core/app_scheme.h"
#include "host/shell/linux/gobject.h"

namespace kavro {
namespace {

struct Reply {
  guint status = 200;
  std::string mime = "text/plain; charset=utf-8";
  std::string body;
};

Reply lookup(const AssetTable& assets, const char* uri, const char* raw_path) {
  if (!uri || !is_app_uri(uri)) return {404, "text/plain; charset=utf-8", "Not found"};
  auto path = decode_url_path(raw_path ? raw_path : "");
  if (!path) return {400, "text/plain; charset=utf-8", "Bad request"};
  if (*path == kEventModulePath) return {200, "text/javascript; charset=utf-8", event_module_source()};
  auto asset = find_asset(assets, *path);
  if (!asset) return {404, "text/plain; charset=utf-8", "Not found"};
  return {200, std::string(asset->mime), std::move(asset->body)};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetTable*>(data);
  Reply reply;
  try {
    reply = lookup(assets, webkit_uri_scheme_request_get_uri(request), webkit_uri_scheme_request_get_path(request));
  } catch (const std::exception& e) {
    reply = {500, "text/plain; charset=utf-8", e.what()};
  }
  auto size = static_cast<gint64>(reply.body.size());
  auto* held = new std::string(std::move(reply.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer d) { delete static_cast<std::string*>(d); }, held);
  auto stream = gtk::Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = gtk::Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), reply.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), reply.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", reply.mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The page's policy again as a header, so it holds even before the meta tag is parsed.
  if (reply.mime.starts_with("text/html"))
    if (auto policy = csp_from_html(*held))
      soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetTable*>(&assets), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace kavro
