// Links into the service's documentation site, whose address is set once in
// the build (QV_DOC_SITE, known to this piece alone) and shared with the compiled-in catalogue.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The site's address, without a trailing slash.
std::string_view DocSite();

// The site address followed by path, e.g. "/document_detail/463115.html".
std::string DocLink(std::string_view path);

}  // namespace qv
