#include "cli/flag_set.h"

#include <gtest/gtest.h>

#include "cli/options.h"
#include "testing/flag_errors.h"

namespace qv {
namespace {

using Status = ParseResult::Status;

struct ParseCase {
  std::vector<std::string_view> args;
  Status status;
  std::string error;
  std::map<std::string, std::string> want;  // values that must differ from the defaults
};

TEST(ParseFlags, Rules) {
  const ParseCase cases[] = {
      {{}, Status::kOk, "", {}},
      {{"-a", "network"}, Status::kOk, "", {{"a", "network"}}},
      {{"--a", "network"}, Status::kOk, "", {{"a", "network"}}},
      {{"-a=x=y"}, Status::kOk, "", {{"a", "x=y"}}},
      {{"-a="}, Status::kOk, "", {{"a", ""}}},
      {{"-r", "-h"}, Status::kOk, "", {{"r", "-h"}}},  // a text option takes anything next
      {{"-r", "--"}, Status::kOk, "", {{"r", "--"}}},
      {{"-a", "x", "-a", "y"}, Status::kOk, "", {{"a", "y"}}},
      {{"-h"}, Status::kOk, "", {{"h", "true"}}},
      {{"-h", "false"}, Status::kOk, "", {{"h", "true"}}},  // never takes the next argument
      {{"-h=false", "-h=TRUE", "-h=0"}, Status::kOk, "", {{"h", "false"}}},
      {{"network", "-x"}, Status::kOk, "", {}},
      {{"-", "-x"}, Status::kOk, "", {}},
      {{"", "-x"}, Status::kOk, "", {}},
      {{"--", "-x"}, Status::kOk, "", {}},
      {{"-t", "vm", "stop", "-t", "db"}, Status::kOk, "", {{"t", "vm"}}},
      {{"-help"}, Status::kHelp, "", {}},
      {{"--help=1"}, Status::kHelp, "", {}},
  };
  FlagSet set = DeclareOptions();
  for (const ParseCase& c : cases) {
    std::string name = ::testing::PrintToString(c.args);
    ParseResult r = ParseFlags(set, c.args);
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.error, c.error) << name;
    if (c.status != Status::kOk) continue;
    for (const Flag& flag : set.flags) {
      auto want = c.want.count(flag.name) ? c.want.at(flag.name) : flag.default_value;
      EXPECT_EQ(r.values[flag.name], want) << name << " -" << flag.name;
    }
  }
}

TEST(ParseFlags, Errors) {
  FlagSet set = DeclareOptions();
  for (const testing::FlagErrorCase& c : testing::FlagErrors()) {
    std::vector<std::string_view> args(c.args.begin(), c.args.end());
    ParseResult r = ParseFlags(set, args);
    EXPECT_EQ(r.status, Status::kError) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.error, c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseFlags, SaysWhereAndWhyItStopped) {
  using Stop = ParseResult::Stop;
  const struct {
    std::vector<std::string_view> args;
    Stop stop;
    size_t stop_arg;  // only with kNonOption
    size_t unread;
  } cases[] = {
      {{}, Stop::kEnd, 0, 0},
      {{"-a", "network", "-v"}, Stop::kEnd, 0, 3},
      {{"-r", "network"}, Stop::kEnd, 0, 2},  // a value, not a stop
      {{"-r", "--"}, Stop::kEnd, 0, 2},
      {{"network", "-r", "x"}, Stop::kNonOption, 0, 0},
      {{"-t", "vm", "check"}, Stop::kNonOption, 2, 2},
      {{"-h", "false"}, Stop::kNonOption, 1, 1},
      {{"-a", "x", "-", "-y"}, Stop::kNonOption, 2, 2},
      {{"-v", "", "-y"}, Stop::kNonOption, 1, 1},
      {{"-v", "--", "network"}, Stop::kDoubleHyphen, 0, 2},
  };
  for (const auto& c : cases) {
    std::string name = ::testing::PrintToString(c.args);
    ParseResult r = ParseFlags(DeclareOptions(), c.args);
    ASSERT_EQ(r.status, Status::kOk) << name;
    EXPECT_EQ(r.stop, c.stop) << name;
    if (c.stop == Stop::kNonOption) {
      EXPECT_EQ(r.stop_arg, c.stop_arg) << name;
    }
    EXPECT_EQ(r.unread, c.unread) << name;
  }
}

// Where -help or an error ends parsing, what follows it was never read.
TEST(ParseFlags, UnreadAfterHelpAndErrors) {
  const struct {
    std::vector<std::string_view> args;
    Status status;
    size_t unread;
  } cases[] = {
      {{"-a", "check", "-help", "-s", "k"}, Status::kHelp, 3},
      {{"-x", "-s", "k"}, Status::kError, 1},
      {{"-t", "vm", "---x", "-s", "k"}, Status::kError, 3},
      {{"-h=maybe", "-s", "k"}, Status::kError, 1},
      {{"-s"}, Status::kError, 1},
  };
  for (const auto& c : cases) {
    std::string name = ::testing::PrintToString(c.args);
    ParseResult r = ParseFlags(DeclareOptions(), c.args);
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.unread, c.unread) << name;
  }
}

TEST(ParseFlags, SpansLocateEveryValueTaken) {
  std::vector<std::string_view> args = {"-s", "one", "--s=two", "-i=", "-a", "check", "-s"};
  ParseResult r = ParseFlags(DeclareOptions(), args);
  ASSERT_EQ(r.status, Status::kError);  // the last -s has no value
  ASSERT_EQ(r.spans.size(), 4u);
  const ValueSpan want[] = {{"s", 1, 0, 3}, {"s", 2, 4, 3}, {"i", 3, 3, 0}, {"a", 5, 0, 5}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r.spans[k].name, want[k].name);
    EXPECT_EQ(r.spans[k].arg, want[k].arg);
    EXPECT_EQ(r.spans[k].offset, want[k].offset);
    EXPECT_EQ(r.spans[k].length, want[k].length);
  }
}

}  // namespace
}  // namespace qv
