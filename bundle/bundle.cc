#include "bundle/bundle.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bundle/host_facts.h"
#include "bundle/log_excerpts.h"
#include "bundle/readme.h"
#include "bundle/tar_gz.h"
#include "output/report_writer.h"
#include "output/sink.h"
#include "util/doc_link.h"
#include "util/output_file.h"

namespace qv::bundle {
namespace {

using Json = nlohmann::ordered_json;

// Keeps what a writer writes: the document alone, its messages dropped (they
// are the document's warnings too).
class DocumentSink : public Sink {
 public:
  void Out(std::string_view text) override { out.append(text); }
  void Flush() override {}
  void Err(std::string_view) override {}
  std::string out;
};

// The document the action of run prints with -json.
std::string Document(const RunReport& run, Language language) {
  DocumentSink sink;
  std::unique_ptr<ReportWriter> writer = MakeJsonWriter(sink, language);
  writer->Finish(run);
  return std::move(sink.out);
}

// Every string of value redacted, keys and structure kept: what a rule
// replaces never breaks the JSON, and the document still reads as the schema says.
void RedactStrings(Json& value, redact::Redactor& redactor) {
  if (value.is_string()) {
    value = redactor.Redact(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (Json& item : value) RedactStrings(item, redactor);
  }
}

// document redacted, written as the JSON writer writes it: one line and a line feed.
std::string Redacted(const std::string& document, redact::Redactor& redactor, bool indent = false) {
  Json value = Json::parse(document);
  RedactStrings(value, redactor);
  return value.dump(indent ? 2 : -1, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool IsAddress(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// What the endpoint tables name, kept as it stands; the documentation site too.
redact::Service ServiceOf(const network::EndpointTables& tables) {
  redact::Service service;
  for (const network::RegionInfo& table : tables.by_group) {
    for (const auto& [region, endpoints] : table) {
      for (const std::string* name : {&endpoints.Pub, &endpoints.Vpc, &endpoints.Classic}) {
        if (name->empty()) continue;
        (IsAddress(*name) ? service.addresses : service.names).push_back(*name);
      }
    }
  }
  std::string_view site = DocSite();
  if (size_t scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
  service.names.emplace_back(site.substr(0, site.find('/')));
  return service;
}

std::string WhyNoCheck(const check::CheckResult& check) {
  if (check.error) return "The logs could not be read: " + std::string(check.error->what()) + " (check.json says so).";
  switch (check.outcome) {
    case check::CheckOutcome::kClientNotRunning:
      return "No client process was found, so qv did not know where its logs are: give them with -l.";
    case check::CheckOutcome::kProcessListIncomplete:
      return "The process list was read only in part and named no client: give the logs with -l.";
    case check::CheckOutcome::kPathMissing:
      return "The log directory " + check.log_path.value_or("") + " cannot be found.";
    case check::CheckOutcome::kNotADirectory:
      return "The log path " + check.log_path.value_or("") + " is not a directory.";
    case check::CheckOutcome::kUnsupportedSourceType:
      return "The source type (-t) is none qv knows, and no -l was given.";
    case check::CheckOutcome::kProblemsFound:
    case check::CheckOutcome::kNothingFound:
    case check::CheckOutcome::kError:
      break;
  }
  return "";
}

}  // namespace

std::string DefaultArchiveName(int64_t now) {
  time_t when = static_cast<time_t>(now);
  struct tm utc {};
  gmtime_r(&when, &utc);
  char text[40];
  strftime(text, sizeof text, "qv-bundle-%Y%m%dT%H%M%SZ.tar.gz", &utc);
  return text;
}

std::string MapPath(const std::string& archive_path) {
  std::string_view stem = archive_path;
  if (stem.ends_with(".tar.gz")) stem.remove_suffix(7);
  return std::string(stem) + "-map.txt";
}

namespace {

// A text field of one of the host's facts; empty where it could not be read.
std::string FactText(const nlohmann::json& facts, const char* fact, const char* field) {
  auto object = facts.find(fact);
  if (object == facts.end() || !object->is_object()) return "";
  auto value = object->find(field);
  return value != object->end() && value->is_string() ? value->get<std::string>() : "";
}

// The users the host's facts name, root aside: the client's owner and qv's own,
// mapped wherever they stand as a word, not only where a rule knows a user.
std::vector<std::string> UserNames(const nlohmann::json& facts) {
  std::vector<std::string> names;
  for (const std::string& name : {FactText(facts, "client", "owner_name"), FactText(facts, "user", "name")}) {
    if (!name.empty() && name != "root") names.push_back(name);
  }
  return names;
}

}  // namespace

BundleResult MakeBundle(const check::RecipeList& catalogue, const network::EndpointTables& tables,
                        const network::Prober& prober, const BundleRequest& request,
                        const diagnose::DiagnoseEvents& events) {
  diagnose::DiagnoseResult diagnosis = diagnose::Diagnose(catalogue, tables, prober, request.source_type,
                                                          request.location, request.region, events);
  const check::CheckResult& check = diagnosis.check;
  // The walk failed, so diagnose tested nothing: the region given is still tested.
  std::optional<network::NetworkResult> network = diagnosis.network;
  if (!network && check.error && !request.region.empty()) {
    network = network::VltCheck(tables, prober, request.source_type, request.region);
  }

  bundle::HostQuery query;
  query.log_path = check.log_path.value_or("");
  query.client = check.client ? &*check.client : nullptr;
  redact::Service service = ServiceOf(tables);
  query.service_names = service.names;
  const nlohmann::json host_facts = HostFacts(query);

  redact::Known known;
  known.secrets = request.secrets;
  known.host_name = FactText(host_facts, "kernel", "nodename");
  known.user_names = UserNames(host_facts);
  redact::Redactor redactor(std::move(service), std::move(known));

  std::vector<std::pair<std::string, std::string>> members;  // name, text, README aside
  std::vector<std::pair<std::string, std::string>> listed;   // name, what
  std::vector<std::string> gaps;
  const int status = check.error ? 1 : 0;

  RunReport check_run;
  check_run.action = "check";
  check_run.status = status;
  check_run.check = check;
  members.emplace_back("check.json", Redacted(Document(check_run, request.language), redactor));
  listed.emplace_back("check.json", "the check's report, as qv -a check -json prints it");

  RunReport diagnose_run;
  diagnose_run.action = "diagnose";
  diagnose_run.status = status;
  diagnose_run.diagnose = diagnosis;
  members.emplace_back("diagnose.json", Redacted(Document(diagnose_run, request.language), redactor));
  listed.emplace_back("diagnose.json",
                      "diagnose's report, as qv -a diagnose -json prints it: each problem's verdict from tests now");

  if (network) {
    RunReport network_run;
    network_run.action = "network";
    network_run.network = network;
    members.emplace_back("network.json", Redacted(Document(network_run, request.language), redactor));
    listed.emplace_back("network.json", "the region's network test, as qv -a network -json prints it");
  } else {
    gaps.push_back("No region: -r gave none and the logs name none, so the network test did not run (no "
                   "network.json); give one with -r.");
  }
  if (std::string why = WhyNoCheck(check); !why.empty()) gaps.push_back(redactor.Redact(why));

  // Any bytes a host's files hold become U+FFFD rather than end the bundle.
  std::string host = host_facts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  members.emplace_back("host.json", Redacted(host, redactor, true));
  listed.emplace_back("host.json", "this host: kernel, distribution, clock, resolver set-up, the client's process");

  LogExcerpts logs = GatherExcerpts(check, redactor);
  if (!check.client && request.location.empty() && request.source_type.kind == SourceKind::kFile) {
    gaps.push_back("The client is not running: host.json has no client process.");
  }

  std::vector<std::pair<std::string, std::string>> options;
  for (const auto& [name, value] : request.options) options.emplace_back(name, redactor.Redact(value));

  BundleResult result;
  result.path = request.archive_path.empty() ? DefaultArchiveName(request.now) : request.archive_path;
  result.map_path = MapPath(result.path);
  std::string map_name = result.map_path.substr(result.map_path.rfind('/') + 1);

  // Built until it fits, the excerpts of least priority dropped first.
  std::string archive;
  size_t keep = logs.excerpts.size();
  for (;;) {
    ReadmeFacts readme{listed, options, gaps, &logs, {}, map_name};
    for (size_t k = 0; k < keep; ++k) readme.members.emplace_back(logs.excerpts[k].member, logs.excerpts[k].what);
    readme.uses = redactor.Uses();
    TarGz tar(request.now);
    tar.Add("README.txt", ReadmeText(readme));
    result.members = {"README.txt"};
    for (const auto& [name, text] : members) {
      tar.Add(name, text);
      result.members.push_back(name);
    }
    for (size_t k = 0; k < keep; ++k) {
      tar.Add(logs.excerpts[k].member, logs.excerpts[k].text);
      result.members.push_back(logs.excerpts[k].member);
    }
    archive = tar.Finish();
    if (archive.size() <= kMaxArchiveBytes || keep == 0) break;
    size_t dropped = keep - keep / 2;
    keep /= 2;
    logs.left_out += static_cast<int64_t>(dropped);
    for (size_t k = keep; k < keep + dropped; ++k) logs.bytes -= static_cast<int64_t>(logs.excerpts[k].text.size());
    logs.excerpts.resize(keep);
  }
  result.uses = redactor.Uses();
  result.size = archive.size();

  // The archive first, so that an error names the path asked for; a map that
  // cannot be written then takes the archive away again where it is the
  // regular file just written (never a device its path named).
  WriteOutputFile(result.path, archive, 0600);
  try {
    WriteOutputFile(result.map_path, redactor.Map(), 0600);
  } catch (const WriteError&) {
    struct stat seen {};
    if (lstat(result.path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode)) unlink(result.path.c_str());
    throw;
  }
  return result;
}

}  // namespace qv::bundle
