#include "output/check_report.h"

#include "output/check_texts.h"
#include "util/doc_link.h"
#include "util/fill.h"
#include "util/quote.h"

namespace qv {
namespace {

// "1 line", "17 lines".
std::string Counted(int64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// "  17 lines in 3 files; first at 2023-05-17/agent.1.log:5512\n": the tally,
// then the finding's own file (as opened under agent_path) and line, and for a
// network problem every address it named.
std::string TallyLine(const check::ProblemTally& tally, std::string_view agent_path,
                      const check::FileDiagnosis& file, const check::Diagnosis& diagnosis) {
  return "  " + TallyText(tally.lines, tally.files) + "; " +
         FirstAtText(check::RelativePath(file, agent_path), diagnosis.line_number) +
         AddressesText(tally.addresses) + "\n";
}

// value as a line in form holds it.
std::string Field(std::string_view value, FieldForm form) {
  return form == FieldForm::kShown ? QuoteIfUnprintable(value) : std::string(value);
}

}  // namespace

std::string TallyText(int64_t lines, int64_t files) {
  return Counted(lines, "line") + " in " + Counted(files, "file");
}

std::string FirstAtText(std::string_view file, int64_t line) {
  return "first at " + QuoteIfNeeded(file) + ":" + std::to_string(line);
}

std::string PlaceText(const kinds::Place& place) {
  std::string text = QuoteIfNeeded(place.file);
  if (place.line > 0) text.append(":").append(std::to_string(place.line));
  return text;
}

std::string LocatedLine(const check::CheckResult& result, Language language) {
  return Fill(CheckTextsIn(language).located, {{"path", Field(*result.log_path, FieldForm::kShown)}});
}

std::string CheckMessage(const check::CheckResult& result, Language language, FieldForm form) {
  const CheckTexts& texts = CheckTextsIn(language);
  switch (result.outcome) {
    case check::CheckOutcome::kNothingFound:
      return Fill(texts.nothing_found,
                  {{"path", Field(*result.log_path, form)}, {"link", DocLink("/document_detail/463115.html")}});
    case check::CheckOutcome::kClientNotRunning:
      return Fill(texts.client_not_running, {{"link", DocLink("/document_detail/422771.html")}});
    case check::CheckOutcome::kProcessListIncomplete:
      return std::string(texts.process_list_incomplete);
    case check::CheckOutcome::kPathMissing:
      return std::string(texts.path_missing);
    case check::CheckOutcome::kNotADirectory:
      return std::string(texts.not_a_directory);
    case check::CheckOutcome::kUnsupportedSourceType:
      return Fill(texts.unsupported_source_type, {{"type", SourceTypeName(result.source_type)}});
    case check::CheckOutcome::kProblemsFound:
    case check::CheckOutcome::kError:
      break;
  }
  return "";
}

std::string FindingLine(const check::Diagnosis& diagnosis, Language language, FieldForm form) {
  const check::Recipe& recipe = *diagnosis.recipe;
  const CheckTexts& texts = CheckTextsIn(language);
  std::string_view pattern = recipe.Type != check::RecipeType::kNetwork ? texts.source_finding
                             : diagnosis.address.empty()                 ? texts.network_finding_no_address
                                                                         : texts.network_finding;
  return Fill(pattern, {{"address", Field(diagnosis.address, form)},
                        {"identifier", recipe.Identifier},
                        {"solution", check::SolutionIn(recipe, language)},
                        {"link", recipe.DocLink}});
}

std::string FormatDay(const check::DailyDiagnosis& day, std::string_view agent_path, bool single_file,
                      Language language, bool verbose) {
  std::string text;
  if (!single_file) {
    text += Fill(CheckTextsIn(language).day_heading, {{"day", Field(day.date, FieldForm::kShown)}});
  }
  for (const check::FileDiagnosis& file : day.fileDiagList) {
    for (const check::Diagnosis& diagnosis : file.diagInfo) {
      text += FindingLine(diagnosis, language, FieldForm::kShown);
      if (verbose) text += TallyLine(day.tallies.at(diagnosis.recipe->Identifier), agent_path, file, diagnosis);
    }
  }
  return text;
}

std::string AddressesText(const check::DistinctAddresses& addresses) {
  if (addresses.kept.empty()) return "";
  std::string count = std::to_string(addresses.kept.size());
  std::string text = addresses.more                 ? "; more than " + count + " addresses, the first " + count + ": "
                     : addresses.kept.size() == 1 ? "; 1 address: "
                                                  : "; " + count + " addresses: ";
  for (size_t k = 0; k < addresses.kept.size(); ++k) {
    text += (k == 0 ? "" : ", ") + QuoteIfNeeded(addresses.kept[k]);
  }
  return text;
}

}  // namespace qv
