// Generates the benchmark notes folder, and runs list_notes with its JSON encoding once.
//   list_notes_bench generate <folder>   10,000 nested notes, about 40 MB, always the same bytes
//   list_notes_bench list <folder>       writes the encoded listing to stdout, peak memory to stderr
//   list_notes_bench refresh <folder>    the command after one note changed, given the states of
//                                        a full listing, against the full listing; medians in ms
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "host/core/commands.h"
#include "host/core/json_text.h"
#include "host/core/note_files.h"

namespace fs = std::filesystem;

namespace {

struct Rng {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

constexpr std::string_view kWords[] = {
    "note",   "plan",   "idea",   "meeting",    "draft",       "review",    "garden", "river",
    "kernel", "thread", "budget", "travel",     "recipe",      "quarter",   "design", "market",
    "letter", "window", "signal", "pattern",    "memory",      "café",      "naïve",  "ملاحظة",
    "فكرة",   "שלום",   "日本",   "\"quoted\"", "back\\slash", "tab\there", "`code`",
};

std::string paragraph(Rng& rng, std::size_t words) {
  std::string p;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) p += (rng.below(12) == 0) ? "\n" : " ";
    p += kWords[rng.below(std::size(kWords))];
  }
  return p;
}

int generate(const fs::path& root) {
  Rng rng{42};
  std::uint64_t total = 0;
  for (int i = 0; i < 10000; ++i) {
    fs::path dir = root / ("area-" + std::to_string(i % 12));
    const int depth = static_cast<int>(rng.below(4));
    for (int d = 0; d < depth; ++d) dir /= "topic-" + std::to_string(rng.below(8));
    fs::create_directories(dir);
    std::string text = "# Note " + std::to_string(i) + "\n\n";
    const std::size_t target = 1000 + rng.below(6400);  // about 4 KB on average
    while (text.size() < target) {
      text += rng.below(5) == 0 ? "## " + paragraph(rng, 4) + "\n\n" : "- [ ] " + paragraph(rng, 6) + "\n";
      text += paragraph(rng, 40 + rng.below(40)) + "\n\n";
    }
    std::ofstream(dir / ("note-" + std::to_string(i) + ".md"), std::ios::binary) << text;
    total += text.size();
  }
  std::cerr << "generated 10000 notes, " << total << " bytes\n";
  return 0;
}

int list(const fs::path& root) {
  // Encoded as the list_notes command encodes its answer for the page.
  const std::string encoded = kavro::encode_note_files(kavro::list_notes(root));
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::cerr << "peak_rss_kb " << usage.ru_maxrss << "\n";
  return 0;
}

class NoDialogs final : public kavro::Dialogs {
 public:
  void show_message(const std::string&, const std::string&) override {}
  std::optional<std::string> pick_folder() override { return std::nullopt; }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Both sides through the command, as the bridge runs it: the refresh includes decoding the
// page's request (every known path with its state) and encoding the answer.
int refresh(const fs::path& root) {
  const fs::path config = fs::temp_directory_path() / "kavro-bench-no-settings";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("KAVRO_NOTES_DIR", root.c_str(), 1);
  NoDialogs dialogs;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

  const auto first = kavro::run_command("list_notes", nlohmann::json::object(), dialogs);
  if (!first.ok) return std::cerr << first.error << "\n", 1;
  nlohmann::json known = nlohmann::json::object();
  for (auto& n : nlohmann::json::parse(first.value_text)) known[n["path"].get<std::string>()] = n["state"];
  const std::string request = nlohmann::json{{"known", known}}.dump();
  const fs::path changed = root / known.begin().key();
  std::ifstream in(changed, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});

  std::vector<double> full, incremental;
  std::size_t answered = 0;
  for (int run = 0; run < 9; ++run) {
    auto t0 = Clock::now();
    const auto all = kavro::run_command("list_notes", nlohmann::json::object(), dialogs);
    full.push_back(ms(Clock::now() - t0));
    std::ofstream(changed, std::ios::binary | std::ios::app) << "\nchanged " << run << "\n";
    t0 = Clock::now();
    const auto change = kavro::run_command("list_notes", nlohmann::json::parse(request), dialogs);
    incremental.push_back(ms(Clock::now() - t0));
    if (!all.ok || !change.ok) return std::cerr << all.error << change.error << "\n", 1;
    answered = nlohmann::json::parse(change.value_text)["notes"].size();
  }
  std::ofstream(changed, std::ios::binary | std::ios::trunc) << text;  // the folder stays as generated
  std::cout << median(full) << " " << median(incremental) << " " << known.size() << " " << answered << " "
            << request.size() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "generate") return generate(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "list") return list(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "refresh") return refresh(argv[2]);
  std::cerr << "usage: list_notes_bench generate|list|refresh <folder>\n";
  return 2;
}
