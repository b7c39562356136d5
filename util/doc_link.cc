/*
 * Appends a path, leading slash included, to the build's site address.
 */
#include "util/doc_link.h"

namespace qv {

std::string_view DocSite() { return QV_DOC_SITE; }

std::string DocLink(std::string_view path) { return std::string(DocSite()) + std::string(path); }

}  // namespace qv
