// The issuing tool's records: signed over bytes 0..78 with the issuer's key and the fixed ID.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "certkit/issuer/sm2_openssl.h"

namespace {

// The signature field is verified over the first kSignedSize bytes with the root's public key.
TEST(Issuer, RecordSignatureCoversTheSignedBytesOnly) {
  const certissue::Sm2Key root = certissue::generate_key();
  ASSERT_TRUE(root);
  const certkit::Serial root_serial{0, 0, 0, 0, 0, 1};
  const certkit::Serial serial{0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
  certkit::PublicKey subject;
  subject.x.fill(0x11);
  subject.y.fill(0x22);
  certkit::CertRecord record = certissue::issue_record(root_serial, serial, subject, root);

  // The serials and subject key read back from the record must be the ones passed to issue_record.
  EXPECT_EQ(certkit::issuer_serial_of(record), root_serial);
  EXPECT_EQ(certkit::serial_of(record), serial);
  EXPECT_EQ(certkit::public_key_of(record).x, subject.x);
  const certkit::PublicKey root_public = certissue::public_key(root);
  EXPECT_TRUE(certissue::verify(root_public, record.data(), certkit::kSignedSize,
                                record.data() + certkit::kSignatureRAt));

  record[143] ^= 0xFF;  // outside the signed bytes
  EXPECT_TRUE(certissue::verify(root_public, record.data(), certkit::kSignedSize,
                                record.data() + certkit::kSignatureRAt));
  // Flipping a single bit of byte 78 must break the signature, since that byte is among the signed
  // ones.
  record[78] ^= 0x01;
  EXPECT_FALSE(certissue::verify(root_public, record.data(), certkit::kSignedSize,
                                 record.data() + certkit::kSignatureRAt));
}

TEST(Issuer, KeySurvivesItsPemFile) {
  const certissue::Sm2Key key = certissue::generate_key();
  // The process id keeps parallel test runs from sharing a key file.
  const std::string path = testing::TempDir() + "certissue_key_" +
                           std::to_string(::getpid()) + ".pem";
  std::string error;
  ASSERT_TRUE(certissue::save_key(key, path, &error)) << error;
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a private key is for its owner only";
  const certissue::Sm2Key loaded = certissue::load_key(path, &error);
  // The file is removed before the load is asserted, so a failed load leaves no key behind.
  std::remove(path.c_str());
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(certissue::public_key(loaded).x, certissue::public_key(key).x);
  uint8_t signature[64];
  const uint8_t message[] = {1, 2, 3};
  ASSERT_TRUE(certissue::sign(loaded, message, sizeof(message), signature));
  // A signature made with the loaded key that verifies under the original public key shows the
  // private part survived, not just the public one.
  EXPECT_TRUE(certissue::verify(certissue::public_key(key), message, sizeof(message), signature));
}

}  // namespace
