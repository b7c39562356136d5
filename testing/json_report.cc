#include "testing/json_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "check/walk.h"
#include "output/check_report.h"
#include "testing/run_qv.h"
#include "util/quote.h"

namespace qv::testing {
namespace {

std::vector<std::string> Lines(const std::string& text);

// Validates each line of a file as one document; prints "N: where: what" per fault.
const char kValidator[] = R"(import json, sys, jsonschema
validator = jsonschema.Draft202012Validator(json.load(open(sys.argv[1], encoding='utf-8')))
for n, line in enumerate(open(sys.argv[2], encoding='utf-8')):
    for error in validator.iter_errors(json.loads(line)):
        print(str(n) + ': ' + '/'.join(map(str, error.absolute_path)) + ': ' + error.message)
)";

// The documents one test process has seen, each with where it came from,
// validated in one run of the validator when the process's tests end:
// starting Python once per document would cost more than the runs of qv.
class SchemaCheck : public ::testing::Environment {
 public:
  void Add(std::string document, std::string origin) {
    documents_.push_back(std::move(document));
    origins_.push_back(std::move(origin));
  }

  void TearDown() override {
    if (documents_.empty()) return;
    std::string lines;
    for (const std::string& document : documents_) lines += document;
    std::string errors = SchemaErrors(lines);
    for (const std::string& line : Lines(errors)) {
      size_t n = std::stoul(line);
      ADD_FAILURE() << origins_.at(n) << ": " << line.substr(line.find(':') + 2) << "\n" << documents_.at(n);
    }
  }

 private:
  std::vector<std::string> documents_;
  std::vector<std::string> origins_;
};

SchemaCheck* const kSchemaCheck =
    static_cast<SchemaCheck*>(::testing::AddGlobalTestEnvironment(new SchemaCheck));

std::string Counted(int64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}


std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

// Whether text[at] starts a \xHH escape of a byte at or above 0x80: only a
// byte that is not UTF-8 is escaped so.
bool EscapedHighByte(const std::string& text, size_t at) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return at + 4 <= text.size() && text[at] == '\\' && text[at + 1] == 'x' && text[at + 2] >= '8' &&
         hex(text[at + 2]) && hex(text[at + 3]);
}

// text with each run of U+FFFD, and of escaped high bytes, one U+FFFD. A
// backslash starts an escape, so an escaped backslash is passed over whole.
std::string OneReplacementPerRun(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    bool replaced = text.compare(at, kReplacement.size(), kReplacement) == 0;
    if (replaced || EscapedHighByte(text, at)) {
      if (!out.ends_with(kReplacement)) out += kReplacement;
      at += replaced ? kReplacement.size() : 4;
      continue;
    }
    size_t length = text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
    out.append(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace

std::string AsInDocument(const std::string& text) {
  return OneReplacementPerRun(
      Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>());
}

std::string ShownFromDocument(const std::string& value) {
  std::string one = OneReplacementPerRun(value);
  return one.find(kReplacement) != std::string::npos ? Quote(one) : QuoteIfUnprintable(one);
}

Json ParseReport(const std::string& out) {
  if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1) {
    ADD_FAILURE() << "not one line: " << out;
    return nullptr;
  }
  try {
    return Json::parse(out);
  } catch (const Json::exception& e) {
    ADD_FAILURE() << e.what() << " in " << out;
    return nullptr;
  }
}

std::string SchemaErrors(const std::string& documents) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/reports.json", documents);
  RunResult r = RunCommand({"python3", "-c", kValidator, QV_SOURCE_DIR "/doc/report.schema.json", dir + "/reports.json"});
  std::filesystem::remove_all(dir);
  if (r.status != 0) return "0: validator failed (" + std::to_string(r.status) + "): " + r.err;
  return r.out;
}

Json ExpectValidReport(const std::string& out) {
  Json doc = ParseReport(out);
  if (!doc.is_null()) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    kSchemaCheck->Add(out, test == nullptr ? "" : std::string(test->test_suite_name()) + "." + test->name());
  }
  return doc;
}

std::string CheckTextFromReport(const Json& doc, bool verbose) {
  const Json& check = doc.at("check");
  bool english = doc.at("language") == "en";
  std::string text;
  if (!check.at("log_path").is_null()) {
    text += (english ? "Client log directory: " : "客户端日志路径为") + ShownFromDocument(check.at("log_path")) + "\n";
  }
  for (const Json& day : check.at("days")) {
    if (!day.at("day").is_null()) {
      std::string name = ShownFromDocument(day.at("day"));
      text += english ? "\nProblems found on " + name + ":\n" : "\n在" + name + "，检测到如下问题：\n";
    }
    for (const Json& finding : day.at("findings")) {
      // The document's line holds the address as it is; the report's, shown.
      std::string line = finding.at("text");
      if (finding.contains("address") && !finding.at("address").get<std::string>().empty()) {
        std::string address = finding.at("address");
        size_t at = line.find(address);
        if (at != std::string::npos) line.replace(at, address.size(), ShownFromDocument(address));
      }
      text += line + "\n";
      if (!verbose) continue;
      text += "  " + Counted(finding.at("lines"), "line") + " in " + Counted(finding.at("files"), "file") +
              "; first at " + QuoteIfNeeded(finding.at("first").at("file").get<std::string>()) + ":" +
              std::to_string(finding.at("first").at("line").get<int64_t>());
      if (finding.contains("addresses")) {
        check::DistinctAddresses addresses{finding.at("addresses").get<std::vector<std::string>>(),
                                             finding.value("more_addresses", false)};
        text += AddressesText(addresses);
      }
      text += "\n";
    }
  }
  if (check.contains("message")) {
    // The document's message is the line's words; the text ends the line
    // except for the two messages that never had a line feed.
    std::string outcome = check.at("outcome").get<std::string>();
    std::string message = check.at("message");
    // "Nothing found" starts with the log directory: as it is there, shown here.
    if (outcome == "nothing_found") {
      std::string path = check.at("log_path");
      message.replace(0, path.size(), ShownFromDocument(path));
    }
    text += message;
    if (outcome != "not_a_directory" && outcome != "unsupported_source_type") text += "\n";
  }
  return OneReplacementPerRun(text);
}

void ExpectNetworkAgrees(const Json& doc, const std::string& verbose_text) {
  std::vector<std::string> verdicts, verdict_lines, tests, detail_lines;
  for (const Json& group : doc.at("network").at("groups")) {
    for (const Json& verdict : group.at("verdicts")) verdicts.push_back(verdict.at("text"));
    for (const Json& test : group.at("tests")) {
      std::string name = test.at("name");
      std::string form = name.find(':') == std::string::npos ? name : "[" + name + "]";
      bool reachable = test.at("reachable");
      tests.push_back("  " + form + ":" + std::to_string(test.at("port").get<int>()) +
                      (reachable ? " connected to " + test.at("address").get<std::string>() : " not reached"));
    }
  }
  for (const std::string& line : Lines(verbose_text)) {
    if (line.starts_with("  ")) {
      // "  NAME:PORT ...; connected to ADDRESS in N ms"
      size_t connected = line.find(" connected to ");
      std::string outcome = " not reached";
      if (connected != std::string::npos) outcome = line.substr(connected, line.find(" in ", connected) - connected);
      detail_lines.push_back(line.substr(0, line.find(' ', 2)) + outcome);
    } else if (line.find("本机") != std::string::npos || line.find("This host") != std::string::npos ||
               line.find(": this host") != std::string::npos) {  // the data group's, after its lead
      verdict_lines.push_back(line);
    }
  }
  EXPECT_EQ(verdicts, verdict_lines);
  EXPECT_EQ(tests, detail_lines);
}

}  // namespace qv::testing
