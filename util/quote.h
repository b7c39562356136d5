// Double-quoted rendering of a value for messages and report lines: printable
// runes stay as they are; the rest, and bytes that are not UTF-8, are escaped.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// value in double quotes. Escaped: '"' and '\\' with a backslash; \a \b \f \n \r
// \t \v; other runes below U+0080 and bytes that are not UTF-8 as \xHH; other
// runes outside Unicode 15.0 categories L, M, N, P, S and U+0020 as \uHHHH,
// or \UHHHHHHHH above U+FFFF.
std::string Quote(std::string_view value);

// value as it is when Quote would only add the quotes, else Quote(value): a
// name in a message that must stay one line and show what it holds.
std::string QuoteIfNeeded(std::string_view value);

// value as it is when every rune of it is printable ('"' and '\\' included),
// else Quote(value): a field of a report line, taken from a log or a file
// name, whose printable text stays byte for byte and which never drives a terminal.
std::string QuoteIfUnprintable(std::string_view value);

}  // namespace qv
