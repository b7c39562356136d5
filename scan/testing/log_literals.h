// Literals like the messages the scan looks for in real logs, fixed here so
// that the scan's tests and fuzz target do not move when the catalogue does.
#pragma once

#include <string_view>
#include <vector>

namespace qv::scan::testing {

// Twelve literals: ASCII ones of every length up to a long sentence, one that
// ends in a colon (the 6th), and UTF-8 ones (the 8th to 12th, the 11th and
// 12th sharing their first bytes).
inline const std::vector<std::string_view>& LogLiterals() {
  static const std::vector<std::string_view> literals = {
      "i/o timeout",
      "An existing connection was forcibly closed by the remote host",
      "No connection could be made because the target machine actively refused it.",
      "This is usually a temporary error during hostname resolution and means that the local server did "
      "not receive a response from an authoritative server.",
      "The process cannot access the file because it is being used by another process.",
      "failed to execute query LOCK TABLES FOR BACKUP:",
      "The difference between the request time and the current time is too large.",
      "该登录名没有足够的权限",
      "无法覆盖文件",
      "不存在。请确保正确地输入了该名称。",
      "因为该数据库参与了数据库镜像会话或可用性组。某些操作不允许对正在参与数据库镜像会话或可用性组的数据库执行。",
      "因为该数据库已配置用于数据库镜像或已联接到某一可用性组。如果想要还原该数据库，请使用 ALTER DATABASE "
      "删除镜像或从其可用性组中删除该数据库。",
  };
  return literals;
}

}  // namespace qv::scan::testing
