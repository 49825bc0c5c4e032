#include "mcp/cli.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <ostream>

#include "mcp/note_index.h"
#include "mcp/note_watcher.h"
#include "mcp/server.h"
#include "mcp/tools.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: kavro-mcp <notes folder> to serve MCP, or kavro-mcp search <notes folder> <query> <limit>.";

int fail(std::ostream& err, const std::string& sentence) {
  err << sentence << '\n';
  err.flush();
  return 1;
}

std::optional<fs::path> index_file_for(const fs::path& notes_dir, std::ostream& err) {
  auto file = default_index_file(notes_dir);
  if (!file) err << "kavro-mcp: HOME is not set, so the search index is kept in memory for this run.\n";
  return file;
}

int run_search(const fs::path& notes_dir, const std::string& query, const std::string& limit_text, std::ostream& out,
               std::ostream& err) {
  int limit = 0;
  auto [end, ec] = std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), limit);
  if (ec != std::errc() || end != limit_text.data() + limit_text.size() || limit < 1 || limit > 25)
    return fail(err, "The limit must be a whole number from 1 to 25.");
  auto checked = checked_query(query);
  if (!checked) return fail(err, checked.error());
  std::error_code fs_ec;
  if (!fs::is_directory(notes_dir, fs_ec))
    return fail(err, "The notes folder " + notes_dir.string() + " doesn't exist.");
  auto file = index_file_for(notes_dir, err);
  auto index = NoteIndex::open(notes_dir, file.value_or(fs::path()));
  if (!index) return fail(err, index.error());
  auto hits = index->search(checked.value(), limit);
  if (!hits) return fail(err, hits.error());
  out << to_json(hits.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  out.flush();
  return out ? 0 : 1;
}

int run_server(const fs::path& notes_dir, std::istream& in, std::ostream& out, std::ostream& err) {
  if (const char* mode = std::getenv("KAVRO_EMBEDDINGS"); mode && *mode)
    err << "kavro-mcp: no embedding model ships with Kavro, so the full-text index serves every search.\n";
  err << "kavro-mcp: serving the notes in " << notes_dir.string() << '\n';
  err.flush();
  // With the folder watched, a query refreshes the index only after a change; the watcher
  // stops before the server it tells of changes goes.
  std::unique_ptr<NoteWatcher> watcher = NoteWatcher::start(notes_dir);
  if (!watcher) err << "kavro-mcp: the notes folder can't be watched, so each search looks at it again.\n";
  NoteTools tools(notes_dir, index_file_for(notes_dir, err), watcher.get());
  McpServer server(tools);
  if (watcher) watcher->listen([&server](const std::vector<NoteChange>& changes) { server.notes_changed(changes); });
  server.serve(in, out);
  watcher.reset();
  return 0;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage << '\n';
    out.flush();
    return 0;
  }
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-') return fail(err, "Unknown option " + a.substr(0, 40) + ". " + kUsage);
  // A script path may come first, as the development form starts it; then "search" with its
  // three arguments, or the notes folder alone.
  std::size_t at = !args.empty() && args[0] == "search" ? 0 : args.size() > 1 && args[1] == "search" ? 1 : args.size();
  if (at < args.size()) {
    if (args.size() != at + 4)
      return fail(err, "search needs the notes folder, the query and the limit. " + std::string(kUsage));
    return run_search(args[at + 1], args[at + 2], args[at + 3], out, err);
  }
  if (args.empty() || args.size() > 2 || args.back().empty()) return fail(err, kUsage);
  std::error_code ec;
  if (!fs::is_directory(args.back(), ec)) return fail(err, "The notes folder " + args.back() + " doesn't exist.");
  return run_server(args.back(), in, out, err);
}

}  // namespace kavro::mcp
