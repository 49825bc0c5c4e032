#include "host/core/dropped_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "notes_folder/test_env.h"

namespace kavro {
namespace {

using test_env::TempDir;
using test_env::write_file;
using namespace std::chrono_literals;

TEST(DroppedFiles, ServesOnlyRecentlyDroppedImages) {
  TempDir dir;
  const std::string png = (dir / "shot.png").string(), text = (dir / "notes.txt").string(),
                    other = (dir / "other.png").string();
  write_file(png, std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  write_file(text, "just words");
  write_file(other, std::string("\x89PNG\r\n\x1a\n", 8));
  DroppedFiles dropped;
  const auto t0 = DroppedFiles::Clock::time_point{} + 1h;
  // A FIFO is never read: waiting for a writer would hang the window.
  const std::string fifo = (dir / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dropped.remember({png, text, (dir / "gone.png").string(), fifo}, t0);
  EXPECT_EQ(dropped.image(fifo, t0).error(), "Not an image");

  auto served = dropped.image(png, t0 + 30s);
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served.value().mime, "image/png");
  EXPECT_EQ(served.value().bytes.size(), 12u);
  EXPECT_EQ(dropped.image(text, t0).error(), "Not an image");
  EXPECT_EQ(dropped.image(other, t0).error(), "Not a dropped file");
  EXPECT_EQ(dropped.image((dir / "gone.png").string(), t0).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(dropped.image(png, t0 + 61s).error(), "Not a dropped file");
}

TEST(DroppedFiles, HandsOutTheLastDropOnceWhileItIsFresh) {
  DroppedFiles dropped;
  const auto t0 = DroppedFiles::Clock::time_point{} + 1h;
  dropped.remember({"/a.png"}, t0);
  dropped.remember({"/b.png", "/c.png"}, t0 + 1s);
  EXPECT_EQ(dropped.take_last_drop(t0 + 2s), (std::vector<std::string>{"/b.png", "/c.png"}));
  EXPECT_TRUE(dropped.take_last_drop(t0 + 2s).empty());
  dropped.remember({"/d.png"}, t0 + 3s);
  EXPECT_TRUE(dropped.take_last_drop(t0 + 14s).empty());
}

TEST(DroppedFiles, KnowsImagesByTheirBytes) {
  const struct {
    std::string bytes;
    std::string mime;
  } cases[] = {
      {std::string("\xff\xd8\xff\xe0", 4), "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\0\x1c"
                   "ftypavif",
                   12),
       "image/avif"},
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"  <svg viewBox=\"0 0 1 1\"></svg>", "image/svg+xml"},
      {"<html><svg></svg></html>", ""},
      {"%PDF-1.7", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(image_mime_of(c.bytes), c.mime) << c.bytes;
}

}  // namespace
}  // namespace kavro
