// The fan requests of the hardware service's protocol (docs/service-protocol.md): request kinds
// of version 2 from 256 up, in the same frames as the exports' calls (a 32-bit length, then the
// body), a list of short strings as arguments, and an answer of a status and one text: a line, or
// for the list a TOML document of every output's state. Pure encoding, no I/O: the service,
// mbsensors and the fuzz target share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller.h"

namespace fans::wire {

inline constexpr uint16_t kVersion = 2;
inline constexpr uint16_t kFirstKind = 256;
inline constexpr size_t kMaxRequestBody = 2048;
inline constexpr size_t kMaxArguments = 4;
inline constexpr size_t kMaxArgument = 256;
inline constexpr size_t kMaxAnswerBody = 1 << 20;

enum class Kind : uint16_t {
  List = 256,       // no arguments: every output's state
  Set = 257,        // fan, control ("firmware", "40%", a curve's name)
  Profile = 258,    // profile name
  Reload = 259,     // no arguments: read fans.toml again
  Calibrate = 260,  // fan: start a calibration (its progress is in the list)
  Abort = 261,      // fan: end its calibration now, the fan given back
  Curve = 262,      // fan, sensors, points, hysteresis: a curve of its own (curve_edit.h)
};
inline constexpr Kind kKinds[] = {Kind::List,      Kind::Set,   Kind::Profile, Kind::Reload,
                                  Kind::Calibrate, Kind::Abort, Kind::Curve};
// The arguments each kind takes, and whether it changes anything (root and the change group only).
size_t ArgumentsOf(Kind kind);
bool Changes(Kind kind);
const char* KindName(Kind kind);  // "list", "set", ...

enum class Status : uint16_t {
  Done = 0,
  Refused = 1,            // the caller may not make this change
  VersionNotServed = 2,   // a service that speaks version 1 only (nothing follows)
  KindNotServed = 3,      // a service without fan requests (nothing follows)
  Failed = 4,             // understood, not done: the text says why (no such fan, a bad configuration)
  NotRunning = 5,         // the service runs no fan control (the text says why)
};

struct Request {
  Kind kind = Kind::List;
  std::vector<std::string> arguments;
};

std::vector<uint8_t> EncodeRequest(const Request& request);

// True when a frame at the front of `data` (at least 8 bytes of it) is a fan request: version 2
// and a kind from 256. The service then hands the frame to ParseRequest.
bool IsFanRequest(const uint8_t* data, size_t size);

enum class ParseResult { Complete, NeedMore, TooLarge, Malformed };
struct ParsedRequest {
  ParseResult result = ParseResult::NeedMore;
  size_t consumed = 0;
  Request request;
};
ParsedRequest ParseRequest(const uint8_t* data, size_t size);

struct Answer {
  Status status = Status::Done;
  std::string text;
};
std::vector<uint8_t> EncodeAnswer(const Answer& answer);
// An answer's body (without its length); nothing when it is not one. The bare answers of a service
// that does not serve the request (status 2 or 3, nothing after the status) come with a text.
std::optional<Answer> ParseAnswer(const uint8_t* body, size_t size);

// The list's document: a profile line and an [[output]] table per output.
struct ListDocument {
  std::string profile;
  std::vector<std::string> profiles;
  std::vector<FanStatus> outputs;
  // The curves in use, the configuration's and those set at run time ([[curve]] tables).
  std::vector<CurveConfig> curves;
  // Whether the asker's changes would be taken, and the group whose members may change.
  bool readOnly = false;
  std::string changeGroup;
};
std::string FormatList(const ListDocument& list);
// False with *error when the text is no list document.
bool ParseList(std::string_view text, ListDocument* list, std::string* error);

}  // namespace fans::wire
