// certdump end to end: the real program against the virtual device and the bridge, its stdin fed
// a newline, its output and exit status checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"
#include "sdf.h"
#include "tests/support/client.h"

// Passed to posix_spawn, so certdump inherits this process's environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// status stays -1 when the pipe or the spawn fails.
struct DumpResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs certdump in the client's directory with its configuration, writes one newline to its
// standard input.
DumpResult run_certdump(const testsupport::ClientSide& client) {
  const std::string& dir = client.dir();
  int in[2];
  if (::pipe(in) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads standard input from the pipe's read end and closes its own copy of the write
  // end.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir + "/out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn_file_actions_addchdir_np is a glibc extension; it makes certdump run in the
  // client's directory.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  char* argv[] = {const_cast<char*>(CERTDUMP_PATH), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, CERTDUMP_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  DumpResult run;
  if (spawned == 0) {
    (void)!::write(in[1], "\n", 1);
    run.status = harness::wait_exit(pid, 60000);
    if (run.status < 0) harness::kill_and_reap(pid);
  }
  ::close(in[1]);
  // Both files are read even when the spawn failed, in which case they may be missing or stale.
  run.out = harness::read_file(dir + "/out.txt");
  run.err = harness::read_file(dir + "/err.txt");
  return run;
}

// Uppercase hex, two digits per byte, the form expected in certdump's output.
std::string hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02X", v);
    s += two;
  }
  return s;
}

// A 144-byte record; different seeds give different contents, with values wrapping modulo 256.
Bytes record(uint8_t seed) {
  Bytes r(144);
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(seed + i * 7);
  return r;
}

// Stores records on the device through the library, as certkit would.
void store(testsupport::ClientSide& client, const std::vector<std::pair<std::string, Bytes>>& files) {
  ASSERT_EQ(client.open(), SDR_OK);
  void* session = client.session();
  // The binding copies each pair, so name.data() yields a non-const pointer for the SDF calls.
  for (auto [name, bytes] : files) {
    auto* n = reinterpret_cast<unsigned char*>(name.data());
    const unsigned int len = unsigned(name.size());
    // Each file is created with room for 4096 bytes and written from offset 0.
    ASSERT_EQ(SDF_CreateFile(session, n, len, 4096), SDR_OK) << name;
    ASSERT_EQ(SDF_WriteFile(session, n, len, 0, unsigned(bytes.size()), bytes.data()), SDR_OK);
  }
  // Closes the device before certdump runs.
  client.close_device();
}

struct Case {
  const char* name;
  bool with_root;
  bool with_self;
};

// Makes gtest print a case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CertdumpE2E : public ::testing::TestWithParam<Case> {};

TEST_P(CertdumpE2E, PrintsTheStoredCertificates) {
  const Case& c = GetParam();
  harness::RunningSystem system;
  testsupport::ClientSide client(system);
  const Bytes root = record(0x10);
  const Bytes self = record(0x80);
  std::vector<std::pair<std::string, Bytes>> files;
  if (c.with_root) files.emplace_back("RootCert1", root);
  if (c.with_self) files.emplace_back("SelfCert", self);
  store(client, files);

  const DumpResult run = run_certdump(client);
  // A missing root leaves the read length at 144: its heading is followed by the zeroed buffer.
  std::string expected = c.with_root ? "Root Cert\n" + hex(root) + "\n"
                                     : "\nRead RootCert1 Failed" + std::string("Root Cert\n") +
                                           std::string(288, '0') + "\n";
  if (c.with_self) {
    expected += "Self Cert\n" + hex(self) + "\n";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  } else {
    expected += "\nRead SelfCert Failed";
    const unsigned int code = 0xFA000003u | 0x100;  // the device's missing-file word
    // An exit status keeps only the low eight bits, so only code & 0xFF can be compared; the full
    // code is looked for on standard error.
    EXPECT_EQ(run.status, int(code & 0xFF));
    EXPECT_NE(run.err.find("0xFA000103"), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.out, expected);
}

// The parameter's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Files, CertdumpE2E,
                         ::testing::Values(Case{"OnlySelfCert", false, true},
                                           Case{"RootAndSelfCert", true, true},
                                           Case{"WithoutSelfCert", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CertdumpBridgeDownE2E, ExitsWithTheOpenFailure) {
  testsupport::ClientSide client;
  // A free port with no bridge behind it makes certdump's open fail with a connect error.
  client.point_at(harness::free_port());

  const DumpResult run = run_certdump(client);
  const unsigned int code = TCP_ERR_CONNECT | 0x100;
  // The exit status is the low byte of the code, nothing reaches standard output, and standard
  // error carries the code as eight uppercase hex digits.
  EXPECT_EQ(run.status, int(code & 0xFF));
  EXPECT_EQ(run.out, "");
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", code);
  EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
}

}  // namespace
