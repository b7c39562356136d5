#include "diagnose/region_guess.h"

#include <algorithm>
#include <map>

#include "network/tables.h"
#include "util/ascii.h"

namespace qv::diagnose {
namespace {

constexpr network::EndpointGroup kGroups[] = {network::EndpointGroup::kControlApi, network::EndpointGroup::kMessaging,
                                              network::EndpointGroup::kData,
                                              network::EndpointGroup::kDatabaseControl};

bool SameName(std::string_view a, std::string_view b) {
  return !a.empty() && SameAsciiCaseless(a, b);
}

std::optional<HostPlace> TableName(const network::EndpointTables& tables, std::string_view host) {
  for (network::EndpointGroup group : kGroups) {
    for (const auto& [region, names] : network::TableOf(tables, group)) {
      std::optional<network::NamePath> path;
      if (SameName(names.Pub, host)) path = network::NamePath::kPublic;
      else if (SameName(names.Vpc, host)) path = network::NamePath::kPrivate;
      if (!path) continue;
      HostPlace place{std::nullopt, group, path};
      if (network::SupportedRegion(tables, region)) place.region = region;
      return place;
    }
  }
  return std::nullopt;
}

// Whether id stands in label as the whole label or as whole dash-separated parts of it.
bool CarriesRegion(std::string_view label, std::string_view id) {
  for (size_t at = label.find(id); at != std::string_view::npos; at = label.find(id, at + 1)) {
    bool starts = at == 0 || label[at - 1] == '-';
    bool ends = at + id.size() == label.size() || label[at + id.size()] == '-';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

HostPlace PlaceOf(const network::EndpointTables& tables, std::string_view host) {
  if (std::optional<HostPlace> place = TableName(tables, host)) return *place;
  HostPlace place;
  size_t longest = 0;
  for (const auto& [region, names] : network::TableOf(tables, network::EndpointGroup::kData)) {
    if (region.size() <= longest) continue;
    for (size_t start = 0; start <= host.size();) {
      size_t end = std::min(host.find('.', start), host.size());
      if (CarriesRegion(host.substr(start, end - start), region)) {
        place.region = region;
        longest = region.size();
        break;
      }
      start = end + 1;
    }
  }
  return place;
}

RegionChoice ChooseRegion(const network::EndpointTables& tables, const std::vector<check::Evidence>& evidence,
                          std::string_view option_region) {
  // Hosts per region with their lines, in the order the logs named them.
  std::map<std::string, NamedRegion, std::less<>> named;
  std::map<std::string, int64_t> host_lines;
  for (const check::Evidence& problem : evidence) {
    for (size_t e = 0; e < problem.endpoints.kept.size(); ++e) {
      const std::string& host = problem.endpoints.kept[e].host;
      HostPlace place = PlaceOf(tables, host);
      if (!place.region) continue;
      NamedRegion& region = named[*place.region];
      region.id = *place.region;
      region.lines += problem.endpoints.lines[e];
      if (std::find(region.hosts.begin(), region.hosts.end(), host) == region.hosts.end()) region.hosts.push_back(host);
      host_lines[host] += problem.endpoints.lines[e];
    }
  }
  for (auto& [id, region] : named) {
    std::stable_sort(region.hosts.begin(), region.hosts.end(),
                     [&](const std::string& a, const std::string& b) { return host_lines[a] > host_lines[b]; });
  }
  RegionChoice choice;
  if (!option_region.empty()) {
    choice.id = std::string(option_region);
    choice.chosen_by = ChosenBy::kOption;
    for (auto& [id, region] : named) {
      if (id == option_region) choice.evidence = region.hosts;
      else choice.others.push_back(region);
    }
    return choice;
  }
  const NamedRegion* most = nullptr;
  for (const auto& [id, region] : named) {
    if (!most || region.lines > most->lines) most = &region;
  }
  if (!most) return choice;
  choice.id = most->id;
  choice.chosen_by = ChosenBy::kLogs;
  choice.evidence = most->hosts;
  return choice;
}

}  // namespace qv::diagnose
