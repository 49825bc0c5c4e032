// Generates the benchmark notes folder, and runs list_notes with its JSON encoding once.
//   list_notes_bench generate <folder>   10,000 nested notes, about 40 MB, always the same bytes
//   list_notes_bench list <folder>       writes the encoded listing to stdout, peak memory to stderr
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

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
    "note", "plan", "idea", "meeting", "draft", "review", "garden", "river", "kernel", "thread", "budget",
    "travel", "recipe", "quarter", "design", "market", "letter", "window", "signal", "pattern", "memory",
    "café", "naïve", "ملاحظة", "فكرة", "שלום", "日本", "\"quoted\"", "back\\slash", "tab\there", "`code`",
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "generate") return generate(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "list") return list(argv[2]);
  std::cerr << "usage: list_notes_bench generate|list <folder>\n";
  return 2;
}
