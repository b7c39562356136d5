// The schema the JSON report ships with refuses what no run prints, so that a
// document the end-to-end tables find valid says something.
#include <gtest/gtest.h>

#include <set>

#include "testing/json_report.h"

namespace qv {
namespace {

using testing::Json;

const Json kFound = Json::parse(R"({"version":"2.0.0","action":"check","status":0,"language":"zh","check":{
  "source_type":"vm","log_path":"logs","layout":"dated","outcome":"problems_found","read_errors":[],"days":[{"day":"2023-05-17",
  "findings":[{"identifier":"i/o timeout","key":"io_timeout","type":"network","solution":"s","doclink":"d","address":"",
  "addresses":[],"endpoints":[{"host":"depot.example.com","port":443},
  {"host":"a.example.com","port":null,"resolver":"127.0.0.53:53"}],"lines":1,"files":1,"first":{"file":"2023-05-17/a.log","line":3},"text":"t"}]}],
  "unknown":{"lines":3,"kinds":1,"dropped":0,"groups":[{"template":"x509: <*>","lines":3,"days_seen":1,
  "first_day":"2023-05-17","last_day":"2023-05-17","first":{"file":"2023-05-17/a.log","line":7},"example":"x509: bad",
  "positions":[{"file":"2023-05-17/a.log","line":7}]}]}},"warnings":[]})");

const Json kNetwork = Json::parse(R"({"version":"2.0.0","action":"network","status":0,"language":"en","network":{
  "region":"cn-hangzhou","source_type":"db","groups":[{"group":"database_control","names":{"private":"198.51.100.14"},
  "verdicts":[{"port":60305,"verdict":"reachable","text":"t"}],"tests":[{"name":"198.51.100.14","path":"private",
  "port":60305,"reachable":true,"outcome":"connected","reason":"none","address":"198.51.100.14","elapsed_ms":0,
  "attempts":[{"address":"198.51.100.14","outcome":"connected","elapsed_ms":0}]}]}]},
  "warnings":["qv: cn-hangzhou has no endpoint for the data group in this build's tables; its verdict does not describe this host"]})");

TEST(ReportSchema, RefusesWhatNoRunPrints) {
  const struct {
    const char* name;
    Json doc;
    const char* pointer;  // what to change; null value removes it
    Json value;
  } cases[] = {
      {"no status", kFound, "/status", nullptr},
      {"no language", kFound, "/language", nullptr},
      {"a language qv has no texts in", kNetwork, "/language", "fr"},
      {"another version", kFound, "/version", "1.0.0"},
      {"an unknown outcome", kFound, "/check/outcome", "fine"},
      {"problems found on no day", kFound, "/check/days", Json::array()},
      {"a message beside findings", kFound, "/check/message", "x"},
      {"an error without its parts", kFound, "/check/outcome", "error"},
      {"a finding without its position", kFound, "/check/days/0/findings/0/first", nullptr},
      {"a finding without its key", kFound, "/check/days/0/findings/0/key", nullptr},
      {"a key no catalogue holds", kFound, "/check/days/0/findings/0/key", "I/O timeout"},
      {"no warnings", kNetwork, "/warnings", nullptr},
      {"a warning that is no text", kNetwork, "/warnings/0", 1},
      {"line numbers count from 1", kFound, "/check/days/0/findings/0/first/line", 0},
      {"an unknown field", kFound, "/check/extra", 1},
      {"a network finding without its addresses", kFound, "/check/days/0/findings/0/addresses", nullptr},
      {"an empty address in the list", kFound, "/check/days/0/findings/0/addresses", Json::array({""})},
      {"more addresses said false", kFound, "/check/days/0/findings/0/more_addresses", false},
      {"addresses on a source finding", kFound, "/check/days/0/findings/0/type", "source"},
      {"a network finding without its endpoints", kFound, "/check/days/0/findings/0/endpoints", nullptr},
      {"an endpoint without its port", kFound, "/check/days/0/findings/0/endpoints/0/port", nullptr},
      {"a port of 0", kFound, "/check/days/0/findings/0/endpoints/0/port", 0},
      {"a host in upper case", kFound, "/check/days/0/findings/0/endpoints/0/host", "Depot.example.com"},
      {"an empty resolver", kFound, "/check/days/0/findings/0/endpoints/1/resolver", ""},
      {"more endpoints said false", kFound, "/check/days/0/findings/0/more_endpoints", false},
      {"a check without its unknown error lines", kFound, "/check/unknown", nullptr},
      {"a kind without its template", kFound, "/check/unknown/groups/0/template", nullptr},
      {"a kind of no lines", kFound, "/check/unknown/groups/0/lines", 0},
      {"a kind's first line without its number", kFound, "/check/unknown/groups/0/first/line", nullptr},
      {"a position at line 0", kFound, "/check/unknown/groups/0/positions/0/line", 0},
      {"a kind that names its template apart", kFound, "/check/unknown/groups/0/pattern", "x509: <*>"},
      {"more than 100 kinds", kFound, "/check/unknown/groups", Json(std::vector<Json>(101, kFound["check"]["unknown"]["groups"][0]))},
      {"a reachable test without its address", kNetwork, "/network/groups/0/tests/0/address", nullptr},
      {"a test without its reason", kNetwork, "/network/groups/0/tests/0/reason", nullptr},
      {"a reachable test with a failure's outcome", kNetwork, "/network/groups/0/tests/0/outcome", "refused"},
      {"a reachable test with a failure's reason", kNetwork, "/network/groups/0/tests/0/reason", "timeout"},
      {"a failed test said connected", kNetwork, "/network/groups/0/tests/0/reachable", false},
      {"an unknown verdict", kNetwork, "/network/groups/0/verdicts/0/verdict", "maybe"},
      {"an unknown group", kNetwork, "/network/groups/0/group", "storage"},
      {"a region error without its text", Json::parse(R"({"version":"2.0.0","action":"network","status":255,"language":"zh",
         "network":{"region":"","error":"region_missing"},"warnings":[]})"), "/status", 255},
  };
  // All in one run of the validator: the two valid documents first.
  std::string documents = kFound.dump() + "\n" + kNetwork.dump() + "\n";
  for (const auto& c : cases) {
    Json doc = c.doc;
    Json::json_pointer at(c.pointer);
    if (c.value.is_null()) {
      doc.at(at.parent_pointer()).erase(at.back());
    } else {
      doc[at] = c.value;
    }
    documents += doc.dump() + "\n";
  }
  std::set<size_t> refused;
  std::string errors = testing::SchemaErrors(documents);
  for (size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) refused.insert(std::stoul(errors.substr(at)));
  EXPECT_FALSE(refused.contains(0)) << errors;
  EXPECT_FALSE(refused.contains(1)) << errors;
  for (size_t n = 0; n < std::size(cases); ++n) EXPECT_TRUE(refused.contains(n + 2)) << cases[n].name;
}

}  // namespace
}  // namespace qv
