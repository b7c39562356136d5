// The forms that mark a log line as an error line, one row each with a line
// that shows it, and the rule that confirms one on a line a form's literal is in.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace qv::kinds {

// One error form: the bytes the scan looks for, and a real line holding them.
struct ErrorForm {
  std::string_view literal;
  std::string_view example;
};

// Every form, the scan's literals in this order.
std::span<const ErrorForm> ErrorForms();

// The forms' literals, in ErrorForms' order: what the scan adds to its set.
std::vector<std::string_view> ErrorLiterals();

// Whether line (without its line end, any bytes) is an error line. A line
// whose level (its first level word in a level's place within its head:
// "[WARN]", "WARN", "level=warn", "\"level\":\"warn\"", "[警告]") is no error
// level is none, whatever it says after; one whose level is an error level
// is one if it holds a form's literal; one without a level is one if an ASCII
// form stands on it as a word ("NOERROR", "ERRORS=0" do not), the Chinese
// forms counting only as a level. False for a line holding no form.
bool IsErrorLine(std::string_view line);

}  // namespace qv::kinds
