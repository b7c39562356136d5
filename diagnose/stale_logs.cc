/*
 * Works out the age of the logs from a modification time and a clock reading that the caller
 * passes in. One function reads the time from disk; the other only calculates, so it can be run
 * for any moment. A recent write settles both layouts as not stale, and only otherwise does the
 * age in seconds or the day's name count.
 */
#include "diagnose/stale_logs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

namespace qv::diagnose {
namespace {

constexpr int64_t kDay = 86400;

}  // namespace

std::optional<int64_t> LastWritten(const check::CheckResult& check) {
  // Without a newest day the path would end at the log directory itself and give its time instead.
  if (!check.log_path || (!check.single_file && check.dated.newest.empty())) return std::nullopt;
  std::string path = *check.log_path + "/" + (check.single_file ? std::string("agent.log") : check.dated.newest);
  struct stat info {};
  // The entry itself, as the walk read it: a link is no day and no log.
  if (fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_mtim.tv_sec);
}

std::optional<StaleLogs> StaleLogsAt(const check::CheckResult& check, std::optional<int64_t> written, int64_t now) {
  // An unknown time is not lately, so a dated day is then judged by its name alone. Exactly 604800
  // s still counts as lately.
  bool written_lately = written && now - *written <= kStaleAfterDays * kDay;
  if (check.single_file) {
    if (!written || written_lately) return std::nullopt;
    // Division rounds down: 604801 s is stale yet reported as 7 days.
    return StaleLogs{(now - *written) / kDay, true};
  }
  std::optional<std::chrono::year_month_day> newest = check::DateOfDay(check.dated.newest);
  if (!newest || written_lately) return std::nullopt;
  std::time_t at = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&at, &local) == nullptr) return std::nullopt;
  std::chrono::year_month_day today{std::chrono::year(local.tm_year + 1900),
                                    std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                    std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  // Counts calendar dates, so the hour plays no part: July 12 to July 20 is 8. A future day gives
  // a negative number and is not stale.
  int64_t days = (std::chrono::sys_days(today) - std::chrono::sys_days(*newest)).count();
  if (days <= kStaleAfterDays) return std::nullopt;
  return StaleLogs{days, false};
}

}  // namespace qv::diagnose
