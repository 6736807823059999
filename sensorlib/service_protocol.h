// The wire form of a call between the library and the hardware service (docs/service-protocol.md):
// length-prefixed little-endian frames, one request and one answer per call. Pure encoding and
// decoding, no I/O, so that both ends and the fuzz target share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export_table.h"

namespace mbsense::wire {

inline constexpr uint16_t kVersion = 1;
// A frame starts with its length: the bytes after these four.
inline constexpr size_t kLengthBytes = 4;
// The largest request body: version, export number and three arguments of five bytes. Anything
// longer is not a request of this version.
inline constexpr size_t kMaxRequestBody = 2 + 2 + 3 * 5;
// The largest answer body: a refusal with its text.
inline constexpr size_t kMaxRefusalText = 200;
inline constexpr size_t kMaxAnswerBody = 2 + 2 + 4 + 2 + kMaxRefusalText;

enum class Status : uint16_t {
  Done = 0,              // the export ran; its value and variables follow
  Refused = 1,           // the caller may not make this call; a line of text follows
  VersionNotServed = 2,  // the request's version is not this service's; the service's follows
};

// ---- Requests --------------------------------------------------------------------------------

std::vector<uint8_t> EncodeRequest(const CallFrame& frame);

enum class ParseResult {
  Complete,     // a request was taken from the front of the buffer
  NeedMore,     // the buffer holds the start of a request
  TooLarge,     // the announced length is over kMaxRequestBody
  Malformed,    // an unknown export, a body of the wrong length, a flag other than 0 or 1,
                // a value given for a null pointer
  WrongVersion  // a well-framed request of another version
};

struct ParsedRequest {
  ParseResult result = ParseResult::NeedMore;
  size_t consumed = 0;  // bytes of the buffer the request took (Complete, WrongVersion)
  uint16_t version = 0;
  CallFrame frame;
};

ParsedRequest ParseRequest(const uint8_t* data, size_t size);

// ---- Answers ---------------------------------------------------------------------------------

std::vector<uint8_t> EncodeDone(const CallFrame& frame);
std::vector<uint8_t> EncodeRefused(int32_t returned, std::string_view reason);
std::vector<uint8_t> EncodeVersionNotServed();

struct ParsedAnswer {
  bool valid = false;
  Status status = Status::Done;
  int32_t returned = 0;
  std::string reason;  // Refused
  uint16_t servedVersion = 0;
};

// Reads an answer body (without its length prefix) to a request for `frame`'s export; on Done
// the variables of `frame` receive the service's values.
ParsedAnswer ParseAnswer(const uint8_t* body, size_t size, CallFrame& frame);

}  // namespace mbsense::wire
