// The JSON report: the whole run as one document, written when it ends. Texts
// are the report's own bytes, what they take from logs and names unquoted (JSON
// escapes it); where they are not UTF-8 each invalid sequence becomes U+FFFD.
#include <nlohmann/json.hpp>

#include "output/report_writer.h"
#include "output/network_report.h"
#include "check/walk.h"
#include "diagnose/endpoint_plan.h"
#include "output/check_report.h"
#include "output/diagnose_report.h"
#include "output/machine_words.h"

namespace qv {
namespace {

using Json = nlohmann::ordered_json;

// value as the document holds it: one line, no spaces, invalid UTF-8 replaced.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A JSON object written to a sink member by member, byte for byte as Dump
// writes it whole: the days of years of logs are never held whole as a tree
// and again as text.
class ObjectOut {
 public:
  explicit ObjectOut(Sink& sink) : sink_(sink) { sink_.Out("{"); }
  void Member(const char* key, const Json& value) {
    Key(key);
    sink_.Out(Dump(value));
  }
  // key, whose value the caller writes next.
  void Key(const char* key) {
    if (!first_) sink_.Out(",");
    sink_.Out(Dump(key));
    sink_.Out(":");
    first_ = false;
  }
  void Close() { sink_.Out("}"); }

 private:
  Sink& sink_;
  bool first_ = true;
};

// Without its one trailing line feed: the document's lines are the report's.
std::string Line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A network problem's endpoints as the day's lines named them: a port of 0
// (a lookup's) is none, and only a lookup that named its resolver says it.
Json Endpoints(const check::NamedEndpoints& endpoints) {
  Json list = Json::array();
  for (const check::NamedEndpoint& endpoint : endpoints.kept) {
    Json one = {{"host", endpoint.host}, {"port", endpoint.port == 0 ? Json(nullptr) : Json(endpoint.port)}};
    if (!endpoint.resolver.empty()) one["resolver"] = endpoint.resolver;
    list.push_back(std::move(one));
  }
  return list;
}

Json Finding(const check::DailyDiagnosis& day, const check::FileDiagnosis& file,
             const check::Diagnosis& diagnosis, const std::string& log_path, Language language) {
  const check::Recipe& recipe = *diagnosis.recipe;
  const check::ProblemTally& tally = day.tallies.at(recipe.Identifier);
  Json finding = {{"identifier", recipe.Identifier},
                  {"key", recipe.Key},
                  {"type", check::RecipeTypeName(recipe.Type)},
                  {"solution", check::SolutionIn(recipe, language)},
                  {"doclink", recipe.DocLink}};
  if (recipe.Type == check::RecipeType::kNetwork) {
    finding["address"] = diagnosis.address;
    finding["addresses"] = tally.addresses.kept;
    if (tally.addresses.more) finding["more_addresses"] = true;
    finding["endpoints"] = Endpoints(tally.endpoints);
    if (tally.endpoints.more) finding["more_endpoints"] = true;
  }
  finding["lines"] = tally.lines;
  finding["files"] = tally.files;
  finding["first"] = {{"file", check::RelativePath(file, log_path)}, {"line", diagnosis.line_number}};
  finding["text"] = Line(FindingLine(diagnosis, language, FieldForm::kRaw));
  return finding;
}

// At most this many kinds of unknown error lines in a document, the largest.
constexpr size_t kUnknownGroups = 100;

// The error lines no recipe names, their largest kinds first; with verbose
// every place kept of each kind, for a script to visit every line of it.
Json Unknown(const kinds::Unknown& unknown, bool single_file, bool verbose) {
  auto day = [single_file](const std::string& name) { return single_file ? Json(nullptr) : Json(name); };
  auto place = [](const kinds::Place& at) { return Json{{"file", at.file}, {"line", at.line}}; };
  Json groups = Json::array();
  for (size_t k = 0; k < unknown.groups.size() && k < kUnknownGroups; ++k) {
    const kinds::Kind& kind = unknown.groups[k];
    Json group = {{"template", kind.pattern},
                  {"lines", kind.lines},
                  {"days_seen", kind.days_seen},
                  {"first_day", day(kind.first_day)},
                  {"last_day", day(kind.last_day)},
                  {"first", place(kind.first)},
                  {"example", kind.example}};
    if (verbose) {
      Json positions = Json::array();
      for (const kinds::Place& at : kind.places) positions.push_back(place(at));
      group["positions"] = std::move(positions);
    }
    groups.push_back(std::move(group));
  }
  return {{"lines", unknown.lines}, {"kinds", unknown.kinds}, {"dropped", unknown.dropped}, {"groups", std::move(groups)}};
}

// The check's document, its days one at a time.
void WriteCheckDocument(Sink& sink, const check::CheckResult& check, Language language, bool verbose) {
  ObjectOut doc(sink);
  doc.Member("source_type", SourceTypeName(check.source_type));
  doc.Member("log_path", check.log_path ? Json(*check.log_path) : Json(nullptr));
  doc.Member("layout", check.single_file ? "single" : "dated");
  doc.Member("outcome", OutcomeName(check.outcome));
  doc.Key("days");
  sink.Out("[");
  const char* separator = "";
  for (const check::DailyDiagnosis& day : check.report.dailyDiagInfo) {
    Json findings = Json::array();
    for (const check::FileDiagnosis& file : day.fileDiagList) {
      for (const check::Diagnosis& diagnosis : file.diagInfo) {
        findings.push_back(Finding(day, file, diagnosis, *check.log_path, language));
      }
    }
    sink.Out(separator);
    sink.Out(Dump({{"day", check.single_file ? Json(nullptr) : Json(day.date)}, {"findings", std::move(findings)}}));
    separator = ",";
  }
  sink.Out("]");
  Json read_errors = Json::array();
  for (const check::ReadFailure& failure : check.report.read_errors) {
    read_errors.push_back({{"path", failure.path}, {"cause", ReadFailureCause(failure)}});
  }
  doc.Member("read_errors", read_errors);
  doc.Member("unknown", Unknown(check.report.unknown, check.single_file, verbose));
  if (check.error) {
    doc.Member("error", {{"op", check.error->op()}, {"path", check.error->path()}, {"cause", check.error->cause()}});
  } else if (check.outcome != check::CheckOutcome::kProblemsFound) {
    doc.Member("message", Line(CheckMessage(check, language, FieldForm::kRaw)));
  }
  doc.Close();
}

const char* VerdictName(network::VerdictKind kind) {
  switch (kind) {
    case network::VerdictKind::kBoth: return "both";
    case network::VerdictKind::kPublicOnly: return "public_only";
    case network::VerdictKind::kPrivateOnly: return "private_only";
    case network::VerdictKind::kNeither: return "neither";
    case network::VerdictKind::kReachable: return "reachable";
    case network::VerdictKind::kNotOffered: return "not_offered";
    case network::VerdictKind::kUnreachable: break;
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
Json Test(const network::TestRun& test) {
  const net::PortCheckResult& result = test.result;
  Json doc = {{"name", test.name},
              {"path", PathName(test.path)},
              {"port", test.port},
              {"reachable", result.reachable},
              {"outcome", TestOutcomeName(result, test.reason)},
              {"reason", network::ReasonName(test.reason)}};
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
    if (std::string error = AttemptError(attempt); !error.empty()) one["error"] = error;
    attempts.push_back(std::move(one));
  }
  if (result.looked_up && !result.lookup_error.empty()) doc["lookup_error"] = result.lookup_error;
  if (!result.reachable && !result.error.empty()) doc["error"] = result.error;
  doc["attempts"] = std::move(attempts);
  return doc;
}

Json Group(const network::GroupResult& group, Language language) {
  Json names = Json::object();
  if (group.group != network::EndpointGroup::kDatabaseControl) names["public"] = group.names.Pub;
  names["private"] = group.names.Vpc;
  Json verdicts = Json::array();
  for (const network::GroupVerdict& verdict : group.verdicts) {
    verdicts.push_back({{"port", verdict.port},
                        {"verdict", VerdictName(verdict.kind)},
                        {"text", VerdictLine(group, verdict, language)}});
  }
  Json tests = Json::array();
  for (const network::TestRun& test : group.tests) tests.push_back(Test(test));
  return {{"group", GroupName(group.group)},
          {"names", std::move(names)},
          {"verdicts", std::move(verdicts)},
          {"tests", std::move(tests)}};
}

Json NetworkDocument(const network::NetworkResult& network, Language language) {
  Json groups = Json::array();
  for (const network::GroupResult& group : network.groups) groups.push_back(Group(group, language));
  return {{"region", network.region},
          {"source_type", SourceTypeName(network.source_type)},
          {"groups", std::move(groups)}};
}

Json RegionErrorDocument(const RegionError& error) {
  return {{"region", error.region},
          {"error", error.kind == RegionError::Kind::kMissing ? "region_missing" : "region_unsupported"},
          {"text", Line(RegionErrorText(error))}};
}

Json Nullable(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The client's proxy for an endpoint, and what a direct test of it gave: no credential is kept to write.
Json Proxy(const diagnose::ClientProxy& proxy) {
  return {{"scheme", proxy.address.scheme},
          {"host", proxy.address.host},
          {"port", proxy.address.port},
          {"reachable", proxy.result.reachable},
          {"outcome", TestOutcomeName(proxy.result, proxy.reason)},
          {"error", proxy.result.reachable ? Json(nullptr) : Json(proxy.result.error)}};
}

Json Endpoint(const diagnose::ProbedEndpoint& endpoint) {
  Json doc = {{"host", endpoint.named.host}, {"port", endpoint.port}};
  if (!endpoint.named.resolver.empty()) doc["resolver"] = endpoint.named.resolver;
  // Only evidence says what it is: every other endpoint is a target.
  if (endpoint.named.role == check::EndpointRole::kNameAddress) doc["role"] = "name_address";
  if (endpoint.named.role == check::EndpointRole::kResolver) doc["role"] = "resolver";
  doc["region"] = Nullable(endpoint.place.region);
  doc["group"] = endpoint.place.group ? Json(GroupName(*endpoint.place.group)) : Json(nullptr);
  doc["path"] = endpoint.place.path ? Json(PathName(*endpoint.place.path))
                                    : Json(nullptr);
  if (!endpoint.probed) {
    doc["reachable"] = nullptr;
    doc["outcome"] = "not_probed";
    doc["error"] = nullptr;
    return doc;
  }
  doc["reachable"] = endpoint.result.reachable;
  // A name the logs only looked up that gives an address now: its lookup was what failed.
  bool resolved = !endpoint.result.reachable && !endpoint.fails_now;
  doc["outcome"] = resolved ? "resolved" : std::string(TestOutcomeName(endpoint.result, endpoint.reason));
  doc["error"] = endpoint.result.reachable ? Json(nullptr) : Json(endpoint.result.error);
  if (endpoint.proxy) doc["proxy"] = Proxy(*endpoint.proxy);
  return doc;
}

Json Problem(const diagnose::Problem& problem, Language language) {
  const check::Evidence& evidence = problem.evidence;
  const check::Recipe& recipe = *evidence.recipe;
  auto day = [](const std::string& date) { return date.empty() ? Json(nullptr) : Json(date); };
  Json doc = {{"identifier", recipe.Identifier},
              {"key", recipe.Key},
              {"type", check::RecipeTypeName(recipe.Type)},
              {"verdict", ProblemVerdictName(problem.verdict)},
              {"first_day", day(evidence.first_day)},
              {"last_day", day(evidence.last_day)},
              {"on_newest_day", evidence.on_newest_day},
              {"days_seen", evidence.days_seen},
              {"days_present", evidence.days_present},
              {"lines", evidence.lines},
              {"files", evidence.files},
              {"first", {{"file", evidence.first.file}, {"line", evidence.first.line}}},
              {"remedy", RemedyOf(problem, language)},
              {"doclink", recipe.DocLink}};
  if (problem.clock) doc["clock"] = ClockSyncName(*problem.clock);
  Json endpoints = Json::array();
  for (const diagnose::ProbedEndpoint& endpoint : problem.endpoints) endpoints.push_back(Endpoint(endpoint));
  doc["endpoints"] = std::move(endpoints);
  if (evidence.endpoints.more) doc["more_endpoints"] = true;
  doc["text"] = ProblemLine(problem, language);
  return doc;
}

Json DiagnoseDocument(const diagnose::DiagnoseResult& result, Language language) {
  const diagnose::RegionChoice& region = result.region;
  const char* chosen_by = region.chosen_by == diagnose::ChosenBy::kOption ? "option"
                          : region.chosen_by == diagnose::ChosenBy::kLogs ? "logs"
                                                                          : "none";
  Json others = Json::array();
  for (const diagnose::NamedRegion& other : region.others) {
    others.push_back({{"id", other.id}, {"evidence", other.hosts}});
  }
  Json problems = Json::array();
  for (const diagnose::Problem& problem : result.problems) problems.push_back(Problem(problem, language));
  Json groups = Json::array();
  if (result.network) {
    for (const network::GroupResult& group : result.network->groups) {
      Json doc = Group(group, language);
      // The verdicts read as this report's region lines do.
      for (size_t v = 0; v < group.verdicts.size(); ++v) {
        doc["verdicts"][v]["text"] = PathLine(group, group.verdicts[v], language);
      }
      groups.push_back(std::move(doc));
    }
  }
  // The days diagnose counts: those named as dates.
  const check::DatedDays& dated = result.check.dated;
  Json stale = nullptr;
  if (result.stale) {
    stale = {{"days", result.stale->days}, {"of", result.stale->single_file ? "agent_log" : "newest_day"}};
  }
  return {{"region", {{"id", Nullable(region.id)}, {"chosen_by", chosen_by}, {"evidence", region.evidence},
                      {"others", std::move(others)}}},
          {"days_present", dated.present},
          {"newest_day", dated.newest.empty() ? Json(nullptr) : Json(dated.newest)},
          {"stale_logs", std::move(stale)},
          {"problems", std::move(problems)},
          {"unknown_on_newest_day", result.unknown_on_newest_day},
          {"groups", std::move(groups)},
          {"headline", Line(DiagnoseHeadline(result, language))}};
}

class JsonWriter : public ReportWriter {
 public:
  JsonWriter(Sink& sink, Language language, bool verbose) : ReportWriter(sink, language), verbose_(verbose) {}

 protected:
  // The document's check.unknown says what the note on error lines qv does not know would.
  bool Tells(NoteKind kind) const override { return kind != NoteKind::kUnknownErrors; }

  void WriteReport(const RunReport& run, const std::vector<Note>& notes) override {
    ObjectOut doc(sink());
    doc.Member("version", QV_VERSION);
    doc.Member("action", run.action);
    doc.Member("status", run.status);
    doc.Member("language", LanguageName(language()));
    if (run.check) {
      doc.Key("check");
      WriteCheckDocument(sink(), *run.check, language(), verbose_);
    }
    if (run.region_error) {
      doc.Member("network", RegionErrorDocument(*run.region_error));
    } else if (run.network) {
      doc.Member("network", NetworkDocument(*run.network, language()));
    }
    if (run.diagnose) {
      doc.Key("check");
      WriteCheckDocument(sink(), run.diagnose->check, language(), verbose_);
      if (!run.diagnose->check.error) doc.Member("diagnose", DiagnoseDocument(*run.diagnose, language()));
    }
    if (run.internal_error) doc.Member("internal_error", *run.internal_error);
    Json warnings = Json::array();
    for (const Note& note : notes) warnings.push_back(Line(note.text));
    doc.Member("warnings", warnings);
    doc.Close();
    sink().Out("\n");
    sink().Flush();
  }

 private:
  bool verbose_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeJsonWriter(Sink& sink, Language language, bool verbose) {
  return std::make_unique<JsonWriter>(sink, language, verbose);
}

}  // namespace qv
