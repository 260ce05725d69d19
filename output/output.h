// Response output: every byte of the response passes through these routines.
#ifndef TVSTAT_OUTPUT_OUTPUT_H
#define TVSTAT_OUTPUT_OUTPUT_H

#include <cstdint>

// The format and up to four arguments, written with nothing added.
uint16_t PrintText(const char* format, ...);
// The same, followed by a line feed.
uint16_t PrintLine(const char* format, ...);
// A message of the catalogue as the format, followed by a line feed.
uint16_t PrintMessage(uint32_t number, ...);
// A text of length bytes (at most 255, no NUL among them) written as it
// stands, as one piece: for pieces that their caller puts together, such as
// the pairs of a listing.
uint16_t PrintPieceN(const char* text, uint32_t length);
// The pair "name=value;" of a record whose bytes are "name TAB value" and one
// more byte, none of them a NUL, the pair of at most 255 bytes: as one piece,
// as PrintPieceN writes the pair put together.
void PrintRecordPair(const char* record, uint32_t nameLength, uint32_t valueLength);

enum : uint32_t {
  kMessageProtocolError = 13074,
  kMessageNotAuthenticated = 13075,
  kMessageStatisticsError = 13076,
  kMessageServerNameFound = 13077,
};

#endif
