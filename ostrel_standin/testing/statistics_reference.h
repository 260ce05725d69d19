// A plain reading of the statistics file, beside the query: what each query
// must answer, worked out line by line with nothing kept between queries.
// The statistics fuzz target and the unit tests hold the query to it.
#ifndef OSTREL_STATISTICS_REFERENCE_H
#define OSTREL_STATISTICS_REFERENCE_H

#include <string>

// The answer of StatQuery(facility, name, 0, 0, separator, terminator) over
// the file's bytes; name null for the whole facility, ending in "*" for
// every name that begins with what stands before it.
std::string ReferenceQuery(const std::string& file, const std::string& facility,
                           const char* name, const std::string& separator,
                           const std::string& terminator);
// The answer of StatQueryAll over the file's bytes.
std::string ReferenceQueryAll(const std::string& file);

#endif
