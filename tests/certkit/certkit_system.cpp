/*
 * Fixture and helpers for certkit tests against a running virtual device and bridge. SetUp starts
 * the system, sets up the client side and opens certkit's device; TearDown releases them in
 * reverse order. Certificate files are made either by spawning the issuing tool through run or in
 * process by issue_trusted, and every file lives under the client's directory through path.
 * provision needs make_root before make_device_cert and imports in a fixed order. The raw file
 * helpers each open a cardapi session of their own on certkit's device handle, so tests can change
 * the files certkit uses.
 */
#include "tests/certkit/certkit_system.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "cardapi/include/sdf.h"
#include "devsim/harness/process.h"

namespace certkit_test {

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, because the
// iterator starts at its end.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uppercase hex, two digits per byte, with no separator or terminator.
std::string hex(const uint8_t* data, size_t size) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02X", data[i]);
    out += pair;
  }
  return out;
}

// Reads two hex digits per serial byte, so "AABB00000001" gives AA BB 00 00 00 01. Text that is
// too short makes substr or stoul throw.
certkit::Serial serial_from_hex(const std::string& text) {
  certkit::Serial s{};
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return s;
}

void CertkitSystem::SetUp() {
  // The client side is built on the running system and the device is opened last. An assertion
  // failure in SetUp stops the test before its body runs.
  system_ = std::make_unique<harness::RunningSystem>();
  client_ = std::make_unique<testsupport::ClientSide>(*system_);
  ASSERT_EQ(OpenDevice(&device_), 0u);
}

// The device is closed while the bridge still runs; the client and system are then freed in the
// reverse of their creation.
void CertkitSystem::TearDown() {
  CloseDevice(device_);
  client_.reset();
  system_.reset();
}

// The program's output goes to a file in the client directory, which is read and then deleted so
// the next run starts empty.
int CertkitSystem::run(const std::vector<std::string>& argv, std::string* out) const {
  const std::string out_path = path("run-output.txt");
  const pid_t pid = harness::spawn(argv, env(), dir(), out_path);
  const int status = harness::wait_exit(pid, 60000);
  // A negative status means the program was still running at the wait's limit; it is killed so no
  // child outlives the test.
  if (status < 0) harness::kill_and_reap(pid);
  const std::string output = harness::read_file(out_path);
  std::remove(out_path.c_str());
  if (out != nullptr) *out = output;
  // Any non-zero status is already a test failure here, so run cannot be used to expect a program
  // to fail. The argv[1] guard covers a one-word command line.
  if (status != 0) ADD_FAILURE() << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << output;
  return status;
}

void CertkitSystem::make_root() {
  ASSERT_EQ(run({CERTISSUE_BINARY, "root", "--key-out", path("root.key"), "--serial", kRootSerial,
                 "--out", path("root.cert")}),
            0);
}

// Uses root.key and root.cert, so make_root must have run first.
void CertkitSystem::make_device_cert() {
  ASSERT_EQ(run({CERTISSUE_BINARY, "device", "--root-key", path("root.key"), "--root-cert",
                 path("root.cert"), "--serial", kDeviceSerial, "--out", path("self.cert")}),
            0);
}

std::string CertkitSystem::make_trusted(const std::string& serial_hex,
                                        const std::string& public_hex, const std::string& name) {
  // The status is not checked here because run already records a failure for a non-zero exit.
  run({CERTISSUE_BINARY, "trusted", "--root-key", path("root.key"), "--root-cert",
       path("root.cert"), "--serial", serial_hex, "--public", public_hex, "--out", path(name)});
  return path(name);
}

// Signs in process with the root key loaded from root.key, with kRootSerial as the issuer serial.
// The subject key is X filled with key_fill and Y with its complement: key_fill 0x01 gives X all
// 0x01 and Y all 0xFE.
std::string CertkitSystem::issue_trusted(const certkit::Serial& serial, uint8_t key_fill,
                                         const std::string& name) {
  std::string error;
  const certissue::Sm2Key root = certissue::load_key(path("root.key"), &error);
  certkit::PublicKey subject;
  subject.x.fill(key_fill);
  subject.y.fill(uint8_t(~key_fill));
  const certkit::CertRecord record =
      certissue::issue_record(serial_from_hex(kRootSerial), serial, subject, root);
  std::ofstream(path(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
  return path(name);
}

// Imports the root certificate before the device certificate. The device certificate is also
// imported as trusted, so signatures made with the device key can be verified on the same device.
void CertkitSystem::provision() {
  make_root();
  make_device_cert();
  ASSERT_EQ(ImportRootCert(device_, path("root.cert").c_str()), 0u);
  ASSERT_EQ(ImportSelfCert(device_, path("self.cert").c_str()), 0u);
  ASSERT_EQ(ImportTrustedCert(device_, path("self.cert").c_str()), 0u);
}

// The zero-filled buffer has room for 1 + CERTKIT_MAX_TRUSTED listed certificates of
// CERTKIT_LISTED_CERT_SIZE bytes each; counter may be null.
uint32_t CertkitSystem::list(std::vector<uint8_t>* certs, uint32_t* count, uint32_t* counter) {
  certs->assign(CERTKIT_LISTED_CERT_SIZE * (1 + CERTKIT_MAX_TRUSTED), 0);
  return GetAllCert(device_, certs->data(), count, counter);
}

namespace {

// Runs one file call on a session of its own.
template <typename Call>
uint32_t on_session(void* device, Call call) {
  // If the session cannot be opened, its code is returned and call never runs.
  void* session = nullptr;
  uint32_t code = SDF_OpenSession(device, &session);
  if (code != 0) return code;
  code = call(session);
  // The session is closed whatever call returned; the result of the close is not reported, and
  // call's code is.
  SDF_CloseSession(session);
  return code;
}

// SDF functions take non-const pointers; the string must live until the call returns, which holds
// because the lambdas capture by reference.
unsigned char* name_bytes(const std::string& name) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(name.data()));
}

}  // namespace

uint32_t CertkitSystem::delete_device_file(const std::string& name) {
  return on_session(device_, [&](void* session) {
    return SDF_DeleteFile(session, name_bytes(name), uint32_t(name.size()));
  });
}

uint32_t CertkitSystem::create_device_file(const std::string& name, uint32_t size) {
  return on_session(device_, [&](void* session) {
    return SDF_CreateFile(session, name_bytes(name), uint32_t(name.size()), size);
  });
}

uint32_t CertkitSystem::write_device_file(const std::string& name,
                                         const std::vector<uint8_t>& bytes) {
  return on_session(device_, [&](void* session) {
    // Writes from offset 0, replacing the file's leading bytes with the given ones.
    return SDF_WriteFile(session, name_bytes(name), uint32_t(name.size()), 0,
                         uint32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
  });
}

}  // namespace certkit_test
