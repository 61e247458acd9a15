#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/display_walk.h"
#include "viewer/html_rendering.h"

namespace {

using namespace std::string_literals;

// The page read back as a browser lays it out: each screen's rows of cells, a cell its
// glyph (UTF-8, character references resolved) and colours; a row's background where no
// cell stands; the pauses by the row they stand above.
struct Cell {
  std::string glyph;
  int ink = -1;
  int paper = -1;
  bool blinks = false;
};
struct Row {
  int paper = -1;
  std::vector<Cell> cells;
  std::string text() const {
    std::string shown;
    for (const Cell& cell : cells) shown += cell.glyph;
    return shown;
  }
};
struct Screen {
  int paper = -1;
  std::vector<Row> rows;
  std::vector<std::size_t> pauses;  // the 0-up index of the row below each
};
struct Page {
  std::string title;
  std::vector<Screen> screens;
};

int number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
}

// The markup the rendering writes, and nothing else: anything unforeseen fails the test.
class PageReader {
 public:
  explicit PageReader(const std::string& page) : page_(page) {}

  Page read() {
    Page result;
    const std::size_t title = page_.find("<title>") + 7;
    result.title = resolved(page_.substr(title, page_.find("</title>") - title));
    at_ = page_.find("<body>\n") + 7;
    while (take("<div class=\"screen b")) result.screens.push_back(screen());
    EXPECT_EQ(page_.substr(at_), "</body>\n</html>\n");
    return result;
  }

 private:
  Screen screen() {
    Screen screen;
    screen.paper = number();
    expect("\">");
    std::vector<int> spans;  // their attributes, innermost last
    Row line{screen.paper, {}};
    const auto end_line = [&](bool forced) {
      if (forced || !line.cells.empty()) screen.rows.push_back(line);
      line = Row{screen.paper, {}};
    };
    int block_paper = -1;  // inside a row of its own background
    for (;;) {
      if (take("<span class=\"f")) {
        const std::string tag = page_.substr(at_, page_.find('>', at_) - at_);
        spans.push_back(std::stoi(tag) | number_after(tag, " b") << 4 |
                        (tag.find(" k") != std::string::npos ? 0x80 : 0));
        at_ += tag.size() + 1;
      } else if (take("</span>")) {
        spans.pop_back();
      } else if (take("<div class=\"pause\" role=\"separator\">")) {
        EXPECT_LT(block_paper, 0) << "a pause inside a row";
        end_line(false);
        expect("@PAUSE@: the board waits for a key</div>");
        screen.pauses.push_back(screen.rows.size());
      } else if (take("<div")) {
        EXPECT_LT(block_paper, 0) << "a row inside a row";
        end_line(false);
        const std::string tag = page_.substr(at_, page_.find('>', at_) - at_);
        at_ += tag.size() + 1;
        const int paper = number_after(tag, "class=\"b");
        if (take("</div>")) {  // empty rows
          const int rows =
              tag.find("height:") == std::string::npos ? 1 : number_after(tag, "height:");
          for (int i = 0; i < rows; ++i)
            screen.rows.push_back(Row{paper < 0 ? screen.paper : paper, {}});
        } else {
          block_paper = paper;
          line.paper = paper;
        }
      } else if (take("</div>")) {
        if (block_paper < 0) {
          end_line(false);
          expect("\n");
          return screen;
        }
        end_line(true);
        block_paper = -1;
      } else if (take("\n")) {
        EXPECT_LT(block_paper, 0) << "a line end inside a row block";
        end_line(true);
      } else {
        // Outside a span (the blanks below a pause) a cell shows its row's background.
        const int attribute = spans.empty() ? line.paper << 4 | 0x0F00 : spans.back();
        line.cells.push_back(Cell{glyph(), attribute & 0x0F00 ? -1 : attribute & 0x0F,
                                  attribute >> 4 & 7, (attribute & 0x80) != 0});
      }
      if (at_ >= page_.size()) {
        ADD_FAILURE() << "the screen does not end";
        return screen;
      }
    }
  }
  std::string glyph() {
    if (page_[at_] == '&') {
      const std::size_t end = page_.find(';', at_) + 1;
      const std::string reference = page_.substr(at_, end - at_);
      at_ = end;
      return resolved(reference);
    }
    EXPECT_NE(page_[at_], '<') << page_.substr(at_, 20);
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(page_[at_]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    at_ += length;
    return page_.substr(at_ - length, length);
  }
  static std::string resolved(std::string text) {
    for (const auto& [reference, shown] :
         {std::pair{"&lt;"s, "<"s}, {"&gt;"s, ">"s}, {"&amp;"s, "&"s}}) {
      for (std::size_t at; (at = text.find(reference)) != std::string::npos;) {
        text.replace(at, reference.size(), shown);
      }
    }
    return text;
  }
  bool take(const std::string& markup) {
    if (page_.compare(at_, markup.size(), markup) != 0) return false;
    at_ += markup.size();
    return true;
  }
  void expect(const std::string& markup) {
    EXPECT_TRUE(take(markup)) << "wanted " << markup << " at " << page_.substr(at_, 40);
  }
  int number() {
    const int value = std::stoi(page_.substr(at_));
    while (at_ < page_.size() && std::isdigit(static_cast<unsigned char>(page_[at_]))) ++at_;
    return value;
  }

  const std::string& page_;
  std::size_t at_ = 0;
};

Page page_of(const std::string& file) {
  return PageReader(viewer::render_html(file)).read();
}

std::vector<std::string> texts(const Screen& screen) {
  std::vector<std::string> shown;
  for (const Row& row : screen.rows) shown.push_back(row.text());
  return shown;
}

std::string rows_of(int count, const std::string& text) {
  std::string file;
  for (int row = 1; row <= count; ++row) file += text + "\r\n";
  return file;
}

TEST(HtmlRendering, CellsTakeTheirColoursGlyphsAndTheCallersWrap) {
  const Page page = page_of("@X1Ea<&>@X9Cb\x01\xcd\r\n" + std::string(81, 'w') + "\r\n" +
                            std::string(80, 'e') + "\r\nlast");
  ASSERT_EQ(page.screens.size(), 1u);
  const Screen& screen = page.screens[0];
  ASSERT_EQ(screen.rows.size(), 25u);
  const std::vector<Cell>& first = screen.rows[0].cells;
  ASSERT_EQ(first.size(), 7u);
  const std::string glyphs[] = {"a", "<", "&", ">", "b", "\u263a", "\u2550"};
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].glyph, glyphs[i]) << i;
    EXPECT_EQ(first[i].ink, i < 4 ? 14 : 12) << i;
    EXPECT_EQ(first[i].paper, 1) << i;
    EXPECT_EQ(first[i].blinks, i >= 4) << i;
  }
  // 81 columns wrap after the 80th; 80 wrap at once, so their line end leaves a row empty.
  const std::vector<std::string> rows = texts(screen);
  EXPECT_EQ(rows[1], std::string(80, 'w'));
  EXPECT_EQ(rows[2], "w");
  EXPECT_EQ(rows[3], std::string(80, 'e'));
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], "last");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(screen.rows[5].cells[0].ink, 12);  // the colour goes on across lines
  EXPECT_EQ(screen.paper, 0);
}

// A clear fills the screen in the colours of its moment: every row of it, the 25th too,
// whatever colour comes after; rows that scroll in past the 25th take the colours of theirs.
TEST(HtmlRendering, AClearFillsItsScreenAndScrolledRowsTakeTheirMomentsColours) {
  // The cursor's row with text, empty, and empty on the 25th.
  for (const std::string& file :
       {"@X1F@CLS@@X07one"s, "@X1F@CLS@@X07one\r\n"s, "@X1F@CLS@@X07" + rows_of(24, "row")}) {
    const Page page = page_of(file);
    ASSERT_EQ(page.screens.size(), 1u);
    ASSERT_EQ(page.screens[0].rows.size(), 25u) << file;
    for (const Row& row : page.screens[0].rows) EXPECT_EQ(row.paper, 1) << file;
  }
  std::string file = "@X07before\r\n@X1F@CLS@@X07one\r\n";
  file += rows_of(25, "row");
  file += "@X2Ascrolled in green\r\n@X1Fblue again\r\n@X4Cred";
  const Page page = page_of(file);
  ASSERT_EQ(page.screens.size(), 2u);
  EXPECT_EQ(page.screens[0].paper, 0);
  EXPECT_EQ(page.screens[0].rows.size(), 25u);
  const Screen& screen = page.screens[1];
  EXPECT_EQ(screen.paper, 1);
  ASSERT_EQ(screen.rows.size(), 29u);
  std::vector<int> papers;
  for (const Row& row : screen.rows) papers.push_back(row.paper);
  std::vector<int> expected(25, 1);
  expected.insert(expected.end(), {0, 0, 2, 1});  // rows 26-29 as each scrolled in
  EXPECT_EQ(papers, expected);
  EXPECT_EQ(screen.rows[24].text(), "row");
  EXPECT_EQ(screen.rows[27].text(), "blue again");
  EXPECT_EQ(screen.rows[28].text(), "red");
  EXPECT_EQ(screen.rows[28].cells[0].paper, 4);
}

TEST(HtmlRendering, APauseStandsBetweenRowsAndARowItCutsGoesOnBelowIt) {
  const Page page = page_of("one\r\n@PAUSE@two@PAUSE@three\r\n@X1F@CLS@@PAUSE@");
  ASSERT_EQ(page.screens.size(), 2u);
  const Screen& first = page.screens[0];
  const std::vector<std::string> rows = texts(first);
  ASSERT_EQ(rows.size(), 26u);  // the cut row takes two
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
            (std::vector<std::string>{"one", "two", "   three", ""}));
  EXPECT_EQ(first.pauses, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(page.screens[1].pauses, std::vector<std::size_t>{0});
  EXPECT_EQ(page.screens[1].rows.size(), 25u);
  EXPECT_EQ(page.screens[1].rows[24].paper, 1);

  // A row past the 25th in a background of its own, cut by a pause: both parts keep it.
  const Page scrolled =
      page_of("@X1F@CLS@" + rows_of(24, "row") + "@X2Frow\r\nab@PAUSE@c@X1F\r\nend");
  ASSERT_EQ(scrolled.screens.size(), 1u);
  const std::vector<Row>& tail = scrolled.screens[0].rows;
  ASSERT_EQ(tail.size(), 28u);
  EXPECT_EQ(scrolled.screens[0].pauses, std::vector<std::size_t>{26});
  EXPECT_EQ(tail[25].text() + "|" + tail[26].text() + "|" + tail[27].text(), "ab|  c|end");
  EXPECT_EQ(std::vector<int>({tail[25].paper, tail[26].paper, tail[27].paper}),
            std::vector<int>({2, 2, 1}));
}

// The title is the first board name line among the first lines, control bytes as '?',
// '<' and '&' as references; without one, the name it is given.
TEST(HtmlRendering, TheTitleComesFromABoardNameLineAmongTheFirstLines) {
  const std::string name_line = "@X0E<A> & \x01 BBS NewsLetter\r\n";
  std::string late;
  for (std::size_t line = 1; line < viewer::kTitleLines; ++line) late += "line\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"@CLS@\r\n@X01\r\n" + name_line + "body\r\n", "<A> & ? BBS NewsLetter"},
      {"@X0FNot a title NewsLetter\r\n@X0E yellow\r\n", "file.bbs"},
      {late + name_line, "<A> & ? BBS NewsLetter"},
      {late + "one more\r\n" + name_line, "file.bbs"},
      // The line must begin with the code: not after a clear or a pause.
      {"@CLS@@X0EA NewsLetter\r\n@PAUSE@@X0EB NewsLetter\r\n", "file.bbs"},
      // A long one is cut after 255 bytes.
      {"@X0E" + std::string(300, 'n') + " NewsLetter\r\n", std::string(255, 'n')},
  };
  for (const auto& [file, title] : cases) {
    std::string out;
    viewer::render_html(viewer::whole_file(file), "file.bbs", [&out](std::string_view piece) {
      out += piece;
      return true;
    });
    EXPECT_EQ(PageReader(out).read().title, title) << file;
  }
}

// Fed a byte at a time, as a pipe may give it, the page is the same; and a page whose
// title is not yet known is held only so long: an endless line is written as it comes, and
// the walk ends once a write fails.
TEST(HtmlRendering, OnePassInPiecesOfAnySizeInBoundedMemory) {
  const std::string file = "@CLS@\r\n@X01\r\n@X0EMy BBS NewsLetter\r\n@X1Fbody\r\n@PAUSE@";
  const auto bytewise = [&file](viewer::DisplayEvents& events) {
    viewer::DisplayWalk walk(events);
    std::string held;
    for (const char byte : file) {
      held += byte;
      held.erase(0, walk.feed(held));
    }
    walk.finish(held);
  };
  std::string out;
  viewer::render_html(bytewise, "", [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  EXPECT_EQ(out, viewer::render_html(file));
  EXPECT_EQ(PageReader(out).read().title, "My BBS NewsLetter");

  std::size_t fed = 0;
  std::size_t fed_at_first_write = 0;
  const auto endless = [&fed](viewer::DisplayEvents& events) {
    viewer::DisplayWalk walk(events);
    const std::string piece(1 << 16, 'x');
    for (; fed < 64 * viewer::kMostHeld && !events.stopped(); fed += piece.size()) {
      walk.feed(piece);
    }
  };
  int writes = 0;
  viewer::render_html(endless, "", [&](std::string_view) {
    if (fed_at_first_write == 0) fed_at_first_write = fed + 1;
    return ++writes <= 2;  // the page's start and what was held; then every write fails
  });
  EXPECT_GT(fed_at_first_write, 0u);
  EXPECT_LT(fed_at_first_write, 2 * viewer::kMostHeld);
  EXPECT_LT(fed, 2 * viewer::kMostHeld) << "the walk goes on after the write failed";
}

}  // namespace
