// The system's name and version, and which platform family the program counts it as.
#pragma once

#include <string>

namespace sys {

struct SystemVersion {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string version;
  std::string machine;  // "x86_64"
  // Whether the system counts as the NT platform, the protected multi-user family (as against
  // the 9x family that ran programs with direct port access). Linux is always of that family:
  // hardware is reached only through the driver, as pyxdrv's platform code says too.
  bool isNtPlatform = true;
};

class SystemVersionSource {
 public:
  virtual ~SystemVersionSource() = default;
  virtual SystemVersion Query() = 0;
};

// uname; when uname fails the names are empty and the platform still counts as NT.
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
