#include "check/evidence.h"

#include <charconv>
#include <ctime>

namespace qv::check {

std::optional<int64_t> DayStart(std::string_view day) {
  int year = 0, month = 0, mday = 0;
  auto digits = [&](size_t at, size_t count, int& field) {
    auto [end, error] = std::from_chars(day.data() + at, day.data() + at + count, field);
    return error == std::errc() && end == day.data() + at + count;
  };
  if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !digits(0, 4, year) || !digits(5, 2, month) ||
      !digits(8, 2, mday) || month < 1 || month > 12 || mday < 1 || mday > 31) {
    return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = mday;
  local.tm_isdst = -1;  // whichever offset midnight had that day
  std::time_t start = std::mktime(&local);
  // mktime moves a 31st of a shorter month into the next: that is no such day.
  if (start == -1 || local.tm_mday != mday) return std::nullopt;
  return static_cast<int64_t>(start);
}

std::vector<Evidence> GatherEvidence(const Report& report, std::string_view agent_path, bool single_file,
                                     const RecipeList& catalogue) {
  std::vector<Evidence> gathered(catalogue.size());
  for (size_t k = 0; k < catalogue.size(); ++k) gathered[k].recipe = &catalogue[k];
  // The walk goes newest day first, so a problem's first day met is its last.
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    // Once a day, whatever it holds: a date's start is a call into the time zone.
    std::optional<int64_t> start = single_file ? std::nullopt : DayStart(day.date);
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& diagnosis : file.diagInfo) {
        const ProblemTally& tally = day.tallies.at(diagnosis.recipe->Identifier);
        Evidence& evidence = gathered[diagnosis.recipe - catalogue.data()];
        DayPosition position{day.date, RelativePath(file, agent_path), diagnosis.line_number, tally.lines,
                             tally.files};
        if (evidence.days_seen == 0) {
          evidence.days_present = report.days_present;
          evidence.last_day = day.date;
          evidence.on_newest_day = day.date == report.newest_day;
        }
        evidence.first_day = day.date;
        evidence.first = position;
        evidence.days_seen += 1;
        evidence.lines += tally.lines;
        evidence.files += tally.files;
        MergeEndpoints(evidence.endpoints, tally.endpoints);
        evidence.days.push_back(std::move(position));
        if (start) {
          if (!evidence.last_seen || *start > *evidence.last_seen) evidence.last_seen = start;
          if (!evidence.first_seen || *start < *evidence.first_seen) evidence.first_seen = start;
        }
      }
    }
  }
  return gathered;
}

}  // namespace qv::check
