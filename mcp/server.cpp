#include "mcp/server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <istream>
#include <ostream>

#include "mcp/json_depth.h"
#include "mcp/note_pages.h"
#include "mcp/note_paths.h"
#include "mcp/note_prompts.h"
#include "mcp/note_resources.h"
#include "mcp/version.h"
#include "mcp/work_queue.h"

namespace kavro::mcp {
namespace {

using nlohmann::json;

constexpr std::array<const char*, 4> kLegacyVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* kServerInfoKey = "io.modelcontextprotocol/serverInfo";
constexpr const char* kSubscriptionKey = "io.modelcontextprotocol/subscriptionId";

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kUnsupportedVersion = -32022;

constexpr int kReadThreads = 4;
// Lists that never change while the server runs may be kept by clients; notes may not.
constexpr std::int64_t kStaticTtlMs = 3600000;

constexpr const char* kInstructions =
    "These tools search and edit the user's Markdown notes. Use search_notes to find passages, read_note to "
    "read a note by the path a search or list returned, recent_notes to see what the user worked on lately, "
    "and create_note or append_to_note to write; existing notes are never replaced. Each note is also a "
    "resource, kavro://note/<path>.";

// A failure answered as a JSON-RPC error.
struct RpcError {
  int code;
  std::string message;
  json data = nullptr;
};

struct McpServerCallDone {};

json error_response(const json& id, const RpcError& e) {
  json error = {{"code", e.code}, {"message", e.message}};
  if (!e.data.is_null()) error["data"] = e.data;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", error}};
}

json server_info() { return {{"name", "kavro-mcp"}, {"title", "Kavro notes"}, {"version", server_version()}}; }

json capabilities() {
  return {{"tools", {{"listChanged", false}}},
          {"resources", {{"subscribe", true}, {"listChanged", true}}},
          {"prompts", {{"listChanged", false}}}};
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// What a client sent, shown back in an error: a string, cut short; anything else not at all.
std::string echo(const json& value) {
  constexpr std::size_t kMax = 64;
  if (!value.is_string()) return "(not a string)";
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() <= kMax) return text;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

void cacheable(json& result, bool modern, bool notes) {
  if (!modern) return;
  result["ttlMs"] = notes ? 0 : kStaticTtlMs;
  result["cacheScope"] = notes ? "private" : "public";
}

// Requests that may take a while go to the worker threads; the rest are answered at once.
bool slow(const std::string& method) {
  return method == "tools/call" || method == "resources/list" || method == "resources/read" || method == "prompts/get";
}

bool writes(const json& message) {
  const json& params = message.value("params", json::object());
  return message["method"] == "tools/call" && params.is_object() && params.contains("name") &&
         params["name"].is_string() && NoteTools::writes(params["name"].get<std::string>());
}

const std::string* string_param(const json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Parses one line; nothing when it is blank, else the message or the error to answer.
std::optional<std::pair<json, std::optional<json>>> parse_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  if (nests_deeper_than(line, kMaxJsonDepth))
    return std::make_pair(json(),
                          error_response(nullptr, {kInvalidRequest, "Invalid request: the message nests deeper than " +
                                                                        std::to_string(kMaxJsonDepth) + " levels"}));
  try {
    return std::make_pair(json::parse(line), std::nullopt);
  } catch (const json::exception&) {
    return std::make_pair(json(), error_response(nullptr, {kParseError, "Parse error: the message is not valid JSON"}));
  }
}

enum class LineRead { kLine, kTooLong, kEnd };

// One line of at most `max` bytes; a longer one is skipped to its end.
LineRead read_line(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  bool too_long = false, any = false;
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      if (!any) return LineRead::kEnd;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < max)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  return too_long ? LineRead::kTooLong : LineRead::kLine;
}

}  // namespace

struct McpServer::Call {
  std::atomic<bool> cancelled{false};
};

std::string negotiate_version(std::string_view requested) {
  // Dated versions compare as text.
  for (const char* v : kLegacyVersions)
    if (std::string_view(v) <= requested) return v;
  return kLegacyVersions.front();
}

std::optional<std::string> McpServer::handle_line(std::string_view line) {
  auto parsed = parse_line(line);
  if (!parsed) return std::nullopt;
  if (parsed->second) return dump(*parsed->second);
  return reply_to(parsed->first);
}

std::optional<std::string> McpServer::reply_to(const json& message) {
  if (message.is_array()) {
    if (message.empty()) return dump(error_response(nullptr, {kInvalidRequest, "Invalid request: empty batch"}));
    json replies = json::array();
    for (const json& m : message)
      if (auto reply = handle_message(m, nullptr)) replies.push_back(*reply);
    if (replies.empty()) return std::nullopt;
    return dump(replies);
  }
  auto reply = handle_message(message, nullptr);
  if (!reply) return std::nullopt;
  return dump(*reply);
}

std::optional<json> McpServer::handle_message(const json& message, const std::atomic<bool>* cancelled) {
  if (!message.is_object())
    return error_response(nullptr, {kInvalidRequest, "Invalid request: a message must be a JSON object"});
  auto id_it = message.find("id");
  bool has_id = id_it != message.end();
  json id = has_id ? *id_it : json(nullptr);
  bool id_ok = has_id && (id.is_string() || id.is_number_integer());
  auto method_it = message.find("method");
  if (method_it == message.end()) {
    // A response to something the server never asks: nothing to answer.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return error_response(id_ok ? id : json(nullptr), {kInvalidRequest, "Invalid request: no method"});
  }
  auto version_it = message.find("jsonrpc");
  if (version_it == message.end() || *version_it != "2.0")
    return error_response(id_ok ? id : json(nullptr), {kInvalidRequest, "Invalid request: jsonrpc must be \"2.0\""});
  if (!method_it->is_string())
    return error_response(id_ok ? id : json(nullptr), {kInvalidRequest, "Invalid request: method must be a string"});
  if (has_id && !id_ok)
    return error_response(nullptr, {kInvalidRequest, "Invalid request: id must be a string or an integer"});

  const std::string method = method_it->get<std::string>();
  json params = json::object();
  if (auto p = message.find("params"); p != message.end() && !p->is_null()) {
    if (!p->is_object()) {
      if (!has_id) return std::nullopt;
      return error_response(id, {kInvalidParams, "Invalid params: params must be an object"});
    }
    params = *p;
  }
  if (!has_id) {  // notifications need no answer
    if (method == "notifications/cancelled") cancel(params);
    return std::nullopt;
  }

  // A request of the 2026-07-28 revision names it in _meta; without an initialize handshake
  // before it, every request must be one.
  auto meta = params.find("_meta");
  bool versioned = meta != params.end() && meta->is_object() && meta->contains(kVersionKey);
  bool modern = versioned || (!initialized_ && method != "initialize" && method != "ping");
  if (modern) {
    if (!versioned)
      return error_response(
          id, {kInvalidParams, "Invalid params: without an initialize handshake, each request's _meta must carry " +
                                   std::string(kVersionKey) + " and " + kCapabilitiesKey});
    const json& version = (*meta)[kVersionKey];
    if (!version.is_string() || version != kModernVersion)
      return error_response(id, {kUnsupportedVersion,
                                 "Unsupported protocol version",
                                 {{"supported", json::array({kModernVersion})}, {"requested", echo(version)}}});
    if (auto caps = meta->find(kCapabilitiesKey); caps == meta->end() || !caps->is_object())
      return error_response(id, {kInvalidParams, "Invalid params: _meta must carry " + std::string(kCapabilitiesKey)});
    for (const char* gone : {"initialize", "ping", "logging/setLevel", "resources/subscribe", "resources/unsubscribe"})
      if (method == gone)
        return error_response(id, {kMethodNotFound, "Method not found: " + method + " is not part of the " +
                                                        kModernVersion + " revision"});
  }
  try {
    std::optional<json> result = dispatch(method, params, id, modern, cancelled);
    if (!result) return std::nullopt;
    if (modern) {
      (*result)["resultType"] = "complete";
      (*result)["_meta"][kServerInfoKey] = server_info();
    }
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", *result}};
  } catch (const RpcError& e) {
    return error_response(id, e);
  } catch (const std::exception& e) {
    return error_response(id, {kInternalError, std::string("Internal error: ") + e.what()});
  }
}

std::optional<json> McpServer::dispatch(const std::string& method, const json& params, const json& id, bool modern,
                                        const std::atomic<bool>* cancelled) {
  auto note_of = [&](const char* key) {
    const std::string* uri = string_param(params, key);
    if (!uri) throw RpcError{kInvalidParams, std::string("Invalid params: ") + key + " must be a string"};
    auto path = note_path_of_uri(*uri, tools_.notes_dir());
    if (path) {
      if (auto ok = check_note_path(path.value()); !ok) path = Error{ok.error()};
    }
    if (!path) throw RpcError{kInvalidParams, "Resource not found: " + path.error(), {{"uri", echo(*uri)}}};
    return std::make_pair(*uri, path.value());
  };

  if (method == "initialize") {
    auto v = params.find("protocolVersion");
    if (v == params.end() || !v->is_string())
      throw RpcError{kInvalidParams, "Invalid params: protocolVersion must be a string"};
    initialized_ = true;
    return json{{"protocolVersion", negotiate_version(v->get<std::string>())},
                {"capabilities", capabilities()},
                {"serverInfo", server_info()},
                {"instructions", kInstructions}};
  }
  if (method == "server/discover") {
    json result = {{"supportedVersions", json::array({kModernVersion})},
                   {"capabilities", capabilities()},
                   {"instructions", kInstructions},
                   {"resultType", "complete"}};
    cacheable(result, true, false);
    return result;
  }
  if (method == "ping") return json::object();
  if (method == "tools/list") {
    json result = {{"tools", NoteTools::definitions()}};
    cacheable(result, modern, false);
    return result;
  }
  if (method == "tools/call") {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string())
      throw RpcError{kInvalidParams, "Invalid params: name must be a string"};
    if (!NoteTools::exists(name->get<std::string>())) throw RpcError{kInvalidParams, "Unknown tool: " + echo(*name)};
    json arguments = json::object();
    if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
      if (!a->is_object()) throw RpcError{kInvalidParams, "Invalid params: arguments must be an object"};
      arguments = *a;
    }
    return tools_.call(name->get<std::string>(), arguments, cancelled);
  }
  if (method == "resources/list") {
    std::optional<std::string_view> cursor;
    if (auto c = params.find("cursor"); c != params.end() && !c->is_null()) {
      if (!c->is_string()) throw RpcError{kInvalidParams, "Invalid params: cursor must be a string"};
      cursor = c->get_ref<const std::string&>();
    }
    auto notes = tools_.notes("");
    if (!notes) throw RpcError{kInternalError, notes.error()};
    auto page = page_of(std::move(notes).value(), cursor, std::nullopt);
    if (!page) throw RpcError{kInvalidParams, "Invalid params: " + page.error()};
    json resources = json::array();
    for (const ListedNote& n : page->notes) resources.push_back(resource_of(n));
    json result = {{"resources", resources}};
    if (page->next_cursor) result["nextCursor"] = *page->next_cursor;
    cacheable(result, modern, true);
    return result;
  }
  if (method == "resources/templates/list") {
    json result = {{"resourceTemplates", resource_templates()}};
    cacheable(result, modern, false);
    return result;
  }
  if (method == "resources/read") {
    auto [uri, path] = note_of("uri");
    auto text = read_note_file(tools_.notes_dir(), path);
    if (!text) throw RpcError{kInvalidParams, "Resource not found: " + text.error(), {{"uri", echo(uri)}}};
    json result = {{"contents", json::array({{{"uri", uri}, {"mimeType", "text/markdown"}, {"text", text.value()}}})}};
    cacheable(result, modern, true);
    return result;
  }
  if (method == "resources/subscribe" || method == "resources/unsubscribe") {
    auto [uri, path] = note_of("uri");
    std::lock_guard lock(state_mutex_);
    if (method == "resources/subscribe") {
      subscribed_[path].insert(uri);
    } else if (auto it = subscribed_.find(path); it != subscribed_.end()) {
      it->second.erase(uri);
      if (it->second.empty()) subscribed_.erase(it);
    }
    return json::object();
  }
  if (method == "prompts/list") {
    json result = {{"prompts", prompt_definitions()}};
    cacheable(result, modern, false);
    return result;
  }
  if (method == "prompts/get") {
    const std::string* name = string_param(params, "name");
    if (!name) throw RpcError{kInvalidParams, "Invalid params: name must be a string"};
    auto prompt = get_prompt(*name, params.value("arguments", json::object()), tools_, now_ms());
    if (!prompt) throw RpcError{kInvalidParams, prompt.error()};
    return prompt.value();
  }
  if (method == "subscriptions/listen" && modern) {
    auto filter = params.find("notifications");
    if (filter == params.end() || !filter->is_object())
      throw RpcError{kInvalidParams, "Invalid params: notifications must be an object"};
    Listen listen;
    listen.id = id;
    json agreed = json::object();
    if (filter->value("resourcesListChanged", false) == true) {
      listen.list_changed = true;
      agreed["resourcesListChanged"] = true;
    }
    if (auto uris = filter->find("resourceSubscriptions"); uris != filter->end() && uris->is_array()) {
      json kept = json::array();
      for (const json& u : *uris) {
        if (!u.is_string()) continue;
        auto path = note_path_of_uri(u.get<std::string>(), tools_.notes_dir());
        if (!path || !check_note_path(path.value())) continue;
        listen.uris[path.value()].insert(u.get<std::string>());
        kept.push_back(u);
      }
      agreed["resourceSubscriptions"] = kept;
    }
    // Tools and prompts never change while the server runs: nothing to agree to for them.
    std::lock_guard lock(state_mutex_);
    listens_[id.dump()] = std::move(listen);
    send(dump({{"jsonrpc", "2.0"},
               {"method", "notifications/subscriptions/acknowledged"},
               {"params", {{"_meta", {{kSubscriptionKey, id}}}, {"notifications", agreed}}}}));
    return std::nullopt;  // answered when the server ends the subscription
  }
  throw RpcError{kMethodNotFound, "Method not found: " + echo(json(method))};
}

void McpServer::cancel(const json& params) {
  auto request = params.find("requestId");
  if (request == params.end()) return;
  std::string key = request->dump();
  std::lock_guard lock(state_mutex_);
  listens_.erase(key);
  if (auto it = in_flight_.find(key); it != in_flight_.end()) it->second->cancelled = true;
}

void McpServer::send(const std::string& line) {
  if (send_) {
    send_(line);
    return;
  }
  std::lock_guard lock(out_mutex_);
  if (!out_) return;
  *out_ << line << '\n';
  out_->flush();
  if (!*out_) out_failed_ = true;
}

void McpServer::notes_changed(const std::vector<NoteChange>& changes) {
  bool listing = false, everything = false;
  std::set<std::string> paths;
  for (const NoteChange& c : changes) {
    listing = listing || c.listing || c.path.empty();
    everything = everything || c.path.empty();
    if (!c.path.empty()) paths.insert(c.path);
  }
  auto touched = [&](const Subscriptions& subs, const std::function<void(const std::string&)>& each) {
    for (const auto& [path, uris] : subs)
      if (everything || paths.count(path))
        for (const std::string& uri : uris) each(uri);
  };
  std::lock_guard lock(state_mutex_);
  if (initialized_) {
    if (listing) send(dump({{"jsonrpc", "2.0"}, {"method", "notifications/resources/list_changed"}}));
    touched(subscribed_, [&](const std::string& uri) {
      send(dump({{"jsonrpc", "2.0"}, {"method", "notifications/resources/updated"}, {"params", {{"uri", uri}}}}));
    });
  }
  for (const auto& [key, listen] : listens_) {
    json meta = {{kSubscriptionKey, listen.id}};
    if (listing && listen.list_changed)
      send(dump(
          {{"jsonrpc", "2.0"}, {"method", "notifications/resources/list_changed"}, {"params", {{"_meta", meta}}}}));
    touched(listen.uris, [&](const std::string& uri) {
      send(dump({{"jsonrpc", "2.0"},
                 {"method", "notifications/resources/updated"},
                 {"params", {{"uri", uri}, {"_meta", meta}}}}));
    });
  }
}

void McpServer::serve(std::istream& in, std::ostream& out) {
  in.tie(nullptr);  // reading must not flush the output another thread is writing
  {
    std::lock_guard lock(out_mutex_);
    out_ = &out;
  }
  auto failed = [&] {
    std::lock_guard lock(out_mutex_);
    return out_failed_;
  };
  {
    WorkQueue reads(kReadThreads), note_writes(1);
    std::string line;
    while (!failed()) {
      LineRead got = read_line(in, line, kMaxMessageBytes);
      if (got == LineRead::kEnd) break;
      if (got == LineRead::kTooLong) {
        send(dump(error_response(nullptr, {kInvalidRequest, "Invalid request: a message may be at most 64 MB"})));
        continue;
      }
      auto parsed = parse_line(line);
      if (!parsed) continue;
      if (parsed->second) {
        send(dump(*parsed->second));
        continue;
      }
      json& message = parsed->first;
      bool request = message.is_object() && message.contains("id") && message.contains("method") &&
                     message["method"].is_string() && slow(message["method"].get<std::string>());
      if (!request) {
        if (auto reply = reply_to(message)) send(*reply);
        continue;
      }
      auto call = std::make_shared<Call>();
      std::string key = message["id"].dump();
      {
        std::lock_guard lock(state_mutex_);
        in_flight_[key] = call;
      }
      WorkQueue& queue = writes(message) ? note_writes : reads;
      queue.post([this, message = std::move(message), call, key] {
        std::optional<json> reply;
        if (!call->cancelled) reply = handle_message(message, &call->cancelled);
        {
          std::lock_guard lock(state_mutex_);
          if (auto it = in_flight_.find(key); it != in_flight_.end() && it->second == call) in_flight_.erase(it);
        }
        // A cancelled request gets no answer.
        if (reply && !call->cancelled) send(dump(*reply));
      });
    }
  }
  // Open subscriptions end with the server.
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& [key, listen] : listens_)
      send(dump({{"jsonrpc", "2.0"},
                 {"id", listen.id},
                 {"result",
                  {{"_meta", {{kSubscriptionKey, listen.id}, {kServerInfoKey, server_info()}}},
                   {"resultType", "complete"}}}}));
    listens_.clear();
  }
  std::lock_guard lock(out_mutex_);
  out_ = nullptr;
}

}  // namespace kavro::mcp
