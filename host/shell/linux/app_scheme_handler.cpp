#include "host/shell/linux/app_scheme_handler.h"

#include <libsoup/soup.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "host/core/app_scheme.h"
#include "host/shell/linux/gobject.h"
#include "notes_folder/unicode_text.h"

namespace kavro {
namespace {

struct Reply {
  guint status = 200;
  std::string mime = "text/plain; charset=utf-8";
  std::string body;
  bool sandboxed = false;
};

struct Served {
  const AssetTable* assets;
  DroppedFiles* dropped;
};

// The paths of the drop that just happened, once (the page is shown no file's address).
Reply last_drop(DroppedFiles* dropped) {
  nlohmann::json paths = nlohmann::json::array();
  if (dropped)
    for (auto& path : dropped->take_last_drop()) paths.push_back(to_valid_utf8(path));
  return {200, "application/json", paths.dump()};
}

// A file the user dropped on the window, named by the query "path=".
Reply dropped_file(const DroppedFiles* dropped, const char* uri) {
  Reply refused{404, "text/plain; charset=utf-8", "Not found"};
  const char* query = uri ? std::strchr(uri, '?') : nullptr;
  if (!dropped || !query) return refused;
  GHashTable* params = g_uri_parse_params(query + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (!params) return refused;
  const char* path = static_cast<const char*>(g_hash_table_lookup(params, "path"));
  auto image = path ? dropped->image(path) : Result<DroppedImage>(Error{"no path"});
  g_hash_table_unref(params);
  if (!image) return refused;
  return {200, std::move(image.value().mime), std::move(image.value().bytes), /*sandboxed=*/true};
}

Reply lookup(const Served& served, const char* uri, const char* raw_path) {
  if (!uri || !is_app_uri(uri)) return {404, "text/plain; charset=utf-8", "Not found"};
  auto path = decode_url_path(raw_path ? raw_path : "");
  if (!path) return {400, "text/plain; charset=utf-8", "Bad request"};
  if (*path == kEventModulePath) return {200, "text/javascript; charset=utf-8", event_module_source()};
  if (*path == kDroppedFilePath) return dropped_file(served.dropped, uri);
  if (*path == kLastDropPath) return last_drop(served.dropped);
  const AssetTable& assets = *served.assets;
  auto asset = find_asset(assets, *path);
  if (!asset) return {404, "text/plain; charset=utf-8", "Not found"};
  return {200, std::string(asset->mime), std::move(asset->body)};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& served = *static_cast<const Served*>(data);
  Reply reply;
  try {
    reply = lookup(served, webkit_uri_scheme_request_get_uri(request), webkit_uri_scheme_request_get_path(request));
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
  // A dropped file is data for the page, never a document of the app's origin (an SVG's scripts).
  if (reply.sandboxed) soup_message_headers_append(headers, "Content-Security-Policy", "default-src 'none'; sandbox");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets, DroppedFiles* dropped) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new Served{&assets, dropped},
                                         [](gpointer d) { delete static_cast<Served*>(d); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace kavro
