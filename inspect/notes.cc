/*
 * Words two notes, each starting with "qv: " and ending in a line feed, so that several can be
 * joined; the directory is quoted if needed, the region stands as given.
 */
#include "inspect/notes.h"

#include "util/quote.h"

namespace qv::inspect {

std::string NoDayDirectoriesNote(std::string_view log_directory) {
  return "qv: " + QuoteIfNeeded(log_directory) +
         " holds no day directories: is it one day's directory, or a database layout (-t db)?\n";
}

std::string NoEndpointNote(std::string_view region, std::string_view group) {
  return "qv: " + std::string(region) + " has no endpoint for the " + std::string(group) +
         " group in this build's tables; its verdict does not describe this host\n";
}

}  // namespace qv::inspect
