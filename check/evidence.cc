#include "check/evidence.h"

#include <algorithm>
#include <chrono>

namespace qv::check {

std::vector<Evidence> GatherEvidence(const Report& report, std::string_view agent_path, bool single_file,
                                     const RecipeList& catalogue) {
  using Date = std::chrono::year_month_day;
  std::vector<Evidence> gathered(catalogue.size());
  for (size_t k = 0; k < catalogue.size(); ++k) gathered[k].recipe = &catalogue[k];
  // Only days named as dates count, ordered as dates: the walk's byte order
  // puts "archive" above every date and "2023-5-9" above "2023-05-10".
  DatedDays dated = single_file ? DatedDays{} : DateDays(report.days_read);
  std::optional<Date> newest = DateOfDay(dated.newest);
  // Each problem's oldest and newest dates so far.
  std::vector<Date> oldest_date(catalogue.size()), newest_date(catalogue.size());
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    std::optional<Date> date = DateOfDay(day.date);
    if (!single_file && !date) continue;
    // Once a day, whatever it holds: a date's start is a call into the time zone.
    std::optional<int64_t> start = single_file ? std::nullopt : DayStart(day.date);
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& diagnosis : file.diagInfo) {
        const ProblemTally& tally = day.tallies.at(diagnosis.recipe->Identifier);
        size_t k = static_cast<size_t>(diagnosis.recipe - catalogue.data());
        Evidence& evidence = gathered[k];
        DayPosition position{day.date, RelativePath(file, agent_path), diagnosis.line_number, tally.lines,
                             tally.files};
        bool first_met = evidence.days_seen == 0;
        if (first_met) {
          evidence.days_present = single_file ? report.days_present : dated.present;
          evidence.on_newest_day = single_file ? day.date == report.newest_day : false;
        }
        if (single_file || first_met || *date > newest_date[k]) {
          evidence.last_day = day.date;
          if (date) newest_date[k] = *date;
        }
        // Of days of one date, the one the walk meets last, as in byte order.
        if (single_file || first_met || *date <= oldest_date[k]) {
          evidence.first_day = day.date;
          evidence.first = position;
          if (date) oldest_date[k] = *date;
        }
        if (date && newest && *date == *newest) evidence.on_newest_day = true;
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
  if (!single_file) {
    for (Evidence& evidence : gathered) {
      std::stable_sort(evidence.days.begin(), evidence.days.end(), [](const DayPosition& a, const DayPosition& b) {
        return *DateOfDay(a.day) > *DateOfDay(b.day);
      });
    }
  }
  return gathered;
}

}  // namespace qv::check
