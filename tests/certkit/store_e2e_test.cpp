// The certificate store end to end: certkit over cardapi, cardlink and the virtual device.
#include <cstring>
#include <fstream>

#include "tests/certkit/certkit_system.h"

namespace certkit_test {
namespace {

// The code the device reports for a file that does not exist; the tests compare against it on its
// own and, OR-ed with a stage, as an import's result.
constexpr uint32_t kDeviceFileMissing = 0xFA000003u;
// Two different 128-character public keys for the issuing tool, so the same serial can be issued
// twice with different contents.
const std::string kKeyA(128, 'A');
const std::string kKeyB(128, 'B');

// The entry a listing should hold for a certificate file: its bytes cut or zero-padded to
// CERTKIT_LISTED_CERT_SIZE, because resize fills any added bytes with zero.
std::vector<uint8_t> listed(const std::string& cert_path) {
  std::vector<uint8_t> record = read_bytes(cert_path);
  record.resize(CERTKIT_LISTED_CERT_SIZE);
  return record;
}

// A listing is fixed-size records back to back, so record i starts at i *
// CERTKIT_LISTED_CERT_SIZE; i must be below the count the listing returned.
std::vector<uint8_t> entry(const std::vector<uint8_t>& certs, size_t i) {
  const auto at = certs.begin() + long(i * CERTKIT_LISTED_CERT_SIZE);
  return {at, at + CERTKIT_LISTED_CERT_SIZE};
}

using CertStoreE2E = CertkitSystem;

TEST_F(CertStoreE2E, FreshDeviceCreatesTheIndexAndListsTheDeviceCertificate) {
  make_root();
  make_device_cert();
  ASSERT_EQ(ImportSelfCert(device_, path("self.cert").c_str()), 0u);

  std::vector<uint8_t> certs;
  // Both start at 99 so the checks prove that list() wrote them.
  uint32_t count = 99;
  uint32_t counter = 99;
  // On a fresh device, the first listing returns CERTKIT_NOT_LISTED but still reports the device
  // certificate as one entry.
  EXPECT_EQ(list(&certs, &count, &counter), CERTKIT_NOT_LISTED);
  EXPECT_EQ(count, 1u);
  // "index" now exists and is empty; no signature was ever made, so "count" is missing.
  EXPECT_EQ(list(&certs, &count, &counter), kDeviceFileMissing);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(entry(certs, 0), listed(path("self.cert")));
}

TEST_F(CertStoreE2E, ImportsListReplacesAndDeletes) {
  provision();
  const std::string a = make_trusted("0000000000A1", kKeyA, "a.cert");
  const std::string b = make_trusted("0000000000B1", kKeyB, "b.cert");
  ASSERT_EQ(ImportTrustedCert(device_, a.c_str()), 0u);
  ASSERT_EQ(ImportTrustedCert(device_, b.c_str()), 0u);

  std::vector<uint8_t> certs;
  uint32_t count = 0;
  list(&certs, &count);
  ASSERT_EQ(count, 4u);  // device certificate, then slots 0 (itself), 1 (a), 2 (b)
  EXPECT_EQ(entry(certs, 0), listed(path("self.cert")));
  EXPECT_EQ(entry(certs, 1), listed(path("self.cert")));
  EXPECT_EQ(entry(certs, 2), listed(a));
  EXPECT_EQ(entry(certs, 3), listed(b));

  // The same serial with another key replaces the listed certificate.
  const std::string a2 = make_trusted("0000000000A1", kKeyB, "a2.cert");
  // A replacement keeps its slot: the count stays at four, and entry 2, where a was, now holds a2.
  ASSERT_EQ(ImportTrustedCert(device_, a2.c_str()), 0u);
  list(&certs, &count);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(entry(certs, 2), listed(a2));

  // The same six bytes as the hex serial "0000000000B1" given to make_trusted.
  const unsigned char serial_b[6] = {0, 0, 0, 0, 0, 0xB1};
  EXPECT_EQ(DeleteTrustedCertWithSn(device_, serial_b), 0u);
  // A second delete finds nothing and reports CERTKIT_NOT_LISTED instead of success.
  EXPECT_EQ(DeleteTrustedCertWithSn(device_, serial_b), CERTKIT_NOT_LISTED);
  list(&certs, &count);
  EXPECT_EQ(count, 3u);
}

TEST_F(CertStoreE2E, RefusesTheHundredAndThirteenthAndReusesAFreedSlot) {
  provision();  // slot 0 holds the device certificate
  // This fills slots 1 through CERTKIT_MAX_TRUSTED - 1. Each certificate gets a serial ending in i
  // and a key byte of i, so no import replaces an earlier one.
  for (int i = 1; i < CERTKIT_MAX_TRUSTED; ++i) {
    // Each certificate is written to "bulk.cert", so it is imported before the next one overwrites
    // the file.
    const std::string cert = issue_trusted({0, 0, 0, 0, 1, uint8_t(i)}, uint8_t(i), "bulk.cert");
    ASSERT_EQ(ImportTrustedCert(device_, cert.c_str()), 0u) << i;
  }
  const std::string extra = issue_trusted({0, 0, 0, 0, 2, 0}, 0xEE, "extra.cert");
  EXPECT_EQ(ImportTrustedCert(device_, extra.c_str()), CERTKIT_LIST_FULL);

  const unsigned char serial_5[6] = {0, 0, 0, 0, 1, 5};  // in slot 5
  ASSERT_EQ(DeleteTrustedCertWithSn(device_, serial_5), 0u);
  // The freed slot is the one reused, so the new certificate lands at entry 1 + 5, after the
  // device certificate.
  ASSERT_EQ(ImportTrustedCert(device_, extra.c_str()), 0u);

  std::vector<uint8_t> certs;
  uint32_t count = 0;
  list(&certs, &count);
  // Every slot is taken again: the device certificate entry plus CERTKIT_MAX_TRUSTED slots.
  ASSERT_EQ(count, 1u + CERTKIT_MAX_TRUSTED);
  EXPECT_EQ(entry(certs, 1 + 5), listed(extra));
}

TEST_F(CertStoreE2E, RefusesAMissingRootAndABadSignatureWithTheirStages) {
  provision();
  // Signed by a root whose file is not on the device.
  ASSERT_EQ(run({CERTISSUE_BINARY, "root", "--key-out", path("other.key"), "--serial",
                 "000000000007", "--out", path("other.cert")}),
            0);
  ASSERT_EQ(run({CERTISSUE_BINARY, "trusted", "--root-key", path("other.key"), "--root-cert",
                 path("other.cert"), "--serial", "0000000000C1", "--public", kKeyA, "--out",
                 path("orphan.cert")}),
            0);
  // The result joins the device's missing-file code with the stage that failed, which is reading
  // the issuing root's file.
  EXPECT_EQ(ImportTrustedCert(device_, path("orphan.cert").c_str()),
            kDeviceFileMissing | CERTKIT_STAGE_READ_FILE);

  std::vector<uint8_t> forged = read_bytes(make_trusted("0000000000C2", kKeyA, "c2.cert"));
  // Flipping one bit changes the signed content, so verification must fail.
  forged[20] ^= 0x01;  // inside the signed bytes
  std::ofstream(path("forged.cert"), std::ios::binary)
      .write(reinterpret_cast<const char*>(forged.data()), std::streamsize(forged.size()));
  const uint32_t code = ImportTrustedCert(device_, path("forged.cert").c_str());
  // Only the stage bits under mask 0xFF00 are fixed. The next check requires the code to carry
  // more than the bare stage.
  EXPECT_EQ(code & 0xFF00u, CERTKIT_STAGE_VERIFY) << std::hex << code;
  EXPECT_NE(code, CERTKIT_STAGE_VERIFY);

  std::vector<uint8_t> certs;
  uint32_t count = 0;
  list(&certs, &count);
  // Two entries means the device certificate entry plus slot 0 from provisioning.
  EXPECT_EQ(count, 2u) << "refused certificates leave the list as it was";
}

TEST_F(CertStoreE2E, CertificateFilesAreReadAsTheyStand) {
  make_root();
  // Each case gives a file name, the bytes to write, and the code ImportSelfCert must return.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  } cases[] = {
      {"missing.cert", {}, CERTKIT_CERT_FILE_OPEN},
      {"empty.cert", {}, CERTKIT_CERT_FILE_EMPTY},
      {"short.cert", std::vector<uint8_t>(100, 0x5A), 0},
  };
  for (const auto& c : cases) {
    // The missing case is never written, so opening it fails. The empty case is written with zero
    // bytes.
    if (std::string(c.name) != "missing.cert") {
      std::ofstream(path(c.name), std::ios::binary)
          .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    EXPECT_EQ(ImportSelfCert(device_, path(c.name).c_str()), c.code) << c.name;
  }
  std::vector<uint8_t> certs;
  uint32_t count = 0;
  list(&certs, &count);
  std::vector<uint8_t> expected(100, 0x5A);
  expected.resize(CERTKIT_LISTED_CERT_SIZE, 0);  // the 44 missing bytes are taken as zero
  // Only the 100-byte file imported successfully, so entry 0 holds its bytes padded with zeros.
  EXPECT_EQ(entry(certs, 0), expected);
}

TEST_F(CertStoreE2E, RepairsTheIndexWhenARecordFileVanishes) {
  provision();  // the device certificate is listed in slot 0, in "CertBuf0"
  uint8_t counter[4], serial[6], signature[64];
  const uint8_t data[] = {1, 2, 3};
  // This signature is checked again after each removal and re-import below.
  ASSERT_EQ(GenerateSignatureWithDevicePrivateKey(device_, 0, data, 3, counter, serial, signature),
            0u);
  std::vector<uint8_t> certs;
  uint32_t count = 0;

  // The listing drops the vanished entry, makes the file again and starts over.
  ASSERT_EQ(delete_device_file("CertBuf0"), 0u);
  EXPECT_EQ(list(&certs, &count), 0u);
  // Only the device certificate entry is left.
  EXPECT_EQ(count, 1u);
  // With the record file gone, the verify finds no signer.
  EXPECT_EQ(VerifySignatureWithTrustedCert(device_, 0, data, 3, counter, serial, signature),
            CERTKIT_NOT_LISTED);

  // The signer look-up does the same.
  ASSERT_EQ(ImportTrustedCert(device_, path("self.cert").c_str()), 0u);
  ASSERT_EQ(delete_device_file("CertBuf0"), 0u);
  EXPECT_EQ(VerifySignatureWithTrustedCert(device_, 0, data, 3, counter, serial, signature),
            CERTKIT_NOT_LISTED);
  list(&certs, &count);
  EXPECT_EQ(count, 1u);

  // An add into a vanished file makes the file first.
  ASSERT_EQ(delete_device_file("CertBuf0"), 0u);
  ASSERT_EQ(ImportTrustedCert(device_, path("self.cert").c_str()), 0u);
  // After the re-import, the signer is found again and the same signature verifies.
  EXPECT_EQ(VerifySignatureWithTrustedCert(device_, 0, data, 3, counter, serial, signature), 0u);
  list(&certs, &count);
  // Two entries: the device certificate plus the re-imported one.
  EXPECT_EQ(count, 2u);
}

TEST_F(CertStoreE2E, RootFileIsNamedAfterItsSerial) {
  ASSERT_EQ(run({CERTISSUE_BINARY, "root", "--key-out", path("neg.key"), "--serial",
                 "0000FFFFFFFF", "--out", path("neg.cert")}),
            0);
  ASSERT_EQ(ImportRootCert(device_, path("neg.cert").c_str()), 0u);
  // A certificate issued by it finds its signer in "RootCert-1".
  ASSERT_EQ(run({CERTISSUE_BINARY, "trusted", "--root-key", path("neg.key"), "--root-cert",
                 path("neg.cert"), "--serial", "0000000000D1", "--public", kKeyA, "--out",
                 path("d1.cert")}),
            0);
  EXPECT_EQ(ImportTrustedCert(device_, path("d1.cert").c_str()), 0u);
  // The delete succeeds only if importing the root created a file with exactly this name.
  EXPECT_EQ(delete_device_file("RootCert-1"), 0u);
}

}  // namespace
}  // namespace certkit_test
