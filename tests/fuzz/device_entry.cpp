/*
 * Runs one input through the device simulator's frame dispatcher and checks that the reply is a
 * well-formed device frame carrying the request's tag. Raw inputs go to a fresh DeviceState.
 * Wrapped inputs get a header built around them and run against a copy of keyed_state, which is
 * built once on first use.
 */
#include "tests/fuzz/device_entry.h"

#include <cstring>
#include <vector>

#include "devsim/firmware/dispatch.h"
#include "devsim/firmware/keygen.h"
#include "devsim/firmware/provision.h"
#include "frame/frame.h"
#include "tests/fuzz/fuzz_check.h"

namespace devsimfuzz {
namespace {

using fuzzsupport::promise;

void check_reply(const std::vector<uint8_t>& reply, const uint8_t* request, size_t n) {
  promise(reply.size() >= frame::kHeaderSize && reply.size() <= frame::kMaxFrame);
  frame::FrameHeader h = frame::get_usb_header(reply.data());
  promise(h.marker == frame::kDeviceMarker);
  promise(h.length == reply.size() - frame::kHeaderSize);
  // Bytes 4 to 7 are compared only when the request was long enough to carry them.
  if (n >= frame::kTagOffset + 4) promise(std::memcmp(reply.data() + 4, request + 4, 4) == 0);
}

// A device with SM2 keys in key indexes 1 and 2, an RSA-1024 key in slot 1, symmetric keys 1 and 2
// and the factory password, so that commands on stored keys get past their key checks. Made once;
// each input works on a copy.
const firmware::DeviceState& keyed_state() {
  // The lambda runs once, on the first call. The state is never freed, and each input works on its
  // own copy, so changes never carry over between inputs.
  static const firmware::DeviceState* state = [] {
    auto* s = new firmware::DeviceState;
    for (uint32_t slot = 1; slot <= 4; ++slot) {
      firmware::Sm2KeyPair pair;
      // A failed key generation aborts the run rather than leaving a slot empty.
      promise(firmware::generate_sm2(&pair));
      s->slot(slot)->sm2 = std::move(pair);
    }
    firmware::RsaKeyPair rsa;
    promise(firmware::generate_rsa(1024, &rsa));
    s->slot(1)->rsa = std::move(rsa);
    for (uint32_t i = 1; i <= firmware::kKeyIndexes; ++i)
      *s->password(i) = firmware::secret_from(
          reinterpret_cast<const uint8_t*>(firmware::kFactoryPassword), 8);
    for (uint32_t i = 1; i <= 2; ++i) s->symmetric_keys[i].key = firmware::SecretBytes(16, uint8_t(i));
    // The login is made here, once, so every copy starts logged in.
    s->log_in(0, 1, 0);
    return s;
  }();
  return *state;
}

}  // namespace

void run_device(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The low bit of the first byte picks raw or wrapped, and the byte is then dropped.
  const bool wrapped = (data[0] & 1) != 0;
  ++data, --size;
  if (!wrapped) {
    firmware::DeviceState state;
    check_reply(firmware::dispatch_frame(state, data, size).frame, data, size);
  } else {
    // Wrapped input needs 4 code bytes and at most kMaxPayload payload bytes: 10 bytes give a
    // 6-byte payload.
    if (size < 4 || size - 4 > frame::kMaxPayload) return;
    std::vector<uint8_t> f(frame::kHeaderSize + size - 4);
    // The first four bytes, read big-endian, fill the header's code field, and the payload length
    // is what remains.
    frame::put_usb_header(f.data(), {frame::kDeviceMarker, 1, frame::get_be32(data),
                                     uint32_t(size - 4)});
    std::memcpy(f.data() + frame::kHeaderSize, data + 4, size - 4);
    firmware::DeviceState state = keyed_state();
    check_reply(firmware::dispatch_frame(state, f.data(), f.size()).frame, f.data(), f.size());
  }
}

}  // namespace devsimfuzz
