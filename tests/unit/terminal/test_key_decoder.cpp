#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/keys.h"

namespace host {
void PrintTo(const KeyStroke& key, std::ostream* os) {
  *os << "(" << static_cast<int>(key.character) << ", " << std::hex << "0x"
      << static_cast<int>(key.scan) << std::dec << ")";
}
}  // namespace host

namespace {

using namespace std::chrono_literals;
using host::DecodedEvent;
using host::KeyDecoder;
using host::KeyStroke;
using TimePoint = KeyDecoder::Clock::time_point;

KeyStroke ch(std::uint8_t character) {
  return {character, 0};
}
KeyStroke ext(std::uint8_t scan) {
  return {0, scan};
}

const KeyStroke kEsc = ch(27);
const KeyStroke kUp = ext(0x48), kDown = ext(0x50), kLeft = ext(0x4B), kRight = ext(0x4D);
const KeyStroke kHome = ext(0x47), kEnd = ext(0x4F), kPgUp = ext(0x49), kPgDn = ext(0x51);
const KeyStroke kIns = ext(0x52), kDel = ext(0x53), kUnknown = ext(0);
KeyStroke f(int n) {
  return ext(static_cast<std::uint8_t>(n <= 10 ? 0x3A + n : 0x85 + n - 11));
}

class KeyDecoderTest : public ::testing::Test {
 protected:
  const TimePoint t0 = TimePoint{} + 1h;
  KeyDecoder decoder;

  std::vector<DecodedEvent> events_at(TimePoint now) {
    std::vector<DecodedEvent> events;
    while (auto event = decoder.next(now)) events.push_back(*event);
    return events;
  }

  // The keys decided at `now`; a cursor report among them fails the test.
  std::vector<KeyStroke> keys_at(TimePoint now) {
    std::vector<KeyStroke> keys;
    for (const DecodedEvent& event : events_at(now)) {
      EXPECT_EQ(event.kind, DecodedEvent::Kind::key);
      keys.push_back(event.key);
    }
    return keys;
  }

  std::vector<KeyStroke> decode(std::string_view bytes) {
    decoder.feed(bytes, t0);
    return keys_at(t0);
  }
};

struct Case {
  const char* name;
  std::string bytes;
  std::vector<KeyStroke> keys;
};

// Written with octal \033 so that a following letter cannot extend the escape.
const Case kCases[] = {
    // Text and control keys.
    {"ascii", "aZ~ 0", {ch('a'), ch('Z'), ch('~'), ch(' '), ch('0')}},
    {"controls", "\x01\t\n\x1a\x1c\x1f", {ch(1), ch(9), ch(10), ch(26), ch(28), ch(31)}},
    {"enter", "\r", {ch(13)}},
    {"backspace as DEL and BS", "\x7f\x08", {ch(8), ch(8)}},
    {"ctrl-at", std::string("\0", 1), {ext(0x03)}},
    // UTF-8.
    {"cafe", "caf\xc3\xa9", {ch(0x63), ch(0x61), ch(0x66), ch(0x82)}},
    {"sharp s and beta", "\xc3\x9f\xce\xb2", {ch(0xE1), ch(0xE1)}},
    {"box drawing", "\xe2\x95\x90", {ch(0xCD)}},
    // The pictures of 0Dh, 1Bh, 08h, 0Ah, 01h and 7Fh: never Enter, Esc, Backspace or LF.
    {"pictures of control bytes",
     "\xe2\x99\xaa\xe2\x86\x90\xe2\x97\x98\xe2\x97\x99\xe2\x98\xba\xe2\x8c\x82"
     "x",
     {ch('x')}},
    // A character the code page lacks is a key of its own, which the line editor beeps at.
    {"euro is not in the code page",
     "x\xe2\x82\xac"
     "y",
     {ch('x'), ext(host::scan::kLackingCharacter), ch('y')}},
    {"emoji is not in the code page",
     "\xf0\x9f\x98\x80"
     "z",
     {ext(host::scan::kLackingCharacter), ch('z')}},
    {"C1 control",
     "\xc2\x9b"
     "A",
     {ch('A')}},
    // Malformed UTF-8: dropped, decoding resumes at the byte that broke it.
    {"stray continuations",
     "\x80"
     "a\xbf",
     {ch('a')}},
    {"lead before ascii",
     "\xc3"
     "a",
     {ch('a')}},
    {"bytes that never lead",
     "\xff\xfe\xc0\xaf\xf5"
     "b",
     {ch('b')}},
    {"overlong form",
     "\xe0\x80\xaf"
     "c",
     {ch('c')}},
    {"surrogate",
     "\xed\xa0\x80"
     "d",
     {ch('d')}},
    {"past U+10FFFF",
     "\xf4\x90\x80\x80"
     "e",
     {ch('e')}},
    {"truncated before ascii",
     "\xe2\x95"
     "f",
     {ch('f')}},
    {"truncated before escape", "\xe2\033[A", {kUp}},
    // Cursor and editing keys, CSI and SS3.
    {"CSI arrows", "\033[A\033[B\033[C\033[D", {kUp, kDown, kRight, kLeft}},
    {"SS3 arrows", "\033OA\033OB\033OC\033OD", {kUp, kDown, kRight, kLeft}},
    {"home", "\033[1~\033[7~\033[H\033OH", {kHome, kHome, kHome, kHome}},
    {"end", "\033[4~\033[8~\033[F\033OF", {kEnd, kEnd, kEnd, kEnd}},
    {"insert delete", "\033[2~\033[3~", {kIns, kDel}},
    {"page up down", "\033[5~\033[6~", {kPgUp, kPgDn}},
    // Function keys.
    {"SS3 F1-F4", "\033OP\033OQ\033OR\033OS", {f(1), f(2), f(3), f(4)}},
    {"CSI F1-F5", "\033[11~\033[12~\033[13~\033[14~\033[15~", {f(1), f(2), f(3), f(4), f(5)}},
    {"CSI F6-F10", "\033[17~\033[18~\033[19~\033[20~\033[21~", {f(6), f(7), f(8), f(9), f(10)}},
    {"CSI F11 F12", "\033[23~\033[24~", {ext(0x85), ext(0x86)}},
    {"Linux console F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E", {f(1), f(2), f(3), f(4), f(5)}},
    {"CSI P-S", "\033[P\033[Q\033[R\033[S", {f(1), f(2), f(3), f(4)}},
    // Modified keys read whole: Shift alone adds nothing, Ctrl and Alt have PC codes.
    {"shift arrows", "\033[1;2A\033[1;2D", {kUp, kLeft}},
    {"shift del", "\033[3;2~", {kDel}},
    {"ctrl left right", "\033[1;5D\033[1;5C", {ext(0x73), ext(0x74)}},
    {"ctrl up down", "\033[1;5A\033[1;5B", {ext(0x8D), ext(0x91)}},
    {"ctrl home end", "\033[1;5H\033[1;5F", {ext(0x77), ext(0x75)}},
    {"ctrl page up down", "\033[5;5~\033[6;5~", {ext(0x84), ext(0x76)}},
    {"ctrl ins del", "\033[2;5~\033[3;5~", {ext(0x92), ext(0x93)}},
    {"alt arrows",
     "\033[1;3A\033[1;3B\033[1;3D\033[1;3C",
     {ext(0x98), ext(0xA0), ext(0x9B), ext(0x9D)}},
    {"alt home end page",
     "\033[1;3H\033[1;3F\033[5;3~\033[6;3~",
     {ext(0x97), ext(0x9F), ext(0x99), ext(0xA1)}},
    {"shift ctrl alt F1", "\033[1;2P\033[1;5P\033[1;3P", {ext(0x54), ext(0x5E), ext(0x68)}},
    {"shift ctrl alt F10", "\033[21;2~\033[21;5~\033[21;3~", {ext(0x5D), ext(0x67), ext(0x71)}},
    {"shift ctrl alt F12", "\033[24;2~\033[24;5~\033[24;3~", {ext(0x88), ext(0x8A), ext(0x8C)}},
    {"alt wins over ctrl", "\033[1;7A", {ext(0x98)}},
    {"meta counts as alt", "\033[1;9A", {ext(0x98)}},
    {"ctrl shift arrow", "\033[1;6D", {ext(0x73)}},
    {"SS3 modifier alone", "\033O5D\033O2P", {ext(0x73), ext(0x54)}},
    {"SS3 xterm modifier", "\033O1;5C", {ext(0x74)}},
    {"rxvt shift arrows", "\033[a\033[d", {kUp, kLeft}},
    {"rxvt ctrl arrows", "\033Oa\033Od", {ext(0x8D), ext(0x73)}},
    {"rxvt modifier finals", "\033[5^\033[3$\033[7@", {ext(0x84), kDel, ext(0x77)}},
    {"sub-parameters skipped", "\033[1;5:1D", {ext(0x73)}},
    {"shift tab", "\033[Z", {ext(0x0F)}},
    {"keypad application mode", "\033Op\033Oy\033Oj\033OM", {ch('0'), ch('9'), ch('*'), ch(13)}},
    // Alt with a letter, digit, '-' or '='.
    {"alt letters",
     "\033a\033q\033z\033A\033m",
     {ext(0x1E), ext(0x10), ext(0x2C), ext(0x1E), ext(0x32)}},
    {"alt digits", "\0331\0339\0330", {ext(0x78), ext(0x80), ext(0x81)}},
    {"alt minus equals", "\033-\033=", {ext(0x82), ext(0x83)}},
    // ESC before any other byte is Esc, and that byte follows as itself.
    {"esc enter", "\033\r", {kEsc, ch(13)}},
    {"esc punctuation", "\033.", {kEsc, ch('.')}},
    {"esc utf-8", "\033\xc3\xa9", {kEsc, ch(0x82)}},
    {"esc esc sequence", "\033\033[A", {kEsc, kUp}},
    // Unknown sequences are one extended key; broken ones too, and the breaking byte follows.
    {"unknown tilde", "\033[99~", {kUnknown}},
    {"unknown final", "\033[1;5u", {kUnknown}},
    {"unknown SS3", "\033Oz", {kUnknown}},
    {"intermediate byte", "\033[1 q", {kUnknown}},
    {"too many fields", "\033[1;2;3;4;5~", {kUnknown}},
    {"unknown linux console", "\033[[Z", {kUnknown}},
    {"broken by control", "\033[1\r", {kUnknown, ch(13)}},
    // The longest sequence read whole is 32 bytes; one byte more is cut, its rest skipped.
    {"longest sequence read whole", "\033[" + std::string(26, '0') + "1;5D", {ext(0x73)}},
    {"one byte longer is cut", "\033[" + std::string(27, '0') + "1;5Dx", {kUnknown, ch('x')}},
    // A field is capped, never wrapped: 2^32 + 5 is no Ctrl.
    {"huge field", "\033[1;4294967301D", {kLeft}},
    // Paste markers vanish, the pasted text stays.
    {"paste markers", "\033[200~hi\033[201~", {ch('h'), ch('i')}},
    // Mixed.
    {"keys around a sequence", "a\033[Ab", {ch('a'), kUp, ch('b')}},
};

TEST_F(KeyDecoderTest, TableOfSequences) {
  for (const Case& c : kCases) {
    decoder = KeyDecoder{};
    EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
    EXPECT_EQ(decoder.deadline(), std::nullopt) << c.name << ": something held back";
  }
}

TEST_F(KeyDecoderTest, SequenceSplitAcrossFeedsWithinTimeout) {
  decoder.feed("\033[", t0);
  EXPECT_EQ(decoder.next(t0 + 50ms), std::nullopt);
  EXPECT_EQ(decoder.deadline(), t0 + KeyDecoder::kEscTimeout);
  decoder.feed("1;5", t0 + 60ms);
  EXPECT_EQ(decoder.next(t0 + 120ms), std::nullopt);
  EXPECT_EQ(decoder.deadline(), t0 + 60ms + KeyDecoder::kEscTimeout);
  decoder.feed("D", t0 + 150ms);
  EXPECT_EQ(keys_at(t0 + 150ms), std::vector{ext(0x73)});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST_F(KeyDecoderTest, Utf8SplitAcrossFeedsWaitsForItsContinuation) {
  decoder.feed("caf\xc3", t0);
  EXPECT_EQ(keys_at(t0 + 10ms), (std::vector{ch('c'), ch('a'), ch('f')}));
  EXPECT_EQ(decoder.deadline(), t0 + KeyDecoder::kEscTimeout);
  decoder.feed("\xa9", t0 + 20ms);
  EXPECT_EQ(keys_at(t0 + 20ms), std::vector{ch(0x82)});
}

TEST_F(KeyDecoderTest, TruncatedUtf8IsDroppedAfterTimeout) {
  decoder.feed("\xe2\x95", t0);
  EXPECT_EQ(keys_at(t0 + KeyDecoder::kEscTimeout), std::vector<KeyStroke>{});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decode("x"), std::vector{ch('x')});
}

TEST_F(KeyDecoderTest, LoneEscIsEscOnlyAfterTimeout) {
  decoder.feed("\033", t0);
  EXPECT_EQ(decoder.next(t0), std::nullopt);
  EXPECT_EQ(decoder.next(t0 + 99ms), std::nullopt);
  EXPECT_EQ(decoder.deadline(), t0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(keys_at(t0 + KeyDecoder::kEscTimeout), std::vector{kEsc});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST_F(KeyDecoderTest, EscFollowedInTimeIsASequence) {
  decoder.feed("\033", t0);
  EXPECT_EQ(decoder.next(t0 + 90ms), std::nullopt);
  decoder.feed("[B", t0 + 99ms);
  EXPECT_EQ(keys_at(t0 + 99ms), std::vector{kDown});
}

// The pause decides, not when next() is called: bytes after it are typed keys, from a pause
// of exactly the timeout on.
TEST_F(KeyDecoderTest, BytesAfterAPauseDoNotJoinAnEarlierEsc) {
  for (const auto pause : {KeyDecoder::kEscTimeout, 200ms}) {
    decoder = KeyDecoder{};
    decoder.feed("\033", t0);
    decoder.feed("[A", t0 + pause);
    EXPECT_EQ(keys_at(t0 + pause), (std::vector{kEsc, ch('['), ch('A')})) << pause.count();
  }
  decoder = KeyDecoder{};
  decoder.feed("\033", t0);
  decoder.feed("[A", t0 + KeyDecoder::kEscTimeout - 1ms);
  EXPECT_EQ(keys_at(t0 + KeyDecoder::kEscTimeout), std::vector{kUp});
}

// While answers are awaited their bytes are answers however long the pause inside them:
// the start-up answers cut after every byte, the rest 150 ms or 600 ms later, between keys.
TEST_F(KeyDecoderTest, AwaitedAnswersCutByAnyPauseAreAnswers) {
  const std::string answers = "\033[?7;1$y\033[?1036;2$y\033[24;1R";
  for (const auto pause : {150ms, 600ms}) {
    for (std::size_t cut = 1; cut < answers.size(); ++cut) {
      decoder = KeyDecoder{};
      decoder.awaited().ask_mode(7, t0 + 1s);
      decoder.awaited().ask_mode(1036, t0 + 1s);
      decoder.awaited().ask_cursor(t0 + 1s);
      decoder.feed("a" + answers.substr(0, cut), t0);
      std::vector<DecodedEvent> events = events_at(t0 + pause - 1ms);
      decoder.feed(answers.substr(cut) + "b", t0 + pause);
      for (const DecodedEvent& event : events_at(t0 + pause)) events.push_back(event);
      ASSERT_EQ(events.size(), 5u) << pause.count() << " ms after byte " << cut;
      EXPECT_EQ(events[0].key, ch('a'));
      EXPECT_EQ(events[1].mode, (host::ModeReport{7, 1}));
      EXPECT_EQ(events[2].mode, (host::ModeReport{1036, 2}));
      EXPECT_EQ(events[3].kind, DecodedEvent::Kind::cursor_report);
      EXPECT_EQ(events[3].report, (host::CursorReport{24, 1}));
      EXPECT_EQ(events[4].key, ch('b'));
      EXPECT_FALSE(decoder.awaited().any(t0 + pause));
    }
  }
}

// The cursor colour's answer, awaited, is handed on whole with its colour, however it is cut
// and however late within its limit (600 ms: after the grid's place is decided); one that
// is not a colour a terminal would name is dropped, in one burst however it is read, as any
// reply string. Never keys.
TEST_F(KeyDecoderTest, AwaitedCursorColourAnswerIsHandedOnWhole) {
  const struct {
    const char* name;
    std::string bytes;
    std::string colour;  // empty: dropped
  } cases[] = {
      {"BEL-ended", "\033]12;rgb:cccc/cccc/cccc\a", "rgb:cccc/cccc/cccc"},
      {"ST-ended", "\033]12;rgb:0000/0000/0000\033\\", "rgb:0000/0000/0000"},
      {"hex", "\033]12;#1a2B3c\a", "#1a2B3c"},
      {"empty", "\033]12;\a", ""},
      {"a control inside", "\033]12;rgb:00\r00\a", ""},
      {"a second field", "\033]12;red;blue\a", ""},
      {"as long as a colour may be", "\033]12;" + std::string(40, 'f') + "\a",
       std::string(40, 'f')},
      {"longer than a colour", "\033]12;" + std::string(41, 'f') + "\a", ""},
      {"another colour's answer", "\033]11;rgb:ffff/ffff/ffff\a", ""},
  };
  for (const auto& c : cases) {
    for (const auto pause : {1ms, 150ms, 600ms}) {
      if (c.colour.empty() && pause > 1ms) continue;
      for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
        decoder = KeyDecoder{};
        decoder.awaited().ask_cursor_colour(t0 + 1s);
        decoder.feed("a" + c.bytes.substr(0, cut), t0);
        std::vector<DecodedEvent> events = events_at(t0 + pause - 1ms);
        decoder.feed(c.bytes.substr(cut) + "b", t0 + pause);
        for (const DecodedEvent& event : events_at(t0 + pause)) events.push_back(event);
        std::vector<KeyStroke> keys;
        std::vector<std::string> colours;
        for (const DecodedEvent& event : events) {
          if (event.kind == DecodedEvent::Kind::key) keys.push_back(event.key);
          if (event.kind == DecodedEvent::Kind::cursor_colour) colours.push_back(event.colour);
        }
        const std::string where = std::string(c.name) + ", cut after byte " + std::to_string(cut) +
                                  ", " + std::to_string(pause.count()) + " ms";
        EXPECT_EQ(keys, (std::vector{ch('a'), ch('b')})) << where;
        EXPECT_EQ(colours, c.colour.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.colour})
            << where;
        EXPECT_EQ(decoder.awaited().cursor_colour_asked(), c.colour.empty()) << where;
      }
    }
  }
}

// Not asked, or given up, the same answer is a reply string like any other; the cursor's
// answer, asked after it, says it never comes.
TEST_F(KeyDecoderTest, CursorColourAnswerOnlyWhileAwaited) {
  EXPECT_EQ(decode("a\033]12;rgb:cccc/cccc/cccc\ab"), (std::vector{ch('a'), ch('b')}));
  decoder.awaited().ask_cursor_colour(t0 + 1s);
  decoder.feed("\033]12;rgb:cc", t0);
  EXPECT_EQ(keys_at(t0 + 999ms), std::vector<KeyStroke>{});
  EXPECT_EQ(keys_at(t0 + 1s), std::vector<KeyStroke>{});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder = KeyDecoder{};
  decoder.awaited().ask_cursor_colour(t0 + 1s);
  decoder.awaited().ask_cursor(t0 + 1s);
  decoder.feed("\033[24;1R", t0);
  EXPECT_EQ(events_at(t0).size(), 1u);
  EXPECT_FALSE(decoder.awaited().any(t0));
}

// Keys are not held back by an awaited answer, only bytes that can still become it, and
// those only up to the answer's limit: then they are decided as they stand.
TEST_F(KeyDecoderTest, AnAwaitedAnswerHoldsBackOnlyItsOwnStartUpToItsLimit) {
  decoder.awaited().ask_cursor(t0 + 1s);
  EXPECT_EQ(decode("x\033[2~"), (std::vector{ch('x'), kIns}));
  decoder.feed("\033", t0);
  EXPECT_EQ(decoder.deadline(), t0 + 1s);
  EXPECT_EQ(keys_at(t0 + 999ms), std::vector<KeyStroke>{});
  EXPECT_EQ(keys_at(t0 + 1s), std::vector{kEsc});
  decoder.feed("\033[24;", t0 + 2s);
  EXPECT_EQ(decoder.deadline(), t0 + 2s + KeyDecoder::kEscTimeout);
  EXPECT_EQ(keys_at(t0 + 3s), std::vector<KeyStroke>{});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

// While modes and the cursor are awaited, only what can still become one of their answers
// waits for the answers' limit; any other prefix waits for the ESC timeout alone.
TEST_F(KeyDecoderTest, OnlyTheShapesOfAwaitedAnswersWaitForTheirLimit) {
  const struct {
    const char* bytes;
    bool awaited;
  } cases[] = {
      {"\033[?7;1$", true},  {"\033[?1036", true},  {"\033[24;1", true},    {"\033[?7$", false},
      {"\033[24;1;", false}, {"\033[24;1$", false}, {"\033[?7;1$1", false},
  };
  for (const auto& c : cases) {
    decoder = KeyDecoder{};
    decoder.awaited().ask_mode(7, t0 + 1s);
    decoder.awaited().ask_cursor(t0 + 1s);
    decoder.feed(c.bytes, t0);
    EXPECT_EQ(keys_at(t0), std::vector<KeyStroke>{}) << c.bytes + 1;
    EXPECT_EQ(decoder.deadline(), c.awaited ? t0 + 1s : t0 + KeyDecoder::kEscTimeout)
        << c.bytes + 1;
  }
}

TEST_F(KeyDecoderTest, EscEsc) {
  decoder.feed("\033\033", t0);
  EXPECT_EQ(keys_at(t0), std::vector{kEsc});
  EXPECT_EQ(keys_at(t0 + KeyDecoder::kEscTimeout), std::vector{kEsc});
}

TEST_F(KeyDecoderTest, UnfinishedPrefixesAfterTimeout) {
  const struct {
    const char* bytes;
    std::vector<KeyStroke> keys;
  } cases[] = {
      {"\033[", {kEsc, ch('[')}},
      {"\033O", {ext(0x18)}},  // Alt+O
      // What only answers look like is dropped, never a key.
      {"\033[1;", {}},
      {"\033[?1036", {}},
      {"\033[24", {kUnknown}},
      {"\033[[", {kUnknown}},
      {"\033O1;", {kUnknown}},
      // The openers of reply strings, alone, are what was typed.
      {"\033P", {ext(0x19)}},  // Alt+P
      {"\033X", {ext(0x2D)}},  // Alt+X
      {"\033]", {kEsc, ch(']')}},
      {"\033_", {kEsc, ch('_')}},
  };
  for (const auto& c : cases) {
    decoder = KeyDecoder{};
    decoder.feed(c.bytes, t0);
    EXPECT_EQ(keys_at(t0 + 99ms), std::vector<KeyStroke>{}) << c.bytes + 1;
    EXPECT_EQ(keys_at(t0 + 100ms), c.keys) << c.bytes + 1;
  }
}

TEST_F(KeyDecoderTest, ExpectedCursorReportComesAfterEarlierKeys) {
  decoder.expect_cursor_report();
  decoder.feed("ab\033[12;", t0);
  decoder.feed("40Rc", t0 + 5ms);
  const auto events = events_at(t0 + 5ms);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].key, ch('a'));
  EXPECT_EQ(events[1].key, ch('b'));
  EXPECT_EQ(events[2].kind, DecodedEvent::Kind::cursor_report);
  EXPECT_EQ(events[2].report, (host::CursorReport{12, 40}));
  EXPECT_EQ(events[3].key, ch('c'));
  EXPECT_FALSE(decoder.cursor_report_expected());
}

TEST_F(KeyDecoderTest, ExpectedReportAtRowOneIsAReportNotF3) {
  decoder.expect_cursor_report();
  decoder.feed("\033[1;5R", t0);
  const auto events = events_at(t0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, DecodedEvent::Kind::cursor_report);
  EXPECT_EQ(events[0].report, (host::CursorReport{1, 5}));
}

// A late reply never becomes keys; only the form of a modified F3 is taken as one.
TEST_F(KeyDecoderTest, UnexpectedCursorReport) {
  EXPECT_EQ(decode("\033[12;40R"), std::vector<KeyStroke>{});
  EXPECT_EQ(decode("\033[1;1R"), std::vector<KeyStroke>{});
  EXPECT_EQ(decode("\033[1;40R"), std::vector<KeyStroke>{});
  EXPECT_EQ(decode("\033[1;5R"), std::vector{ext(0x60)});
  EXPECT_EQ(decode("\033[1;2R"), std::vector{ext(0x56)});
  EXPECT_EQ(decode("x\033[24;1Ry"), (std::vector{ch('x'), ch('y')}));
  EXPECT_FALSE(decoder.cursor_report_expected());
}

TEST_F(KeyDecoderTest, SecondReportAfterTheExpectedOneIsDropped) {
  decoder.expect_cursor_report();
  decoder.feed("\033[5;1R\033[6;1R", t0);
  EXPECT_EQ(events_at(t0).size(), 1u);
}

// Garbage cannot grow the buffer: past the bound the sequence is one key and its rest,
// however it is split, never shows as text.
TEST_F(KeyDecoderTest, OverlongSequenceIsOneKeyAndItsRestIsSkipped) {
  std::vector<KeyStroke> keys;
  decoder.feed("\033[", t0);
  for (int i = 0; i < 100; ++i) {
    decoder.feed("1234567890;", t0 + std::chrono::milliseconds(i));
    for (const KeyStroke& key : keys_at(t0 + std::chrono::milliseconds(i))) keys.push_back(key);
    if (i >= 2) {
      EXPECT_EQ(decoder.deadline(), std::nullopt) << "chunk " << i;
    }
  }
  decoder.feed("Ax", t0 + 100ms);
  for (const KeyStroke& key : keys_at(t0 + 100ms)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector{kUnknown, ch('x')}));
}

TEST_F(KeyDecoderTest, OverlongSkipEndsAtAControlByte) {
  EXPECT_EQ(decode("\033[" + std::string(50, '1') + "\r2"),
            (std::vector{kUnknown, ch(13), ch('2')}));
}

TEST_F(KeyDecoderTest, OverlongSkipEndsAtAPause) {
  decoder.feed("\033[" + std::string(50, '1'), t0);
  EXPECT_EQ(keys_at(t0), std::vector{kUnknown});
  decoder.feed("12", t0 + 500ms);
  EXPECT_EQ(keys_at(t0 + 500ms), (std::vector{ch('1'), ch('2')}));
}

// What a terminal answers, or sends on its own, is read whole and never typed: the keys
// around it come through, and a string's closing ESC \\ is no Esc.
TEST_F(KeyDecoderTest, TerminalRepliesAreDropped) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"OSC to BEL", "\033]11;rgb:0000/0000/0000\a"},
      {"OSC to ST", "\033]10;rgb:ffff/ffff/ffff\033\\"},
      {"DCS to ST", "\033P1$r0;1m\033\\"},
      {"DCS and SOS to BEL", "\033P1$r0;1m\a\033Xsos\a"},
      {"DCS longer than any sequence", "\033P>|xterm(" + std::string(200, '9') + ")\033\\"},
      {"APC, PM, SOS", "\033_Gi=1;OK\033\\\033^pm\033\\\033Xsos\033\\"},
      {"string holding controls", "\033]0;a\rb\x7f\x1a\a"},
      {"mode report", "\033[?1036;2$y"},
      {"ANSI mode report", "\033[4;2$y"},
      {"device attributes", "\033[?1;2c\033[>41;390;0c"},
      {"status report", "\033[0n"},
      {"window report", "\033[8;25;80t"},
      {"extended cursor report", "\033[?12;40;1R"},
      {"mouse report", "\033[<0;3;4M"},
  };
  for (const auto& c : cases) {
    decoder = KeyDecoder{};
    decoder.feed("a" + c.bytes + "b", t0);
    std::vector<KeyStroke> keys;
    for (const DecodedEvent& event : events_at(t0)) {
      if (event.kind == DecodedEvent::Kind::key) keys.push_back(event.key);
    }
    EXPECT_EQ(keys, (std::vector{ch('a'), ch('b')})) << c.name;
    EXPECT_EQ(decoder.deadline(), std::nullopt) << c.name;
  }
}

TEST_F(KeyDecoderTest, ReplyStringSplitAcrossFeeds) {
  decoder.feed("x\033]11;rgb:00", t0);
  EXPECT_EQ(keys_at(t0), std::vector{ch('x')});
  decoder.feed("00/0000\033", t0 + 10ms);
  EXPECT_EQ(keys_at(t0 + 10ms), std::vector<KeyStroke>{});
  EXPECT_EQ(decoder.deadline(), t0 + 10ms + KeyDecoder::kEscTimeout);
  decoder.feed("\\y", t0 + 20ms);
  EXPECT_EQ(keys_at(t0 + 20ms), std::vector{ch('y')});
}

// A string that never ends stops at a pause or at the next ESC sequence, so it cannot eat
// what is typed later, whether or not it was decoded before the pause.
TEST_F(KeyDecoderTest, UnendedReplyStringStopsAtAPauseOrASequence) {
  decoder.feed("\033]11;rgb:00", t0);
  EXPECT_EQ(keys_at(t0), std::vector<KeyStroke>{});
  decoder.feed("ab", t0 + 300ms);
  EXPECT_EQ(keys_at(t0 + 300ms), (std::vector{ch('a'), ch('b')}));
  decoder.feed("\033]11;rgb:00\033[A", t0 + 1s);
  EXPECT_EQ(keys_at(t0 + 1s), std::vector{kUp});
  // Both parts read before either is decoded.
  decoder.feed("\033]11;rgb:00", t0 + 2s);
  decoder.feed("cd", t0 + 3s);
  EXPECT_EQ(keys_at(t0 + 3s), (std::vector{ch('c'), ch('d')}));
  decoder.feed("\033]11;rgb:00\033", t0 + 4s);
  decoder.feed("\\ef", t0 + 5s);
  EXPECT_EQ(keys_at(t0 + 5s), (std::vector{ch('\\'), ch('e'), ch('f')}));
}

// ESC P or ESC X with no end in sight past the longest reply held back is dropped as it
// comes: a pause then types none of it.
TEST_F(KeyDecoderTest, AStringPastTheLongestHeldIsDroppedAsItComes) {
  decoder.feed("\033P" + std::string(host::kLongestHeldString - 2, '9'), t0);
  EXPECT_EQ(keys_at(t0), std::vector<KeyStroke>{});
  decoder.feed("ab", t0 + 200ms);
  EXPECT_EQ(keys_at(t0 + 200ms), (std::vector{ch('a'), ch('b')}));
}

// Only the bytes before a pause are sealed: those after it decode as one burst.
TEST_F(KeyDecoderTest, APauseSealsOnlyTheBytesBeforeIt) {
  decoder.feed("x", t0);
  decoder.feed("\033[1;5D", t0 + 200ms);
  EXPECT_EQ(keys_at(t0 + 200ms), (std::vector{ch('x'), ext(0x73)}));
}

// Each key keeps the bytes it came as: unused keys go back to the terminal as typed.
TEST_F(KeyDecoderTest, KeysKeepTheBytesTheyCameAs) {
  const std::vector<std::string> typed = {"a", "\033[A", "\033OP", "\xc3\xa9", "\033x", "\r"};
  std::string bytes;
  for (const std::string& key : typed) bytes += key;
  decoder.feed(bytes, t0);
  std::vector<std::string> seen;
  for (const DecodedEvent& event : events_at(t0)) seen.push_back(event.typed);
  EXPECT_EQ(seen, typed);
}

// A paste's text is taken up to the limit asked; the rest waits, in order.
TEST_F(KeyDecoderTest, PrintableRunStopsAtItsLimitAndAtAControl) {
  decoder.feed("abcdef\rg", t0);
  EXPECT_EQ(decoder.take_printable_run(4), "abcd");
  EXPECT_EQ(decoder.take_printable_run(100), "ef");
  EXPECT_EQ(keys_at(t0), (std::vector{ch(13), ch('g')}));
}

// ESC P and ESC X are Alt+P and Alt+X too: unless a reply's end follows in the same burst,
// they and the keys typed after them are keys.
TEST_F(KeyDecoderTest, AltPAndAltXWithKeysTypedFastAreKeys) {
  const KeyStroke alt_p = ext(0x19), alt_x = ext(0x2D);
  const struct {
    std::string bytes;
    std::vector<KeyStroke> keys;
  } cases[] = {
      {"\033Pjunk\033[A", {alt_p, ch('j'), ch('u'), ch('n'), ch('k'), kUp}},
      {"x\033Pab", {ch('x'), alt_p, ch('a'), ch('b')}},  // decided at the pause
      {"\033Xy\033Pq", {alt_x, ch('y'), alt_p, ch('q')}},
      {"\033P" + std::string(2000, '9') + "\033\\z", {ch('z')}},  // past any reply: dropped
      {"\033P\033", {alt_p, kEsc}},                               // a bare ESC after the opener
      {"\033Xq\033", {alt_x, ch('q'), kEsc}},
  };
  for (const auto& c : cases) {
    decoder = KeyDecoder{};
    decoder.feed(c.bytes, t0);
    std::vector<KeyStroke> keys = keys_at(t0);
    const std::vector<KeyStroke> after_pause = keys_at(t0 + KeyDecoder::kEscTimeout);
    keys.insert(keys.end(), after_pause.begin(), after_pause.end());
    EXPECT_EQ(keys, c.keys) << c.bytes.substr(0, 20);
  }
}

TEST_F(KeyDecoderTest, ModeReportsAreHandedOn) {
  decoder.awaited().ask_mode(7, TimePoint::max());
  decoder.awaited().ask_mode(1036, TimePoint::max());
  decoder.expect_cursor_report();
  decoder.feed("\033[?7;1$y\033[?1036;0$yq\033[5;1R", t0);
  const auto events = events_at(t0);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, DecodedEvent::Kind::mode_report);
  EXPECT_EQ(events[0].mode, (host::ModeReport{7, 1}));
  EXPECT_EQ(events[1].mode, (host::ModeReport{1036, 0}));
  EXPECT_EQ(events[2].key, ch('q'));
  EXPECT_EQ(events[3].kind, DecodedEvent::Kind::cursor_report);
}

// The first answer to each query asked is its answer. One that comes when its query is not
// awaited (never asked, answered already, or after its wait) is no answer and no key.
TEST_F(KeyDecoderTest, AnAnswerCountsOnlyWhileItsQueryIsAwaited) {
  using Kind = DecodedEvent::Kind;
  const struct {
    const char* name;
    bool ask_modes, ask_colour, ask_cursor;  // each awaited until t0 + 1 s
    std::string first;                       // fed at t0
    std::chrono::milliseconds later;         // when `second` is fed
    std::string second;
    std::vector<Kind> answers;  // every event decoded, in order
  } cases[] = {
      {"mode never asked", false, false, true, "", 10ms, "\033[?7;2$y", {}},
      {"not a mode's answer without $", true, false, false, "", 10ms, "\033[?7;2y", {}},
      {"mode after its wait", true, false, false, "", 1600ms, "\033[?7;2$y", {}},
      {"mode at the end of its wait", true, false, false, "", 1000ms, "\033[?1036;1$y", {}},
      {"mode answered twice",
       true,
       false,
       false,
       "\033[?7;1$y",
       10ms,
       "\033[?7;2$y",
       {Kind::mode_report}},
      {"after the cursor's answer",
       true,
       false,
       true,
       "\033[?7;1$y\033[24;1R",
       1600ms,
       "\033[?7;2$y\033[?1036;1$y",
       {Kind::mode_report, Kind::cursor_report}},
      {"modes the cursor's answer passed",
       true,
       false,
       true,
       "\033[24;1R",
       10ms,
       "\033[?7;2$y",
       {Kind::cursor_report}},
      {"colour after its wait", false, true, false, "", 1600ms, "\033]12;rgb:0/0/0\a", {}},
      {"colour answered twice",
       false,
       true,
       false,
       "\033]12;red\a",
       10ms,
       "\033]12;blue\a",
       {Kind::cursor_colour}},
      {"cursor after its wait", false, false, true, "", 1600ms, "\033[24;1R", {}},
      {"cursor answered twice",
       false,
       false,
       true,
       "\033[24;1R",
       10ms,
       "\033[2;1R",
       {Kind::cursor_report}},
  };
  for (const auto& c : cases) {
    decoder = KeyDecoder{};
    if (c.ask_modes) decoder.awaited().ask_mode(7, t0 + 1s);
    if (c.ask_modes) decoder.awaited().ask_mode(1036, t0 + 1s);
    if (c.ask_colour) decoder.awaited().ask_cursor_colour(t0 + 1s);
    if (c.ask_cursor) decoder.awaited().ask_cursor(t0 + 1s);
    decoder.feed("a" + c.first, t0);
    std::vector<DecodedEvent> events = events_at(t0);
    decoder.feed(c.second + "b", t0 + c.later);
    for (const DecodedEvent& event : events_at(t0 + c.later)) events.push_back(event);
    std::vector<Kind> answers;
    std::vector<KeyStroke> keys;
    for (const DecodedEvent& event : events) {
      if (event.kind == Kind::key) keys.push_back(event.key);
      if (event.kind != Kind::key) answers.push_back(event.kind);
      if (event.kind == Kind::mode_report) {
        EXPECT_EQ(event.mode.state, 1) << c.name;
      }
    }
    EXPECT_EQ(answers, c.answers) << c.name;
    EXPECT_EQ(keys, (std::vector{ch('a'), ch('b')})) << c.name;
  }
}

TEST_F(KeyDecoderTest, DiscardPendingDropsUndecodedBytes) {
  decoder.feed("abc\033[", t0);
  decoder.discard_pending();
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(keys_at(t0 + 1s), std::vector<KeyStroke>{});
  EXPECT_EQ(decode("A"), std::vector{ch('A')});
}

// What comes after a discard decodes afresh: no reply string, no pause, goes on from before.
TEST_F(KeyDecoderTest, AfterADiscardBytesDecodeAfresh) {
  decoder.feed("\033]11;rgb:00", t0);
  EXPECT_EQ(keys_at(t0), std::vector<KeyStroke>{});
  decoder.discard_pending();
  decoder.feed("A", t0 + 10ms);
  EXPECT_EQ(keys_at(t0 + 10ms), std::vector{ch('A')});
  decoder = KeyDecoder{};
  decoder.feed("abc", t0);
  decoder.feed("\033[", t0 + 200ms);
  decoder.discard_pending();
  decoder.feed("\033[1;5D", t0 + 210ms);
  EXPECT_EQ(keys_at(t0 + 210ms), std::vector{ext(0x73)});
}

}  // namespace
