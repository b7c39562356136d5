// The remote address a network finding names: the web address taken from the
// log line that carried it, as raw bytes. Pure, so any byte sequence is valid input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/first_seen.h"

namespace qv::check {

// The leftmost match of "http.*com/|http.*com" in line (left alternative
// preferred, "." any byte but a line feed), one trailing "/" dropped; empty when none.
std::string RemoteAddress(std::string_view line);

// The distinct remote addresses of one problem, in order of first appearance:
// at most kMaxAddresses of them, together at most kMaxAddressBytes long.
using DistinctAddresses = FirstSeen<std::string>;

inline constexpr size_t kMaxAddresses = 32;
inline constexpr size_t kMaxAddressBytes = 65536;

// Adds address unless it is empty (the line named none), kept already, or
// past one dropped.
void AddAddress(DistinctAddresses& addresses, std::string_view address);

// Adds from's addresses after into's, in their order, and its `more`.
void MergeAddresses(DistinctAddresses& into, const DistinctAddresses& from);

}  // namespace qv::check
