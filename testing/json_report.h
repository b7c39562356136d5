// The JSON report under test: qv's standard output under -json holds one
// document, valid against the shipped schema, that agrees with the text report.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qv::testing {

using Json = nlohmann::json;

// text (the text report or an error line) as far as the document can tell
// it. The document holds U+FFFD for a sequence that is not UTF-8, where the
// text quotes each such byte as \xHH: each run of those, raw or escaped, and
// each run of U+FFFD becomes one U+FFFD.
std::string AsInDocument(const std::string& text);

// A field the text report takes from the logs and their names (the log
// directory, a day, an address, an error's path) from the document's value of
// it, as AsInDocument has the report print it: quoted as QuoteIfUnprintable
// quotes, and also where it holds U+FFFD, which stood for bytes that were not UTF-8.
std::string ShownFromDocument(const std::string& value);

// Parses out as exactly one document followed by one line feed; records a
// test failure and gives null otherwise.
Json ParseReport(const std::string& out);

// Validates documents, one a line, against doc/report.schema.json with
// python3-jsonschema: empty when all are valid, else a line "N: where: what"
// per fault, N counting lines from 0.
std::string SchemaErrors(const std::string& documents);

// Parses out; null when it is no document. The document is checked against the
// schema when the test process's tests end, a failure naming the test it came from.
Json ExpectValidReport(const std::string& out);

// The check's text report as doc tells it, in its language: the log directory
// line, then each day's heading and findings or the message; verbose adds each
// finding's tally line as -v prints it.
std::string CheckTextFromReport(const Json& doc, bool verbose);

// Records a failure unless doc's network report agrees with verbose_text, the
// -v text report of the same case: the same verdict lines in order, the same
// tests in order, each reachable exactly where its detail line says connected.
void ExpectNetworkAgrees(const Json& doc, const std::string& verbose_text);

}  // namespace qv::testing
