#include "host/core/app_scheme.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace kavro {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::size_t ifind(std::string_view hay, std::string_view needle, std::size_t from = 0) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (iequals(hay.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

// The scheme of an absolute URI, lower-cased; empty when there is none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return {};
  std::string s;
  for (char c : uri.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    s += lower(c);
  }
  return s;
}

// The authority after "scheme://", up to the path, query or fragment; nothing without "//".
std::optional<std::string_view> authority_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || uri.substr(colon + 1, 2) != "//") return std::nullopt;
  auto rest = uri.substr(colon + 3);
  return rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of attribute `name` inside one tag's text, quoted or bare.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = ifind(tag, name); at != std::string_view::npos; at = ifind(tag, name, at + 1)) {
    char before = at == 0 ? ' ' : tag[at - 1];
    if (!std::isspace(static_cast<unsigned char>(before))) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size()) return std::nullopt;
    if (tag[i] == '"' || tag[i] == '\'') {
      auto end = tag.find(tag[i], i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      return tag.substr(i + 1, end - i - 1);
    }
    auto end = tag.find_first_of(" \t\r\n/>", i);
    return tag.substr(i, (end == std::string_view::npos ? tag.size() : end) - i);
  }
  return std::nullopt;
}

constexpr std::string_view kHostEventType = "kavro-host-event";

// One listen() for both the injected object and the event module, so they cannot drift.
std::string listen_function() {
  return std::string(R"JS(function listen(name, handler) {
  if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
  const on = (e) => {
    const d = e.detail;
    if (d && d.event === name) handler({ event: name, payload: d.payload });
  };
  window.addEventListener(')JS") +
         std::string(kHostEventType) + R"JS(', on);
  return Promise.resolve(() => window.removeEventListener(')JS" +
         std::string(kHostEventType) + R"JS(', on));
}
)JS";
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  if (scheme_of(uri) != kAppScheme) return false;
  auto authority = authority_of(uri);
  return authority && iequals(*authority, kAppHost);
}

bool is_app_page_uri(std::string_view uri) {
  if (!is_app_uri(uri)) return false;
  auto rest = uri.substr(uri.find("//") + 2);
  rest = rest.substr(std::min(rest.find_first_of("/?#"), rest.size()));
  const auto path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  return path == "/app/" || path == "/app/index.html";
}

bool same_document(std::string_view a, std::string_view b) {
  return a.substr(0, std::min(a.find('#'), a.size())) == b.substr(0, std::min(b.find('#'), b.size()));
}

bool is_app_blob_uri(std::string_view uri) { return scheme_of(uri) == "blob" && is_app_uri(uri.substr(5)); }

bool is_external_uri(std::string_view uri) {
  auto scheme = scheme_of(uri);
  if (scheme == "mailto") return uri.size() > scheme.size() + 1;
  if (scheme != "http" && scheme != "https") return false;
  auto authority = authority_of(uri);
  return authority && !authority->empty();
}

std::optional<std::string> decode_url_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> csp_from_html(std::string_view html) {
  for (std::size_t at = ifind(html, "<meta"); at != std::string_view::npos; at = ifind(html, "<meta", at + 1)) {
    auto end = html.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    auto tag = html.substr(at + 5, end - at - 5);
    auto equiv = attribute(tag, "http-equiv");
    if (!equiv || !iequals(*equiv, "Content-Security-Policy")) continue;
    if (auto content = attribute(tag, "content"); content && !content->empty()) return std::string(*content);
  }
  return std::nullopt;
}

std::string new_bridge_key() {
  std::random_device device;
  std::string key;
  constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const auto word = device();
    for (int b = 0; b < 8; ++b) key += digits[(word >> (4 * b)) & 0xF];
  }
  return key;
}

std::string bridge_script(std::string_view key) {
  // The key lives in this closure only: invoke's own source names it, never holds it.
  return R"JS((() => {
  if (window.top !== window || window.__KAVRO_HOST__) return;
  if (location.pathname !== '/app/' && location.pathname !== '/app/index.html') return;
  const key = ')JS" +
         std::string(key) + R"JS(';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[')JS" +
         std::string(kBridgeHandlerName) + R"JS('];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const text = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));
  )JS" + listen_function() +
         R"JS(
  function invoke(command, args) {
    // The app never holds a frame; one that exists was put there by something else.
    if (window.frames.length > 0) return Promise.reject('The host answers only the app’s own page.');
    let message;
    try {
      // A note's text goes beside the call rather than inside its JSON: written into the JSON,
      // a long note would be copied into one more string of its size at every save.
      const content = args && typeof args === 'object' && typeof args.content === 'string' ? args.content : null;
      const rest = content === null ? args : Object.assign({}, args, { content: undefined });
      const call = JSON.stringify({ command: String(command), args: rest === undefined ? null : rest, key });
      message = content === null ? call : { call, content };
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(
      (reply) => {
        let answer;
        try { answer = JSON.parse(reply); } catch (e) { throw text(e); }
        if (answer.ok) return answer.value;
        throw String(answer.error);
      },
      (e) => { throw text(e); });
  }
  Object.defineProperty(window, '__KAVRO_HOST__', {
    value: Object.freeze({ invoke, event: Object.freeze({ listen }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";
}

std::string event_module_source() { return "export " + listen_function(); }

std::string event_dispatch_script(std::string_view event) {
  nlohmann::json detail = {{"event", std::string(event)}, {"payload", nullptr}};
  return "window.dispatchEvent(new CustomEvent('" + std::string(kHostEventType) +
         "', { detail: " + detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
}

Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view key,
                                        std::optional<std::string> content) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return Error{"The host call was not a JSON object"};
  if (!key.empty()) {
    auto sent = message.find("key");
    if (sent == message.end() || !sent->is_string() || sent->get<std::string>() != key)
      return Error{"The host answers only the app’s own page."};
  }
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return Error{"The host call named no command"};
  BridgeCall call{command->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = *args;
  if (content) {
    if (!call.args.is_object()) return Error{"The host call sent a text without arguments for it"};
    call.args["content"] = std::move(*content);
  }
  return call;
}

std::string encode_bridge_reply(const CommandOutcome& outcome) {
  if (outcome.ok) {
    std::string reply = "{\"ok\":true,\"value\":";
    if (outcome.value_text.empty())
      reply += outcome.result_text();
    else
      reply += outcome.value_text;  // the listing: appended once, never rebuilt as a tree
    return reply += '}';
  }
  return nlohmann::json{{"ok", false}, {"error", outcome.error}}.dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace);
}

}  // namespace kavro
