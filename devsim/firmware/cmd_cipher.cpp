#include "devsim/firmware/cmd_cipher.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "devsim/firmware/cipher_engine.h"
#include "devsim/firmware/sm7_frame.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

struct Step {
  Cipher cipher;
  CipherMode mode;  // kOfb: the keystream command
  bool encrypt;
};

// The key a command works with, wiped when the command ends.
struct WorkingKey {
  std::array<uint8_t, kCipherKeyField> bytes{};
  ~WorkingKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  CipherKey span() const { return CipherKey(bytes); }
};

// The stored symmetric key of the index (1..1024), or with index 0 the key field carried in the
// payload. A stored key is 16 bytes; an index out of range or without such a key is refused.
uint32_t resolve_key(const DeviceState& state, uint32_t index, const uint8_t* carried,
                     WorkingKey* out) {
  if (index == 0) {
    std::memcpy(out->bytes.data(), carried, kCipherKeyField);
    return frame::kStatusOk;
  }
  const SecretBytes* stored = valid_symmetric_index(index) ? state.symmetric_key(index) : nullptr;
  if (stored == nullptr || stored->size() != kCipherKeyField) return frame::kStatusNoSuchKey;
  std::copy(stored->begin(), stored->end(), out->bytes.begin());
  return frame::kStatusOk;
}

// Payload: key field (16), IV field (one block: 16, or 8 for DES and 3DES), data. The reply has the
// same layout with the result in the data area, the IV echoed and the key field left zero. The
// keystream command answers keystream for the length of its data area whatever the area holds:
// the library takes it as it is for a zero area and XORs it with the text it sent otherwise.
Reply run_step(const DeviceState& state, const Command& command, Step step) {
  const size_t block = cipher_block_size(step.cipher);
  frame::ByteReader r(command.payload, command.length);
  const uint8_t* key_field = r.view(kCipherKeyField);
  const uint8_t* iv = r.view(block);
  if (!r.ok()) return status_reply(frame::kStatusBadParameter);
  const size_t n = r.remaining();
  const uint8_t* data = r.view(n);
  // No padding: ECB and CBC take whole blocks only.
  if (step.mode != CipherMode::kOfb && n % block != 0)
    return status_reply(frame::kStatusBadParameter);

  WorkingKey key;
  const uint32_t status = resolve_key(state, command.parameter(), key_field, &key);
  if (status != frame::kStatusOk) return status_reply(status);

  Reply reply;
  reply.payload.assign(command.length, 0);
  std::memcpy(reply.payload.data() + kCipherKeyField, iv, block);
  uint8_t* out = reply.payload.data() + kCipherKeyField + block;
  const bool ok =
      step.mode == CipherMode::kOfb
          ? cipher_keystream(step.cipher, key.span(), iv, n, out)
          : cipher_once(step.cipher, step.mode, step.encrypt, key.span(), iv, data, n, out);
  if (!ok) return status_reply(frame::kStatusInternalError);
  return reply;
}

template <Step S>
Reply block_command(const DeviceState& state, const Command& command) {
  return run_step(state, command, S);
}

// SM7 takes its key from the framed command only; a key index in the code is refused rather than
// silently ignored.
Reply sm7(const DeviceState&, const Command& command) {
  if (command.parameter() != 0) return status_reply(frame::kStatusBadParameter);
  Sm7Request request;
  const uint32_t status = parse_sm7_request(command.payload, command.length, &request);
  if (status != frame::kStatusOk) return status_reply(status);
  const bool keystream = request.kind == Sm7Request::Kind::kKeystream;
  if (!keystream && request.size % cipher_block_size(Cipher::kSm7) != 0)
    return status_reply(frame::kStatusBadParameter);

  WorkingKey key;
  std::memcpy(key.bytes.data(), request.key, kSm7KeySize);
  std::vector<uint8_t> result(request.size);
  const bool ok =
      keystream
          ? cipher_keystream(Cipher::kSm7, key.span(), request.iv, result.size(), result.data())
          : cipher_once(Cipher::kSm7, CipherMode::kEcb, request.kind == Sm7Request::Kind::kEncrypt,
                        key.span(), nullptr, request.data, request.size, result.data());
  if (!ok) return status_reply(frame::kStatusInternalError);
  Reply reply;
  reply.payload = build_sm7_reply(result.data(), result.size());
  return reply;
}

constexpr Step kSm4EcbEnc{Cipher::kSm4, CipherMode::kEcb, true};
constexpr Step kSm4EcbDec{Cipher::kSm4, CipherMode::kEcb, false};
constexpr Step kSm4CbcEnc{Cipher::kSm4, CipherMode::kCbc, true};
constexpr Step kSm4CbcDec{Cipher::kSm4, CipherMode::kCbc, false};
constexpr Step kSsf33EcbEnc{Cipher::kSsf33, CipherMode::kEcb, true};
constexpr Step kSsf33EcbDec{Cipher::kSsf33, CipherMode::kEcb, false};
constexpr Step kSsf33CbcEnc{Cipher::kSsf33, CipherMode::kCbc, true};
constexpr Step kSsf33CbcDec{Cipher::kSsf33, CipherMode::kCbc, false};
constexpr Step kSm1EcbEnc{Cipher::kSm1, CipherMode::kEcb, true};
constexpr Step kSm1EcbDec{Cipher::kSm1, CipherMode::kEcb, false};
constexpr Step kSm1CbcEnc{Cipher::kSm1, CipherMode::kCbc, true};
constexpr Step kSm1CbcDec{Cipher::kSm1, CipherMode::kCbc, false};
constexpr Step kSm1Keystream{Cipher::kSm1, CipherMode::kOfb, true};
constexpr Step kDesEcbEnc{Cipher::kDes, CipherMode::kEcb, true};
constexpr Step kDesEcbDec{Cipher::kDes, CipherMode::kEcb, false};
constexpr Step kDesCbcEnc{Cipher::kDes, CipherMode::kCbc, true};
constexpr Step kDesCbcDec{Cipher::kDes, CipherMode::kCbc, false};
constexpr Step kDes3EcbEnc{Cipher::kDes3, CipherMode::kEcb, true};
constexpr Step kDes3EcbDec{Cipher::kDes3, CipherMode::kEcb, false};
constexpr Step kDes3CbcEnc{Cipher::kDes3, CipherMode::kCbc, true};
constexpr Step kDes3CbcDec{Cipher::kDes3, CipherMode::kCbc, false};

constexpr CommandEntry kCommands[] = {
    {frame::kCmdSm4EcbEncrypt, block_command<kSm4EcbEnc>},
    {frame::kCmdSm4EcbDecrypt, block_command<kSm4EcbDec>},
    {frame::kCmdSm4CbcEncrypt, block_command<kSm4CbcEnc>},
    {frame::kCmdSm4CbcDecrypt, block_command<kSm4CbcDec>},
    {frame::kCmdSsf33EcbEncrypt, block_command<kSsf33EcbEnc>},
    {frame::kCmdSsf33EcbDecrypt, block_command<kSsf33EcbDec>},
    {frame::kCmdSsf33CbcEncrypt, block_command<kSsf33CbcEnc>},
    {frame::kCmdSsf33CbcDecrypt, block_command<kSsf33CbcDec>},
    {frame::kCmdSm1EcbEncrypt, block_command<kSm1EcbEnc>},
    {frame::kCmdSm1EcbDecrypt, block_command<kSm1EcbDec>},
    {frame::kCmdSm1CbcEncrypt, block_command<kSm1CbcEnc>},
    {frame::kCmdSm1CbcDecrypt, block_command<kSm1CbcDec>},
    {frame::kCmdSm1Keystream, block_command<kSm1Keystream>},
    {frame::kCmdDesEcbEncrypt, block_command<kDesEcbEnc>},
    {frame::kCmdDesEcbDecrypt, block_command<kDesEcbDec>},
    {frame::kCmdDesCbcEncrypt, block_command<kDesCbcEnc>},
    {frame::kCmdDesCbcDecrypt, block_command<kDesCbcDec>},
    {frame::kCmd3desEcbEncrypt, block_command<kDes3EcbEnc>},
    {frame::kCmd3desEcbDecrypt, block_command<kDes3EcbDec>},
    {frame::kCmd3desCbcEncrypt, block_command<kDes3CbcEnc>},
    {frame::kCmd3desCbcDecrypt, block_command<kDes3CbcDec>},
    {frame::kCmdSm7, sm7},
};

}  // namespace

std::span<const CommandEntry> cipher_commands() { return kCommands; }

}  // namespace firmware
