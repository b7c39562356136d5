#include "diagnose/evidence.h"

#include <map>

namespace qv::diagnose {

std::vector<Evidence> GatherEvidence(const check::CheckResult& check) {
  std::map<const check::Recipe*, Evidence> by_recipe;  // catalogue order: recipes lie in one vector
  const check::Report& report = check.report;
  // The walk goes newest day first, so a problem's first day met is its last.
  for (const check::DailyDiagnosis& day : report.dailyDiagInfo) {
    for (const check::FileDiagnosis& file : day.fileDiagList) {
      for (const check::Diagnosis& diagnosis : file.diagInfo) {
        const check::ProblemTally& tally = day.tallies.at(diagnosis.recipe->Identifier);
        Evidence& evidence = by_recipe[diagnosis.recipe];
        DayPosition position{day.date, check::RelativePath(file, *check.log_path), diagnosis.line_number,
                             tally.lines, tally.files};
        if (evidence.days_seen == 0) {
          evidence.recipe = diagnosis.recipe;
          evidence.days_present = report.days_present;
          evidence.last_day = day.date;
          evidence.on_newest_day = day.date == report.newest_day;
        }
        evidence.first_day = day.date;
        evidence.first = position;
        evidence.days_seen += 1;
        evidence.lines += tally.lines;
        evidence.files += tally.files;
        check::MergeEndpoints(evidence.endpoints, tally.endpoints);
        evidence.days.push_back(std::move(position));
      }
    }
  }
  std::vector<Evidence> gathered;
  for (auto& [recipe, evidence] : by_recipe) gathered.push_back(std::move(evidence));
  return gathered;
}

}  // namespace qv::diagnose
