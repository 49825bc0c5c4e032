#include "host/core/workspace.h"

#include <cctype>

#include "host/core/settings.h"
#include "notes_folder/unicode_text.h"

namespace kavro {
namespace {

std::string trimmed_text(const std::string& bytes) { return std::string(trim_white_space(to_valid_utf8(bytes))); }

bool inside_work_tree(const std::string& folder) {
  auto r = git_ok(folder, {"rev-parse", "--is-inside-work-tree"});
  return r && r->success();
}

std::optional<std::string> origin_url(const std::string& folder) {
  auto r = git_ok(folder, {"remote", "get-url", "origin"});
  if (!r || !r->success()) return std::nullopt;
  std::string url = trimmed_text(r->out);
  if (url.empty()) return std::nullopt;
  return url;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "scheme:" as URLs spell it: a letter, then letters, digits, "+", "-" or ".".
std::optional<std::string> url_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  for (size_t i = 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ':') return ascii_lower(s.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void to_json(nlohmann::json& j, const Workspace& w) {
  j = nlohmann::json{{"notesDir", w.notes_dir}, {"isRepo", w.is_repo}, {"remote", nullptr}};
  if (w.remote) j["remote"] = *w.remote;
}

std::optional<ProcessResult> git_ok(const std::string& folder, const std::vector<std::string>& args) {
  ProcessSpec spec{"git", {"-C", folder}, {}, {}};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  // git reads "-C ''" as "stay here", which would report on (or link) whatever repository
  // the host was started in; an empty folder is no folder.
  if (folder.empty()) spec.cwd = "";
  auto r = run_process(spec);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

Workspace workspace_status(const std::string& folder) {
  Workspace w{folder, inside_work_tree(folder), std::nullopt};
  if (w.is_repo) w.remote = origin_url(folder);
  return w;
}

std::string git_info(const std::string& folder) {
  if (!inside_work_tree(folder)) return "Git: not a repository yet (no version history or GitHub sync).";
  auto url = origin_url(folder);
  if (!url) return "Git: a repository, but no 'origin' remote \u2014 not linked to GitHub yet.";
  return "Git: connected to\n" + *url;
}

Result<Workspace> connect_github(const std::string& folder, const std::string& url_text) {
  std::string url(trim_white_space(url_text));
  if (url.empty()) return Error{"Please enter a repository URL."};
  // git would take such an address for one of its own options.
  if (url.front() == '-') return Error{"A repository URL can't begin with \"-\"."};

  if (!inside_work_tree(folder)) {
    auto init = git_ok(folder, {"init"});
    if (!init) return Error{"Couldn't run git"};
    if (!init->success()) return Error{"git init failed: " + to_valid_utf8(init->err)};
  }
  auto set = git_ok(folder, {"remote", "set-url", "--", "origin", url});
  if (!set) return Error{"Couldn't run git"};
  if (!set->success()) {
    auto add = git_ok(folder, {"remote", "add", "--", "origin", url});
    if (!add) return Error{"Couldn't run git"};
    if (!add->success()) return Error{"Couldn't set remote: " + to_valid_utf8(add->err)};
  }
  return workspace_status(folder);
}

std::optional<std::string> folder_from_picker_answer(const std::string& answer) {
  if (answer.empty()) return std::nullopt;
  auto scheme = answer.front() == '/' ? std::nullopt : url_scheme(answer);
  if (!scheme) return to_valid_utf8(answer);
  if (*scheme != "file") return std::nullopt;

  std::string_view rest = std::string_view(answer).substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && ascii_lower(percent_decode(host)) != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (rest.empty()) return std::nullopt;
  return to_valid_utf8(percent_decode(rest));
}

Result<std::optional<Workspace>> pick_workspace(Dialogs& dialogs) {
  auto answer = dialogs.pick_folder();
  if (!answer) return std::optional<Workspace>();
  auto folder = folder_from_picker_answer(*answer);
  if (!folder) return std::optional<Workspace>();
  if (auto saved = save_notes_dir(*folder); !saved) return Error{saved.error()};
  return std::optional<Workspace>(workspace_status(*folder));
}

}  // namespace kavro
