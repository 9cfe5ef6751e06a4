#include "tests/fuzz/fake_sdf_files.h"

#include <algorithm>
#include <cstring>

#include "cardapi/files/files.h"
#include "cardapi/include/sdf.h"
#include "certkit/device.h"
#include "frame/bytes.h"
#include "tests/fuzz/fuzz_check.h"

namespace certkitfuzz {
namespace {

using fuzzsupport::promise;

frame::ByteReader g_script(nullptr, 0);  // one fuzz input at a time: no lock
int g_session_token;                     // what the handed-out session handle points to

// One call's outcome, from the script's next byte.
enum class Answer { kOk, kMissing, kFailed, kEmpty };

Answer next_answer() {
  const uint8_t a = g_script.get_u8();
  if (!g_script.ok()) return Answer::kFailed;
  switch (a % 4) {
    case 0: return Answer::kOk;
    case 1: return Answer::kMissing;
    case 2: return Answer::kFailed;
    default: return Answer::kEmpty;
  }
}

// Either of the codes by which a missing file comes back.
uint32_t missing_code() {
  return g_script.get_u8() % 2 == 0 ? certkit::kFileMissingLibrary : frame::kStatusFileNotFound;
}

uint32_t code_of(Answer answer) {
  switch (answer) {
    case Answer::kOk: return SDR_OK;
    case Answer::kMissing: return missing_code();
    default: return frame::kStatusInternalError;
  }
}

// Reads every byte, so that ASan sees an area shorter than certkit said.
void touch(const unsigned char* bytes, size_t n) {
  unsigned char x = 0;
  for (size_t i = 0; i < n; ++i) x ^= bytes[i];
  volatile unsigned char sink = x;
  (void)sink;
}

// The checks cardapi makes before anything is sent, and a read of every byte certkit hands over.
void check_call(void* session, const unsigned char* name, unsigned int name_length) {
  promise(session == &g_session_token);
  promise(name != nullptr && name_length >= 1 && name_length <= cardapi::kFileNameField);
  touch(name, name_length);
}

}  // namespace

void script_device(const uint8_t* data, size_t size) { g_script = frame::ByteReader(data, size); }

}  // namespace certkitfuzz

using namespace certkitfuzz;

extern "C" {

unsigned int SDF_OpenDevice(void** device) {
  *device = &g_session_token;
  return SDR_OK;
}

unsigned int SDF_CloseDevice(void*) { return SDR_OK; }

unsigned int SDF_OpenSession(void*, void** session) {
  *session = &g_session_token;
  return SDR_OK;
}

unsigned int SDF_CloseSession(void* session) {
  promise(session == &g_session_token);
  return SDR_OK;
}

unsigned int SDF_CreateFile(void* session, unsigned char* name, unsigned int name_length,
                            unsigned int size) {
  check_call(session, name, name_length);
  promise(size <= cardapi::kMaxFileSize);
  return code_of(next_answer());
}

unsigned int SDF_DeleteFile(void* session, unsigned char* name, unsigned int name_length) {
  check_call(session, name, name_length);
  return code_of(next_answer());
}

unsigned int SDF_WriteFile(void* session, unsigned char* name, unsigned int name_length,
                           unsigned int offset, unsigned int length, unsigned char* data) {
  check_call(session, name, name_length);
  promise(uint64_t(offset) + length <= cardapi::kMaxWriteEnd && data != nullptr);
  touch(data, length);
  return code_of(next_answer());
}

// A read's device answers with 1 to 8192 bytes whatever was asked for; as cardapi does, more than
// was asked for is refused and nothing copied. The whole area certkit names is written first, so
// that ASan sees one shorter than its length.
unsigned int SDF_ReadFile(void* session, unsigned char* name, unsigned int name_length,
                          unsigned int, unsigned int* length, unsigned char* buffer) {
  check_call(session, name, name_length);
  promise(length != nullptr && buffer != nullptr);
  std::memset(buffer, 0xEE, *length);
  const Answer answer = next_answer();
  if (answer == Answer::kEmpty) {
    *length = 0;
    return SDR_FILE_READ_LEN;
  }
  if (answer != Answer::kOk) return code_of(answer);
  const uint32_t n = 1 + g_script.get_be16() % cardapi::kMaxReadReply;
  if (n > *length) return SDR_LENGTH_MISMATCH;
  const size_t have = std::min<size_t>(n, g_script.remaining());
  std::memset(buffer, 0, n);
  g_script.get_bytes(buffer, have);
  *length = n;
  return SDR_OK;
}

// Digests and signatures are not the store's business here.
unsigned int SDF_HashInit(void*, unsigned int, ECCrefPublicKey*, unsigned char*, unsigned int) {
  return SDR_NOT_SUPPORTED;
}
unsigned int SDF_HashUpdate(void*, unsigned char*, unsigned int) { return SDR_NOT_SUPPORTED; }
unsigned int SDF_HashFinal(void*, unsigned char*, unsigned int*) { return SDR_NOT_SUPPORTED; }
unsigned int SDF_ExternalVerify_ECC(void*, unsigned int, ECCrefPublicKey*, unsigned char*,
                                    unsigned int, ECCSignature*) {
  return SDR_NOT_SUPPORTED;
}
unsigned int SDF_GetPrivateKeyAccessRight(void*, unsigned int, unsigned char*, unsigned int) {
  return SDR_NOT_SUPPORTED;
}
unsigned int SDF_InternalSign_ECC(void*, unsigned int, unsigned char*, unsigned int,
                                  ECCSignature*) {
  return SDR_NOT_SUPPORTED;
}
unsigned int SDF_ReleasePrivateKeyAccessRight(void*, unsigned int) { return SDR_NOT_SUPPORTED; }

}  // extern "C"
