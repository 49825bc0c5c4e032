#include "host/core/watch_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace kavro {
namespace {

using std::chrono::milliseconds;

// Virtual time in milliseconds: notifications arrive at scripted instants, so every wait
// returns at once and the loop's timing can be checked to the millisecond.
struct FakeWorld : Notifications, FolderWatch, EventSink {
  long now = 0;
  std::deque<long> arrivals;                   // notification instants, ascending
  long close_at = 60'000;                      // the channel closes then
  std::map<long, std::string> setting;         // instant -> folder the setting names from then on
  std::map<std::string, long> watchable_from;  // folder -> first instant it can be watched
  long lost_at = -1, back_at = -1;             // the watched folder is gone between these instants
  bool rewatched = false;
  std::vector<long> events;
  std::vector<std::string> log;  // watch calls with their instant and outcome
  int loads = 0;

  WaitResult wait_for(milliseconds timeout) override {
    long until = now + timeout.count();
    if (!arrivals.empty() && arrivals.front() <= until && arrivals.front() < close_at) {
      now = std::max(now, arrivals.front());
      arrivals.pop_front();
      return WaitResult::notified;
    }
    if (close_at <= until) {
      now = close_at;
      return WaitResult::closed;
    }
    now = until;
    return WaitResult::timed_out;
  }

  bool watch(const std::string& folder) override {
    auto it = watchable_from.find(folder);
    bool gone = lost_at >= 0 && now >= lost_at && now < back_at;
    bool ok = it != watchable_from.end() && it->second <= now && !gone;
    if (ok && lost_at >= 0 && now >= back_at) rewatched = true;
    log.push_back(std::to_string(now) + (ok ? " watch " : " fail ") + folder);
    return ok;
  }
  void unwatch() override { log.push_back(std::to_string(now) + " unwatch"); }
  bool intact() const override { return lost_at < 0 || now < lost_at || rewatched; }
  void emit(const std::string& name) override {
    EXPECT_EQ(name, "notes-changed");
    events.push_back(now);
  }
  std::string load() {
    ++loads;
    return std::prev(setting.upper_bound(now))->second;
  }
  void run() {
    run_watch_loop(
        *this, *this, [this] { return load(); }, *this);
  }
};

struct Case {
  const char* name;
  std::deque<long> arrivals;
  std::map<long, std::string> setting;
  std::map<std::string, long> watchable_from;
  long close_at;
  std::vector<long> events;
  std::vector<std::string> log;
  long lost_at = -1, back_at = -1;
};

TEST(WatchLoop, TimingOfBurstsChecksAndSwitches) {
  const std::vector<Case> cases = {
      {"one save is one event 250 ms after its last notification",
       {10, 11, 12, 90},
       {{0, "/a"}},
       {{"/a", 0}},
       1000,
       {340},
       {"0 watch /a"}},
      {"a burst with no pause of 250 ms postpones the event and the setting check",
       {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400},
       {{0, "/a"}, {100, "/b"}},
       {{"/a", 0}, {"/b", 0}},
       5000,
       {2650, 4650},
       {"0 watch /a", "4650 unwatch", "4650 watch /b"}},
      {"two bursts apart are two events", {100, 1000}, {{0, "/a"}}, {{"/a", 0}}, 3000, {350, 1250}, {"0 watch /a"}},
      {"a changed setting switches at the first quiet check and sends one event",
       {},
       {{0, "/a"}, {500, "/b"}},
       {{"/a", 0}, {"/b", 0}},
       7000,
       {2000},
       {"0 watch /a", "2000 unwatch", "2000 watch /b"}},
      {"an unwatchable folder is retried every quiet period until it can be watched",
       {},
       {{0, "/a"}, {500, "/b"}},
       {{"/a", 0}, {"/b", 5000}},
       9000,
       {6000},
       {"0 watch /a", "2000 unwatch", "2000 fail /b", "4000 unwatch", "4000 fail /b", "6000 unwatch", "6000 watch /b"}},
      {"going back to the old folder after a failed switch watches it again",
       {},
       {{0, "/a"}, {500, "/b"}, {3000, "/a"}},
       {{"/a", 0}},
       7000,
       {4000},
       {"0 watch /a", "2000 unwatch", "2000 fail /b", "4000 watch /a"}},
      {"a watched folder that goes away is watched again once it is back",
       {},
       {{0, "/a"}},
       {{"/a", 0}},
       9000,
       {6000},
       {"0 watch /a", "2000 fail /a", "4000 fail /a", "6000 watch /a"},
       1000,
       5000},
      {"a folder missing at start means no watching for the run",
       {100, 200},
       {{0, "/gone"}, {500, "/a"}},
       {{"/gone", 1000}, {"/a", 0}},
       9000,
       {},
       {"0 fail /gone"}},
      {"closing the channel inside a burst still reports the burst",
       {100, 200},
       {{0, "/a"}},
       {{"/a", 0}},
       300,
       {300},
       {"0 watch /a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    w.arrivals = c.arrivals;
    w.setting = c.setting;
    w.watchable_from = c.watchable_from;
    w.close_at = c.close_at;
    w.lost_at = c.lost_at;
    w.back_at = c.back_at;
    w.run();
    EXPECT_EQ(w.events, c.events);
    EXPECT_EQ(w.log, c.log);
  }
}

TEST(WatchLoop, SettingIsReadAtStartAndAtEachQuietPeriodOnly) {
  FakeWorld w;
  w.setting = {{0, "/a"}};
  w.watchable_from = {{"/a", 0}};
  w.arrivals = {2500};
  w.close_at = 6100;
  w.run();
  // start, 2000, then the burst at 2500 ends at 2750, quiet checks at 4750 (and 6750 is past close)
  EXPECT_EQ(w.loads, 3);
  EXPECT_EQ(w.events, std::vector<long>{2750});
}

TEST(NotificationQueue, DeliversEachPushAcrossThreadsAndWakesOnClose) {
  NotificationQueue q;
  EXPECT_EQ(q.wait_for(milliseconds(20)), WaitResult::timed_out);
  q.push();
  q.push();
  EXPECT_EQ(q.wait_for(milliseconds(0)), WaitResult::notified);
  EXPECT_EQ(q.wait_for(milliseconds(0)), WaitResult::notified);
  EXPECT_EQ(q.wait_for(milliseconds(0)), WaitResult::timed_out);

  std::thread sender([&] {
    std::this_thread::sleep_for(milliseconds(50));
    q.push();
    std::this_thread::sleep_for(milliseconds(50));
    q.close();
    q.push();  // after close: dropped, never delivered
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(q.wait_for(milliseconds(5000)), WaitResult::notified);
  EXPECT_EQ(q.wait_for(milliseconds(5000)), WaitResult::closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
  sender.join();
  EXPECT_EQ(q.wait_for(milliseconds(0)), WaitResult::closed);
}

}  // namespace
}  // namespace kavro
