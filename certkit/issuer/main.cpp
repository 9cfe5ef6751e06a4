// certissue: makes root keys and certificate records for the certkit store.
//
//   certissue root    --key-out KEY.pem --serial HEX12 --out ROOT.cert
//   certissue device  --root-key KEY.pem --root-cert ROOT.cert --serial HEX12 --out SELF.cert
//                     [--key-index N]
//   certissue trusted --root-key KEY.pem --root-cert ROOT.cert --serial HEX12 --out CERT.cert
//                     (--public HEX128 | --public-from-device [--key-index N])
//
// "device" and --public-from-device read the signing public key of a device key index (default 1)
// through cardapi, which finds the bridge as configured (CARDAPI_CONFIG or cardcfg.ini).
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cardapi/include/sdf.h"
#include "certkit/issuer/sm2_openssl.h"
#include "certkit/record.h"

namespace {

using Options = std::map<std::string, std::string>;

// Usage errors exit with 2, distinct from fail's 1.
int usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  certissue root --key-out KEY.pem --serial HEX12 --out ROOT.cert\n"
               "  certissue device --root-key KEY.pem --root-cert ROOT.cert --serial HEX12 "
               "--out SELF.cert [--key-index N]\n"
               "  certissue trusted --root-key KEY.pem --root-cert ROOT.cert --serial HEX12 "
               "--out CERT.cert (--public HEX128 | --public-from-device [--key-index N])\n");
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "certissue: %s\n", message.c_str());
  return 1;
}

// argv[1] is the command, so options start at argv[2]. Every option needs a value except
// --public-from-device. A repeated option keeps its last value, and a stray word or a missing
// value makes the whole line invalid.
bool parse_options(int argc, char** argv, Options* options) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) return false;
    if (arg == "--public-from-device") {
      (*options)[arg] = "1";
    } else if (i + 1 < argc) {
      (*options)[arg] = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

// The text must be exactly two digits per byte, in either case. For example, "0A1b2C3d4E5f" fills
// a 6-byte serial with 0A 1B 2C 3D 4E 5F.
bool parse_hex(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
      else return false;
      value = value << 4 | digit;
    }
    out[i] = uint8_t(value);
  }
  return true;
}

// A short write or a failing fclose both count as failure, since buffered bytes may only be
// written at close.
bool write_record(const std::string& path, const certkit::CertRecord& record) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(record.data(), 1, record.size(), f) == record.size();
  return std::fclose(f) == 0 && ok;
}

bool read_record(const std::string& path, certkit::CertRecord* record) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // A root file shorter than a full record is refused here.
  const bool ok = std::fread(record->data(), 1, record->size(), f) == record->size();
  std::fclose(f);
  return ok;
}

// The signing public key of a device key index, through cardapi.
unsigned int device_public_key(unsigned int key_index, certkit::PublicKey* key) {
  void* device = nullptr;
  unsigned int code = SDF_OpenDevice(&device);
  if (code != 0) return code;
  void* session = nullptr;
  code = SDF_OpenSession(device, &session);
  if (code == 0) {
    ECCrefPublicKey exported{};
    code = SDF_ExportSignPublicKey_ECC(session, key_index, &exported);
    if (code == 0) {
      // The last 32 bytes of each exported coordinate field are taken as the coordinate.
      std::memcpy(key->x.data(), exported.x + sizeof(exported.x) - 32, 32);
      std::memcpy(key->y.data(), exported.y + sizeof(exported.y) - 32, 32);
    }
    // The session is closed before the device, and the device is closed even when the session
    // failed. The code returned is that of the first failing call.
    SDF_CloseSession(session);
  }
  SDF_CloseDevice(device);
  return code;
}

// The root record names the same serial as issuer and subject, and it is signed with the key it
// carries. The key file is written before the record.
int make_root(const Options& o) {
  if (!o.count("--key-out") || !o.count("--serial") || !o.count("--out")) return usage();
  certkit::Serial serial;
  if (!parse_hex(o.at("--serial"), serial.data(), serial.size())) return fail("bad --serial");
  certissue::Sm2Key key = certissue::generate_key();
  if (!key) return fail("cannot generate an SM2 key");
  std::string error;
  if (!certissue::save_key(key, o.at("--key-out"), &error)) return fail(error);
  const certkit::CertRecord record =
      certissue::issue_record(serial, serial, certissue::public_key(key), key);
  if (!write_record(o.at("--out"), record)) return fail("cannot write " + o.at("--out"));
  return 0;
}

int issue(const Options& o, bool from_device) {
  if (!o.count("--root-key") || !o.count("--root-cert") || !o.count("--serial") ||
      !o.count("--out")) {
    return usage();
  }
  certkit::Serial serial;
  if (!parse_hex(o.at("--serial"), serial.data(), serial.size())) return fail("bad --serial");
  std::string error;
  certissue::Sm2Key root_key = certissue::load_key(o.at("--root-key"), &error);
  if (!root_key) return fail(error);
  certkit::CertRecord root;
  if (!read_record(o.at("--root-cert"), &root)) return fail("cannot read " + o.at("--root-cert"));

  certkit::PublicKey subject;
  if (from_device) {
    // A non-numeric --key-index makes stoul throw, and main reports it through fail.
    const unsigned long index = o.count("--key-index") ? std::stoul(o.at("--key-index")) : 1;
    const unsigned int code = device_public_key(unsigned(index), &subject);
    if (code != 0) {
      char text[64];
      std::snprintf(text, sizeof(text), "device public key export failed: 0x%08X", code);
      return fail(text);
    }
  } else {
    uint8_t point[64];
    if (!o.count("--public") || !parse_hex(o.at("--public"), point, sizeof(point))) {
      return fail("--public needs 128 hexadecimal digits (x then y)");
    }
    std::memcpy(subject.x.data(), point, 32);
    std::memcpy(subject.y.data(), point + 32, 32);
  }
  // The issuer serial comes from the root record. ImportTrustedCert later finds the root key by
  // this serial.
  const certkit::CertRecord record =
      certissue::issue_record(certkit::serial_of(root), serial, subject, root_key);
  // A record whose first byte is zero is taken as issue_record failing to sign.
  if (record[0] == 0) return fail("cannot sign the record");
  if (!write_record(o.at("--out"), record)) return fail("cannot write " + o.at("--out"));
  return 0;
}

}  // namespace

// Options are parsed before the command is checked, so bad options print usage for any command.
// "device" always reads the key from the device, while "trusted" does so only when
// --public-from-device is given. An unknown command also ends in usage.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Options options;
  if (!parse_options(argc, argv, &options)) return usage();
  const std::string command = argv[1];
  try {
    if (command == "root") return make_root(options);
    if (command == "device") return issue(options, true);
    if (command == "trusted") return issue(options, options.count("--public-from-device") > 0);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return usage();
}
