// cardtool end to end: the real program against the virtual device and the bridge, with the
// openssl command as the judge of its keys and signatures; the frame traces of cardapi and
// cardlink with their secrets masked; cardsim's provisioning with a chosen password.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"

namespace {

namespace fs = std::filesystem;
using harness::read_file;

// Default password that signer passes to cardtool through CARDTOOL_PASSWORD; the trace test checks
// that its hex form never shows up in either log.
constexpr char kPassword[] = "k7305219";
// The factory password as the trace would print it.
constexpr char kPasswordHex[] = "6b 37 33 30 35 32 31 39";

// A negative status is whatever harness::wait_exit reported when the child did not exit in time,
// and run kills the child in that case.
struct Result {
  int status = -1;
  std::string output;  // standard output and error together
};

// A program on PATH, or empty.
std::string on_path(const std::string& name) {
  // Falls back to a fixed search list when PATH is unset and splits the value on ':'.
  std::stringstream dirs(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  // access with X_OK accepts the first directory whose entry is executable, so earlier PATH
  // entries win.
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  // An empty result means "not found"; SetUp skips the test on it and the setsid check is skipped
  // on it.
  return {};
}

// Each test calls start itself, so it can choose the system options first; every child process
// runs in work_, so relative file names given to cardtool and openssl resolve there.
class CardtoolE2E : public ::testing::Test {
 protected:
  // Builds a fresh RunningSystem for this test and a work folder inside it; the previous system,
  // if any, is destroyed when sys_ is reassigned.
  void start(harness::SystemOptions options = {}) {
    sys_ = std::make_unique<harness::RunningSystem>(options);
    work_ = sys_->dir() + "/work";
    fs::create_directories(work_);
    config_ = path("cardcfg.ini");
    // The config is written only when a bridge is running; a test started without one writes it
    // later with write_cardcfg once the bridge is up.
    if (sys_->bridge_running()) harness::write_cardcfg(config_, sys_->port());
  }
  // Skips before start runs, so no device or bridge is launched for a test that cannot be judged.
  void SetUp() override {
    openssl_ = on_path("openssl");
    if (openssl_.empty()) GTEST_SKIP() << "the openssl command is needed as the judge";
  }

  // Output goes to a new file per call, numbered by runs_, so earlier outputs stay on disk; the
  // file is read even after a timeout.
  Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const std::string out = work_ + "/out" + std::to_string(runs_++) + ".txt";
    const pid_t pid = harness::spawn(argv, env, work_, out);
    Result r;
    r.status = harness::wait_exit(pid, 120000);
    // Kills and reaps a child that did not exit, so no process outlives the test.
    if (r.status < 0) harness::kill_and_reap(pid);
    r.output = read_file(out);
    return r;
  }
  // Every cardtool call carries CARDAPI_CONFIG, so the library finds the bridge's port from the
  // config written by start.
  Result tool(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), CARDTOOL_BINARY);
    env.push_back("CARDAPI_CONFIG=" + config_);
    return run(args, env);
  }
  // Without a second argument it logs in with the default password; tests pass another one to
  // check refusals.
  Result signer(std::vector<std::string> args, const std::string& password = kPassword) {
    return tool(std::move(args), {"CARDTOOL_PASSWORD=" + password});
  }
  std::string path(const std::string& name) const { return work_ + "/" + name; }
  // Binary mode keeps the bytes exactly as given, which the file round trip of the 3000-byte blob
  // relies on.
  void write(const std::string& name, const std::string& text) { std::ofstream(path(name), std::ios::binary) << text; }

  std::unique_ptr<harness::RunningSystem> sys_;
  std::string work_, config_, openssl_;
  // Numbers the output files of run.
  int runs_ = 0;
};

TEST_F(CardtoolE2E, SignatureThatOpenSslVerifies) {
  start();
  write("msg.txt", "a file signed by the device\n");
  ASSERT_EQ(tool({"pubkey", "1", "-o", "pub.pem"}).status, 0);
  // Each ID is used both for signing and as OpenSSL's distid, so verification passes only if
  // cardtool put that same ID into the signature's pre-hash.
  for (const std::string id : {"1234567812345678", "ALICE@EXAMPLE"}) {
    Result signed_ = signer({"sign", "1", "msg.txt", "--sm2-id", id, "-o", "sig.der"});
    ASSERT_EQ(signed_.status, 0) << signed_.output;
    Result judged = run({openssl_, "dgst", "-sm3", "-verify", path("pub.pem"), "-sigopt", "distid:" + id,
                         "-signature", path("sig.der"), path("msg.txt")});
    EXPECT_EQ(judged.status, 0) << judged.output;
    EXPECT_NE(judged.output.find("Verified OK"), std::string::npos) << judged.output;
  }
  // The default ID, and cardtool's own verification by key index and by PEM.
  ASSERT_EQ(signer({"sign", "1", "msg.txt", "--repeat", "3", "-o", "sig.der"}).status, 0);
  EXPECT_EQ(tool({"verify", "1", "msg.txt", "sig.der"}).output, "signature OK\n");
  EXPECT_EQ(tool({"verify", "pub.pem", "msg.txt", "sig.der"}).output, "signature OK\n");
  write("other.txt", "another file\n");
  // A signature over a different file must fail with the device's bad-signature code and exit
  // status 1.
  Result bad = tool({"verify", "pub.pem", "other.txt", "sig.der"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("0xFB000006 DEVICE_BAD_SIGNATURE"), std::string::npos) << bad.output;

  // A signature made by OpenSSL with its own SM2 key verifies in cardtool.
  ASSERT_EQ(run({openssl_, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out",
                 path("own.key")}).status, 0);
  ASSERT_EQ(run({openssl_, "pkey", "-in", path("own.key"), "-pubout", "-out", path("own.pem")}).status, 0);
  // Signed with the ID that the following cardtool verify, which passes no --sm2-id, has to use by
  // default for the signature to check.
  ASSERT_EQ(run({openssl_, "dgst", "-sm3", "-sign", path("own.key"), "-sigopt", "distid:1234567812345678",
                 "-out", path("own.sig"), path("msg.txt")}).status, 0);
  EXPECT_EQ(tool({"verify", "own.pem", "msg.txt", "own.sig"}).output, "signature OK\n");
  // The identity pre-hash digest agrees with the plain SM3 of OpenSSL only without a key.
  Result plain = tool({"digest", "msg.txt"});
  Result theirs = run({openssl_, "dgst", "-sm3", "-r", path("msg.txt")});
  // Compares only the first 64 characters, the hex of SM3's 32-byte digest, because openssl -r
  // follows it with the file name.
  EXPECT_EQ(plain.output.substr(0, 64), theirs.output.substr(0, 64));
}

TEST_F(CardtoolE2E, PublicKeysReadByOpenSsl) {
  start();
  // Each case is an index plus flags; args[1] stays the index after "pubkey" is inserted in front,
  // which the failure message prints.
  const std::vector<std::string> cases[] = {{"1"}, {"2", "--enc"}, {"1", "--rsa"}, {"2", "--rsa", "--enc"}};
  for (std::vector<std::string> args : cases) {
    args.insert(args.begin(), "pubkey");
    args.insert(args.end(), {"-o", "key.pem"});
    ASSERT_EQ(tool(args).status, 0) << args[1];
    Result judged = run({openssl_, "pkey", "-pubin", "-in", path("key.pem"), "-noout", "-text"});
    EXPECT_EQ(judged.status, 0) << judged.output;
    const bool rsa = std::find(args.begin(), args.end(), "--rsa") != args.end();
    // RSA keys must load as 2048-bit keys, and the others must carry the SM2 curve OID.
    EXPECT_NE(judged.output.find(rsa ? "Public-Key: (2048 bit)" : "ASN1 OID: SM2"), std::string::npos)
        << judged.output;
  }
  // Signing and encryption keys of one index differ.
  ASSERT_EQ(tool({"pubkey", "3", "-o", "sign.pem"}).status, 0);
  ASSERT_EQ(tool({"pubkey", "3", "--enc", "-o", "enc.pem"}).status, 0);
  EXPECT_NE(read_file(path("sign.pem")), read_file(path("enc.pem")));
  // An index without an RSA key fails with the device's code.
  Result none = tool({"pubkey", "5", "--rsa"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("0xFB000005 DEVICE_NO_SUCH_KEY"), std::string::npos) << none.output;
}

TEST_F(CardtoolE2E, PasswordsUsageAndFailures) {
  start();
  write("msg.txt", "x");
  EXPECT_EQ(signer({"login-check", "4"}).output, "key index 4: password accepted\n");
  // A wrong password must stop sign at login with the exact message below and leave no signature
  // file behind.
  Result wrong = signer({"sign", "1", "msg.txt", "-o", "sig.der"}, "not-the-password");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.output, "cardtool sign: logging in to key index 1: 0xFB000004 DEVICE_WRONG_PASSWORD (wrong password)\n");
  EXPECT_FALSE(fs::exists(path("sig.der")));
  // Without CARDTOOL_PASSWORD and without a terminal there is no password to be had.
  const std::string setsid = on_path("setsid");
  if (!setsid.empty()) {
    Result none = run({setsid, CARDTOOL_BINARY, "login-check", "1"}, {"CARDAPI_CONFIG=" + config_});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("no password: set CARDTOOL_PASSWORD"), std::string::npos) << none.output;
  }
  // Status 2 marks usage errors: a missing file argument, an unknown command, and a count of zero.
  EXPECT_EQ(tool({"sign", "1"}).status, 2);
  EXPECT_EQ(tool({"frobnicate"}).status, 2);
  EXPECT_EQ(tool({"random", "0"}).status, 2);
  Result help = tool({"verify", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: cardtool verify INDEX|PEM FILE SIG"), std::string::npos);
  Result random = tool({"random", "20"});
  EXPECT_EQ(random.status, 0);
  // 20 random bytes print as 40 hex digits plus a newline.
  EXPECT_EQ(random.output.size(), 41u);
  // Nothing to reach: the transport's code with its name.
  std::ofstream(path("nowhere.ini")) << "host=127.0.0.1\nport=1\n";
  Result off = run({CARDTOOL_BINARY, "info"}, {"CARDAPI_CONFIG=" + path("nowhere.ini")});
  EXPECT_EQ(off.status, 1);
  // Only the prefix is checked, so the test does not fix which transport code is reported.
  EXPECT_NE(off.output.find("cardtool info: opening the device: 0x"), std::string::npos) << off.output;
}

TEST_F(CardtoolE2E, FilesAndCertificates) {
  start();
  std::string blob(3000, '\0');
  // Byte values wrap modulo 256 and include zeros, so the file round trip covers every kind of
  // byte and not only text.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 37 + 11);
  write("blob", blob);
  ASSERT_EQ(tool({"file", "put", "blob1", "blob"}).status, 0);
  ASSERT_EQ(tool({"file", "get", "blob1", "-o", "back"}).status, 0);
  EXPECT_EQ(read_file(path("back")), blob);
  // ls prints the size in bytes, a tab, then the name.
  EXPECT_EQ(tool({"file", "ls", "blob1"}).output, "3000\tblob1\n");
  // A second put without --force must fail because the file already exists.
  Result exists = tool({"file", "put", "blob1", "blob"});
  EXPECT_NE(exists.output.find("0xFB000007 DEVICE_FILE_EXISTS"), std::string::npos) << exists.output;
  write("small", "small");
  // --force replaces the content with a shorter one; reading back exactly "small" shows that no
  // tail of the old 3000 bytes survives.
  ASSERT_EQ(tool({"file", "put", "blob1", "small", "--force"}).status, 0);
  EXPECT_EQ(tool({"file", "get", "blob1", "-o", "back"}).status, 0);
  EXPECT_EQ(read_file(path("back")), "small");
  ASSERT_EQ(tool({"file", "rm", "blob1"}).status, 0);
  Result gone = tool({"file", "get", "blob1", "-o", "back"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.output.find("0xFA000003 DEVICE_FILE_NOT_FOUND"), std::string::npos) << gone.output;

  const std::vector<std::string> env = {"CARDAPI_CONFIG=" + config_};
  // Builds a root, a device certificate signed by it, and a trusted certificate carrying the
  // device's public key, all with certissue using the same config.
  ASSERT_EQ(run({CERTISSUE_BINARY, "root", "--key-out", path("root.key"), "--serial", "AABB00000001", "--out",
                 path("root.cert")}, env).status, 0);
  ASSERT_EQ(run({CERTISSUE_BINARY, "device", "--root-key", path("root.key"), "--root-cert", path("root.cert"),
                 "--serial", "D0D0D0D0D0D1", "--out", path("self.cert")}, env).status, 0);
  ASSERT_EQ(run({CERTISSUE_BINARY, "trusted", "--root-key", path("root.key"), "--root-cert", path("root.cert"),
                 "--serial", "0000000000A1", "--public-from-device", "--out", path("a.cert")}, env).status, 0);
  for (const std::string action : {"import-root", "import-self", "import-trusted"}) {
    // Maps each import action to the certificate file made above.
    Result imported = tool({"cert", action, action == "import-root" ? "root.cert"
                                            : action == "import-self" ? "self.cert" : "a.cert"});
    ASSERT_EQ(imported.status, 0) << action << imported.output;
  }
  Result listed = tool({"cert", "list"});
  EXPECT_NE(listed.output.find("device  serial D0D0D0D0D0D1 issuer AABB00000001\n"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("trusted serial 0000000000A1 issuer AABB00000001\n"), std::string::npos) << listed.output;
  // Importing the device certificate stores it as the device file SelfCert.
  EXPECT_EQ(tool({"file", "ls"}).output.find("\tSelfCert\n") != std::string::npos, true);
  ASSERT_EQ(tool({"cert", "delete", "0000000000A1"}).status, 0);
  EXPECT_EQ(tool({"cert", "list"}).output.find("0000000000A1"), std::string::npos);
  // Deleting a serial that is no longer listed must fail with certkit's code.
  Result again = tool({"cert", "delete", "0000000000A1"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("CERTKIT_NOT_LISTED"), std::string::npos) << again.output;
}

TEST_F(CardtoolE2E, TracesOfBothSidesMaskSecrets) {
  // The bridge with its trace on and its log in a folder of the service's choice.
  const std::string logs = fs::temp_directory_path() / ("cardtool-logs-" + std::to_string(getpid()));
  fs::create_directories(logs);
  // Removes the folder on every way out of the test, including a failed ASSERT.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{logs};
  // wait_claimed is false here; the claim is awaited below in the log folder given through
  // CARDLINK_LOG_DIR.
  start({.wait_claimed = false, .bridge_env = {"CARDLINK_TRACE=1", "CARDLINK_LOG_DIR=" + logs}});
  ASSERT_TRUE(harness::wait_until(30000, [&] {
    return read_file(logs + "/usb_err_log.txt").find("claimed interface") != std::string::npos;
  })) << sys_->bridge_stdout();
  // The bridge must write its log into the chosen folder, not into the system's own folder.
  EXPECT_FALSE(fs::exists(sys_->dir() + "/usb_err_log.txt"));

  write("msg.txt", "traced");
  // CARDAPI_TRACE turns on the client's trace, which lands in debug_log.txt in the working folder.
  ASSERT_EQ(tool({"sign", "1", "msg.txt", "-o", "sig.der"}, {"CARDTOOL_PASSWORD=" + std::string(kPassword), "CARDAPI_TRACE=1"}).status, 0);
  ASSERT_EQ(tool({"random", "16", "--raw", "-o", "random.bin"}, {"CARDAPI_TRACE=1"}).status, 0);
  const std::string random = read_file(path("random.bin"));
  std::string random_hex;
  // Rebuilds the random bytes as lowercase hex pairs separated by spaces, the layout of the trace
  // dumps, and drops the trailing space.
  for (unsigned char c : random) {
    static const char kDigits[] = "0123456789abcdef";
    random_hex += {kDigits[c >> 4], kDigits[c & 15], ' '};
  }
  random_hex.pop_back();

  const std::string client = read_file(path("debug_log.txt"));
  const std::string service = read_file(logs + "/usb_debug_log.txt");
  // The same masking rules are checked on the client's trace and on the bridge's trace.
  for (const std::string& trace : {client, service}) {
    EXPECT_NE(trace.find("code=0x0000C019 length=20 (login), payload masked (20 bytes)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(SDR_OK, to login)"), std::string::npos);
    // The export request's payload is dumped in the clear, which shows that masking is limited to
    // secret-bearing frames.
    EXPECT_NE(trace.find("(export public key)\n  0000  00 00 00 01 00 00 00 02"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(SDR_OK, to random), payload masked (16 bytes)"), std::string::npos);
    EXPECT_EQ(trace.find(kPasswordHex), std::string::npos);
    // Neither the password bytes nor the random output may appear anywhere in a trace.
    EXPECT_EQ(trace.find(random_hex), std::string::npos);
  }
  // Only the bridge's trace names slots.
  EXPECT_NE(service.find("trace slot "), std::string::npos);
}

TEST_F(CardtoolE2E, CardsimProvisionsWithAChosenPassword) {
  // Neither device nor bridge is started, so cardsim can provision the state folder before
  // anything uses it.
  start({.device = false, .bridge = false});
  const std::string cardsim = harness::cardsim_binary();
  Result help = run({cardsim, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--provision"), std::string::npos);
  // A password that is too short is refused with status 2.
  EXPECT_EQ(run({cardsim, "--state", sys_->state_dir(), "--provision", "--password", "short"}).status, 2);
  // --password without --provision is refused with status 2 as well.
  EXPECT_EQ(run({cardsim, "--state", sys_->state_dir(), "--password", "chosen-pass"}).status, 2);
  Result provisioned = run({cardsim, "--state", sys_->state_dir(), "--provision", "--password", "chosen-pass"});
  ASSERT_EQ(provisioned.status, 0) << provisioned.output;
  EXPECT_NE(provisioned.output.find("cardsim: provisioned a fresh device (serial VS"), std::string::npos);

  sys_->start_device();
  sys_->start_bridge();
  // start skipped the config because no bridge was running then, so it is written now with the
  // bridge's port.
  harness::write_cardcfg(config_, sys_->port());
  ASSERT_TRUE(sys_->wait_for_log("claimed interface #0", 1, 30000));
  const std::string said = read_file(sys_->dir() + "/cardsim.out");
  EXPECT_NE(said.find("cardsim: run cardlink with CARDSIM_SOCKET=" + sys_->socket_path() + " LD_LIBRARY_PATH=/"),
            std::string::npos) << said;
  // After provisioning, the chosen password logs in and the default password is refused.
  EXPECT_EQ(signer({"login-check", "7"}, "chosen-pass").status, 0);
  Result factory = signer({"login-check", "7"});
  EXPECT_NE(factory.output.find("DEVICE_WRONG_PASSWORD"), std::string::npos) << factory.output;
}

}  // namespace
