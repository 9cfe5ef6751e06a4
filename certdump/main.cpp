// certdump: prints the root certificate ("RootCert1") and the device certificate ("SelfCert")
// stored on the device, in hexadecimal, then waits for one character before it exits.
// Exit status: 0, or the failing cardapi code OR 0x100. A process exit status keeps only the low
// 8 bits, so the full code is also written to standard error, and a failure whose low 8 bits
// are all zero exits with 1 rather than passing for success.
#include <cstdio>
#include <cstring>

#include "certdump/record_text.h"
#include "sdf.h"

namespace {

using certdump::kBufferSize;
using certdump::kRecordSize;
constexpr unsigned int kFailureMark = 0x100;

void print_record(const unsigned char* buf, unsigned int length) {
  std::fputs(certdump::record_text(buf, length, kBufferSize).c_str(), stdout);
}

void wait_for_key() {
  std::fflush(stdout);
  (void)std::getchar();
}

int fail(unsigned int code) {
  const unsigned int status = code | kFailureMark;
  std::fflush(stdout);
  std::fprintf(stderr, "certdump: failed, code 0x%08X\n", status);
  wait_for_key();
  const int exit_status = static_cast<int>(status & 0xFF);
  return exit_status != 0 ? exit_status : 1;
}

}  // namespace

int main() {
  void* device = nullptr;
  void* session = nullptr;
  unsigned int rc = SDF_OpenDevice(&device);
  if (rc != SDR_OK) return fail(rc);
  rc = SDF_OpenSession(device, &session);
  if (rc != SDR_OK) return fail(rc);

  unsigned char buf[kBufferSize];
  std::memset(buf, 0, sizeof buf);
  unsigned int length = kRecordSize;
  unsigned char root_name[] = "RootCert1";
  if (SDF_ReadFile(session, root_name, 9, 0, &length, buf) != SDR_OK)
    std::printf("\nRead RootCert1 Failed");
  std::printf("Root Cert\n");
  print_record(buf, length);

  length = kRecordSize;
  unsigned char self_name[] = "SelfCert";
  rc = SDF_ReadFile(session, self_name, 8, 0, &length, buf);
  if (rc != SDR_OK) {
    std::printf("\nRead SelfCert Failed");
    return fail(rc);
  }
  std::printf("Self Cert\n");
  print_record(buf, length);

  SDF_CloseSession(session);
  SDF_CloseDevice(device);
  wait_for_key();
  return 0;
}
