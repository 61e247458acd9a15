#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "viewer/display_source.h"
#include "viewer/display_walk.h"

namespace {

using namespace std::string_literals;

// Every event as text; runs of text joined, since a piece may cut a run in two.
class EventLog final : public viewer::DisplayEvents {
 public:
  void text(std::string_view bytes) override {
    if (last_ != 't') log_ += " t:";
    log_ += bytes;
    last_ = 't';
  }
  void malformed_colour(std::string_view bytes, std::string_view as_written) override {
    add(" m:" + std::string(bytes) + "|" + std::string(as_written));
  }
  void colour(std::uint8_t attribute) override { add(" c:" + std::to_string(attribute)); }
  void clear_screen() override { add(" cls"); }
  void pause() override { add(" pause"); }
  void line_end(viewer::LineEnd end) override {
    add(end == viewer::LineEnd::cr_lf ? " crlf" : end == viewer::LineEnd::lf ? " lf" : " none");
  }
  const std::string& log() const { return log_; }

 private:
  void add(const std::string& event) {
    log_ += event;
    last_ = 'e';
  }
  std::string log_;
  char last_ = 0;
};

// Cut anywhere, a file gives the events of the whole: codes, CR LF and "@X" with its two
// bytes across the cut, as the file reader's pieces cut them.
TEST(DisplayWalk, APieceCutAnywhereGivesTheEventsOfTheWhole) {
  const std::string files[] = {
      "@CLS@@X1Fab@PAUSE@\r\n",        "@PAUSE\r\n@CL@X0\r\n@X",         "a\r\rb\r\n\r",
      "@X\x1b\x9b\r\n@xAB@x0F@X0f@XZ", "@@@@@@@@X0E\r\n"s + '\0' + "\n",
  };
  for (const std::string& file : files) {
    EventLog whole;
    viewer::walk_display(file, whole);
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      EventLog pieces;
      viewer::DisplayWalk walk(pieces);
      std::string buffer = file.substr(0, cut);
      const std::size_t taken = walk.feed(buffer);
      ASSERT_LE(buffer.size() - taken, viewer::DisplayWalk::kMostHeld) << file << " cut " << cut;
      buffer = buffer.substr(taken) + file.substr(cut);
      walk.finish(buffer);
      EXPECT_EQ(pieces.log(), whole.log()) << file << " cut at " << cut;
    }
  }
}

// Read from a file in pieces, what each piece leaves undecided goes on in front of the next.
TEST(DisplaySource, AFileReadInPiecesGivesTheEventsOfTheWhole) {
  std::string file;
  // Lines of every length from 9 to 19 bytes: codes and CR LF stand across the pieces'
  // edges, and what is held differs from what a piece begins with.
  for (int n = 0; file.size() < 3 * viewer::DisplaySource::kPieceSize; ++n) {
    file += "t@X1F" + std::string(n % 11, 'c') + "\r\n@CLS@\r";
  }
  file += "end";
  char path[] = "/tmp/gzview-source-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path, std::ios::binary) << file;
  viewer::DisplaySource source;
  ASSERT_TRUE(source.open(path));
  EventLog pieces;
  EXPECT_TRUE(source.walk(pieces));
  std::remove(path);
  EventLog whole;
  viewer::walk_display(file, whole);
  EXPECT_EQ(pieces.log(), whole.log());
}

}  // namespace
