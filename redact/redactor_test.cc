#include "redact/redactor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/time_scale.h"

namespace qv::redact {
namespace {

// The service as the endpoint tables would give it: fictional names, as every
// compiled-in one is, and addresses outside the documentation ranges.
Service TestService() {
  return Service{{"depot-cn-hangzhou.vlt.example.com", "api.vlt-service.cn"}, {"vltcloud.cn"},
                 {"47.96.1.10", "240e:f7:a::10"}};
}

// The run's secrets and the host's names. The second secret holds bytes that
// URL and JSON escape; the third is what -i would carry.
Known TestKnown() {
  return Known{{"Wm9vS2V5c2VjcmV0MTIz", "p@ss/w0rd+\"x\\", "LTAIq7Rk3mVx"}, "db-prod-01.corp.acme.lan", {"alice"}};
}

std::string RedactOnce(std::string_view text) {
  Redactor redactor(TestService(), TestKnown());
  return redactor.Redact(text);
}

struct PlantedCase {
  std::string kind;
  std::string in;
  std::vector<std::string> originals;  // none may survive
  std::string want;                    // the whole output
};

TEST(Redactor, NoPlantedSecretSurvives) {
  const PlantedCase cases[] = {
      {"known secret", "agent args: --conf x Wm9vS2V5c2VjcmV0MTIz end", {"Wm9vS2V5c2VjcmV0MTIz"},
       "agent args: --conf x <secret> end"},
      {"known secret URL-escaped", "GET /v1/auth?q=p%40ss%2Fw0rd%2B%22x%5C HTTP/1.1", {"p%40ss%2Fw0rd%2B%22x%5C"},
       "GET /v1/auth?q=<secret> HTTP/1.1"},
      {"known secret lower-case escapes", "q=p%40ss%2fw0rd%2b%22x%5c;", {"p%40ss%2fw0rd%2b%22x%5c"}, "q=<secret>;"},
      {"known secret JSON-escaped", R"({"args":["p@ss/w0rd+\"x\\"]})", {R"(p@ss/w0rd+\"x\\)", "w0rd"},
       R"({"args":["<secret>"]})"},
      {"known id inside a longer token", "id=xxLTAIq7Rk3mVxyy", {"LTAIq7Rk3mVx"}, "id=xx<secret>yy"},
      {"URL credentials", "HTTPS_PROXY=http://bob:Pr0xyPass!@proxy.corp.acme.com:3128",
       {"bob", "Pr0xyPass!", "proxy.corp.acme.com"}, "HTTPS_PROXY=http://user-1:<secret>@host-1.example:3128"},
      {"credentials without a scheme", "http_proxy=bob:Pr0xyPass@10.0.0.3:3128 no_proxy=x", {"bob", "Pr0xyPass"},
       "http_proxy=user-1:<secret>@198.51.100.1:3128 no_proxy=x"},
      {"PGP private key", "-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQOYBGJ\n-----END PGP PRIVATE KEY BLOCK-----",
       {"lQOYBGJ"}, "<secret>"},
      {"the -i value as a URL's user", "https://LTAIq7Rk3mVx:x@x.vltcloud.cn/", {"LTAIq7Rk3mVx"},
       "https://<secret>:<secret>@x.vltcloud.cn/"},
      {"token as a URL's user", "git clone https://ghp_Ab12Cd34Ef56Gh78Ij90Kl12Mn34Op56Qr78@github.com/acme/agent",
       {"ghp_Ab12Cd34Ef56Gh78Ij90Kl12Mn34Op56Qr78"}, "git clone https://<secret>@github.com/acme/agent"},
      {"query signature",
       "PUT https://depot-cn-hangzhou.vlt.example.com/c/chunk?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
       "AKIDEXAMPLE%2F20230516%2Fcn-hangzhou&X-Amz-Signature=4f2ad0c1e9b8a7f6e5d4c3b2a1908f7e6d5c4b3a&X-Amz-Expires=900",
       {"AKIDEXAMPLE", "4f2ad0c1e9b8a7f6e5d4c3b2a1908f7e6d5c4b3a"},
       "PUT https://depot-cn-hangzhou.vlt.example.com/c/chunk?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
       "<secret>&X-Amz-Signature=<secret>&X-Amz-Expires=900"},
      {"query sig and token, & as Go's JSON writes it", R"({"url":"https://cdn.vltcloud.cn/f?sig=Zx81kQ\u0026token=tok_9f8e7d"})",
       {"Zx81kQ", "tok_9f8e7d"}, R"({"url":"https://cdn.vltcloud.cn/f?sig=<secret>\u0026token=<secret>"})"},
      {"bearer authorization", "> Authorization: Bearer 9f8e7d6c5b4a3f2e1d0c", {"9f8e7d6c5b4a3f2e1d0c", "Bearer"},
       "> Authorization: <secret>"},
      {"AWS4 authorization, whole",
       "Authorization: AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20230516/cn-hangzhou/s3/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024",
       {"AKIDEXAMPLE", "fe5f80f77d5fa3beca038a248ff027d0445342fe2855ddc963176630326f1024"}, "Authorization: <secret>"},
      {"basic authorization in a Go header map", "header map[Authorization:[Basic YWxhZGRpbjpvcGVuc2VzYW1l] Accept:[*/*]]",
       {"YWxhZGRpbjpvcGVuc2VzYW1l"}, "header map[Authorization:[<secret>] Accept:[*/*]]"},
      {"proxy authorization, quoted", R"({"Proxy-Authorization": "Basic dXNlcjpwYXNz"})", {"dXNlcjpwYXNz"},
       R"({"Proxy-Authorization": "<secret>"})"},
      {"cookies", "< Set-Cookie: sid=Zm9vYmFy; Path=/\n> Cookie: sid=Zm9vYmFy", {"Zm9vYmFy"},
       "< Set-Cookie: <secret>\n> Cookie: <secret>"},
      {"password=", "db open: password=hunter2 timeout=5s", {"hunter2"}, "db open: password=<secret> timeout=5s"},
      {"key: value", "AccessKeySecret: s3cr3tV4lue", {"s3cr3tV4lue"}, "AccessKeySecret: <secret>"},
      {"YAML, the rest of the line", "db:\n  password: p@ss word\n  - token:  two words\nport: 3306",
       {"p@ss word", "two words"}, "db:\n  password: <secret>\n  - token:  <secret>\nport: 3306"},
      {"Go struct", "cfg {AccessKeyId:LTAIzz9 AccessKeySecret:Qm9iU2VjcmV0}", {"LTAIzz9", "Qm9iU2VjcmV0"},
       "cfg {AccessKeyId:<secret> AccessKeySecret:<secret>}"},
      {"JSON pairs", R"({"access_token":"ya29.a0AfH6SMB","refresh_token": "1//0gXyz","expires_in":3599})",
       {"ya29.a0AfH6SMB", "1//0gXyz"}, R"({"access_token":"<secret>","refresh_token": "<secret>","expires_in":3599})"},
      {"quoted value with spaces", R"(passwd = "two words here" next)", {"two", "words", "here"},
       R"(passwd = "<secret>" next)"},
      {"environment pairs", "MYSQL_PWD=Xk29aa DB_PASS=Yq55bb api_key='sk_live_abc123'",
       {"Xk29aa", "Yq55bb", "sk_live_abc123"}, "MYSQL_PWD=<secret> DB_PASS=<secret> api_key='<secret>'"},
      {"command line -s and -i", "812 /opt/vlt/vevirorad -c /etc/vlt/agent.yaml -i LTAIab12 -s OptSecretValue99",
       {"LTAIab12", "OptSecretValue99"}, "812 /opt/vlt/vevirorad -c /etc/vlt/agent.yaml -i <secret> -s <secret>"},
      {"command line -s= and --password", "qv -s=Zed99 mysqldump --password Sup3rS3cret --access-key-secret=Lq2",
       {"Zed99", "Sup3rS3cret", "Lq2"}, "qv -s=<secret> mysqldump --password <secret> --access-key-secret=<secret>"},
      {"command line as a JSON list", R"({"cmdline":["vevirorad","-s","JsonArgSecret7","-v"]})", {"JsonArgSecret7"},
       R"({"cmdline":["vevirorad","-s","<secret>","-v"]})"},
      {"PEM private key",
       "key loaded\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo\n4lgOEePzNm0tRgeLezV6ffAt\n"
       "-----END RSA PRIVATE KEY-----\nnext line",
       {"MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo", "4lgOEePzNm0tRgeLezV6ffAt"}, "key loaded\n<secret>\nnext line"},
      {"PEM private key, JSON-escaped, no END", R"({"key":"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0B)",
       {"MIIEvQIBADANBgkqhkiG9w0B"}, R"({"key":"<secret>)"},
      {"AWS key id", "using AKIAIOSFODNN7EXAMPLE for upload", {"AKIAIOSFODNN7EXAMPLE"}, "using <secret> for upload"},
      {"JSON web token", "got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U ok",
       {"eyJhbGciOiJIUzI1NiJ9", "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"}, "got <secret> ok"},
      {"token after its name", "session token is 7f3a9c2e4b6d8f0a1c3e5a7b, renewing",
       {"7f3a9c2e4b6d8f0a1c3e5a7b"}, "session token is <secret>, renewing"},
      {"key id after its name", "refreshed access key id LTAI5tB9yXkWmZq1ePa3 for plan p-0007f3e1a2",
       {"LTAI5tB9yXkWmZq1ePa3"}, "refreshed access key id <secret> for plan p-0007f3e1a2"},
      {"value not recognised in a secret's place", "secret=%%weird value%%", {"%%weird"}, "secret=<secret> value%%"},
  };
  for (const PlantedCase& c : cases) {
    std::string out = RedactOnce(c.in);
    for (const std::string& original : c.originals) {
      EXPECT_EQ(out.find(original), std::string::npos) << c.kind << ": " << original << " in " << out;
    }
    EXPECT_EQ(out, c.want) << c.kind;
  }
}

TEST(Redactor, PrivateNamesAndAddressesMapToPseudonyms) {
  // Each case with a fresh redactor, so that its pseudonyms are the first of their kind.
  const PlantedCase cases[] = {
      {"e-mail", "notify failed for Alice.Wong@acme-corp.com: 550", {"Alice.Wong", "acme-corp"},
       "notify failed for email-1@example.com: 550"},
      {"e-mail under a short domain", "<ops+vlt@acme.io>", {"ops+vlt", "acme"}, "<email-1@example.com>"},
      {"private IPv4, port kept", "dial tcp 10.20.30.40:443: i/o timeout", {"10.20.30.40"},
       "dial tcp 198.51.100.1:443: i/o timeout"},
      {"public IPv4 and a prefix", "route 8.8.8.8 via 192.168.1.0/24.", {"8.8.8.8", "192.168.1.0"},
       "route 198.51.100.1 via 198.51.100.2/24."},
      {"zero-padded IPv4, the same address", "peer 010.020.030.040 is 10.20.30.40", {"010.020", "10.20.30.40"},
       "peer 198.51.100.1 is 198.51.100.1"},
      {"IPv6 in brackets", "dial tcp [fd12:3456:789a::17]:443: connect: connection refused", {"fd12:3456:789a::17"},
       "dial tcp [2001:db8::1]:443: connect: connection refused"},
      {"IPv6 link-local with zone, after a colon", "addr:fe80::a00:27ff:fe4e:66a1%eth0 up", {"fe80::a00:27ff:fe4e:66a1"},
       "addr:2001:db8::1%eth0 up"},
      {"IPv4 written as IPv6", "from ::ffff:10.1.2.3 port 22", {"10.1.2.3"}, "from 2001:db8::1 port 22"},
      {"host name", "lookup files.corp.acme.com: no such host", {"files.corp.acme.com", "acme"},
       "lookup host-1.example: no such host"},
      {"host without dots in a URL", "Get \"http://backup-server:8080/status\": EOF", {"backup-server"},
       "Get \"http://host-1.example:8080/status\": EOF"},
      {"host without dots after a URL's credentials", "HTTPS_PROXY=http://bob:pw@squid:3128", {"bob", "squid"},
       "HTTPS_PROXY=http://user-1:<secret>@host-1.example:3128"},
      {"host= key", "proxy host=nas01 port=3128", {"nas01"}, "proxy host=host-1.example port=3128"},
      {"reverse lookup name", "PTR 40.30.20.10.in-addr.arpa", {"40.30.20.10"}, "PTR host-1.example"},
      {"three lower-case labels, unknown top label", "mount nfs.prod.acmeinternal failed", {"acmeinternal"},
       "mount host-1.example failed"},
      {"the host's own name, bare and in a path", "instance db-prod-01 at https://x.vltcloud.cn/DB-PROD-01/",
       {"db-prod-01", "DB-PROD-01"}, "instance host-1.example at https://x.vltcloud.cn/host-1.example/"},
      {"the host's FQDN and its domain", "db-prod-01.corp.acme.lan and nas.corp.acme.lan and wiki.acme.lan",
       {"db-prod-01", "acme"}, "host-1.example and host-2.example and host-3.example"},
      {"home directory", "open /home/carol/.vlt/agent.yaml: permission denied", {"carol"},
       "open /home/user-1/.vlt/agent.yaml: permission denied"},
      {"id's output", "uid=1001(dave) gid=1001(dave) groups=1001(dave),27(sudo)", {"dave"},
       "uid=1001(user-1) gid=1001(user-1) groups=1001(user-1),27(sudo)"},
      {"user fields", R"(user=erin {"username":"frank"} MYSQL_USER=gina)", {"erin", "frank", "gina"},
       R"(user=user-1 {"username":"user-2"} MYSQL_USER=user-3)"},
      {"a login in a database error", "Login failed for user 'sa_backup'. 用户 'vltbackup' 该登录名没有足够的权限",
       {"sa_backup", "vltbackup"}, "Login failed for user 'user-1'. 用户 'user-2' 该登录名没有足够的权限"},
      {"a user the caller names", "owner Alice started, alice's job", {"Alice", "alice"},
       "owner user-1 started, user-1's job"},
  };
  for (const PlantedCase& c : cases) {
    std::string out = RedactOnce(c.in);
    for (const std::string& original : c.originals) {
      EXPECT_EQ(out.find(original), std::string::npos) << c.kind << ": " << original << " in " << out;
    }
    EXPECT_EQ(out, c.want) << c.kind;
  }
}

TEST(Redactor, MapsTheHostsOwnNameHoweverItIsGiven) {
  const struct {
    std::string host_name;
    std::string in;
    std::string want;
  } cases[] = {
      {"web7", "web7 WEB7.log web7.corp.acme.lan web70", "host-2.example host-2.example.log host-1.example web70"},
      {"web7.acme", "web7.acme and nas.acme, web7", "host-1.example and host-2.example, host-3.example"},
      {"10.0.0.5", "10 files from 10.0.0.5", "10 files from 198.51.100.1"},
      {"localhost", "localhost:8080", "localhost:8080"},
      {"", "web7 started", "web7 started"},
  };
  for (const auto& c : cases) {
    Redactor redactor(TestService(), Known{{}, c.host_name, {}});
    EXPECT_EQ(redactor.Redact(c.in), c.want) << c.host_name;
  }
}

TEST(Redactor, KeepsWhatIsNoOnesOrTheServices) {
  const std::string kept[] = {
      "Put \"https://DEPOT-CN-HANGZHOU.vlt.example.com/c-000a1b2c3d4e5f60/chunks/8e/8e41f0\" : dial tcp 47.96.1.10:443",
      "dial tcp [240e:f7:a::10]:443 and api.vlt-service.cn and oss-cn-hangzhou.vltcloud.cn",
      "mysql 8.0.32 at 127.0.0.1:3306, [::1]:8080, 198.51.100.24:443, 203.0.113.9, 192.0.2.1, 2001:db8::5",
      "localhost localhost.localdomain www.example.org mail.test",
      "listening on 0.0.0.0:9100 netmask 255.255.255.0",
      "vevirorad.log uploader.go:212 agent.2023-05-16.log backup.tar.gz README.md config.sh main.py",
      "scanned /data/share/logo@2x.png and /srv/www/icon@3x.PNG, mysql-bin.000231",
      "vevirorad 2.14.3 started, v1.2.3.4 build 10.0.19041.1",
      "github.com/vlt/agent/uploader.(*Client).Put golang.org/x/net/http2 gopkg.in/yaml.v3 runtime.gopark main.main()",
      "x509: certificate signed by unknown authority",
      "java.lang.String com.acme.Foo e.g. etc. std::string a::b",
      "02:00:00.151 aa:bb:cc:dd:ee:ff 12:34:56",
      "uid=0(root) gid=0(root) user=root /home/root https://root@x.vltcloud.cn/ git@github.com:acme/agent.git",
      "golang.org/x/net@v0.17.0 at 10:30@home mailto:ops@vltcloud.cn",
      "password authentication failed; token expired; secret rotation due; open /etc/passwd: permission denied",
      "SignatureDoesNotMatch: The request signature we calculated does not match the signature you provided.",
      "InvalidAccessKeyId: The Access Key Id you provided does not exist in our records.",
      "{\"token\": null, \"password\": \"\", \"secret\":false}",
      "uploaded 412 changed files, 1.21 GiB in 432s; offset -29801.4s",
  };
  for (const std::string& line : kept) EXPECT_EQ(RedactOnce(line), line);
}

// The bundle's JSON members are redacted as text: they stay JSON, an escape
// is never half replaced, and a name after one (\nfiles...) is still found.
TEST(Redactor, KeepsAJsonDocumentAJsonDocument) {
  const std::string in =
      R"({"line":"cfg {\"password\":\"hunter2\",\"token\":\"t0k3n\"}\tip 10.1.2.3\nfiles.corp.acme.com and )"
      R"(\\nas.corp.acme.com\\share","header":"Authorization: Bearer abc\\\" x","e":"\u00e9carol@acme.com"})";
  const std::string want =
      R"({"line":"cfg {\"password\":\"<secret>\",\"token\":\"<secret>\"}\tip 198.51.100.1\nhost-1.example and )"
      R"(\\host-2.example\\share","header":"Authorization: <secret>\" x","e":"\u00e9email-1@example.com"})";
  std::string out = RedactOnce(in);
  EXPECT_EQ(out, want);
  EXPECT_NO_THROW(nlohmann::json::parse(out)) << out;
}

TEST(Redactor, ClientLogsStayReadable) {
  namespace fs = std::filesystem;
  // The database agent's host and login are the only private names in the
  // sample logs: file names, versions, job and plan ids, the service's names
  // and the documentation addresses stand as they were.
  Redactor redactor(TestService(), Known{{"Wm9vS2V5c2VjcmV0MTIz"}, "db-prod-01", {"alice"}});
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(QV_SOURCE_DIR) + "/examples")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string want = text.str();
    for (auto [from, to] : {std::pair{"db-prod-01", "host-1.example"}, std::pair{"'vltbackup'", "'user-1'"}}) {
      for (size_t at = want.find(from); at != std::string::npos; at = want.find(from, at)) {
        want.replace(at, std::string_view(from).size(), to);
        at += std::string_view(to).size();
      }
    }
    EXPECT_EQ(redactor.Redact(text.str()), want) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(redactor.Map(), "host-1.example\tdb-prod-01\nuser-1\tvltbackup\n");
}

TEST(Redactor, OnePseudonymPerOriginalAcrossCalls) {
  Redactor redactor(TestService(), TestKnown());
  std::string first = redactor.Redact(
      "dial 10.0.0.7:443 via proxy.corp.acme.com for carol@acme.com, /home/carol; [fd00::7]:443 10.0.0.8\n");
  std::string second = redactor.Redact(
      "{\"peer\":\"10.0.0.7\",\"proxy\":\"PROXY.Corp.Acme.com\",\"mail\":\"Carol@Acme.com\",\"user\":\"carol\","
      "\"v6\":\"fd00:0::7\",\"other\":\"10.0.0.9\"}");
  EXPECT_EQ(first,
            "dial 198.51.100.1:443 via host-1.example for email-1@example.com, /home/user-1; [2001:db8::1]:443 "
            "198.51.100.2\n");
  EXPECT_EQ(second,
            "{\"peer\":\"198.51.100.1\",\"proxy\":\"host-1.example\",\"mail\":\"email-1@example.com\",\"user\":"
            "\"user-1\",\"v6\":\"2001:db8::1\",\"other\":\"198.51.100.3\"}");
  // In the order made: by rule within a text, then text after text.
  EXPECT_EQ(redactor.Map(),
            "email-1@example.com\tcarol@acme.com\n"
            "2001:db8::1\tfd00::7\n"
            "198.51.100.1\t10.0.0.7\n"
            "198.51.100.2\t10.0.0.8\n"
            "host-1.example\tproxy.corp.acme.com\n"
            "user-1\tcarol\n"
            "198.51.100.3\t10.0.0.9\n");
}

TEST(Redactor, NoPseudonymStandsForTwoThings) {
  Redactor redactor(TestService(), TestKnown());
  // A documentation address the logs hold is never handed out...
  EXPECT_EQ(redactor.Redact("198.51.100.1 then 10.0.0.1 and host-1.example then a.acme.com"),
            "198.51.100.1 then 198.51.100.2 and host-1.example then host-2.example");
  // ...and one met only after it was handed out is mapped itself.
  EXPECT_EQ(redactor.Redact("198.51.100.2 is not 10.0.0.1; host-2.example is not a.acme.com"),
            "198.51.100.3 is not 198.51.100.2; host-3.example is not host-2.example");
  EXPECT_EQ(redactor.Map(),
            "198.51.100.2\t10.0.0.1\nhost-2.example\ta.acme.com\n"
            "198.51.100.3\t198.51.100.2\nhost-3.example\thost-2.example\n");
}

TEST(Redactor, AddressPseudonymsLastPastTheDocumentationRanges) {
  Redactor redactor(TestService(), TestKnown());
  std::vector<std::string> made;
  for (int i = 0; i < 1000; ++i)
    made.push_back(redactor.Redact("10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256)));
  EXPECT_EQ(made[253], "198.51.100.254");
  EXPECT_EQ(made[254], "203.0.113.1");
  EXPECT_EQ(made[508], "192.0.2.1");
  EXPECT_EQ(made[762], "198.18.0.1");
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
  EXPECT_EQ(redactor.Redact("10.9.0.0 10.9.3.231"), "198.51.100.1 " + made.back());
}

TEST(Redactor, UsesCountEveryRuleWithAReplacementNeverAnOriginal) {
  Redactor redactor(TestService(), TestKnown());
  redactor.Redact("password=hunter2 password=hunter3 10.0.0.1 10.0.0.2 10.0.0.1 carol@acme.com\n");
  redactor.Redact("-s Wm9vS2V5c2VjcmV0MTIz db-prod-01\n");
  std::map<std::string, RuleUse> by_rule;
  std::vector<std::string> order;
  for (const RuleUse& use : redactor.Uses()) {
    by_rule[use.rule] = use;
    order.push_back(use.rule);
    EXPECT_EQ(use.count == 0, use.example.empty()) << use.rule;
    for (const char* original : {"hunter", "10.0.0", "carol", "acme", "Wm9v", "db-prod"}) {
      EXPECT_EQ(use.example.find(original), std::string::npos) << use.rule;
    }
  }
  const std::vector<std::string> want_order = {
      "pem_private_key", "url_credentials", "known_secret", "authorization", "query_secret", "secret_pair",
      "secret_option",   "token_form",      "secret_after_name", "email",   "ipv6",        "ipv4",
      "host_name",       "own_host_name",   "user_home",    "user_field",    "user_name"};
  EXPECT_EQ(order, want_order);
  EXPECT_EQ(by_rule["secret_pair"], (RuleUse{"secret_pair", 2, "<secret>"}));
  EXPECT_EQ(by_rule["ipv4"], (RuleUse{"ipv4", 3, "198.51.100.1"}));
  EXPECT_EQ(by_rule["email"], (RuleUse{"email", 1, "email-1@example.com"}));
  EXPECT_EQ(by_rule["known_secret"], (RuleUse{"known_secret", 1, "<secret>"}));
  EXPECT_EQ(by_rule["own_host_name"], (RuleUse{"own_host_name", 1, "host-1.example"}));
  // The -s value was masked by the known secret first: no rule counts it twice.
  EXPECT_EQ(by_rule["secret_option"].count, 0);
  EXPECT_EQ(by_rule["user_home"].count, 0);
}

TEST(Redactor, KeepsAnyBytesOutsideWhatItReplaces) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(0x80 + (i * 7) % 128);
  for (int c = 0; c < 32; ++c) binary += static_cast<char>(c);
  binary += std::string(3, '\0');
  EXPECT_EQ(RedactOnce(binary), binary);

  using namespace std::string_literals;
  EXPECT_EQ(RedactOnce("\xff\xfe password=hunter2\0\x80 10.1.1.1\xc3 h\xe6\x98\0carol@acme.com\xff"s),
            "\xff\xfe password=<secret>\0\x80 198.51.100.1\xc3 h\xe6\x98\0email-1@example.com\xff"s);

  // Random bytes: whatever the rules find by chance, the output holds no known
  // secret and the redactor neither crashes nor loops.
  std::mt19937 random(38);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  noise.insert(noise.size() / 2, "Wm9vS2V5c2VjcmV0MTIz");
  EXPECT_EQ(RedactOnce(noise).find("Wm9vS2V5c2VjcmV0MTIz"), std::string::npos);
}

// Log text as the bundle's excerpts hold it, private names and secrets among
// the client's own lines.
std::string RealisticLog(size_t bytes) {
  const std::string lines[] = {
      "2023-05-16 02:00:05.019 [WARN] [uploader] PutObject attempt 1 failed: Put "
      "\"https://depot-cn-hangzhou.vlt.example.com/c-000a1b2c3d4e5f60/chunks/8e/8e41f0\" : dial tcp 198.51.100.24:443: "
      "i/o timeout\n",
      "2023-05-16 02:00:00.151 [INFO] [job j-00b71c6a11] source /data/www, 18240 files to examine\n",
      "2023-05-16 11:42:17.560 [ERROR] [api] DescribeBackupPlans failed: RequestTimeTooSkewed: The difference between "
      "the request time and the current time is too large. (request time 2023-05-16T03:24:02Z)\n",
      "2023-05-17 02:00:15.004 [WARN] [api] ReportJobState failed: Post "
      "\"https://vlt.cn-hangzhou.example.com/api/v1/jobs/j-00b71c7e42/state\": proxyconnect tcp: dial tcp 10.8.0.12:3128: "
      "connect: connection refused\n",
      "2023-05-17 02:00:16.001 [DEBUG] [http] > Authorization: AWS4-HMAC-SHA256 "
      "Credential=LTAI5tB9yXkWmZq1ePa3/20230517/cn-hangzhou/depot/aws4_request, Signature=fe5f80f77d5fa3be\n",
      "2023-05-17 02:00:17.114 [INFO] [main] vevirorad 2.14.3 started on db-prod-01 by alice, config "
      "/home/alice/.vlt/agent.yaml, proxy http://bob:pw@proxy.corp.acme.com:3128\n",
  };
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += lines[i % std::size(lines)];
  return text;
}

// Seconds one fresh redactor takes over text.
double RedactionSeconds(const std::string& text) {
  Redactor redactor(TestService(), TestKnown());
  auto start = std::chrono::steady_clock::now();
  redactor.Redact(text);
  return testing::SecondsSince(start);
}

// Linear time is told by how the time grows with the text, not by a figure
// that a debug build under the sanitizers, forty times slower, cannot meet:
// eight times the text must take at most about eight times as long (a rule
// gone quadratic takes sixty-four), with a little slack for timers.
TEST(Redactor, RedactsInLinearTime) {
  constexpr size_t kSize = 8 << 20;
  std::string log = RealisticLog(kSize);
  Redactor redactor(TestService(), TestKnown());
  auto start = std::chrono::steady_clock::now();
  std::string out = redactor.Redact(log);
  double seconds = testing::SecondsSince(start);
  std::printf("redacted %.1f MiB of log text in %.3f s: %.0f MiB/s\n", kSize / 1048576.0, seconds,
              kSize / 1048576.0 / seconds);
  EXPECT_EQ(out.find("LTAI5tB9yXkWmZq1ePa3"), std::string::npos);
  EXPECT_EQ(out.find("alice"), std::string::npos);
  const double eighth = RedactionSeconds(RealisticLog(kSize / 8));
  EXPECT_LT(seconds, 16 * eighth + testing::Scaled(0.05));

  // Text that each rule's search stumbles over, without end or closing.
  const std::string worst[] = {"@", "a@", "a.", "1.", "::", "a:", "://", "\"-", "key ", "key=", "password=\"",
                               "-----BEGIN ", "-----BEGIN PRIVATE KEY-----", "/home/", "?token=", "uid=1(",
                               "eyJhbGciOiJIUzI1NiJ9.", "Authorization: \"", "k.key ", "用户 '"};
  for (const std::string& unit : worst) {
    std::string small, large;
    while (small.size() < (256u << 10)) small += unit;
    while (large.size() < (2u << 20)) large += unit;
    const double small_seconds = RedactionSeconds(small);
    EXPECT_LT(RedactionSeconds(large), 16 * small_seconds + testing::Scaled(0.05)) << unit;
  }
}

}  // namespace
}  // namespace qv::redact
