/*
 * Gives an endpoint group its wording: WordsOf picks one constant row for the group, and the
 * public functions return one column of that row by language or by use. A wording changed in a row
 * reaches the functions that read that column, with no other edit here.
 */
#include "output/group_words.h"

namespace qv {
namespace {

struct GroupWords {
  std::string_view zh;  // title and place alike
  std::string_view en_title;
  std::string_view en_place;
  std::string_view en_note;
};

constexpr GroupWords kControlApi = {"管控网络", "Control API", "control API", "control API"};
constexpr GroupWords kMessaging = {"管控（通信）网络", "Messaging (MQTT)", "messaging", "messaging (MQTT)"};
constexpr GroupWords kData = {"数据网络", "Data (object storage)", "data", "data"};
constexpr GroupWords kDatabaseControl = {"管控专线地址", "Database control", "database control", "database control"};

// The reference is to a namespace constant built from literals, so views taken from it stay valid
// for the whole run. The return after the switch also serves a value outside the enumerators.
const GroupWords& WordsOf(network::EndpointGroup group) {
  switch (group) {
    case network::EndpointGroup::kControlApi: return kControlApi;
    case network::EndpointGroup::kMessaging: return kMessaging;
    case network::EndpointGroup::kData: return kData;
    case network::EndpointGroup::kDatabaseControl: break;
  }
  return kDatabaseControl;
}

}  // namespace

std::string_view GroupTitle(network::EndpointGroup group, Language language) {
  return language == Language::kEn ? WordsOf(group).en_title : WordsOf(group).zh;
}

std::string_view GroupPlace(network::EndpointGroup group, Language language) {
  return language == Language::kEn ? WordsOf(group).en_place : WordsOf(group).zh;
}

std::string_view GroupInNote(network::EndpointGroup group) { return WordsOf(group).en_note; }

}  // namespace qv
