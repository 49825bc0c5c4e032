#pragma once
// The app's own address space (kavro://localhost/…) and the page-side bridge scripts: the
// portable half of the desktop shell, kept free of GTK so it can be tested without a display.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/commands.h"
#include "notes_folder/result.h"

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

// True only for the app's page itself (kavro://localhost/app/, or its index.html), with any
// query or fragment: the one document the window shows and the bridge answers.
bool is_app_page_uri(std::string_view uri);

// True when two addresses differ at most in their fragment: going from one to the other
// scrolls the page instead of loading it again.
bool same_document(std::string_view a, std::string_view b);

// True for object URLs the app itself made (blob:kavro://localhost/…): its downloads.
bool is_app_blob_uri(std::string_view uri);

// The address a navigation away from the app may be handed to the user's browser with:
// only http, https and mailto; anything else (file:, custom schemes) is dropped.
bool is_external_uri(std::string_view uri);

// Decodes %XX escapes of a URL path; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> decode_url_path(std::string_view path);

// The Content-Security-Policy a built page carries in its meta tag, to repeat as a header.
std::optional<std::string> csp_from_html(std::string_view html);

// Injected at document start into the top frame: defines window.__KAVRO_HOST__. Every
// message it posts carries `key`, which no other frame's script can read; it refuses to post
// while the page holds any frame, so a frame cannot borrow the top frame's bridge either.
std::string bridge_script(std::string_view key);

// A fresh random key for bridge_script, as hex.
std::string new_bridge_key();

// The ES module at kEventModulePath, exporting listen(name, handler) → Promise<unlisten>.
std::string event_module_source();

// Evaluated in the page to deliver one host event (null payload) to every listener.
std::string event_dispatch_script(std::string_view event);

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object when the page sent none
};

// Reads one message the page posted: {"command": string, "args": any, "key": string}. With a
// non-empty `key`, a message without that key is refused. A note's text may come beside the
// message rather than inside it (`content`): it becomes the "content" of the arguments.
Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view key = {},
                                        std::optional<std::string> content = std::nullopt);

// The text the page's invoke() turns back into a resolution or a string rejection.
std::string encode_bridge_reply(const CommandOutcome& outcome);

}  // namespace kavro
