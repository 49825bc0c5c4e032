#pragma once
// MCP over newline-delimited JSON-RPC 2.0: the initialize handshake of the dated revisions up
// to 2025-11-25, and the stateless 2026-07-28 revision (server/discover, the version and the
// client's capabilities in each request's _meta, subscriptions/listen).
#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mcp/note_watcher.h"
#include "mcp/tools.h"

namespace kavro::mcp {

inline constexpr const char* kModernVersion = "2026-07-28";
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} * 1024 * 1024;

// The version `initialize` answers for a client's: the highest supported one not above it,
// else the newest.
std::string negotiate_version(std::string_view requested);

class McpServer {
 public:
  explicit McpServer(NoteTools& tools) : tools_(tools) {}

  // One line from the client, answered on this thread; the line to send back, or nothing
  // (notifications, responses, open subscriptions).
  std::optional<std::string> handle_line(std::string_view line);
  // Where notifications go, one line each; without it they are dropped. serve() sets it.
  void on_send(std::function<void(const std::string&)> send) { send_ = std::move(send); }
  // Tells subscribed clients of changed notes; called from the watcher's thread.
  void notes_changed(const std::vector<NoteChange>& changes);
  // Reads until end of input, answering requests side by side: reads in parallel, writes to
  // notes one at a time in the order they came. Stops early only when output fails.
  void serve(std::istream& in, std::ostream& out);

 private:
  struct Call;
  // URIs a client subscribed to, by the note path each names.
  using Subscriptions = std::map<std::string, std::set<std::string>>;
  // NOLINTNEXTLINE(bugprone-exception-escape): json's noexcept default constructor reads as throwing.
  struct Listen {
    nlohmann::json id;
    bool list_changed = false;
    Subscriptions uris;
  };

  std::optional<nlohmann::json> handle_message(const nlohmann::json& message, const std::atomic<bool>* cancelled);
  std::optional<nlohmann::json> dispatch(const std::string& method, const nlohmann::json& params,
                                         const nlohmann::json& id, bool modern, const std::atomic<bool>* cancelled);
  std::optional<std::string> reply_to(const nlohmann::json& message);  // a batch or one message
  void send(const std::string& line);
  void cancel(const nlohmann::json& params);

  NoteTools& tools_;
  std::function<void(const std::string&)> send_;
  std::mutex out_mutex_;
  std::ostream* out_ = nullptr;  // while serve() runs
  bool out_failed_ = false;
  std::atomic<bool> initialized_{false};  // an initialize handshake of the dated revisions
  std::mutex state_mutex_;
  Subscriptions subscribed_;                                // by resources/subscribe
  std::map<std::string, Listen> listens_;                   // by dumped request id
  std::map<std::string, std::shared_ptr<Call>> in_flight_;  // by dumped request id
};

}  // namespace kavro::mcp
