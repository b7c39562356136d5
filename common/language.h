// The languages a report is written in, and their names on the command line.
// Every report text has one wording per language, kept side by side.
#pragma once

#include <optional>
#include <string_view>

namespace qv {

enum class Language { kZh, kEn };

// The language named name ("zh" or "en", exactly); none for any other name.
inline std::optional<Language> LanguageNamed(std::string_view name) {
  if (name == "zh") return Language::kZh;
  if (name == "en") return Language::kEn;
  return std::nullopt;
}

inline std::string_view LanguageName(Language language) { return language == Language::kEn ? "en" : "zh"; }

}  // namespace qv
