#include "notes_folder/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kavro {
namespace {

std::atomic<int> interruptions{0};
void count_interruption(int) { ++interruptions; }

// A signal whose handler does not restart system calls makes a blocked read or write return
// early (EINTR or a short count), as a debugger, a resize or a profiler can in real use.
class FrequentSignals {
 public:
  FrequentSignals() {
    struct sigaction sa {};
    sa.sa_handler = count_interruption;  // no SA_RESTART
    ::sigaction(SIGALRM, &sa, &old_);
    struct itimerval every {
      {0, 200}, { 0, 200 }
    };
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~FrequentSignals() {
    struct itimerval off {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  struct sigaction old_ {};
};

// The bytes cross a pipe whose other end takes them slowly, so each call blocks and is cut.
TEST(FileIo, WholeWritesAndReadsCarryOnThroughSignals) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += static_cast<char>('a' + i % 26);
  int to_reader[2], to_writer[2];
  ASSERT_EQ(::pipe(to_reader), 0);
  ASSERT_EQ(::pipe(to_writer), 0);
  std::thread slow_copy([&] {
    // Signals go to the test's thread; this one only passes bytes on, in small pieces.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(to_reader[0], buf, sizeof buf)) > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      ASSERT_EQ(::write(to_writer[1], buf, static_cast<std::size_t>(n)), n);
    }
    ::close(to_writer[1]);
  });
  std::string got;
  int write_err = -1, read_err = -1;
  {
    FrequentSignals signals;
    std::thread reader([&] { read_err = read_all(to_writer[0], got); });
    write_err = write_all(to_reader[1], text);
    ::close(to_reader[1]);
    reader.join();
  }
  slow_copy.join();
  ::close(to_reader[0]);
  ::close(to_writer[0]);
  EXPECT_EQ(write_err, 0);
  EXPECT_EQ(read_err, 0);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  EXPECT_GT(interruptions.load(), 0);
}

TEST(FileIo, ReadAllAppendsAndReportsTheError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(write_all(fds[1], "tail"), 0);
  ::close(fds[1]);
  std::string out = "head:";
  EXPECT_EQ(read_all(fds[0], out), 0);
  EXPECT_EQ(out, "head:tail");
  ::close(fds[0]);
  EXPECT_EQ(read_all(fds[0], out), EBADF);
  EXPECT_EQ(write_all(fds[1], "x"), EBADF);
}

}  // namespace
}  // namespace kavro
