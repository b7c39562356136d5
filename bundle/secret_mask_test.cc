#include "bundle/secret_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::bundle {
namespace {

TEST(SecretMask, MasksTheValuesOfSecretsOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {{"vevirorad", "-s", "S", "-i", "I", "-l", "/var/log"}, {"vevirorad", "-s", "<secret>", "-i", "<secret>", "-l", "/var/log"}},
      {{"c", "--secret", "S", "-password", "P", "--api-key", "K", "-Token", "T"},
       {"c", "--secret", "<secret>", "-password", "<secret>", "--api-key", "<secret>", "-Token", "<secret>"}},
      {{"c", "-s=S", "--i=I", "--password=a b", "-user=bob"}, {"c", "-s=<secret>", "--i=<secret>", "--password=<secret>", "-user=bob"}},
      // The program's own name is kept, even one that looks like an option.
      {{"-s", "x"}, {"-s", "x"}},
      // An option at the end has no value to mask.
      {{"c", "-v", "-s"}, {"c", "-v", "-s"}},
      // What follows a secret's option is its value, whatever it looks like.
      {{"c", "--token", "--verbose", "-v"}, {"c", "--token", "<secret>", "-v"}},
      // A secret's pair masks all after its '='; pairs inside another's value mask their own.
      {{"c", "db_password=pw1,user=u", "opts=user=u,db_password=pw1", "url=https://h/?x=1&sig=abc&y=2"},
       {"c", "db_password=<secret>", "opts=user=u,db_password=<secret>", "url=https://h/?x=1&sig=<secret>&y=2"}},
      {{"c", "AWS_SECRET_ACCESS_KEY=abc def"}, {"c", "AWS_SECRET_ACCESS_KEY=<secret>"}},
      {{"c", "-silent", "keep", "-index", "keep"}, {"c", "-silent", "keep", "-index", "keep"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskCommandLine(c.args), c.want) << ::testing::PrintToString(c.args);
}

TEST(SecretMask, TellsASecretsNameInAnyCaseAndSpelling) {
  struct Case {
    std::string name;
    bool secret;
  } cases[] = {
      {"password", true},     {"DB_PASSWD", true},     {"X-Auth-Token", true}, {"AccessKeyId", true},
      {"client.secret", true}, {"PRIVATE_KEY", true},  {"key", true},          {"Authorization", true},
      {"pass", true},         {"HTTPS_PROXY", false},  {"LANG", false},        {"keyboard", false},
      {"passage", false},     {"user", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSecretName(c.name), c.secret) << c.name;
}

TEST(SecretMask, MasksPairsWithinAText) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"a=1 password=hunter2 b=2", "a=1 password=<secret> b=2"},
      {"token=;x=1", "token=;x=1"},  // nothing to mask
      {"opts=user=a;secret=b", "opts=user=a;secret=<secret>"},
      {"no pairs here", "no pairs here"},
      {"==token==x", "==token=<secret>"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecretPairs(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace qv::bundle
