// Writes a deterministic tree of backup-client logs for the scan benchmarks,
// lines as the client writes them. Either day directories 2024-01-01.. of
// eight large files each, a known problem on about one line in 20,000 (with
// --errors, every fifth line an error line no recipe knows, of 50 kinds; with
// --without-errors, the same tree without those lines); or
// (--jobs) days of many job logs of about 1 KiB, one job in 50 failing with a
// known problem; or (--long-lines) many days from 2021-01-01 on, each one file
// holding every identifier once, each on a line of LINE_BYTES.
//
// Usage: make_log_tree [--errors|--without-errors] IDENTIFIERS OUT_DIR TOTAL_BYTES
//        make_log_tree --jobs IDENTIFIERS OUT_DIR DAYS JOBS_PER_DAY
//        make_log_tree --long-lines IDENTIFIERS OUT_DIR DAYS LINE_BYTES
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kDays = 10;
constexpr int kFilesPerDay = 8;
constexpr uint64_t kProblemEvery = 20000;
constexpr uint64_t kJobFailsEvery = 50;

std::mt19937_64 rng(0x71766c6f67ULL);  // raw outputs only: the same tree everywhere

uint64_t Pick(uint64_t n) { return rng() % n; }

template <size_t N>
const char* OneOf(const char* const (&items)[N]) { return items[Pick(N)]; }

const char* const kFolders[] = {"/data/share/财务报表/2023", "/data/share/项目资料/设计稿", "/home/admin/photos/2023-12",
                                "/var/lib/mysql/backup", "/data/share/合同扫描件", "/srv/www/uploads/images",
                                "/data/share/市场部/活动方案", "/opt/app/releases/v2.14.3"};
const char* const kNames[] = {"年度汇总.xlsx", "IMG_20231208_101512.jpg", "ibdata1", "客户名单.docx", "index.html",
                              "报价单-最终版.pdf", "app.tar.gz", "会议纪要.txt", "mysql-bin.000231", "logo@2x.png"};
const char* const kRegions[] = {"cn-hangzhou", "cn-shanghai", "cn-beijing", "cn-shenzhen"};

std::string Hex(int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIx64, digits, uint64_t(rng() & ((digits >= 16) ? ~0ULL : ((1ULL << (4 * digits)) - 1))));
  return text;
}

std::string Depot(const char* region) { return std::string("https://depot-") + region + ".vlt.example.com"; }

// One ordinary line's message, with its level and source location.
std::string Ordinary(const char* region) {
  char text[512];
  switch (Pick(10)) {
    case 0: case 1: case 2:
      std::snprintf(text, sizeof text, "[INFO] [uploader.go:212] upload chunk %d/%d of %s/%s (%d bytes) to %s/vault-%s/chunks/%s done in %dms",
                    int(Pick(400)), 400, OneOf(kFolders), OneOf(kNames), int(Pick(4194304)), Depot(region).c_str(),
                    Hex(8).c_str(), Hex(16).c_str(), int(Pick(900) + 20));
      break;
    case 3: case 4:
      std::snprintf(text, sizeof text, "[DEBUG] [scanner.go:88] scanned %s/%s: size=%d mtime=%d changed=%s",
                    OneOf(kFolders), OneOf(kNames), int(Pick(1 << 30)), int(1700000000 + Pick(5000000)),
                    Pick(4) ? "false" : "true");
      break;
    case 5:
      std::snprintf(text, sizeof text, "[INFO] [job.go:145] job j-%s snapshot s-%s progress %d%% (%d/%d files, %d MiB)",
                    Hex(12).c_str(), Hex(12).c_str(), int(Pick(100)), int(Pick(50000)), 50000, int(Pick(200000)));
      break;
    case 6:
      std::snprintf(text, sizeof text, "[DEBUG] [dedup.go:77] chunk %s already stored in vault-%s, skipped",
                    Hex(16).c_str(), Hex(8).c_str());
      break;
    case 7:
      std::snprintf(text, sizeof text, "[DEBUG] [mqtt.go:301] heartbeat sent to mqtt-%s.vlt.example.com:1883 seq=%d client=c-%s",
                    region, int(Pick(1000000)), Hex(10).c_str());
      break;
    case 8:
      std::snprintf(text, sizeof text, "[WARN] [retry.go:57] Post \"%s/vault-%s/chunks/%s\": context deadline exceeded (Client.Timeout exceeded while awaiting headers), retry %d of 5 in %ds",
                    Depot(region).c_str(), Hex(8).c_str(), Hex(16).c_str(), int(Pick(5) + 1), int(Pick(30) + 1));
      break;
    default:
      std::snprintf(text, sizeof text, "[INFO] [worker.go:410] task t-%s: %s/%s backed up, %d KiB/s, connection to 10.%d.%d.%d:443 reused",
                    Hex(8).c_str(), OneOf(kFolders), OneOf(kNames), int(Pick(80000)), int(Pick(256)), int(Pick(256)),
                    int(Pick(256)));
  }
  return text;
}

// A line that carries identifier, worded as the client reports that failure.
std::string Problem(const std::string& identifier, const char* region) {
  std::string url = Depot(region) + "/vault-" + Hex(8) + "/chunks/" + Hex(16);
  return "[ERROR] [transport.go:94] Post \"" + url + "\": dial tcp 10." + std::to_string(Pick(256)) + "." +
         std::to_string(Pick(256)) + ".3:443: " + identifier;
}

// Every this many lines, with --errors, an error line of no recipe.
constexpr uint64_t kErrorEvery = 5;
constexpr int kErrorKinds = 50;
std::mt19937_64 error_rng(0x6b696e6473ULL);  // apart from rng, so that the tree without them is the same

// One error line no recipe knows (none of the catalogue's texts is in it), of
// kind (0 to kErrorKinds - 1): ten messages, each from five components, with
// the variable parts real ones have.
std::string UnknownError(int kind) {
  static const char* const kComponents[] = {"uploader", "api", "scheduler", "snapshot", "catalog"};
  auto number = [](uint64_t n) { return std::to_string(error_rng() % n); };
  auto hex = [](int digits) {
    std::string text;
    for (int k = 0; k < digits; ++k) text += "0123456789abcdef"[error_rng() % 16];
    return text;
  };
  std::string message;
  switch (kind % 10) {
    case 0: message = "x509: certificate signed by unknown authority (possibly because of \"crypto/rsa: verification error\" while trying to verify candidate authority certificate \"vlt-ca-" + number(9) + "\")"; break;
    case 1: message = "PutObject vault-" + hex(8) + "/chunks/" + hex(16) + ": 403 InvalidAccessKeyId: The access key id you provided does not exist in our records."; break;
    case 2: message = "open /data/share/" + hex(6) + "/" + number(100000) + ".dat: permission denied"; break;
    case 3: message = "snapshot s-" + hex(12) + ": lvcreate exited with status " + number(6) + ": Insufficient free space"; break;
    case 4: message = "catalog update: database is locked (retry " + number(5) + " of 5)"; break;
    case 5: message = "read tcp 10." + number(256) + "." + number(256) + ".7:" + number(60000) + "->10.1.2.3:443: read: stream error: stream ID " + number(1000) + "; INTERNAL_ERROR"; break;
    case 6: message = "decode manifest m-" + hex(10) + ": unexpected EOF at offset " + number(1 << 20); break;
    case 7: message = "quota exceeded for vault-" + hex(8) + ": used " + number(5000) + " GiB of 5000 GiB"; break;
    case 8: message = "write /var/cache/vlt/part-" + hex(8) + ": no space left on device"; break;
    default: message = "token refresh for c-" + hex(16) + " rejected: 401 Unauthorized"; break;
  }
  return std::string("[ERROR] [") + kComponents[kind / 10] + "] " + message;
}

std::vector<std::string> ReadLines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// What --errors and --without-errors ask for: the error lines, or the same tree without them.
enum class Errors { kNone, kWith, kWithout };

void WriteFile(const std::string& path, int day, uint64_t bytes, const std::vector<std::string>& identifiers,
               Errors errors) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const char* region = OneOf(kRegions);
  uint64_t written = 0;
  uint64_t lines = 0;
  for (uint64_t ms = Pick(3600000); written < bytes; ms += Pick(200)) {
    char stamp[40];
    uint64_t t = ms % 86400000;
    std::snprintf(stamp, sizeof stamp, "2024-01-%02d %02d:%02d:%02d.%03d ", day + 1, int(t / 3600000),
                  int(t / 60000 % 60), int(t / 1000 % 60), int(t % 1000));
    std::string line = stamp;
    line += Pick(kProblemEvery) == 0 ? Problem(identifiers[Pick(identifiers.size())], region) : Ordinary(region);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
    if (errors != Errors::kNone && ++lines % (kErrorEvery - 1) == 0) {
      std::string error = stamp + UnknownError(static_cast<int>(error_rng() % kErrorKinds)) + "\n";
      if (errors == Errors::kWith) std::fwrite(error.data(), 1, error.size(), out);
    }
  }
  std::fclose(out);
}

// A job's log: it starts, uploads a few files and ends, failing one time in kJobFailsEvery.
void WriteJob(const std::string& dir, int day, const std::vector<std::string>& identifiers) {
  std::string job = "j-" + Hex(10);
  std::string path = dir + "/job_" + job + ".log";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const char* region = OneOf(kRegions);
  uint64_t t = Pick(86000000);
  auto line = [&](const std::string& text) {
    char stamp[40];
    t += Pick(3000);
    std::snprintf(stamp, sizeof stamp, "2024-01-%02d %02d:%02d:%02d.%03d ", day + 1, int(t / 3600000 % 24),
                  int(t / 60000 % 60), int(t / 1000 % 60), int(t % 1000));
    std::fputs((stamp + text + "\n").c_str(), out);
  };
  line("[INFO] [job " + job + "] source " + OneOf(kFolders) + ", " + std::to_string(Pick(50000)) + " files to examine");
  for (uint64_t k = 0, n = 3 + Pick(5); k < n; ++k) line(Ordinary(region));
  if (Pick(kJobFailsEvery) == 0) {
    line(Problem(identifiers[Pick(identifiers.size())], region));
    line("[ERROR] [job " + job + "] finished: failed, 0 of " + std::to_string(Pick(100)) + " changed files uploaded");
  } else {
    line("[INFO] [job " + job + "] finished: ok, " + std::to_string(Pick(100)) + " changed files uploaded");
  }
  std::fclose(out);
}

// A day of one file: each identifier once, at the end of a line of
// line_bytes that holds a failed request's body (hex, so no "com" to stretch
// its address).
void WriteLongLines(const std::string& path, const std::string& date, size_t line_bytes,
                    const std::vector<std::string>& identifiers) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const char* region = OneOf(kRegions);
  for (const std::string& identifier : identifiers) {
    std::string line = date + " 03:00:00.000 [ERROR] [transport.go:94] Post \"" + Depot(region) + "/vault-" +
                       Hex(8) + "\": body ";
    size_t end = line.size() + identifier.size() + 2;
    for (size_t room = line_bytes > end ? line_bytes - end : 0; room > 0;) {
      std::string hex = Hex(16);
      size_t taken = std::min(room, hex.size());
      line.append(hex, 0, taken);
      room -= taken;
    }
    line += " " + identifier + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::fclose(out);
}

// "2021-01-01" and the days after it, day 0 first.
std::string DateAfter(int day) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2021, month = 0;
  for (;;) {
    int in_month = kMonthDays[month] + (month == 1 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
    if (day < in_month) break;
    day -= in_month;
    if (++month == 12) {
      month = 0;
      ++year;
    }
  }
  char name[40];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d", year, month + 1, day + 1);
  return name;
}

std::string DayName(int day) {
  char name[16];
  std::snprintf(name, sizeof name, "2024-01-%02d", day % 31 + 1);
  return name;
}

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--errors|--without-errors] IDENTIFIERS OUT_DIR TOTAL_BYTES\n"
               "       %s --jobs IDENTIFIERS OUT_DIR DAYS JOBS_PER_DAY\n"
               "       %s --long-lines IDENTIFIERS OUT_DIR DAYS LINE_BYTES\n",
               self, self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Errors errors = Errors::kNone;
  if (argc > 1 && (std::string(argv[1]) == "--errors" || std::string(argv[1]) == "--without-errors")) {
    errors = std::string(argv[1]) == "--errors" ? Errors::kWith : Errors::kWithout;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  bool jobs = argc > 1 && std::string(argv[1]) == "--jobs";
  bool long_lines = argc > 1 && std::string(argv[1]) == "--long-lines";
  if (argc != (jobs || long_lines ? 6 : 4)) return Usage(argv[0]);
  char** args = argv + (jobs || long_lines ? 2 : 1);
  std::vector<std::string> identifiers = ReadLines(args[0]);
  if (identifiers.empty()) {
    std::fprintf(stderr, "%s: no identifiers\n", args[0]);
    return 1;
  }
  std::string root = args[1];
  mkdir(root.c_str(), 0755);
  if (long_lines) {
    int days = std::atoi(args[2]);
    long line_bytes = std::atol(args[3]);
    if (days < 1 || line_bytes < 1) return Usage(argv[0]);
    for (int day = 0; day < days; ++day) {
      std::string dir = root + "/" + DateAfter(day);
      mkdir(dir.c_str(), 0755);
      WriteLongLines(dir + "/client.0.log", DateAfter(day), static_cast<size_t>(line_bytes), identifiers);
    }
    return 0;
  }
  if (jobs) {
    int days = std::atoi(args[2]), per_day = std::atoi(args[3]);
    if (days < 1 || days > 31 || per_day < 1) return Usage(argv[0]);
    for (int day = 0; day < days; ++day) {
      std::string dir = root + "/" + DayName(day);
      mkdir(dir.c_str(), 0755);
      for (int job = 0; job < per_day; ++job) WriteJob(dir, day, identifiers);
    }
    return 0;
  }
  uint64_t per_file = std::strtoull(args[2], nullptr, 10) / (kDays * kFilesPerDay);
  for (int day = 0; day < kDays; ++day) {
    std::string dir = root + "/" + DayName(day);
    mkdir(dir.c_str(), 0755);
    for (int file = 0; file < kFilesPerDay; ++file) {
      WriteFile(dir + "/client." + std::to_string(file) + ".log", day, per_file, identifiers, errors);
    }
  }
  return 0;
}
