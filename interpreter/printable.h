// Names and lines shown on the terminal: a file name or a batch line may hold any byte,
// and none of them may reach the terminal as a control.
#pragma once

#include <string>
#include <string_view>

namespace interpreter {

// `text` with every control shown as "?": bytes 0-31 and 127, the C1 controls
// U+0080-U+009F, and every byte that is not part of a well-formed UTF-8 sequence (a lone
// byte 0x9B would be a control sequence introducer to an 8-bit terminal).
std::string printable(std::string_view text);

}  // namespace interpreter
