#include "terminal/frame_queue.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "terminal/signals.h"

namespace host {

namespace {

// Frames wait in memory until the program waits; past this many bytes they go out at once,
// so that a long run of frames without a wait holds no more.
constexpr std::size_t kMostPendingBytes = 64 * 1024;

// Every cell written blank in one attribute: a cleared screen, which one erase draws. Asked
// at every frame: a row at a time, as memory.
bool cleared(const ScreenGrid& grid) {
  const Cell& first = grid.rows[0][0];
  if (!first.written || first.ch != ' ') return false;
  std::array<Cell, kMaxColumns> spaces;
  spaces.fill(first);
  const auto width = static_cast<std::size_t>(grid.width) * sizeof(Cell);
  return std::all_of(grid.rows.begin(), grid.rows.end(), [&spaces, width](const auto& row) {
    return std::memcmp(row.data(), spaces.data(), width) == 0;
  });
}

}  // namespace

// A frame that replaces the one kept makes it go undrawn, unless either scrolls (the rows
// scrolled away, and those scrolled in, are the ones the program drew, in their colours)
// or the one kept is a cleared screen (one erase, rather than painting the cleared cells
// one by one later).
void FrameQueue::present(const Frame& frame) {
  if (tty_.gone()) return;
  if (pending_ && (frame.scrolls > 0 || pending_->scrolls > 0 || cleared(pending_->grid))) {
    render_pending();
  }
  pending_.emplace(frame);  // the grid copied once, into its place
  last_frame_.emplace(frame);
  last_frame_->scrolls = 0;
}

// The park moves with the rendering, a little ahead of the write: a fatal signal between
// the two leaves the cursor where the next frame would have put it. It is written after the
// leave sequence, whose scroll-region reset sent the cursor home.
void FrameQueue::render_pending() {
  if (!pending_) return;
  if (take_redraw_request()) apply_size_change();
  const Frame frame = pending_->frame();
  renderer_.render(frame, output_);
  modes_.set_park(renderer_.park_sequence(frame), renderer_.end_sequence(frame));
  pending_.reset();
  if (output_.size() >= kMostPendingBytes) write_output();
}

void FrameQueue::write_output() {
  if (output_.empty()) return;
  struct Emptied {  // kept no longer, written or not; the buffer's room is kept
    std::string& bytes;
    ~Emptied() { bytes.clear(); }
  } emptied{output_};
  tty_.write(output_);
}

// After a resize or a stop the terminal may show anything, and the grid may belong
// elsewhere: the 25 rows that end at the bottom when it no longer fits where it was.
void FrameQueue::apply_size_change() {
  const TerminalSize size = tty_.size();
  if (size.rows <= 0 || size.columns <= 0) return;
  int top = renderer_.top();
  if (top + kGridRows - 1 > size.rows) top = std::max(1, size.rows - kGridRows + 1);
  renderer_.set_layout(top, size);
  renderer_.forget();
}

void FrameQueue::redraw_last_frame() {
  apply_size_change();
  if (!last_frame_) return;
  const Frame frame = *last_frame_;
  present(frame);
}

}  // namespace host
