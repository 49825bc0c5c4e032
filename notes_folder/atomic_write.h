#pragma once
// Files that are written whole or not at all: the new bytes go to a temporary file in the same
// folder, are flushed, and then take the file's name in one step. A crash or a full disk leaves
// the old file, or nothing, never a cut one.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "notes_folder/result.h"
#include "notes_folder/unique_fd.h"

namespace kavro {

// How the temporary file is made. Unnamed (O_TMPFILE) leaves nothing behind on a crash; the
// dot-named form is for file systems without it, and is swept at start-up.
enum class TempFile { unnamed, dot_named };

// True for the names of the dot-named temporary files made here.
bool is_save_temp_name(std::string_view file_name);

// New bytes on their way to a name in one folder. A dot-named file left by a failed write is
// removed when this goes.
class StagedFile {
 public:
  explicit StagedFile(int dir_fd) : dir_(dir_fd) {}
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Makes the temporary file for the name `base`, with `mode` (less the umask); 0 or an errno
  // value. Only a file system without O_TMPFILE falls back to the dot-named form.
  int open(const std::string& base, TempFile kind, mode_t mode);
  int fd() const { return fd_.get(); }

  // Puts the file at `base` only if nothing is there (EEXIST otherwise); 0 or an errno value.
  int place_new(const std::string& base);
  // Renames the file over whatever is at `base`; 0 or an errno value.
  int place_over(const std::string& base);

 private:
  int give_name(const std::string& base);

  int dir_;
  UniqueFd fd_;
  std::string name_;
};

// Flushes a folder so that a rename done in it survives a crash. A folder that cannot be
// flushed does not undo the rename, so nothing is reported.
void flush_folder(int dir_fd);

// Replaces the file at `path` with `bytes`. A link stays a link: the file it leads to is
// replaced, keeping its permissions. The folder must exist. Error: the file error text.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `file` holding `bytes` only if nothing is there, a dangling link included; the file
// appears complete or not at all. Fails with EEXIST (as an errno value) when something is
// there; 0 or an errno value.
int create_new_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                    TempFile kind = TempFile::unnamed);

}  // namespace kavro
