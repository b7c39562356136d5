// The JSON report: the whole run as one document, written when it ends. Texts
// are the report's own bytes; where they are not UTF-8 (paths, and addresses
// taken from log lines) each invalid sequence becomes U+FFFD.
#include <nlohmann/json.hpp>

#include "cli/report_writer.h"
#include "inspect/address.h"
#include "inspect/network_report.h"
#include "inspect/report.h"
#include "util/output.h"

namespace qv {
namespace {

using Json = nlohmann::ordered_json;

// Without its one trailing line feed: the document's lines are the report's.
std::string Line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

const char* OutcomeName(inspect::CheckOutcome outcome) {
  switch (outcome) {
    case inspect::CheckOutcome::kProblemsFound: return "problems_found";
    case inspect::CheckOutcome::kNothingFound: return "nothing_found";
    case inspect::CheckOutcome::kClientNotRunning: return "client_not_running";
    case inspect::CheckOutcome::kPathMissing: return "path_missing";
    case inspect::CheckOutcome::kNotADirectory: return "not_a_directory";
    case inspect::CheckOutcome::kUnsupportedSourceType: return "unsupported_source_type";
    case inspect::CheckOutcome::kError: break;
  }
  return "error";
}

Json Finding(const inspect::DailyDiagnosis& day, const inspect::FileDiagnosis& file,
             const inspect::Diagnosis& diagnosis, const std::string& log_path, inspect::Language language) {
  const inspect::Recipe& recipe = diagnosis.recipe;
  const inspect::ProblemTally& tally = day.tallies.at(recipe.Identifier);
  Json finding = {{"identifier", recipe.Identifier},
                  {"type", inspect::RecipeTypeName(recipe.Type)},
                  {"solution", inspect::SolutionIn(recipe, language)},
                  {"doclink", recipe.DocLink}};
  if (recipe.Type == inspect::RecipeType::kNetwork) {
    finding["address"] = inspect::RemoteAddress(diagnosis.content);
    finding["addresses"] = tally.addresses.kept;
    if (tally.addresses.more) finding["more_addresses"] = true;
  }
  finding["lines"] = tally.lines;
  finding["files"] = tally.files;
  finding["first"] = {{"file", inspect::RelativePath(file, log_path)}, {"line", diagnosis.line_number}};
  finding["text"] = Line(inspect::FindingLine(diagnosis, language));
  return finding;
}

Json CheckDocument(const inspect::CheckResult& check, inspect::Language language) {
  Json doc = {{"source_type", inspect::SourceTypeName(check.source_type)},
              {"log_path", check.log_path ? Json(*check.log_path) : Json(nullptr)},
              {"layout", inspect::SingleFileLayout(check.source_type) ? "single" : "dated"},
              {"outcome", OutcomeName(check.outcome)}};
  Json days = Json::array();
  for (const inspect::DailyDiagnosis& day : check.report.dailyDiagInfo) {
    Json findings = Json::array();
    for (const inspect::FileDiagnosis& file : day.fileDiagList) {
      for (const inspect::Diagnosis& diagnosis : file.diagInfo) {
        findings.push_back(Finding(day, file, diagnosis, *check.log_path, language));
      }
    }
    bool single = inspect::SingleFileLayout(check.source_type);
    days.push_back({{"day", single ? Json(nullptr) : Json(day.date)}, {"findings", std::move(findings)}});
  }
  doc["days"] = std::move(days);
  Json read_errors = Json::array();
  for (const inspect::ReadFailure& failure : check.report.read_errors) {
    read_errors.push_back({{"path", failure.path}, {"cause", failure.cause}});
  }
  doc["read_errors"] = std::move(read_errors);
  if (check.error) {
    doc["error"] = {{"op", check.error->op()}, {"path", check.error->path()}, {"cause", check.error->cause()}};
  } else if (check.outcome != inspect::CheckOutcome::kProblemsFound) {
    doc["message"] = inspect::CheckMessage(check, language);
  }
  return doc;
}

const char* GroupName(inspect::EndpointGroup group) {
  switch (group) {
    case inspect::EndpointGroup::kControlApi: return "control_api";
    case inspect::EndpointGroup::kMessaging: return "messaging";
    case inspect::EndpointGroup::kData: return "data";
    case inspect::EndpointGroup::kDatabaseControl: break;
  }
  return "database_control";
}

const char* VerdictName(inspect::VerdictKind kind) {
  switch (kind) {
    case inspect::VerdictKind::kBoth: return "both";
    case inspect::VerdictKind::kPublicOnly: return "public_only";
    case inspect::VerdictKind::kPrivateOnly: return "private_only";
    case inspect::VerdictKind::kNeither: return "neither";
    case inspect::VerdictKind::kReachable: return "reachable";
    case inspect::VerdictKind::kUnreachable: break;
  }
  return "unreachable";
}

const char* AttemptOutcomeName(net::AttemptOutcome::Kind kind) {
  switch (kind) {
    case net::AttemptOutcome::Kind::kConnected: return "connected";
    case net::AttemptOutcome::Kind::kFailed: return "failed";
    case net::AttemptOutcome::Kind::kCanceled: return "canceled";
    case net::AttemptOutcome::Kind::kPending:
    case net::AttemptOutcome::Kind::kTimedOut: break;
  }
  return "timed_out";
}

// The facts -v prints for one test.
Json Test(const inspect::TestRun& test) {
  const net::PortCheckResult& result = test.result;
  Json doc = {{"name", test.name},
              {"path", test.path == inspect::NamePath::kPublic ? "public" : "private"},
              {"port", test.port},
              {"reachable", result.reachable}};
  Json attempts = Json::array();
  for (const net::AttemptOutcome& attempt : result.attempts) {
    Json one = {{"address", net::AddressText(attempt.address)},
                {"outcome", AttemptOutcomeName(attempt.kind)}};
    if (attempt.kind == net::AttemptOutcome::Kind::kConnected) {
      one["elapsed_ms"] = attempt.elapsed.count();
      if (result.reachable) {
        doc["address"] = net::AddressText(attempt.address);
        doc["elapsed_ms"] = attempt.elapsed.count();
      }
    }
    if (std::string error = inspect::AttemptError(attempt); !error.empty()) one["error"] = error;
    attempts.push_back(std::move(one));
  }
  if (result.looked_up && !result.lookup_error.empty()) doc["lookup_error"] = result.lookup_error;
  if (!result.reachable && !result.error.empty()) doc["error"] = result.error;
  doc["attempts"] = std::move(attempts);
  return doc;
}

Json Group(const inspect::GroupResult& group, inspect::Language language) {
  Json names = Json::object();
  if (group.group != inspect::EndpointGroup::kDatabaseControl) names["public"] = group.names.Pub;
  names["private"] = group.names.Vpc;
  Json verdicts = Json::array();
  for (const inspect::GroupVerdict& verdict : inspect::Verdicts(group, language)) {
    verdicts.push_back({{"port", verdict.port}, {"verdict", VerdictName(verdict.kind)}, {"text", verdict.line}});
  }
  Json tests = Json::array();
  for (const inspect::TestRun& test : group.tests) tests.push_back(Test(test));
  return {{"group", GroupName(group.group)},
          {"names", std::move(names)},
          {"verdicts", std::move(verdicts)},
          {"tests", std::move(tests)}};
}

Json NetworkDocument(const inspect::NetworkResult& network, inspect::Language language) {
  Json groups = Json::array();
  for (const inspect::GroupResult& group : network.groups) groups.push_back(Group(group, language));
  return {{"region", network.region},
          {"source_type", inspect::SourceTypeName(network.source_type)},
          {"groups", std::move(groups)}};
}

Json RegionErrorDocument(const RegionError& error) {
  return {{"region", error.region},
          {"error", error.kind == RegionError::Kind::kMissing ? "region_missing" : "region_unsupported"},
          {"text", Line(error.text)}};
}

class JsonWriter : public ReportWriter {
 public:
  explicit JsonWriter(inspect::Language language) : language_(language) {}

  void Finish(const RunReport& run) override {
    Json doc = {{"version", QV_VERSION},
                {"action", run.action},
                {"status", run.status},
                {"language", inspect::LanguageName(language_)}};
    if (run.check) doc["check"] = CheckDocument(*run.check, language_);
    if (run.network) doc["network"] = NetworkDocument(*run.network, language_);
    if (run.region_error) doc["network"] = RegionErrorDocument(*run.region_error);
    if (run.internal_error) doc["internal_error"] = *run.internal_error;
    Out(doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    FlushOut();
  }

 private:
  inspect::Language language_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeJsonWriter(inspect::Language language) {
  return std::make_unique<JsonWriter>(language);
}

}  // namespace qv
