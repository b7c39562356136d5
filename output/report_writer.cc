#include "output/report_writer.h"

#include "output/notes.h"

namespace qv {

void ReportWriter::Tell(Note note) {
  sink_.Err(note.text);
  notes_.push_back(std::move(note));
}

void ReportWriter::ArgumentsIgnored(std::string_view arg) { Tell(IgnoredArgumentsNote(arg)); }

void ReportWriter::UnknownAction(std::string_view action) { Tell(UnknownActionNote(action)); }

void ReportWriter::ReadFailed(const check::ReadFailure& failure) {
  sink_.Err(FatalLine(FatalError("read", failure.path, ReadFailureCause(failure))));
}

void ReportWriter::LinkedDay(const std::string& path) { Tell(LinkedDayNote(path)); }

void ReportWriter::Failed(const FatalError& error) { sink_.Err(FatalLine(error)); }

void ReportWriter::InternalError(std::string_view what) { sink_.Err(InternalErrorLine(what)); }

void ReportWriter::Finish(const RunReport& run) {
  size_t told = notes_.size();
  for (Note& note : AfterReportNotes(run, language_)) {
    if (Tells(note.kind)) notes_.push_back(std::move(note));
  }
  WriteReport(run, notes_);
  // In one message, as they follow the report together.
  std::string after;
  for (size_t k = told; k < notes_.size(); ++k) after += notes_[k].text;
  if (!after.empty()) sink_.Err(after);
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
