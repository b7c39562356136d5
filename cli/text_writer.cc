// The text report: each piece on standard output as soon as the action has it,
// so a long walk or a slow group never holds back what is already known.
#include "cli/report_writer.h"
#include "inspect/network_report.h"
#include "inspect/report.h"
#include "util/output.h"

namespace qv {
namespace {

class TextWriter : public ReportWriter {
 public:
  TextWriter(bool verbose, inspect::Language language) : verbose_(verbose), language_(language) {}

  void CheckLocated(const inspect::CheckResult& check) override {
    Out(inspect::LocatedLine(check, language_));
    FlushOut();
  }

  void NetworkStarted(const inspect::NetworkResult&) override {
    Out(inspect::NetworkHeader(language_));
    FlushOut();
  }

  // Every group after the control API slot follows an empty line, whether the
  // type tests that group or not.
  void NetworkGroupDone(const inspect::GroupResult& group) override {
    if (group.group != inspect::EndpointGroup::kControlApi) Out("\n");
    Out(inspect::GroupText(group, verbose_, language_));
    FlushOut();
  }

  void Finish(const RunReport& run) override {
    if (run.region_error) Out(run.region_error->text);
    if (run.check) FinishCheck(*run.check);
    if (run.network) FinishNetwork(*run.network);
    FlushOut();
  }

 private:
  void FinishCheck(const inspect::CheckResult& check) {
    if (check.outcome == inspect::CheckOutcome::kProblemsFound) {
      Out(inspect::FormatReport(check.report, *check.log_path, check.source_type, language_, verbose_));
    } else {
      Out(inspect::CheckMessage(check, language_));
    }
  }

  static void FinishNetwork(const inspect::NetworkResult& network) {
    // The database control group's text ends with its own empty line.
    if (network.groups.empty() || network.groups.back().group != inspect::EndpointGroup::kDatabaseControl) {
      Out("\n");
    }
    Out("\n");
  }

  bool verbose_;
  inspect::Language language_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeTextWriter(bool verbose, inspect::Language language) {
  return std::make_unique<TextWriter>(verbose, language);
}

}  // namespace qv
