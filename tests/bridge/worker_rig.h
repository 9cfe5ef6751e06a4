// The USB worker in-process: the shared state with a clock the test moves by hand, a fake link,
// and clients whose connections are socket pairs. A client's request goes into its slot through
// the reader's own helper, as reader thread i would store it; its hang-up marks the slot dead the
// same way. The service log goes to a private directory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/sequence.h"
#include "bridge/shared_state.h"
#include "bridge/usb_worker.h"
#include "tests/bridge/fake_usb_link.h"

namespace bridgetest {

class WorkerRig {
 public:
  // The clock when a test begins; the bridge started kUptime seconds earlier, so the worker's log
  // lines show [1000] until the test moves the clock.
  static constexpr int64_t kStart = 1700000000;
  static constexpr int64_t kUptime = 1000;

  explicit WorkerRig(bridge::WorkerTiming timing = {});
  ~WorkerRig();
  WorkerRig(const WorkerRig&) = delete;
  WorkerRig& operator=(const WorkerRig&) = delete;

  bridge::BridgeState& state() { return *state_; }
  FakeUsbLink& link() { return link_; }
  bridge::UsbWorker& worker() { return *worker_; }
  const bridge::WorkerTiming& timing() const { return timing_; }

  // One search attempt that must claim the present device; the log of the search is cleared.
  void claim();
  // One cycle that must not meet a transfer failure; the tag it wrote (0: an idle frame).
  uint32_t cycle();
  void advance_clock(int seconds);

  // Client i sends a request on its connection (opened with its first request); it is handed
  // over as reader thread i does it: stored, or answered with kBridgeNotReady while no device is
  // claimed. Clients whose connections are open may send from threads of their own, one thread
  // per client.
  void request(int i, uint32_t code, const Bytes& payload = {});
  // Client i's connection ends.
  void hang_up(int i);
  // Every byte that has reached client i since the last look.
  Bytes received(int i);
  // Opens connection i now and gives its client end (for tests with their own client threads).
  int client_fd(int i);

  // The service log, each "<date time> " stamp checked for its shape and shown as "<> ".
  std::string log() const;
  void clear_log();

 private:
  struct Connection {
    int bridge_end = -1;
    int client_end = -1;
  };
  Connection& connection(int i);

  const bridge::WorkerTiming timing_;
  std::unique_ptr<bridge::BridgeState> state_;
  FakeUsbLink link_;
  std::unique_ptr<bridge::UsbWorker> worker_;
  std::string log_dir_;
  std::map<int, Connection> connections_;
  std::vector<bridge::SequenceCounter> counters_;  // one per index, kept across connections
};

// The tag reader thread i gives its n-th request.
inline uint32_t tag_of(int slot, uint32_t n) { return uint32_t(slot) * bridge::SequenceCounter::kRange + n; }
// A frame as it reaches a client: header little-endian, then the payload.
Bytes client_frame(uint32_t tag, uint32_t code, const Bytes& payload);
// The 16-byte frame the bridge answers with itself.
Bytes bridge_word(uint32_t word);
// The tag of a frame as written to the device (0 for an idle frame).
uint32_t written_tag(const Bytes& transfer);

}  // namespace bridgetest
