// An in-memory screen and scripted keyboard for driving the console in unit tests.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "terminal/console_device.h"
#include "terminal/signals.h"

namespace testing_support {

class MemoryDevice final : public host::ConsoleDevice {
 public:
  explicit MemoryDevice(host::Geometry geometry = {80, 1, 1}) : geometry_(geometry) {}

  host::Geometry geometry() const override { return geometry_; }
  void present(const host::Frame& frame) override {
    ++frames;
    if (keep_grids) grids.push_back(frame.grid);
    scrolls += frame.scrolls;
    cursor_visible = frame.cursor_visible;
    cursor_was_visible = cursor_was_visible || frame.cursor_visible;
  }
  void bell() override { ++bells; }
  // Keys run out: the test is over, as if Ctrl-Break had been pressed.
  std::optional<host::KeyStroke> wait_key() override {
    if (keys.empty()) {
      host::request_break();
      return std::nullopt;
    }
    const host::KeyStroke key = keys.front();
    keys.pop_front();
    return key;
  }
  void discard_keys() override {
    keys.clear();
    ++discards;
  }

  void type(std::string_view text) {
    for (char c : text) keys.push_back({static_cast<std::uint8_t>(c), 0});
  }
  void press(std::uint8_t character, std::uint8_t scan = 0) { keys.push_back({character, scan}); }

  std::deque<host::KeyStroke> keys;
  bool keep_grids = false;  // set: every frame's grid is kept in `grids`
  std::vector<host::ScreenGrid> grids;
  int frames = 0;
  int scrolls = 0;
  int bells = 0;
  int discards = 0;
  bool cursor_visible = false;
  bool cursor_was_visible = false;

 private:
  host::Geometry geometry_;
};

}  // namespace testing_support
