// The real-hardware backend on fixture files and temporary paths. The kernel's port grant is
// replaced by a fake in every test: no test may get real port access (they run as root here) or
// execute an IN or OUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hw_backend.h"
#include "tempdir.h"

namespace pyxdrv {
namespace {

std::string IoportsFixture(const std::string& name) {
  return std::string(MBS_TEST_DATA_DIR) + "/ioports/" + name;
}

class HardwareBackendTest : public ::testing::Test {
 protected:
  // A backend whose port grant answers `grantError` and records every request.
  HardwareBackend& Backend(const std::string& ioports, int grantError) {
    HardwareConfig config;
    config.ioportsPath = ioports;
    config.devMemPath = m_dir.File("mem");
    config.lock = LockPlace{m_dir.path(), getuid()};
    config.lockdownPath = m_dir.File("lockdown");
    config.portAccess = [this, grantError](bool on) {
      m_grants.push_back(on);
      return on ? grantError : 0;
    };
    config.reporter = &m_reporter;
    m_backend = std::make_unique<HardwareBackend>(config);
    return *m_backend;
  }

  // A stand-in for /dev/mem: a sparse 1 MiB file holding each string at its physical address.
  void MemoryWith(std::initializer_list<std::pair<uint32_t, std::string>> contents) {
    std::ofstream file(m_dir.File("mem"), std::ios::binary);
    for (const auto& [at, bytes] : contents) {
      file.seekp(at);
      file << bytes;
    }
    file.seekp(0xFFFFF);
    file.put('\x5A');
  }

  void ExpectPortsAbsent(HardwareBackend& backend) {
    EXPECT_EQ(backend.In(AccessPath::Driver, 0x295, PortWidth::Byte), 0xFFu);
    EXPECT_EQ(backend.In(AccessPath::Driver, 0xCFC, PortWidth::Word), 0xFFFFu);
    EXPECT_EQ(backend.In(AccessPath::Driver, 0xCFC, PortWidth::Dword), 0xFFFFFFFFu);
    EXPECT_EQ(backend.In(AccessPath::Processor, 0x295, PortWidth::Byte), 0xFFu);
    EXPECT_FALSE(backend.Out(AccessPath::Driver, 0x295, 0x40, PortWidth::Byte));
    SmiRegisters regs{0xA05F, 1, 2, 0xB2};
    EXPECT_FALSE(backend.Smi(AccessPath::Driver, regs));
    EXPECT_FALSE(backend.Smi(AccessPath::Processor, regs));
    EXPECT_EQ(regs, (SmiRegisters{0xA05F, 1, 2, 0xB2}));
  }

  bool LockIsFree() {
    HardwareLock probe;
    return probe.Acquire(LockPlace{m_dir.path(), getuid()}).outcome ==
           HardwareLock::Outcome::Acquired;
  }

  TempDir m_dir;
  std::vector<std::string> m_said;
  Reporter m_reporter{[this](const std::string& line) { m_said.push_back(line); }};
  std::vector<bool> m_grants;
  std::unique_ptr<HardwareBackend> m_backend;
};

struct RefusalCase {
  const char* name;
  const char* ioports;   // fixture name, or a file that does not exist
  const char* lockdown;  // contents of the lockdown file; nullptr: no such file
  int grantError;
  bool grantAsked;       // did the backend get as far as asking the kernel
  const char* said;      // the message, up to its end or a variable part
};

class HardwareRefusal : public HardwareBackendTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HardwareRefusal, SaysWhyOnceAndActsAsAbsentHardware) {
  const RefusalCase& c = GetParam();
  if (c.lockdown != nullptr) m_dir.Write("lockdown", c.lockdown);
  HardwareBackend& backend = Backend(IoportsFixture(c.ioports), c.grantError);

  EXPECT_FALSE(backend.OpenPorts());
  EXPECT_FALSE(backend.OpenPorts());
  ASSERT_EQ(m_said.size(), 1u);
  EXPECT_EQ(m_said[0].rfind(std::string("pyxdrv: ") + c.said, 0), 0u) << m_said[0];
  ExpectPortsAbsent(backend);
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(std::count(m_grants.begin(), m_grants.end(), true), c.grantAsked ? 2 : 0);
}

const RefusalCase kRefusalCases[] = {
    {"KernelDriver", "it87.txt", nullptr, 0, false,
     "port access refused: ports 0x290-0x297 are claimed by it87 (unload it: modprobe -r it87)"},
    {"TableUnreadable", "missing.txt", nullptr, 0, false, "port access refused: cannot read "},
    {"NoRights", "clean_desktop.txt", "[none] integrity confidentiality\n", EPERM, true,
     "port access refused: no permission for I/O ports (run as root, or give the program the "
     "capability: setcap cap_sys_rawio+ep /"},
    {"NoRightsNoLockdownFile", "clean_desktop.txt", nullptr, EPERM, true,
     "port access refused: no permission for I/O ports"},
    {"Lockdown", "clean_desktop.txt", "none [integrity] confidentiality\n", EPERM, true,
     "port access refused: kernel lockdown (integrity) forbids direct access to I/O ports"},
    {"NoPortInstructions", "clean_desktop.txt", nullptr, ENOSYS, true,
     "port access refused: this platform offers no I/O port access"},
};

INSTANTIATE_TEST_SUITE_P(All, HardwareRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HardwareBackendTest, LockedOutWhileAnotherProgramDrivesTheHardware) {
  HardwareLock other;
  ASSERT_EQ(other.Acquire(LockPlace{m_dir.path(), getuid()}).outcome,
            HardwareLock::Outcome::Acquired);
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);

  EXPECT_FALSE(backend.OpenPorts());
  ASSERT_EQ(m_said.size(), 1u);
  EXPECT_EQ(m_said[0], "pyxdrv: port access refused: the hardware is in use by process " +
                           std::to_string(getpid()) + " (lock file " +
                           m_dir.File("pyxdrv.lock") + ")");
  EXPECT_TRUE(m_grants.empty());
  ExpectPortsAbsent(backend);
}

// The fake grant succeeds here, so this test must not make a single port access.
TEST_F(HardwareBackendTest, HoldsTheLockExactlyWhileOpen) {
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);
  ASSERT_TRUE(backend.OpenPorts());
  EXPECT_TRUE(backend.OpenPorts());  // already open: no second grant
  EXPECT_FALSE(LockIsFree());
  EXPECT_TRUE(backend.ClosePorts());
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(m_grants, (std::vector<bool>{true, false}));  // granted once, withdrawn at close
  EXPECT_TRUE(m_said.empty());
}

TEST_F(HardwareBackendTest, BiosWindowsReadTheMemoryDeviceAndOutliveClose) {
  MemoryWith({{0xF7A10, "$QXR"}, {0xFECE0, "5M38WQ4E"}});
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), EPERM);

  EXPECT_EQ(backend.MapPhysical(0xFECE0, 0, 15), nullptr);  // not before MapMem_Open
  ASSERT_TRUE(backend.OpenMemory());
  const uint8_t* signature = backend.MapPhysical(0xF7A10, 0, 4);
  const uint8_t* whole = backend.MapPhysical(0xF0000, 0, 0xFFFF);
  ASSERT_NE(signature, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(backend.MapPhysical(0xEFFFF, 0, 2), nullptr);
  EXPECT_EQ(backend.MapPhysical(0xFFFFF, 0, 2), nullptr);
  EXPECT_TRUE(backend.CloseMemory());
  EXPECT_EQ(backend.MapPhysical(0xF7A10, 0, 4), nullptr);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(signature), 4), "$QXR");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole) + 0xECE0, 8), "5M38WQ4E");
  const uint8_t* seam = backend.CpuPhysical(0xFECE0, 8);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seam), 8), "5M38WQ4E");
  EXPECT_TRUE(m_said.empty());
}

struct MemoryRefusalCase {
  const char* name;
  bool shortFile;
  const char* said;
};

class BiosAreaUnreadable : public HardwareBackendTest,
                           public ::testing::WithParamInterface<MemoryRefusalCase> {};

TEST_P(BiosAreaUnreadable, SaysWhyOnceAndMapsNothing) {
  if (GetParam().shortFile) m_dir.Write("mem", "too short");
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), EPERM);

  EXPECT_FALSE(backend.OpenMemory());
  EXPECT_EQ(backend.MapPhysical(0xF0000, 0, 0xFFFF), nullptr);
  EXPECT_EQ(backend.CpuPhysical(0xF0000, 16), nullptr);
  ASSERT_EQ(m_said.size(), 1u);
  EXPECT_EQ(m_said[0], "pyxdrv: BIOS area not readable: " + m_dir.File("mem") + GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    All, BiosAreaUnreadable,
    ::testing::Values(MemoryRefusalCase{"NoDevice", false, ": No such file or directory"},
                      MemoryRefusalCase{"ShortFile", true, " ends before 0x100000"}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__x86_64__) || defined(__i386__)
TEST(HardwareCpuid, ReportsTheProcessorAndZerosForMissingLeaves) {
  HardwareBackend backend{HardwareConfig{}};  // CPUID needs no grant; nothing here opens ports
  const auto vendor = backend.Cpuid(0);
  EXPECT_GE(vendor[0], 1u);  // the highest basic leaf
  EXPECT_NE(vendor[1] | vendor[2] | vendor[3], 0u);
  EXPECT_NE(backend.Cpuid(1)[0], 0u);  // the processor signature
  EXPECT_EQ(backend.Cpuid(0x7FFFFFFF), (std::array<uint32_t, 4>{}));
}
#endif

}  // namespace
}  // namespace pyxdrv
