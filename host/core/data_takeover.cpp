/*
 * Copies the settings file and web storage of an earlier data folder to their current places and
 * leaves the old ones where they are. The new web storage doubles as the done mark: it is checked
 * before anything is copied and put in place last, so a takeover cut short is tried again on the
 * next call.
 */
#include "host/core/data_takeover.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "host/core/platform_paths.h"
#include "host/core/settings.h"
#include "notes_folder/file_error.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

// Does not follow links, so a dangling symbolic link counts as present and is not replaced.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

Error takeover_error(const DataPlaces& places, const std::error_code& ec) {
  return Error{"Couldn't take over the data of an earlier Kavro from " + places.legacy_dir.string() + ": " +
               file_error_text(ec)};
}

// Copies `from` to a temporary name beside `to`, then renames it into place.
std::error_code copy_then_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ec;
  // Sharing the target's folder keeps the rename on one file system. For `data` and process 42 the
  // name is .data.takeover-42.
  const fs::path tmp = to.parent_path() / ("." + to.filename().string() + ".takeover-" + std::to_string(::getpid()));
  fs::remove_all(tmp, ec);
  ec.clear();
  fs::copy(from, tmp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(tmp, ignored);
  }
  return ec;
}

}  // namespace

fs::path webview_data_dir(const fs::path& data_dir) { return data_dir / "webview" / "data"; }

Result<bool> take_over_legacy_data(const DataPlaces& places) {
  const fs::path old_web = webview_data_dir(places.legacy_dir), new_web = webview_data_dir(places.data_dir);
  std::error_code ec;
  if (!fs::is_directory(old_web, ec) || present(new_web)) return false;
  if (fs::equivalent(places.legacy_dir, places.data_dir, ec)) return false;

  const fs::path old_settings = places.legacy_dir / places.settings_file.filename();
  // Settings already in place win, which also lets a repeated attempt skip this step.
  if (present(old_settings) && !present(places.settings_file)) {
    if (auto e = copy_then_rename(old_settings, places.settings_file)) return takeover_error(places, e);
  }
  // Last, as it marks the takeover done: WebKit finds complete storage or none.
  if (auto e = copy_then_rename(old_web, new_web)) return takeover_error(places, e);
  return true;
}

Result<bool> take_over_legacy_data() {
  auto legacy = platform_legacy_data_dir();
  auto settings = settings_path();
  auto data = host_data_dir();
  // An unknown place means nothing to take over, not an error.
  if (!legacy || !settings || !data) return false;
  return take_over_legacy_data(DataPlaces{*legacy, *settings, *data});
}

}  // namespace kavro
