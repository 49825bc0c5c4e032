#pragma once
// The one-time takeover of the data folder an earlier build used on this platform: the user's
// settings and web storage (notes database, images, history) move to the current folders.
#include <filesystem>

#include "notes_folder/result.h"

namespace kavro {

struct DataPlaces {
  std::filesystem::path legacy_dir;     // the earlier build's folder (settings file, webview/)
  std::filesystem::path settings_file;  // where the settings file lives now
  std::filesystem::path data_dir;       // where webview/ lives now
};

// Runs only while the old web storage exists and the new one does not, so it happens once.
// Copies the settings file (when none exists yet) and then the web storage, which appears in
// its new place in one rename, only once complete; the old folder is left as it was.
// Returns whether it took the data over, or an error text (nothing new is left half-made).
Result<bool> take_over_legacy_data(const DataPlaces& places);

// The same for this platform's folders; nothing to do where there is no earlier folder.
Result<bool> take_over_legacy_data();

// The web storage folder below a data folder.
std::filesystem::path webview_data_dir(const std::filesystem::path& data_dir);

}  // namespace kavro
