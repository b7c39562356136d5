// What a report in English must be beside the same run's Chinese one: no
// Chinese but the text it quotes from the logs, and the same findings or
// verdicts as data once the words are set aside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/json_report.h"

namespace qv::testing {

// The code point starting at text[at] and its length in bytes; a byte that
// starts no valid sequence is read alone.
inline char32_t CodePointAt(std::string_view text, size_t at, size_t& length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  unsigned char lead = byte(0);
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size()) {
    length = 1;
    return lead;
  }
  char32_t point = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      length = 1;
      return lead;
    }
    point = point << 6 | (byte(k) & 0x3F);
  }
  return point;
}

// Han, kana, hangul, their radicals and punctuation, and the full-width forms
// ("，", "：", "（") a Chinese text is written with.
inline bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The lines of text that hold a CJK character once every one of quoted (texts
// the report takes from the logs and their paths) is taken out.
inline std::vector<std::string> ChineseLines(const std::string& text, const std::vector<std::string>& quoted = {}) {
  std::vector<std::string> found;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    std::string rest = line;
    for (const std::string& q : quoted) {
      if (q.empty()) continue;
      for (size_t hit; (hit = rest.find(q)) != std::string::npos;) rest.erase(hit, q.size());
    }
    for (size_t k = 0, length = 0; k < rest.size(); k += length) {
      if (IsCjk(CodePointAt(rest, k, length))) {
        found.push_back(line);
        break;
      }
    }
    at = end + 1;
  }
  return found;
}

// What a check report quotes from the logs and their paths, as the document
// tells it: the log directory, the source type, the days, the identifiers
// found, the addresses and the files.
inline std::vector<std::string> QuotedFromLogs(const Json& doc) {
  std::vector<std::string> quoted;
  if (!doc.contains("check")) return quoted;
  const Json& check = doc.at("check");
  quoted.push_back(check.at("source_type"));
  // A field the report shows quoted is taken out in that form.
  auto taken = [&quoted](const std::string& field) {
    quoted.push_back(field);
    quoted.push_back(ShownFromDocument(field));
  };
  if (!check.at("log_path").is_null()) taken(check.at("log_path"));
  for (const Json& day : check.at("days")) {
    if (!day.at("day").is_null()) taken(day.at("day"));
    for (const Json& finding : day.at("findings")) {
      quoted.push_back(finding.at("identifier"));
      quoted.push_back(finding.at("first").at("file"));
      if (finding.contains("address")) taken(finding.at("address"));
    }
  }
  return quoted;
}

// doc without its words: the language, every text, message and solution, and
// the times a network test took. What is left is the same in every language.
inline Json WithoutWords(Json doc) {
  doc.erase("language");
  if (doc.contains("check")) {
    Json& check = doc.at("check");
    check.erase("message");
    for (Json& day : check.at("days")) {
      for (Json& finding : day.at("findings")) {
        finding.erase("text");
        finding.erase("solution");
      }
    }
  }
  if (doc.contains("network")) {
    Json& network = doc.at("network");
    network.erase("text");
    if (network.contains("groups")) {
      for (Json& group : network.at("groups")) {
        for (Json& verdict : group.at("verdicts")) verdict.erase("text");
        for (Json& test : group.at("tests")) {
          test.erase("elapsed_ms");
          for (Json& attempt : test.at("attempts")) attempt.erase("elapsed_ms");
        }
      }
    }
  }
  return doc;
}

// The number of line feeds in text.
inline int64_t LineFeeds(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

}  // namespace qv::testing
