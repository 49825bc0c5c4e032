#include "mcp/server.h"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>

#include "mcp/json_depth.h"
#include "mcp/version.h"

namespace kavro::mcp {
namespace {

using nlohmann::json;

constexpr std::array<const char*, 4> kLegacyVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kUnsupportedVersion = -32022;

constexpr const char* kInstructions =
    "These tools search and edit the user's Markdown notes. Use search_notes to find passages, read_note to "
    "read a note by the path a search or list returned, and create_note or append_to_note to write; existing "
    "notes are never replaced.";

// A failure answered as a JSON-RPC error.
struct RpcError {
  int code;
  std::string message;
  json data = nullptr;
};

json error_response(const json& id, const RpcError& e) {
  json error = {{"code", e.code}, {"message", e.message}};
  if (!e.data.is_null()) error["data"] = e.data;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", error}};
}

json supported_versions() {
  json all = json::array({kModernVersion});
  for (const char* v : kLegacyVersions) all.push_back(v);
  return all;
}

json server_info() { return {{"name", "kavro-mcp"}, {"title", "Kavro notes"}, {"version", server_version()}}; }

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

}  // namespace

std::string negotiate_version(std::string_view requested) {
  // Dated versions compare as text.
  for (const char* v : kLegacyVersions)
    if (std::string_view(v) <= requested) return v;
  return kLegacyVersions.front();
}

std::optional<std::string> McpServer::handle_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  if (nests_deeper_than(line, kMaxJsonDepth))
    return dump(error_response(nullptr, {kInvalidRequest, "Invalid request: the message nests deeper than " +
                                                              std::to_string(kMaxJsonDepth) + " levels"}));
  json message;
  try {
    message = json::parse(line);
  } catch (const json::exception&) {
    return dump(error_response(nullptr, {kParseError, "Parse error: the message is not valid JSON"}));
  }
  if (message.is_array()) {
    if (message.empty()) return dump(error_response(nullptr, {kInvalidRequest, "Invalid request: empty batch"}));
    json replies = json::array();
    for (const json& m : message)
      if (auto reply = handle_message(m)) replies.push_back(*reply);
    if (replies.empty()) return std::nullopt;
    return dump(replies);
  }
  auto reply = handle_message(message);
  if (!reply) return std::nullopt;
  return dump(*reply);
}

std::optional<json> McpServer::handle_message(const json& message) {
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
  if (!has_id) return std::nullopt;  // notifications need no answer

  const std::string method = method_it->get<std::string>();
  json params = json::object();
  if (auto p = message.find("params"); p != message.end() && !p->is_null()) {
    if (!p->is_object()) return error_response(id, {kInvalidParams, "Invalid params: params must be an object"});
    params = *p;
  }
  bool modern = false;
  if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object()) {
    if (auto v = meta->find(kVersionKey); v != meta->end()) {
      if (!v->is_string() || *v != kModernVersion)
        return error_response(id, {kUnsupportedVersion,
                                   "Unsupported protocol version",
                                   {{"supported", supported_versions()}, {"requested", echo(*v)}}});
      modern = true;
    }
  }
  try {
    json result = dispatch(method, params, modern);
    if (modern) result["resultType"] = "complete";
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
  } catch (const RpcError& e) {
    return error_response(id, e);
  } catch (const std::exception& e) {
    return error_response(id, {kInternalError, std::string("Internal error: ") + e.what()});
  }
}

json McpServer::dispatch(const std::string& method, const json& params, bool modern) {
  json capabilities = {{"tools", {{"listChanged", false}}}};
  if (method == "initialize") {
    auto v = params.find("protocolVersion");
    if (v == params.end() || !v->is_string())
      throw RpcError{kInvalidParams, "Invalid params: protocolVersion must be a string"};
    return {{"protocolVersion", negotiate_version(v->get<std::string>())},
            {"capabilities", capabilities},
            {"serverInfo", server_info()},
            {"instructions", kInstructions}};
  }
  if (method == "server/discover") {
    json result = {{"supportedVersions", supported_versions()},
                   {"capabilities", capabilities},
                   {"serverInfo", server_info()},
                   {"instructions", kInstructions}};
    // The probe may come without the envelope; the answer is the same.
    result["resultType"] = "complete";
    result["ttlMs"] = 3600000;
    result["cacheScope"] = "public";
    return result;
  }
  if (method == "ping") return json::object();
  if (method == "tools/list") {
    json result = {{"tools", NoteTools::definitions()}};
    if (modern) {
      result["ttlMs"] = 3600000;
      result["cacheScope"] = "public";
    }
    return result;
  }
  if (method == "tools/call") {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string())
      throw RpcError{kInvalidParams, "Invalid params: name must be a string"};
    if (!NoteTools::exists(name->get<std::string>()))
      throw RpcError{kInvalidParams, "Unknown tool: " + echo(*name)};
    json arguments = json::object();
    if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
      if (!a->is_object()) throw RpcError{kInvalidParams, "Invalid params: arguments must be an object"};
      arguments = *a;
    }
    return tools_.call(name->get<std::string>(), arguments);
  }
  throw RpcError{kMethodNotFound, "Method not found: " + echo(method)};
}

void McpServer::serve(std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    if (auto reply = handle_line(line)) {
      out << *reply << '\n';
      out.flush();
      if (!out) return;
    }
  }
}

}  // namespace kavro::mcp
