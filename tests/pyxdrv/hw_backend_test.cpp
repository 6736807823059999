// The real-hardware backend on fixture files and temporary paths. The kernel's port grant is
// replaced by a fake in every test: no test may get real port access (they run as root here) or
// execute an IN or OUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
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

// The port instructions the backend would have executed, instead of executing them.
std::mutex g_reachedMutex;
std::vector<std::string> g_reached;
void Reached(std::string what) {
  std::lock_guard lock(g_reachedMutex);
  g_reached.push_back(std::move(what));
}
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}
uint32_t RecordIn(uint16_t port, PortWidth width) {
  Reached("in " + Hex(port) + "/" + std::to_string(static_cast<int>(width)));
  return 0x5A;
}
void RecordOut(uint16_t port, uint32_t, PortWidth width) {
  Reached("out " + Hex(port) + "/" + std::to_string(static_cast<int>(width)));
}
void RecordSmi(SmiRegisters& regs) { Reached("smi " + Hex(regs[3])); }

std::string IoportsFixture(const std::string& name) {
  return std::string(MBS_TEST_DATA_DIR) + "/ioports/" + name;
}

class HardwareBackendTest : public ::testing::Test {
 protected:
  HardwareBackendTest() { g_reached.clear(); }

  // A backend whose port grant answers `grantError` and records every request.
  HardwareBackend& Backend(const std::string& ioports, int grantError) {
    HardwareConfig config;
    config.ioportsPath = ioports;
    config.devMemPath = m_dir.File("mem");
    config.lock = LockPlace{m_dir.path(), getuid()};
    config.lockdownPath = m_dir.File("lockdown");
    config.portAccess = [this, grantError](uint32_t first, uint32_t count, bool on) {
      std::lock_guard lock(m_grantMutex);
      m_grants.push_back(on);
      m_grantCalls.push_back({first, count, on});
      return on ? (m_rightsGone ? EPERM : grantError) : 0;
    };
    config.singleThreaded = [this] { return m_singleThreaded; };
    config.instructions = {RecordIn, RecordOut, RecordSmi};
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
  struct GrantCall {
    uint32_t first, count;
    bool on;
    bool operator==(const GrantCall&) const = default;
  };
  std::mutex m_grantMutex;
  std::vector<bool> m_grants;
  std::vector<GrantCall> m_grantCalls;
  bool m_rightsGone = false;     // the fake kernel refuses every new grant (capability dropped)
  bool m_singleThreaded = true;  // what the backend is told about the process at a grant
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
     "port access refused: no permission for I/O ports (start the hardware service: systemctl "
     "enable --now mbsensed; or run as root)"},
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

TEST_F(HardwareBackendTest, HoldsTheLockExactlyWhileOpen) {
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);
  ASSERT_TRUE(backend.OpenPorts());
  EXPECT_TRUE(backend.OpenPorts());  // already open: no second grant
  EXPECT_FALSE(LockIsFree());
  EXPECT_TRUE(backend.ClosePorts());
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(m_grants, (std::vector<bool>{true, false}));  // granted once, withdrawn at close
  EXPECT_TRUE(m_said.empty());
  EXPECT_TRUE(g_reached.empty());
}

// After KeepPorts the kernel's grant is the kept ranges alone, and only accesses wholly inside
// them reach an instruction; a BIOS call needs its port (DX) kept. Nothing widens the set again.
TEST_F(HardwareBackendTest, KeptPortsAreTheOnlyOnesGrantedAndReached) {
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);
  ASSERT_TRUE(backend.OpenPorts());
  m_grantCalls.clear();
  const PortRange kept[] = {{0xCF8, 8}, {0x295, 2}, {0xB2, 1}};
  ASSERT_TRUE(backend.KeepPorts(kept, std::size(kept)));
  EXPECT_EQ(m_grantCalls, (std::vector<GrantCall>{
                              {0, 65536, false}, {0xB2, 1, true}, {0x295, 2, true}, {0xCF8, 8, true}}));

  EXPECT_EQ(backend.In(AccessPath::Driver, 0x295, PortWidth::Byte), 0x5Au);
  EXPECT_EQ(backend.In(AccessPath::Driver, 0xCFC, PortWidth::Dword), 0x5Au);
  EXPECT_EQ(backend.In(AccessPath::Processor, 0x296, PortWidth::Word), 0xFFFFu);  // 0x297 is not kept
  EXPECT_EQ(backend.In(AccessPath::Driver, 0x80, PortWidth::Byte), 0xFFu);
  EXPECT_TRUE(backend.Out(AccessPath::Driver, 0xCF8, 0x80000000, PortWidth::Dword));
  EXPECT_FALSE(backend.Out(AccessPath::Driver, 0x2E, 0x87, PortWidth::Byte));
  SmiRegisters toKept{0xA05F, 0, 0, 0xB2}, elsewhere{0xA05F, 0, 0, 0x2E};
  EXPECT_TRUE(backend.Smi(AccessPath::Driver, toKept));
  EXPECT_FALSE(backend.Smi(AccessPath::Driver, elsewhere));
  EXPECT_EQ(g_reached, (std::vector<std::string>{"in 0x295/8", "in 0xCFC/32", "out 0xCF8/32",
                                                 "smi 0xB2"}));

  // A later call keeps what both name; an open after a close grants the kept ports only.
  const PortRange wider[] = {{0, 0x400}};
  ASSERT_TRUE(backend.KeepPorts(wider, std::size(wider)));
  EXPECT_EQ(backend.In(AccessPath::Driver, 0xCFC, PortWidth::Byte), 0xFFu);
  ASSERT_TRUE(backend.ClosePorts());
  m_grantCalls.clear();
  ASSERT_TRUE(backend.OpenPorts());
  EXPECT_EQ(m_grantCalls, (std::vector<GrantCall>{{0, 65536, false}, {0xB2, 1, true},
                                                  {0x295, 2, true}}));
}

struct BadRangesCase {
  const char* name;
  std::vector<PortRange> ranges;
};

class KeepPortsRefusal : public HardwareBackendTest,
                         public ::testing::WithParamInterface<BadRangesCase> {};

TEST_P(KeepPortsRefusal, ChangesNothingAndSaysWhy) {
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);
  ASSERT_TRUE(backend.OpenPorts());
  EXPECT_FALSE(backend.KeepPorts(GetParam().ranges.data(), GetParam().ranges.size()));
  ASSERT_EQ(m_said.size(), 1u);
  EXPECT_EQ(m_said[0].rfind("pyxdrv: port ranges not kept: ", 0), 0u) << m_said[0];
  EXPECT_EQ(backend.In(AccessPath::Driver, 0x80, PortWidth::Byte), 0x5Au);  // still every port
}

INSTANTIATE_TEST_SUITE_P(
    All, KeepPortsRefusal,
    ::testing::Values(BadRangesCase{"Empty", {{0x295, 2}, {0x300, 0}}},
                      BadRangesCase{"PastTheLastPort", {{0xFFF0, 0x11}}},
                      BadRangesCase{"NotAPort", {{0x10000, 1}}},
                      BadRangesCase{"TooMany", std::vector<PortRange>(65, PortRange{0x80, 1})}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the kept set, an access that would run past port 0xFFFF never reaches an instruction
// (the processor would fault on the bit past the end of the thread's port bitmap).
TEST_F(HardwareBackendTest, AnAccessPastTheLastPortIsNeverExecuted) {
  HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);
  ASSERT_TRUE(backend.OpenPorts());
  EXPECT_EQ(backend.In(AccessPath::Driver, 0xFFFF, PortWidth::Word), 0xFFFFu);
  EXPECT_EQ(backend.In(AccessPath::Driver, 0xFFFD, PortWidth::Dword), 0xFFFFFFFFu);
  EXPECT_EQ(backend.In(AccessPath::Driver, 0xFFFF, PortWidth::Byte), 0x5Au);
  EXPECT_EQ(g_reached, (std::vector<std::string>{"in 0xFFFF/8"}));
}

// A thread started after a grant made while the process had one thread has inherited it, and
// uses it after the process gave up the right to ask again. When other threads ran at the grant,
// a thread asks for its own, and without the right it sees absent hardware.
TEST_F(HardwareBackendTest, LaterThreadsUseTheGrantTheyInherited) {
  for (const bool single : {true, false}) {
    SCOPED_TRACE(single ? "one thread at the grant" : "several threads at the grant");
    m_singleThreaded = single;
    m_rightsGone = false;
    g_reached.clear();
    HardwareBackend& backend = Backend(IoportsFixture("clean_desktop.txt"), 0);
    ASSERT_TRUE(backend.OpenPorts());
    const PortRange kept[] = {{0x295, 2}};
    ASSERT_TRUE(backend.KeepPorts(kept, std::size(kept)));
    m_rightsGone = true;
    uint32_t seen = 0;
    std::thread([&] { seen = backend.In(AccessPath::Driver, 0x295, PortWidth::Byte); }).join();
    EXPECT_EQ(seen, single ? 0x5Au : 0xFFu);
    EXPECT_EQ(g_reached.size(), single ? 1u : 0u);
    ASSERT_TRUE(backend.ClosePorts());
  }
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
