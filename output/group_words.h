// The endpoint groups as people read them named, in every language: the one
// place those names are spelled (machine_words spells them for programs).
#pragma once

#include <string_view>

#include "common/language.h"
#include "network/tables.h"

namespace qv {

// The group as it heads a line or a sentence: "Control API", "Messaging
// (MQTT)", "Data (object storage)", "Database control"; "管控网络"….
std::string_view GroupTitle(network::EndpointGroup group, Language language);

// The group as a host's place names it, after the host: "control API",
// "messaging", "data", "database control"; in Chinese as the title.
std::string_view GroupPlace(network::EndpointGroup group, Language language);

// The group within a note's sentence (notes are English in every report):
// "control API", "messaging (MQTT)", "data", "database control".
std::string_view GroupInNote(network::EndpointGroup group);

}  // namespace qv
