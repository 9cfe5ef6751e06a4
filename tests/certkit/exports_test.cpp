// libcertkit.so exports exactly its listed functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(CertkitExports, DynamicSymbolsAreExactlyTheListedFunctions) {
  const std::set<std::string> expected = {
      "OpenDevice", "CloseDevice", "ImportRootCert", "ImportSelfCert", "ImportTrustedCert",
      "DeleteTrustedCertWithSn", "GetAllCert", "GenerateSignatureWithDevicePrivateKey",
      "GenerateSignatureWithDevicePrivateKey_String", "VerifySignatureWithTrustedCert",
      "VerifySignatureWithTrustedCert_String", "Platform_CalculateSignature",
      "Platform_VerifySignature", "CalcHash", "Test", "base64_encode", "base64_decode",
      "Hex2Ascii", "Ascii2Hex"};
  // Lists only the symbols the library defines in its dynamic table, one per line as value, type
  // letter and name.
  FILE* nm = ::popen("nm -D --defined-only " CERTKIT_LIBRARY, "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof(line), nm) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The name follows the last space and the type letter sits just before it; a line too short
    // for a type gets '?'.
    const size_t space = text.rfind(' ');
    const std::string name = text.substr(space + 1);
    const char type = space >= 2 ? text[space - 1] : '?';
    if (type == 'A') continue;  // version nodes, not symbols
    found.insert(name);
  }
  // A zero status from pclose means nm itself succeeded, so an unreadable library fails here
  // instead of comparing an empty set.
  ASSERT_EQ(::pclose(nm), 0);
  EXPECT_EQ(found, expected);
}

}  // namespace
