#include "host/shell/linux/watcher.h"

#include <limits>

#include "host/core/settings.h"
#include "host/shell/linux/inotify_source.h"
#include "notes_folder/durable_write.h"

namespace kavro {

Watcher::Watcher(std::shared_ptr<EventSink> events, std::function<std::string()> load_folder,
                 std::shared_ptr<ChangeJournal> journal)
    : journal_(std::move(journal)) {
  if (!load_folder) load_folder = [] { return load_notes_dir().string(); };
  thread_ = std::thread([this, events = std::move(events), load = std::move(load_folder)] {
    // A save cut short by a crash may have left its temporary file; walking a large folder for
    // them takes a while, so it happens here rather than before the window shows.
    sweep_save_temps(load());
    InotifySource source(queue_, host_data_dir().value_or(std::filesystem::path()),
                         std::numeric_limits<std::size_t>::max(), journal_.get());
    run_watch_loop(source, queue_, load, *events);
    // The loop has ended: nothing is watched any more.
    if (journal_) journal_->end();
  });
}

Watcher::~Watcher() {
  queue_.close();
  thread_.join();
}

}  // namespace kavro
