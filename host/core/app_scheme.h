#pragma once
// The app's own address space (kavro://localhost/…) and the page-side bridge scripts: the
// portable half of the desktop shell, kept free of GTK so it can be tested without a display.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/core/commands.h"
#include "host/core/result.h"

namespace kavro {

inline constexpr std::string_view kAppScheme = "kavro";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppStartUri = "kavro://localhost/app/";
// The script message handler's name: window.webkit.messageHandlers.kavro.
inline constexpr std::string_view kBridgeHandlerName = "kavro";
// Served by the shell itself, not by the UI build.
inline constexpr std::string_view kEventModulePath = "/_host/event.js";

// True for addresses of the app itself: scheme "kavro" (any case) and host "localhost".
bool is_app_uri(std::string_view uri);

// True for object URLs the app itself made (blob:kavro://localhost/…): its downloads.
bool is_app_blob_uri(std::string_view uri);

// The address a navigation away from the app may be handed to the user's browser with:
// only http, https and mailto; anything else (file:, custom schemes) is dropped.
bool is_external_uri(std::string_view uri);

// Decodes %XX escapes of a URL path; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> decode_url_path(std::string_view path);

// The Content-Security-Policy a built page carries in its meta tag, to repeat as a header.
std::optional<std::string> csp_from_html(std::string_view html);

// Injected at document start into the top frame: defines window.__KAVRO_HOST__.
std::string bridge_script();

// The ES module at kEventModulePath, exporting listen(name, handler) → Promise<unlisten>.
std::string event_module_source();

// Evaluated in the page to deliver one host event (null payload) to every listener.
std::string event_dispatch_script(std::string_view event);

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object when the page sent none
};

// Reads one message the page posted: {"command": string, "args": any}.
Result<BridgeCall> parse_bridge_message(std::string_view text);

// The text the page's invoke() turns back into a resolution or a string rejection.
std::string encode_bridge_reply(const CommandOutcome& outcome);

}  // namespace kavro
