// cert import-root|import-self|import-trusted|list|delete: certkit's certificate store.
#include <cstdio>
#include <string>
#include <vector>

#include "cardtool/commands.h"
#include "certkit/include/certkit.h"
#include "frame/protocol.h"

namespace cardtool {
namespace {

// Offsets in a certificate record: format byte, issuer serial, serial.
constexpr size_t kIssuerOffset = 1;
// A record holds the format byte at 0, the issuer serial from 1, then the serial right after it.
constexpr size_t kSerialOffset = 1 + CERTKIT_SERIAL_SIZE;

// Holds a certkit device handle and closes it on destruction, only when open succeeded, because
// open resets device_ to null on failure.
class CertkitDevice {
 public:
  ~CertkitDevice() {
    if (device_ != nullptr) CloseDevice(device_);
  }
  uint32_t open() {
    const uint32_t rc = OpenDevice(&device_);
    if (rc != 0) device_ = nullptr;
    return rc;
  }
  void* handle() const { return device_; }

 private:
  void* device_ = nullptr;
};

// Takes exactly two hexadecimal characters per serial byte, and requires Ascii2Hex to succeed and
// yield exactly CERTKIT_SERIAL_SIZE bytes.
bool parse_serial(const std::string& text, unsigned char* serial) {
  if (text.size() != 2 * CERTKIT_SERIAL_SIZE) return false;
  int count = 0;
  return Ascii2Hex(text.c_str(), int(text.size()), serial, &count) == 0 && count == CERTKIT_SERIAL_SIZE;
}

std::string serial_text(const unsigned char* serial) {
  // Two characters per byte plus one for the terminator; the string is built from text up to its
  // first zero byte.
  char text[2 * CERTKIT_SERIAL_SIZE + 1];
  Hex2Ascii(serial, CERTKIT_SERIAL_SIZE, text);
  return text;
}

int list(void* device, const Args& args) {
  // Room for the device's own record plus CERTKIT_MAX_TRUSTED trusted records.
  std::vector<unsigned char> certs(CERTKIT_LISTED_CERT_SIZE * (1 + CERTKIT_MAX_TRUSTED));
  uint32_t count = 0, counter = 0;
  const uint32_t rc = GetAllCert(device, certs.data(), &count, &counter);
  // A store without a trusted list yet, or without a signature counter (no signature made yet),
  // still lists what it has.
  const bool no_list = rc == CERTKIT_NOT_LISTED && count == 1;
  // The counter's file is missing, but at least the device record was listed.
  const bool no_counter = rc == frame::kStatusFileNotFound && count >= 1;
  if (rc != 0 && !no_list && !no_counter) return fail_certkit("cert", "listing the certificates", rc);
  std::string text;
  // Record 0 is the device's certificate, the rest are trusted ones; the bound on i keeps reads
  // inside the buffer even if count is larger.
  for (uint32_t i = 0; i < count && i <= CERTKIT_MAX_TRUSTED; ++i) {
    const unsigned char* record = certs.data() + size_t(i) * CERTKIT_LISTED_CERT_SIZE;
    text += std::string(i == 0 ? "device " : "trusted") + " serial " + serial_text(record + kSerialOffset) +
            " issuer " + serial_text(record + kIssuerOffset) + "\n";
  }
  // Only a full success has a counter; both tolerated failures print "none yet".
  if (rc == 0) {
    // The four counter bytes are printed in the order they sit in memory, not as a number.
    const unsigned char* c = reinterpret_cast<const unsigned char*>(&counter);
    char counter_text[48];
    std::snprintf(counter_text, sizeof counter_text, "signature counter %02X%02X%02X%02X\n", c[0], c[1], c[2], c[3]);
    text += counter_text;
  } else {
    text += "signature counter: none yet\n";
  }
  std::string error;
  return Output(args).write(text, false, &error) ? kExitOk : fail_text("cert", error);
}

}  // namespace

int run_cert(const Args& args) {
  if (args.positional.empty())
    return fail_usage("cert", "expected import-root, import-self, import-trusted, list or delete");
  const std::string& action = args.positional[0];
  using Import = uint32_t (*)(void*, const char*);
  // The import function follows from the action; null for list, delete or an unknown word.
  Import import = action == "import-root"      ? ImportRootCert
                  : action == "import-self"    ? ImportSelfCert
                  : action == "import-trusted" ? ImportTrustedCert
                                               : nullptr;
  unsigned char serial[CERTKIT_SERIAL_SIZE] = {};
  // Every argument is checked before the device is opened, so usage errors never reach it.
  if (import != nullptr) {
    if (args.positional.size() != 2) return fail_usage("cert", action + " expects one FILE");
  } else if (action == "delete") {
    if (args.positional.size() != 2 || !parse_serial(args.positional[1], serial))
      return fail_usage("cert", "delete expects a serial of 12 hexadecimal digits");
  } else if (action != "list" || args.positional.size() != 1) {
    return fail_usage("cert", "unknown action or arguments: " + action);
  }
  // Closed by its destructor on every return below.
  CertkitDevice device;
  if (uint32_t rc = device.open(); rc != 0) return fail_certkit("cert", "opening the device", rc);
  if (import != nullptr) {
    const uint32_t rc = import(device.handle(), args.positional[1].c_str());
    return rc == 0 ? kExitOk : fail_certkit("cert", "importing " + args.positional[1], rc);
  }
  if (action == "delete") {
    // serial was filled by parse_serial during the argument checks.
    const uint32_t rc = DeleteTrustedCertWithSn(device.handle(), serial);
    return rc == 0 ? kExitOk : fail_certkit("cert", "deleting " + args.positional[1], rc);
  }
  return list(device.handle(), args);
}

}  // namespace cardtool
