// The forms that mark a log line as an error line, one row each with a line
// that shows it, and the rule that confirms one on a line a form's literal is in.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace qv::kinds {

// One error form: the bytes the scan looks for (literal, a part of form),
// the form a line must show (form), and a real line showing it. A literal is
// the form cut or given its context where that keeps the scan fast: which
// literals cost the matcher next to nothing depends on the whole set, so the
// set is measured whole (bench/unknown.sh) before a row changes.
struct ErrorForm {
  std::string_view literal;
  std::string_view form;
  std::string_view example;
};

// Every form, the scan's literals in this order.
std::span<const ErrorForm> ErrorForms();

// The forms' literals, in ErrorForms' order: what the scan adds to its set.
std::vector<std::string_view> ErrorLiterals();

// Whether line (without its line end, any bytes) is an error line. False for
// a line holding no form's literal: the scan asks only of lines that hold one.
// A line whose level (its first level word in a level's place within its
// head: "[WARN]", "WARN", "level=warn", "\"level\":\"warn\"", "[警告]") is no
// error level is none, whatever it says after; one whose level is an error
// level is one; one without a level is one if an ASCII form stands on it as a
// word ("NOERROR" does not), the Chinese forms counting only as a level.
bool IsErrorLine(std::string_view line);

}  // namespace qv::kinds
