// certdump end to end: the real program against the virtual device and the bridge, its stdin fed
// a newline, its output and exit status checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sdf.h"
#include "tests/support/system.h"

// Declared so posix_spawn can hand the child this process's environment, which carries the
// CARDAPI_CONFIG that run_certdump sets just before spawning.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// A status of -1 stays when the pipe cannot be made or the spawn fails; in those cases out and err
// hold only what the files give back.
struct DumpResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs certdump in dir with CARDAPI_CONFIG=cfg, writes one newline to its standard input.
DumpResult run_certdump(const std::string& dir, const std::string& cfg) {
  ::setenv("CARDAPI_CONFIG", cfg.c_str(), 1);
  // in[0] becomes the child's standard input and in[1] is the parent's writing end, where the one
  // newline goes.
  int in[2];
  // A failed pipe returns a default DumpResult: status -1, empty out and err, and no child
  // started.
  if (::pipe(in) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  // The child closes its copy of the writing end, so the parent's copy is the only one left and
  // its close ends the child's input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  // Standard output and error go to files truncated on every run and read back once the child has
  // finished. These opens come before the chdir action, so the dir-prefixed paths resolve from the
  // test's own working directory.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir + "/out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A glibc extension that runs the child with dir as its working directory.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  char* argv[] = {const_cast<char*>(CERTDUMP_PATH), nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno; 0 means the child exists.
  const int spawned = posix_spawn(&pid, CERTDUMP_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  DumpResult run;
  if (spawned == 0) {
    (void)!::write(in[1], "\n", 1);
    // A negative result means the child had not exited within the wait, so it is killed and
    // reaped.
    run.status = testsupport::wait_exit(pid, 60000);
    if (run.status < 0) testsupport::kill_and_reap(pid);
  }
  ::close(in[1]);
  // Both files are read in every path, including a failed spawn, so a broken run still shows what
  // it managed to print.
  run.out = testsupport::read_file(dir + "/out.txt");
  run.err = testsupport::read_file(dir + "/err.txt");
  return run;
}

// Prints uppercase hex, two digits per byte, so {0x10, 0x17} becomes "1017". This is the form the
// expected output is compared against.
std::string hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02X", v);
    s += two;
  }
  return s;
}

// Builds a 144-byte record whose byte i is seed + 7*i mod 256. For seed 0x10 that gives 10 17 1E
// …, and byte 36 wraps to 0x0C, so different seeds give different contents.
Bytes record(uint8_t seed) {
  Bytes r(144);
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(seed + i * 7);
  return r;
}

// Stores records on the device through the library, as certkit would.
void store(const std::string& cfg, const std::vector<std::pair<std::string, Bytes>>& files) {
  ::setenv("CARDAPI_CONFIG", cfg.c_str(), 1);
  // Opens a device and session of its own, separate from the one certdump will open.
  void* device = nullptr;
  void* session = nullptr;
  ASSERT_EQ(SDF_OpenDevice(&device), SDR_OK);
  ASSERT_EQ(SDF_OpenSession(device, &session), SDR_OK);
  // The pair is copied so name is non-const and data() yields the writable pointer that the SDF
  // calls take.
  for (auto [name, bytes] : files) {
    auto* n = reinterpret_cast<unsigned char*>(name.data());
    const unsigned int len = unsigned(name.size());
    // Each file is created with room for 4096 bytes, well above the 144 written at offset 0.
    ASSERT_EQ(SDF_CreateFile(session, n, len, 4096), SDR_OK) << name;
    ASSERT_EQ(SDF_WriteFile(session, n, len, 0, unsigned(bytes.size()), bytes.data()), SDR_OK);
  }
  SDF_CloseDevice(device);
}

// Selects which of the two files store puts on the device before certdump runs.
struct Case {
  const char* name;
  bool with_root;
  bool with_self;
};

// Makes gtest print the case's name in failure messages instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Certdump : public ::testing::TestWithParam<Case> {};

TEST_P(Certdump, PrintsTheStoredCertificates) {
  const Case& c = GetParam();
  // Starts the virtual device and bridge; cfg points both store and certdump at them.
  testsupport::RunningSystem system;
  const std::string cfg = system.cardcfg_path();
  // The seeds differ so the root and self output can be told apart.
  const Bytes root = record(0x10);
  const Bytes self = record(0x80);
  std::vector<std::pair<std::string, Bytes>> files;
  if (c.with_root) files.emplace_back("RootCert1", root);
  if (c.with_self) files.emplace_back("SelfCert", self);
  store(cfg, files);

  const DumpResult run = run_certdump(system.dir(), cfg);
  // A missing root leaves the read length at 144: its heading is followed by the zeroed buffer.
  std::string expected = c.with_root ? "Root Cert\n" + hex(root) + "\n"
                                     : "\nRead RootCert1 Failed" + std::string("Root Cert\n") +
                                           std::string(288, '0') + "\n";
  // With the device certificate present, certdump prints both blocks, exits 0 and writes nothing
  // to stderr.
  if (c.with_self) {
    expected += "Self Cert\n" + hex(self) + "\n";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  } else {
    expected += "\nRead SelfCert Failed";
    const unsigned int code = 0xFA000003u | 0x100;  // the device's missing-file word
    // An exit status keeps only 8 bits: 0xFA000003 | 0x100 = 0xFA000103, and 0xFA000103 & 0xFF =
    // 3.
    EXPECT_EQ(run.status, int(code & 0xFF));
    // The full 32-bit word appears in stderr as 0x followed by eight uppercase digits.
    EXPECT_NE(run.err.find("0xFA000103"), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.out, expected);
}

// One case lacks the root, one lacks the device certificate, and one has both; no case lacks both.
INSTANTIATE_TEST_SUITE_P(Files, Certdump,
                         ::testing::Values(Case{"OnlySelfCert", false, true},
                                           Case{"RootAndSelfCert", true, true},
                                           Case{"WithoutSelfCert", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts no system, so the bridge named in the config is absent and certdump's device open fails.
TEST(CertdumpBridgeDown, ExitsWithTheOpenFailure) {
  char tmpl[] = "/tmp/certdump-test-XXXXXX";
  // mkdtemp replaces the X characters with a unique suffix and creates the directory.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string cfg = dir + "/cardcfg.ini";
  std::ofstream(cfg) << "host=127.0.0.1\nport=" << testsupport::free_port() << "\n";

  const DumpResult run = run_certdump(dir, cfg);
  // As above, the exit status is the low byte of the failure word with 0x100 OR'd in.
  const unsigned int code = TCP_ERR_CONNECT | 0x100;
  EXPECT_EQ(run.status, int(code & 0xFF));
  // The open fails before any heading, so standard output stays empty.
  EXPECT_EQ(run.out, "");
  char text[32];
  // Formats the word the way the stderr check expects: "0x" and eight uppercase hex digits.
  std::snprintf(text, sizeof text, "0x%08X", code);
  EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
  // The directory was made by hand rather than by a RunningSystem, so it is removed here.
  std::filesystem::remove_all(dir);
}

}  // namespace
