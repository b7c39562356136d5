#include "cli/app.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/summary.h"
#include "cli/options.h"
#include "output/metrics_writer.h"
#include "output/progress.h"
#include "output/report_writer.h"
#include "check/check.h"
#include "diagnose/diagnose.h"
#include "network/precheck.h"
#include "network/prober.h"
#include "check/recipes.h"
#include "common/source_type.h"
#include "network/tables.h"
#include "output/sink.h"
#include "util/error.h"
#include "util/output_file.h"
#include "output/terminal.h"

namespace qv {
namespace {

// The compiled-in documents, loaded at start-up and read-only after: the
// actions are handed what they read, and the findings point into RecipeArray,
// so it lives until the run's last word is written.
struct Tables {
  check::RecipeList RecipeArray;
  network::EndpointTables endpoints;
};

// Loads them in start-up order; throws InternalError naming a defective one.
Tables Startup() {
  Tables tables;
  tables.RecipeArray = check::LoadRecipeArray();
  tables.endpoints = network::LoadEndpointTables();
  return tables;
}

// What a failure of qv's own says of itself: bad_alloc's what() is no words.
std::string WhatFailed(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return e.what();
}

// Whether word, read as an option, would be -s or -i: "-s", "--i" take the
// next word as their value; "-s=X", "--i=X" carry theirs, which starts at
// *attached.
bool NamesSecret(std::string_view word, size_t* attached) {
  *attached = 0;
  size_t hyphens = word.starts_with("--") ? 2 : word.starts_with("-") ? 1 : 0;
  std::string_view name = word.substr(hyphens);
  if (hyphens == 0 || name.empty() || (name[0] != 's' && name[0] != 'i')) return false;
  if (name.size() == 1) return true;
  if (name[1] == '=') *attached = hyphens + 2;
  return false;
}

// The access key and its id stay readable to every user in /proc/PID/cmdline
// for as long as qv runs; nothing needs them after parsing. Past where the
// parser stopped, the words stand unread, but a word before the options
// (qv network -s KEY) is the usual slip: there every word that would be -s or
// -i hides what it would take, and the word after one is hidden whatever it
// is, so that a key id left out (-i -s KEY) still leaves the key hidden.
void ScrubSecrets(const ParseResult& result, char** args, size_t count) {
  for (const ValueSpan& span : result.spans) {
    if (span.name != "s" && span.name != "i") continue;
    for (size_t k = 0; k < span.length; ++k) args[span.arg][span.offset + k] = 'x';
  }
  bool value = false;  // the word before would take this one
  for (size_t k = result.unread; k < count; ++k) {
    size_t attached = 0;
    bool takes_next = NamesSecret(args[k], &attached);
    if (value) attached = 0;
    if (value || attached != 0) {
      for (char* c = args[k] + attached; *c != '\0'; ++c) *c = 'x';
    }
    value = takes_next;
  }
}

// None when region is supported; otherwise why not.
std::optional<RegionError> validateRegion(const network::EndpointTables& tables, const std::string& region) {
  if (region.empty()) return RegionError{RegionError::Kind::kMissing, region};
  if (network::SupportedRegion(tables, region)) return std::nullopt;
  return RegionError{RegionError::Kind::kUnsupported, region};
}

// The walk's events, told to writer and, on a terminal, to progress.
check::CheckEvents CheckEventsFor(ReportWriter& writer, ProgressLine& progress) {
  check::CheckEvents events{[&](const check::CheckResult& result) { writer.CheckLocated(result); },
                            {{},
                             [&](const check::ReadFailure& failure) { writer.ReadFailed(failure); },
                             [&](const std::string& path) { writer.LinkedDay(path); }}};
  // Unset, the walk keeps no counts and reads no clock.
  if (progress.on()) events.walked.read = [&](const check::WalkProgress& walk) { progress.Walk(walk); };
  return events;
}

// Runs action into run, telling writer and progress as it goes; returns the status.
int Dispatch(const Tables& tables, ActionKind action, const Options& options, RunReport& run, ReportWriter& writer,
             ProgressLine& progress) {
  const SourceType source_type = ParseSourceType(options.SourceType);
  if (action == ActionKind::kNetwork) {
    run.region_error = validateRegion(tables.endpoints, options.Region);
    if (run.region_error) return kExitRegion;
    network::NetworkEvents events{[&](const network::NetworkResult& result) { writer.NetworkStarted(result); },
                                  [&](const network::GroupResult& group) { writer.NetworkGroupDone(group); },
                                  {}};
    if (progress.on()) events.waiting = [&](size_t done, size_t total) { progress.Tests(done, total); };
    run.network = network::VltCheck(tables.endpoints, network::StartProbes, source_type, options.Region, events);
  } else if (action == ActionKind::kCheck) {
    // Lines are numbered only where they are shown: -v and the JSON report.
    scan::LineNumbers numbers = options.Verbose || options.Json ? scan::LineNumbers::kCount : scan::LineNumbers::kSkip;
    run.check =
        check::Check(tables.RecipeArray, source_type, options.Location, numbers, CheckEventsFor(writer, progress),
                     options.Verbose);
    if (run.check->error) {
      writer.Failed(*run.check->error);
      return kExitFatal;
    }
  } else if (action == ActionKind::kDiagnose) {
    // A region given must be one the network action takes; none is looked for in the logs.
    if (!options.Region.empty()) {
      run.region_error = validateRegion(tables.endpoints, options.Region);
      if (run.region_error) return kExitRegion;
    }
    diagnose::DiagnoseEvents events{CheckEventsFor(writer, progress), {}};
    if (progress.on()) events.waiting = [&](size_t done, size_t total) { progress.Tests(done, total); };
    run.diagnose = diagnose::Diagnose(tables.RecipeArray, tables.endpoints, network::StartProbes, source_type,
                                      options.Location, options.Region, events, {}, options.Verbose);
    if (run.diagnose->check.error) {
      writer.Failed(*run.diagnose->check.error);
      return kExitFatal;
    }
  } else {
    writer.UnknownAction(options.Action);
  }
  return kExitOk;
}

// When the run started, on the wall clock for its time stamp and on the
// steady one for its duration.
struct Started {
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
};

// The finished run as metrics, written to options.Metrics as WriteOutputFile
// says; a failure to write throws WriteError, as a report that cannot reach
// its reader does.
void WriteMetrics(const Tables& tables, const Options& options, const RunReport& run,
                  const std::vector<Note>& notes, const Started& started) {
  using Seconds = std::chrono::duration<double>;
  // The region the run knows: -r where the tables have it (check takes it as
  // the host's, to label its series), or the one diagnose chose. A region
  // rejected is no region: status 255 says so.
  std::string region = network::SupportedRegion(tables.endpoints, options.Region) ? options.Region : "";
  if (run.diagnose) region = run.diagnose->region.id.value_or("");
  RunFacts facts{Seconds(started.wall.time_since_epoch()).count(),
                 Seconds(std::chrono::steady_clock::now() - started.steady).count(), options.SourceType, region};
  WriteOutputFile(options.Metrics, MetricsText(run, notes, facts));
}

// The one line of a write error; a reader that went away (EPIPE where SIGPIPE
// is ignored) wants no more words.
void TellWriteError(const WriteError& e) {
  if (e.err != EPIPE) Err("qv: " + std::string(e.what()) + "\n");
}

// The bundle: the archive written and its summary printed, or the region's
// message. A failure of qv's own is its line and status 2; a file that cannot
// be written is thrown on, as WriteError.
int RunBundle(const Tables& tables, const Options& options, Language language, const Started& started) {
  if (!options.Region.empty()) {
    if (std::optional<RegionError> error = validateRegion(tables.endpoints, options.Region)) {
      Out(RegionErrorText(*error));
      return kExitRegion;
    }
  }
  bundle::BundleRequest request;
  request.source_type = ParseSourceType(options.SourceType);
  request.location = options.Location;
  request.region = options.Region;
  request.language = language;
  request.archive_path = options.Output;
  request.secrets = {options.AkId, options.AkSecret};
  request.now = std::chrono::duration_cast<std::chrono::seconds>(started.wall.time_since_epoch()).count();
  request.options = {{"-t", options.SourceType}, {"-l", options.Location}, {"-r", options.Region},
                     {"-lang", options.Lang}};
  if (!options.Output.empty()) request.options.push_back({"-o", options.Output});
  // The values are never shown: that one was given is all the README says.
  if (!options.AkId.empty()) request.options.push_back({"-i", "(given, masked)"});
  if (!options.AkSecret.empty()) request.options.push_back({"-s", "(given, masked)"});
  if (!options.Endpoint.empty()) request.options.push_back({"-e", options.Endpoint});
  if (!options.Bucket.empty()) request.options.push_back({"-b", options.Bucket});
  ProgressLine progress(StderrTakesProgress());
  diagnose::DiagnoseEvents events;
  if (progress.on()) {
    events.check.walked.read = [&](const check::WalkProgress& walk) { progress.Walk(walk); };
    events.waiting = [&](size_t done, size_t total) { progress.Tests(done, total); };
  }
  bundle::BundleResult result;
  try {
    result = bundle::MakeBundle(tables.RecipeArray, tables.endpoints, network::StartProbes, request, events);
  } catch (const WriteError&) {
    throw;
  } catch (const std::exception& e) {
    Err(InternalErrorLine(WhatFailed(e)));
    return kExitInternal;
  }
  Out(bundle::SummaryText(result, options.Verbose));
  return kExitOk;
}

// Runs the action and renders it in language; a failure of qv's own ends the
// run, but still in a report that says so.
int RunAction(const Tables& tables, const Options& options, Language language,
              std::optional<std::string_view> ignored_argument, const Started& started) {
  const ActionKind action = ParseAction(options.Action);
  if (action == ActionKind::kBundle) return RunBundle(tables, options, language, started);
  // With a metrics file, a report that cannot reach its reader does not end
  // the run: the file still takes its result, and its status says so.
  HoldWriteError held(StandardStreams());
  Sink& sink = options.Metrics.empty() ? StandardStreams() : held;
  std::unique_ptr<ReportWriter> writer =
      options.Json ? MakeJsonWriter(sink, language, options.Verbose) : MakeTextWriter(sink, options.Verbose, language);
  if (ignored_argument) writer->ArgumentsIgnored(*ignored_argument);
  // Standard error holds nothing but messages under -json, and a line redrawn
  // in place only makes sense on a terminal.
  ProgressLine progress(!options.Json && StderrTakesProgress());
  RunReport run;
  run.action = options.Action;
  try {
    run.status = Dispatch(tables, action, options, run, *writer, progress);
  } catch (const WriteError&) {
    throw;  // the report cannot reach its reader: nothing more to write it with
  } catch (const std::exception& e) {
    // A failure of the scan engine (InternalError), or memory running out.
    run.internal_error = WhatFailed(e);
  }
  if (run.internal_error) {
    run.check.reset();
    run.network.reset();
    run.diagnose.reset();
    writer->InternalError(*run.internal_error);
    run.status = kExitInternal;
  }
  writer->Finish(run);
  if (options.Metrics.empty()) return run.status;
  sink.Flush();
  if (held.failed()) run.status = kExitFatal;
  try {
    WriteMetrics(tables, options, run, writer->notes(), started);
  } catch (const WriteError& e) {
    if (!held.failed()) throw;
    TellWriteError(e);  // before the report's own, which ends the run
  }
  held.Rethrow();
  return run.status;
}

// Start-up, options and dispatch; what cannot go on is thrown to RunQv.
int Run(int argc, char** argv) {
  Started started;
  const Tables tables = Startup();
  FlagSet set = DeclareOptions();
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParseResult result = ParseFlags(set, args);
  // The note quotes the word parsing stopped at as the user wrote it: kept
  // before the arguments are scrubbed in place.
  std::optional<std::string> ignored;
  if (result.stop == ParseResult::Stop::kNonOption) ignored = std::string(args[result.stop_arg]);
  ScrubSecrets(result, argv + (argc > 0 ? 1 : 0), args.size());
  switch (result.status) {
    case ParseResult::Status::kHelp:
      Err(UsageText(set));
      return kExitUsage;
    case ParseResult::Status::kError:
      Err(result.error + "\n" + UsageText(set));
      return kExitUsage;
    case ParseResult::Status::kOk:
      break;
  }
  Options options = ToOptions(result);
  if (options.Help) {
    Err(UsageText(set));
    return kExitOk;
  }
  // Before the action and its region: any message after this is in the language.
  std::optional<Language> language = LanguageNamed(options.Lang);
  if (!language) {
    Out("Not supported language: " + options.Lang + "\n");
    FlushOut();
    return kExitLanguage;
  }
  int status = RunAction(tables, options, *language, ignored, started);
  FlushOut();
  return status;
}

}  // namespace

int RunQv(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const WriteError& e) {
    TellWriteError(e);
    return kExitFatal;
  } catch (const std::exception& e) {
    // A defective built-in document (InternalError), found at start-up, or memory running out.
    Err(InternalErrorLine(WhatFailed(e)));
    return kExitInternal;
  }
}

}  // namespace qv
