/*
 * Moving hands the descriptor over and leaves -1 behind, so the source's destructor closes
 * nothing.
 */
#pragma once
// Owns one file descriptor and closes it; cannot be copied.
#include <unistd.h>

#include <utility>

namespace kavro {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    // Without this check, a self-move would close the descriptor being kept.
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    // The field becomes -1 before close runs, so repeated resets do nothing; descriptor 0 counts
    // as open.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

}  // namespace kavro
