// The text report: each piece on its sink as soon as the action has it, so a
// long walk or a slow group never holds back what is already known.
#include "output/check_report.h"
#include "output/diagnose_report.h"
#include "output/network_report.h"
#include "output/report_writer.h"

namespace qv {
namespace {

class TextWriter : public ReportWriter {
 public:
  TextWriter(Sink& sink, bool verbose, Language language)
      : ReportWriter(sink, language), verbose_(verbose) {}

  void CheckLocated(const check::CheckResult& check) override {
    sink().Out(LocatedLine(check, language()));
    sink().Flush();
  }

  void NetworkStarted(const network::NetworkResult&) override {
    sink().Out(NetworkHeader(language()));
    sink().Flush();
  }

  // Every group after the control API slot follows an empty line, whether the
  // type tests that group or not.
  void NetworkGroupDone(const network::GroupResult& group) override {
    if (group.group != network::EndpointGroup::kControlApi) sink().Out("\n");
    sink().Out(GroupText(group, verbose_, language()));
    sink().Flush();
  }

 protected:
  void WriteReport(const RunReport& run, const std::vector<Note>&) override {
    if (run.region_error) sink().Out(RegionErrorText(*run.region_error));
    if (run.check) WriteCheck(*run.check);
    if (run.network) WriteNetworkEnd(*run.network);
    if (run.diagnose) WriteDiagnose(*run.diagnose);
    sink().Flush();
  }

 private:
  void WriteDiagnose(const diagnose::DiagnoseResult& result) {
    if (result.check.error) return;
    // A run whose walk never ran says why, as check does; the rest still holds.
    check::CheckOutcome outcome = result.check.outcome;
    if (outcome != check::CheckOutcome::kProblemsFound && outcome != check::CheckOutcome::kNothingFound) {
      // Some of check's messages end without a line feed; here a line follows.
      std::string message = CheckMessage(result.check, language(), FieldForm::kShown);
      if (!message.ends_with('\n')) message += '\n';
      sink().Out(message);
    }
    sink().Out(DiagnoseHeadline(result, language()));
    for (const diagnose::Problem& problem : result.problems) sink().Out(ProblemText(problem, verbose_, language()));
    sink().Out(UnknownErrorsText(result, verbose_, language()));
    if (result.network) sink().Out(RegionPathsText(*result.network, verbose_, language()));
  }

  void WriteCheck(const check::CheckResult& result) {
    if (result.outcome == check::CheckOutcome::kProblemsFound) {
      // Day by day: the report of years of logs is never held whole a second time.
      for (const check::DailyDiagnosis& day : result.report.dailyDiagInfo) {
        sink().Out(FormatDay(day, *result.log_path, result.single_file, language(), verbose_));
      }
    } else {
      sink().Out(CheckMessage(result, language(), FieldForm::kShown));
    }
  }

  void WriteNetworkEnd(const network::NetworkResult& result) {
    // The database control group's text ends with its own empty line.
    if (result.groups.empty() || result.groups.back().group != network::EndpointGroup::kDatabaseControl) {
      sink().Out("\n");
    }
    sink().Out("\n");
  }

  bool verbose_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeTextWriter(Sink& sink, bool verbose, Language language) {
  return std::make_unique<TextWriter>(sink, verbose, language);
}

}  // namespace qv
