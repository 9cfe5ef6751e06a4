#include "tests/fuzz/state_codec_entry.h"

#include <openssl/sha.h>

#include <vector>

#include "devsim/firmware/device_state.h"
#include "devsim/firmware/state_codec.h"
#include "frame/bytes.h"
#include "tests/fuzz/fuzz_check.h"

namespace devsimfuzz {

using fuzzsupport::promise;

void run_state(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const bool seal = (data[0] & 1) != 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (seal) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(file.data(), file.size(), digest);
    file.insert(file.end(), digest, digest + sizeof digest);
  }
  firmware::DeviceState state;
  if (!firmware::decode_state(file.data(), file.size(), &state)) return;
  const firmware::SecretBytes again = firmware::encode_state(state);
  // Nothing read is lost: a state of the current version comes back at its own size (byte for
  // byte when its keys and files stand in the encoder's order, which a file need not keep), and
  // every state is rewritten in the current version as one that then comes back byte for byte.
  if (frame::get_be32(file.data() + 4) == firmware::kStateFormatVersion)
    promise(again.size() == file.size());
  firmware::DeviceState back;
  promise(firmware::decode_state(again.data(), again.size(), &back));
  promise(firmware::encode_state(back) == again);
}

}  // namespace devsimfuzz
