// A test that acts as the virtual device: listens on the system's device socket as cardsim would
// and lets the test read each frame that cardlink writes and script each reply. One message is
// one bulk transfer; a newer connection replaces the older link, as with cardsim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridgetest {

using Bytes = std::vector<uint8_t>;

class ScriptedDevice {
 public:
  explicit ScriptedDevice(const std::string& socket_path);
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  // The next bulk OUT transfer from cardlink, accepting (re)connections meanwhile.
  bool next_write(Bytes* message, int timeout_ms);
  // Answers idle frames with empty blocks until cardlink writes a frame with a tag; that frame.
  bool next_request(Bytes* message, int timeout_ms);
  // Waits until cardlink has claimed the device and written its first frame (then answered).
  bool wait_cycling(int timeout_ms);

  bool send_message(const Bytes& message);
  // Closes the current link, as a device that is unplugged and plugged in again: the listener
  // stays, so cardlink finds the device on its next search.
  void drop_link();
  bool reply_empty();
  // A reply in the link's form: first block of 512 bytes, then the rest rounded up to 512.
  bool reply_frame(uint32_t tag, uint32_t code, const Bytes& payload);

  // Links accepted so far, and links that cardlink has closed.
  int links_accepted() const { return accepted_; }
  int links_closed() const { return closed_; }

 private:
  std::string path_;
  int listener_ = -1;
  int link_ = -1;
  int accepted_ = 0;
  int closed_ = 0;
};

// The fields of a frame as cardlink writes it to the device.
struct DeviceFrame {
  uint32_t marker, tag, code, length;
};
DeviceFrame parse_device_frame(const Bytes& message);
inline uint32_t slot_of(uint32_t tag) { return tag / 1000000; }

}  // namespace bridgetest
