#include "output/check_texts.h"

namespace qv {
namespace {

// The messages that were English from the start read the same in both
// languages, so a script that matches them works whichever the operator picks.
constexpr CheckTexts kZh = {
    .located = "客户端日志路径为{path}\n",
    .day_heading = "\n在{day}，检测到如下问题：\n",
    .network_finding = "本机到{address}的请求异常{identifier}，{solution}，详情请参考{link}。\n",
    .network_finding_no_address = "本机到的请求异常{identifier}，{solution}，详情请参考{link}。\n",
    .source_finding = "{identifier}，{solution}，详情请参考{link}。\n",
    .nothing_found =
        "{path}检测完成，未发现异常。若需要进一步检测，建议指定路径或进行网络检测。参考:{link}\n",
    .client_not_running = "vlt客户端进程未启动，建议参照{link} 检查并修复运行状态\n",
    .process_list_incomplete = "进程列表未能完整读取，无法判断vlt客户端是否运行，建议稍后重试或用-l指定日志路径\n",
    .path_missing = "Cannot find agent installation path\n",
    .not_a_directory = "Error: log path is not dir",
    .unsupported_source_type = "Not supported sourceType {type}",
};

constexpr CheckTexts kEn = {
    .located = "Client log directory: {path}\n",
    .day_heading = "\nProblems found on {day}:\n",
    .network_finding = "The client logged \"{identifier}\" for requests from this host to {address}. "
                       "{solution} Details: {link}\n",
    .network_finding_no_address = "The client logged \"{identifier}\" for requests from this host. {solution} "
                                  "Details: {link}\n",
    .source_finding = "The client logged \"{identifier}\" as an error. {solution} Details: {link}\n",
    .nothing_found = "{path}: check complete, no known problem found. To look further, name the log "
                     "directory with -l or run the network check (-a network). See: {link}\n",
    .client_not_running = "The vlt client process is not running. See {link} to check it and bring it "
                          "back up.\n",
    .process_list_incomplete = "The process list could not be read whole, so whether the vlt client runs is not "
                               "known. Try again later, or name the log directory with -l.\n",
    .path_missing = kZh.path_missing,
    .not_a_directory = kZh.not_a_directory,
    .unsupported_source_type = kZh.unsupported_source_type,
};

}  // namespace

const CheckTexts& CheckTextsIn(Language language) { return language == Language::kEn ? kEn : kZh; }

}  // namespace qv
