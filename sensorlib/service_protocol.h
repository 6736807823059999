// The wire form of a call between the library and the hardware service (docs/service-protocol.md):
// length-prefixed little-endian frames. Version 1 carries one export call per request; version 2
// adds request kinds, the first of which is a pass: many calls in one request and their results
// in one answer. Pure encoding and decoding, no I/O, so that both ends and the fuzz target share
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export_table.h"

namespace mbsense::wire {

// Version 1: a single call. The answer to a request carries the request's version.
inline constexpr uint16_t kVersion = 1;
// Version 2: a request kind, then what that kind carries. The newest version served.
inline constexpr uint16_t kPassVersion = 2;
// A frame starts with its length: the bytes after these four.
inline constexpr size_t kLengthBytes = 4;
// The largest request body: version, export number and three arguments of five bytes. Anything
// longer is not a request of this version.
inline constexpr size_t kMaxRequestBody = 2 + 2 + 3 * 5;
// The largest answer body: a refusal with its text.
inline constexpr size_t kMaxRefusalText = 200;
inline constexpr size_t kMaxAnswerBody = 2 + 2 + 4 + 2 + kMaxRefusalText;

// The most calls one pass may carry: a refresh of every reading of a board makes some 120.
inline constexpr size_t kMaxPassCalls = 256;
// One call in a pass: its export number and three arguments of five bytes.
inline constexpr size_t kMaxPassCallBytes = 2 + 3 * 5;
inline constexpr size_t kMaxPassBody = 2 + 2 + 2 + kMaxPassCalls * kMaxPassCallBytes;
// A pass answer of refusals only is the largest: status, value, text.
inline constexpr size_t kMaxPassAnswerBody =
    2 + 2 + 2 + kMaxPassCalls * (2 + 4 + 2 + kMaxRefusalText);
// The largest body either side accepts at all, of any version: beyond it nothing is read.
inline constexpr size_t kMaxAnyRequestBody = kMaxPassBody;

// What a version 2 request asks for. Numbers are only ever added.
enum class RequestKind : uint16_t {
  Call = 0,  // a version 1 request: one call
  Pass = 1,  // calls in order, all answered in one frame
};

enum class Status : uint16_t {
  Done = 0,              // the export ran; its value and variables follow
  Refused = 1,           // the caller may not make this call; a line of text follows
  VersionNotServed = 2,  // the request's version is not this service's; the service's follows
  KindNotServed = 3,     // a version 2 request of a kind this service does not know
};

// ---- Requests --------------------------------------------------------------------------------

std::vector<uint8_t> EncodeRequest(const CallFrame& frame);
// A pass of 1 to kMaxPassCalls calls (version 2, kind Pass).
std::vector<uint8_t> EncodePass(const std::vector<CallFrame>& calls);

enum class ParseResult {
  Complete,      // a request was taken from the front of the buffer
  NeedMore,      // the buffer holds the start of a request
  TooLarge,      // the announced length is over what its version allows
  Malformed,     // an unknown export, a body of the wrong length, a flag other than 0 or 1,
                 // a value given for a null pointer, a pass of no calls or too many
  WrongVersion,  // a well-framed request of another version
  UnknownKind    // a well-framed version 2 request of a kind not known here
};

struct ParsedRequest {
  ParseResult result = ParseResult::NeedMore;
  size_t consumed = 0;  // bytes of the buffer the request took (Complete, WrongVersion, UnknownKind)
  uint16_t version = 0;
  RequestKind kind = RequestKind::Call;
  CallFrame frame;               // Call
  std::vector<CallFrame> calls;  // Pass
};

ParsedRequest ParseRequest(const uint8_t* data, size_t size);

// ---- Answers ---------------------------------------------------------------------------------

std::vector<uint8_t> EncodeDone(const CallFrame& frame);
std::vector<uint8_t> EncodeRefused(int32_t returned, std::string_view reason);
std::vector<uint8_t> EncodeVersionNotServed();
std::vector<uint8_t> EncodeKindNotServed();

// The answer to a pass: each call's result in the pass's order. A call whose `refused` is set
// goes as refused, with its returned value and its text from `refusals` (same index).
std::vector<uint8_t> EncodePassAnswer(const std::vector<CallFrame>& results,
                                      const std::vector<std::string>& refusals);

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

struct ParsedPassAnswer {
  bool valid = false;
  Status status = Status::Done;  // Done: `answers` holds one per call
  uint16_t servedVersion = 0;
  std::vector<ParsedAnswer> answers;
};

// Reads the answer body to a pass of `calls`. Valid only when it answers every call, in order,
// each as ParseAnswer would take it; then each Done call's frame receives its results (and only
// then: a damaged answer changes no call).
ParsedPassAnswer ParsePassAnswer(const uint8_t* body, size_t size, std::vector<CallFrame>& calls);

// ---- Checks of what a service answers ----------------------------------------------------------

// True when every value `after` holds is one the export can give for the call `before`: its
// returned value, and each variable either left as it was or in the export's range. A service
// that answers otherwise is not to be believed.
bool WithinExportRange(const CallFrame& before, const CallFrame& after);

// A text from the service as one printable line: control characters (C0, DEL, C1) removed, bytes
// that are not UTF-8 replaced by '?'.
std::string PrintableLine(std::string_view text);

}  // namespace mbsense::wire
