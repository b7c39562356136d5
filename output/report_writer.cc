#include "output/report_writer.h"

#include "output/notes.h"

namespace qv {

void ReportWriter::ArgumentsIgnored(std::string_view arg) { sink_.Err(IgnoredArgumentsNote(arg)); }

void ReportWriter::UnknownAction(std::string_view action) { sink_.Err(UnknownActionNote(action)); }

void ReportWriter::ReadFailed(const check::ReadFailure& failure) {
  sink_.Err(FatalLine(FatalError("read", failure.path, ReadFailureCause(failure))));
}

void ReportWriter::LinkedDay(const std::string& path) { sink_.Err(LinkedDayNote(path)); }

void ReportWriter::Failed(const FatalError& error) { sink_.Err(FatalLine(error)); }

void ReportWriter::InternalError(std::string_view what) { sink_.Err("internal error: " + std::string(what) + "\n"); }

void ReportWriter::Finish(const RunReport& run) {
  WriteReport(run);
  if (std::string notes = AfterReportNotes(run); !notes.empty()) sink_.Err(notes);
}

const check::CheckResult* CheckOf(const RunReport& run) {
  if (run.check) return &*run.check;
  if (run.diagnose) return &run.diagnose->check;
  return nullptr;
}

std::string ReadFailureCause(const check::ReadFailure& failure) {
  return failure.vanished ? "vanished during the walk" : failure.cause;
}

std::string RegionErrorText(const RegionError& error) {
  if (error.kind == RegionError::Kind::kMissing) return "Please select region: -r cn-hangzhou or -r cn-shanghai\n";
  return "Not supported region: " + error.region + "\n";
}

}  // namespace qv
