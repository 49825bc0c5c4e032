#include "host/core/notes_folder.h"

#include <fstream>
#include <system_error>

#include "host/core/note_files.h"
#include "host/core/settings.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWelcome =
    "# Welcome to Kavro \u270D\uFE0F\n"
    "\n"
    "This is your notes folder. Everything you write in Kavro is saved right here as\n"
    "plain Markdown (`.md`) files that you own \u2014 no lock-in, no cloud.\n"
    "\n"
    "## Let an AI read your notes\n"
    "\n"
    "Open **Kavro \u25B8 Connect Notes to Claude Desktop** (or Cursor) from the menu bar.\n"
    "Restart that app, then ask it about anything you\u2019ve written here.\n"
    "\n"
    "> Write once \u2014 every AI you talk to already knows.\n"
    "\n"
    "## Kavro\n"
    "\n"
    "كلّ ما تكتبه هنا يُحفَظ كملفات Markdown تملكها أنت. اربط ملاحظاتك بأي مساعد\n"
    "ذكاء اصطناعي من قائمة **Kavro**، ثم اسأله عمّا كتبت.\n"
    "\n"
    "---\n"
    "\n"
    "Delete this note whenever you like \u2014 it\u2019s just a starting point.\n";

// Any top-level entry with a note extension counts, folders and dot-names included.
bool top_level_has_note(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    if (has_note_extension(it->path().filename().string())) return true;
  }
  return false;
}

}  // namespace

std::string_view welcome_note_text() { return kWelcome; }

void prepare_notes_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return;
  if (top_level_has_note(dir)) return;
  std::ofstream out(dir / kWelcomeNoteName, std::ios::binary | std::ios::trunc);
  out.write(kWelcome.data(), static_cast<std::streamsize>(kWelcome.size()));
}

void prepare_notes_folder() { prepare_notes_folder(load_notes_dir()); }

}  // namespace kavro
