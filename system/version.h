// The system's name and version, and which platform family the program counts it as.
#pragma once

#include <string>

namespace sys {

struct SystemVersion {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string version;
  std::string machine;  // "x86_64"
  // Whether the system is a protected multi-user one, where programs reach the hardware only
  // through a driver (pyxdrv's platform code 2) and never with their own port instructions.
  // Linux always is.
  bool isNtPlatform = true;
};

class SystemVersionSource {
 public:
  virtual ~SystemVersionSource() = default;
  virtual SystemVersion Query() = 0;
};

// uname; when uname fails the names are empty and the system still counts as protected.
class UnameVersion : public SystemVersionSource {
 public:
  SystemVersion Query() override;
};

// A given version, for tests.
class FixedVersion : public SystemVersionSource {
 public:
  SystemVersion version;
  SystemVersion Query() override { return version; }
};

}  // namespace sys
