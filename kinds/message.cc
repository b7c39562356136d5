// The prefixes are read from the front, one at a time, until none applies, so
// that any order of them (syslog's host and tag, a level before or after the
// time, tags in brackets) comes off without a grammar per logger.
#include "kinds/message.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "util/ascii.h"

namespace qv::kinds {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsWordChar(char c) {
  return IsAsciiAlnum(c) || c == '_' || c == '-' || c == '.' || c == '/';
}

// The number of digits at s[at], at most max.
size_t Digits(std::string_view s, size_t at, size_t max = 32) {
  size_t n = 0;
  while (at + n < s.size() && n < max && IsAsciiDigit(s[at + n])) ++n;
  return n;
}

// Whether what follows s[at] ends a prefix field.
bool Boundary(std::string_view s, size_t at) {
  return at >= s.size() || IsAsciiSpace(s[at]) || s[at] == ']' || s[at] == ',' || s[at] == '|' || s[at] == ')';
}

// A time of day at s[at] (h:mm, h:mm:ss, fractions, a zone): its end, or kNone.
size_t TimeAt(std::string_view s, size_t at) {
  size_t h = Digits(s, at, 2);
  if (h == 0 || at + h >= s.size() || s[at + h] != ':') return kNone;
  size_t p = at + h + 1;
  if (Digits(s, p, 2) != 2) return kNone;
  p += 2;
  if (p < s.size() && s[p] == ':' && Digits(s, p + 1, 2) == 2) {
    p += 3;
    if (p < s.size() && (s[p] == '.' || s[p] == ',') && Digits(s, p + 1) > 0) p += 1 + Digits(s, p + 1);
  }
  if (p < s.size() && s[p] == 'Z') {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-') && Digits(s, p + 1, 2) == 2) {
    size_t q = p + 3;
    if (q < s.size() && s[q] == ':') ++q;
    if (Digits(s, q, 2) == 2) p = q + 2;
  }
  for (std::string_view tail : {" AM", " PM", " am", " pm"}) {
    if (s.substr(p, tail.size()) == tail && Boundary(s, p + tail.size())) {
      p += tail.size();
      break;
    }
  }
  // A zone's abbreviation (UTC, CST, CEST).
  if (p + 4 <= s.size() && s[p] == ' ') {
    size_t n = 0;
    while (p + 1 + n < s.size() && n < 5 && s[p + 1 + n] >= 'A' && s[p + 1 + n] <= 'Z') ++n;
    if ((n == 3 || n == 4) && Boundary(s, p + 1 + n)) p += 1 + n;
  }
  return p;
}

// A date, with or without a time after it, at the start of s: its length, or 0.
// Year first (2023-05-16, 2023/05/16, 20230516T..., 17/06/09, 081109 203615),
// month first (5/16/2023, 03-17 16:13:38), syslog's (Jan  3 08:43:39), a bare
// time, or seconds since the epoch.
size_t DateTimeAt(std::string_view s) {
  if (s.empty()) return 0;
  size_t end = kNone;
  if (IsAsciiDigit(s[0])) {
    size_t n = Digits(s, 0);
    if (n == 4 && s.size() > 4 && (s[4] == '-' || s[4] == '/' || s[4] == '.')) {
      size_t m = Digits(s, 5, 2);
      if (m > 0 && 5 + m < s.size() && s[5 + m] == s[4]) {
        size_t d = Digits(s, 6 + m, 2);
        if (d > 0) end = 6 + m + d;
      }
    } else if ((n == 1 || n == 2) && s.size() > n && s[n] == '/') {
      size_t m = Digits(s, n + 1, 2);
      if (m > 0 && n + 1 + m < s.size() && s[n + 1 + m] == '/' && Digits(s, n + 2 + m, 4) == 4) {
        end = n + 6 + m;
      } else if (n == 2 && m == 2 && s.size() > 5 && s[5] == '/' && Digits(s, 6, 3) == 2) {
        end = 8;  // two-digit year first (Spark's 17/06/09)
      }
    } else if (n == 2 && s.size() > 5 && s[2] == '-' && Digits(s, 3, 3) == 2 && s[5] == ' ' &&
               TimeAt(s, 6) != kNone) {
      end = 5;  // month and day without a year (Android's 03-17), its time after a space
    } else if (n == 6 && s.size() > 13 && s[6] == ' ' && Digits(s, 7) == 6 && Boundary(s, 13)) {
      return 13;  // yymmdd hhmmss (Hadoop's HDFS)
    } else if (n == 8 && s.size() > 8 && s[8] == 'T') {
      end = 8;
    } else if ((n == 10 || n == 13) && Boundary(s, n)) {
      return n;
    } else if (n == 10 && s[n] == '.' && Digits(s, n + 1) > 0) {
      size_t p = n + 1 + Digits(s, n + 1);
      return Boundary(s, p) ? p : 0;
    }
    if (end == kNone) {
      size_t t = TimeAt(s, 0);
      return t != kNone && Boundary(s, t) ? t : 0;
    }
  } else {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool month = false;
    for (std::string_view name : kMonths) month = month || s.substr(0, 3) == name;
    if (!month || s.size() < 5 || s[3] != ' ') return 0;
    size_t p = 4;
    while (p < s.size() && s[p] == ' ') ++p;
    size_t d = Digits(s, p, 2);
    if (d == 0 || p + d >= s.size() || s[p + d] != ' ') return 0;
    size_t t = TimeAt(s, p + d + 1);
    return t != kNone && Boundary(s, t) ? t : 0;
  }
  // A time after the date, joined by T, a space or an underscore.
  if (end < s.size() && (s[end] == 'T' || s[end] == ' ' || s[end] == '_')) {
    size_t t = TimeAt(s, end + 1);
    if (t != kNone) end = t;
  }
  return Boundary(s, end) ? end : 0;
}

// The level words, matched without case; 错误 and 失败 where they stand as a level.
constexpr std::array<std::string_view, 23> kLevels = {
    "error", "err",    "fatal", "critical", "crit", "panic", "severe", "alert", "emerg", "emergency", "warn", "warning",
    "info",  "debug",  "trace", "notice",   "错误", "失败",  "异常",   "严重",  "警告",  "信息",      "调试"};

// A level word at the start of s, bare (ERROR, Error:), in brackets or angle
// brackets ([ERROR], <error>), or as a field (level=error): its length, or 0.
size_t LevelAt(std::string_view s) {
  size_t start = 0;
  char close = 0;
  if (!s.empty() && (s[0] == '[' || s[0] == '<')) {
    close = s[0] == '[' ? ']' : '>';
    start = 1;
  } else {
    for (std::string_view field : {"level=", "lvl=", "severity="}) {
      if (s.size() > field.size() && SameAsciiCaseless(s.substr(0, field.size()), field)) {
        size_t p = field.size();
        while (p < s.size() && !IsAsciiSpace(s[p])) ++p;
        return p;
      }
    }
  }
  if (s.size() <= start) return 0;
  char first = AsciiLower(s[start]);
  if (IsAscii(first) && std::string_view("efcpsawidtn").find(first) == kNone) return 0;
  for (std::string_view level : kLevels) {
    if (s.size() < start + level.size() || !SameAsciiCaseless(s.substr(start, level.size()), level)) continue;
    size_t p = start + level.size();
    if (close != 0) {
      if (p < s.size() && s[p] == close) return p + 1;
      continue;
    }
    if (p < s.size() && s[p] == ':') ++p;
    if (p >= s.size() || IsAsciiSpace(s[p])) return p;
  }
  return 0;
}

// A program's tag, name[123]: or name:, at the start of s: its length, or 0.
// With bare_name false only the form with a pid counts, since "x509:" and
// "dial tcp:" open messages.
size_t TagAt(std::string_view s, bool bare_name) {
  size_t p = 0;
  while (p < s.size() && IsWordChar(s[p])) ++p;
  if (p == 0 || p >= s.size()) return 0;
  if (s[p] == '[') {
    size_t d = Digits(s, p + 1);
    if (d == 0 || p + 1 + d >= s.size() || s[p + 1 + d] != ']') return 0;
    p += d + 2;
  } else if (!bare_name) {
    return 0;
  }
  if (p < s.size() && s[p] == ':' && (p + 1 >= s.size() || IsAsciiSpace(s[p + 1]))) return p + 1;
  return 0;
}

// glog's and klog's prefix, E0516 11:42:17.560123 (the pid and the source
// after it come off as their own fields): its length, or 0.
size_t GlogAt(std::string_view s) {
  if (s.size() < 7 || (s[0] != 'E' && s[0] != 'F' && s[0] != 'W' && s[0] != 'I') || Digits(s, 1, 4) != 4 ||
      s[5] != ' ') {
    return 0;
  }
  size_t t = TimeAt(s, 6);
  return t != kNone && Boundary(s, t) ? t : 0;
}

// A source file and line closed by a bracket (server.go:123]), or a logger's
// name before " - LEVEL" (Python's vlt.uploader - ERROR - ...) or, after the
// level, a dotted one before " - " (logback's c.c.v.Uploader - ...): its
// length, or 0.
size_t LoggerAt(std::string_view s, bool after_level) {
  size_t p = 0;
  while (p < s.size() && !IsAsciiSpace(s[p])) ++p;
  if (p == 0) return 0;
  if (s[p - 1] == ']') {
    size_t colon = s.rfind(':', p - 1);
    if (colon != kNone && colon > 0 && Digits(s, colon + 1) == p - 2 - colon) return p;
    return 0;
  }
  if (s.substr(p, 3) != " - ") return 0;
  if (LevelAt(s.substr(p + 3)) > 0) return p + 3;
  if (after_level && s.substr(0, p).find('.') != kNone) return p + 3;
  return 0;
}

// Length of a bracketed group at the start of s ([api], [job j-1], [pid 12]).
size_t BracketAt(std::string_view s) {
  if (s.empty() || s[0] != '[') return 0;
  size_t close = s.find(']', 1);
  if (close == kNone || close > 96) return 0;
  size_t p = close + 1;
  if (p < s.size() && s[p] == ':') ++p;
  return Boundary(s, p) ? p : 0;
}

size_t SkipSpaces(std::string_view s, size_t p) {
  while (p < s.size() && IsAsciiSpace(s[p])) ++p;
  return p;
}

// s without the prefixes every line of its log starts with.
std::string_view StripPrefix(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  size_t p = SkipSpaces(s, 0);
  bool after_time = false, after_level = false;
  for (int step = 0; step < 16 && p < s.size(); ++step) {
    std::string_view rest = s.substr(p);
    size_t n = 0;
    bool time = false;
    if (size_t date = DateTimeAt(rest); date > 0) {
      time = true;
      n = date;
      // syslog: the host, then the program's tag.
      if (IsAsciiAlpha(rest[0])) {
        size_t host = SkipSpaces(rest, n);
        size_t host_end = host;
        while (host_end < rest.size() && !IsAsciiSpace(rest[host_end])) ++host_end;
        size_t tag = SkipSpaces(rest, host_end);
        if (host_end > host && tag < rest.size()) {
          if (size_t t = TagAt(rest.substr(tag), true); t > 0) n = tag + t;
        }
      }
    } else if (rest[0] == '[' && (n = LevelAt(rest)) > 0) {
      after_level = true;
    } else if ((n = BracketAt(rest)) > 0) {
    } else if ((n = LevelAt(rest)) > 0) {
      after_level = true;
    } else if ((n = TagAt(rest, false)) > 0) {
    } else if ((n = GlogAt(rest)) > 0) {
      time = true;
    } else if ((n = LoggerAt(rest, after_level)) > 0) {
    } else if (after_time && IsAsciiDigit(rest[0]) && Boundary(rest, Digits(rest, 0))) {
      n = Digits(rest, 0);  // a pid or thread number right after the time
    } else if ((rest[0] == '-' || rest[0] == '|' || rest[0] == ':') && (rest.size() == 1 || IsAsciiSpace(rest[1]))) {
      n = 1;
    } else {
      break;
    }
    p = SkipSpaces(s, p + n);
    after_time = time;
  }
  return s.substr(p);
}

// The raw bytes of a JSON string starting at s[at] (a quote): the end past its
// closing quote, or kNone.
size_t JsonStringEnd(std::string_view s, size_t at) {
  for (size_t p = at + 1; p < s.size(); ++p) {
    if (s[p] == '\\') {
      ++p;
    } else if (s[p] == '"') {
      return p + 1;
    }
  }
  return kNone;
}

// raw (a JSON or logfmt string's inside) with its escapes undone onto out;
// line breaks and tabs become spaces, \u escapes stay as they are.
void AppendUnescaped(std::string_view raw, std::string& out) {
  for (size_t p = 0; p < raw.size(); ++p) {
    char c = raw[p];
    if (c == '\\' && p + 1 < raw.size()) {
      char e = raw[++p];
      if (e == 'n' || e == 't' || e == 'r') {
        out += ' ';
      } else if (e == '"' || e == '\\' || e == '/') {
        out += e;
      } else {
        out += '\\';
        out += e;
      }
    } else {
      out += c;
    }
  }
}

bool IsMessageKey(std::string_view key) { return key == "msg" || SameAsciiCaseless(key, "message"); }
bool IsErrorKey(std::string_view key) { return key == "error" || key == "err" || key == "exception"; }

// The fields a message is made of.
struct Fields {
  std::string_view msg, err;
  bool has_msg = false, has_err = false;
  void Take(std::string_view key, std::string_view value) {
    if (!has_msg && IsMessageKey(key)) {
      msg = value;
      has_msg = true;
    } else if (!has_err && IsErrorKey(key)) {
      err = value;
      has_err = true;
    }
  }
};

// Puts msg, then err after a space, into scratch; false when neither is there.
bool JoinFields(const Fields& fields, std::string& scratch) {
  if (!fields.has_msg && !fields.has_err) return false;
  scratch.clear();
  if (fields.has_msg) AppendUnescaped(fields.msg, scratch);
  if (fields.has_err) {
    if (!scratch.empty()) scratch += ' ';
    AppendUnescaped(fields.err, scratch);
  }
  return true;
}

// A JSON object's message and error fields (string values at its top level).
bool JsonMessage(std::string_view s, std::string& scratch) {
  Fields fields;
  size_t p = 1;
  while (true) {
    p = SkipSpaces(s, p);
    if (p >= s.size() || s[p] != '"') break;
    size_t key_end = JsonStringEnd(s, p);
    if (key_end == kNone) break;
    std::string_view key = s.substr(p + 1, key_end - p - 2);
    p = SkipSpaces(s, key_end);
    if (p >= s.size() || s[p] != ':') break;
    p = SkipSpaces(s, p + 1);
    if (p >= s.size()) break;
    if (s[p] == '"') {
      size_t value_end = JsonStringEnd(s, p);
      if (value_end == kNone) break;
      fields.Take(key, s.substr(p + 1, value_end - p - 2));
      p = value_end;
    } else {
      // Any other value: skipped to the comma that ends it at this depth.
      int depth = 0;
      for (; p < s.size(); ++p) {
        char c = s[p];
        if (c == '"') {
          size_t end = JsonStringEnd(s, p);
          if (end == kNone) return JoinFields(fields, scratch);
          p = end - 1;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
      }
    }
    p = SkipSpaces(s, p);
    if (p >= s.size() || s[p] != ',') break;
    ++p;
  }
  return JoinFields(fields, scratch);
}

// The fields of a logfmt text; false unless it starts with key=.
bool LogfmtFields(std::string_view s, Fields& fields) {
  size_t p = 0;
  bool first = true;
  while (p < s.size()) {
    size_t key_start = p;
    while (p < s.size() && (IsAsciiAlpha(s[p]) || IsAsciiDigit(s[p]) || s[p] == '_' || s[p] == '.' || s[p] == '-')) ++p;
    if (p == key_start || p >= s.size() || s[p] != '=') {
      if (first) return false;
      while (p < s.size() && !IsAsciiSpace(s[p])) ++p;  // a bare word: skipped
    } else {
      std::string_view key = s.substr(key_start, p - key_start);
      ++p;
      if (p < s.size() && s[p] == '"') {
        size_t end = JsonStringEnd(s, p);
        if (end == kNone) end = s.size() + 1;
        fields.Take(key, s.substr(p + 1, end - p - 2));
        p = std::min(end, s.size());
      } else {
        size_t start = p;
        while (p < s.size() && !IsAsciiSpace(s[p])) ++p;
        fields.Take(key, s.substr(start, p - start));
      }
    }
    first = false;
    p = SkipSpaces(s, p);
  }
  return true;
}

// A logfmt line's msg and err fields; false unless it starts with key= and
// has a msg.
bool LogfmtMessage(std::string_view s, std::string& scratch) {
  Fields fields;
  return LogfmtFields(s, fields) && fields.has_msg && JoinFields(fields, scratch);
}

// klog's structured form: the message quoted, then key=value fields
// ("Error syncing pod" err="..." pod="...").
bool QuotedMessage(std::string_view s, std::string& scratch) {
  size_t end = JsonStringEnd(s, 0);
  if (end == kNone || end >= s.size() || s[end] != ' ') return false;
  Fields fields;
  if (!LogfmtFields(s.substr(SkipSpaces(s, end)), fields)) return false;
  fields.msg = s.substr(1, end - 2);
  fields.has_msg = true;
  return JoinFields(fields, scratch);
}

}  // namespace

std::string_view MessageOf(std::string_view line, std::string& scratch) {
  std::string_view rest = StripPrefix(line);
  if (!rest.empty() && rest[0] == '{' && JsonMessage(rest, scratch)) return scratch;
  if (!rest.empty() && rest[0] == '"' && QuotedMessage(rest, scratch)) return scratch;
  // logfmt from its first field: the prefix pass takes level= off, so look
  // before it too.
  std::string_view whole = line.substr(SkipSpaces(line, 0));
  if (LogfmtMessage(whole, scratch) || LogfmtMessage(rest, scratch)) return scratch;
  return rest;
}

}  // namespace qv::kinds
