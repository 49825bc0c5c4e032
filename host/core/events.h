#pragma once
// The host's way of telling the page that something happened ("notes-changed", "quick-capture").
#include <string>

namespace kavro {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends the event with a JSON null payload to every listener. Safe from any thread.
  virtual void emit(const std::string& event) = 0;
};

}  // namespace kavro
