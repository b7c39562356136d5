// Secrets masked where a process's own words carry them: its command line's
// option values and NAME=VALUE pairs whose name is a secret's, and a unit's Environment=.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::bundle {

// What stands where a secret stood.
inline constexpr std::string_view kMasked = "<secret>";

// Whether name (an option without its dashes, a variable, a key) names a
// secret: -s and -i aside, any name holding secret, password, token, key,
// auth, credential and their kin, in any case and with any separators.
// Masking more than a secret costs a reader little; missing one is a leak.
bool IsSecretName(std::string_view name);

// text with the value of every NAME=VALUE pair whose name is a secret's
// masked, up to the next separator (space, comma, semicolon, ampersand, end).
std::string MaskSecretPairs(std::string_view text);

// entry (an environment entry, an argument) as NAME=<secret> where it is
// NAME=VALUE and NAME is a secret's, whatever VALUE holds; else MaskSecretPairs(entry).
std::string MaskSecretEntry(std::string_view entry);

// args with the value of a secret's option (-s, -i, --secret, -password, ...),
// as the next argument or after its '=', masked whole, and MaskSecretEntry
// applied to every other argument. args[0] is the program, kept.
std::vector<std::string> MaskCommandLine(std::vector<std::string> args);

}  // namespace qv::bundle
