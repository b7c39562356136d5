// Links into the service's documentation site, whose address is set once in
// the build (QV_DOC_SITE) and shared with the compiled-in catalogue.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kDocSite = QV_DOC_SITE;

// The site address followed by path, e.g. "/document_detail/463115.html".
inline std::string DocLink(std::string_view path) {
  return std::string(kDocSite) + std::string(path);
}

}  // namespace qv
