/*
 * Runs the USB worker in-process for tests, against a fake link, a shared clock the test moves by
 * hand, and a private log directory. The constructor sets the clock kUptime seconds before kStart
 * for init_state, then moves it to kStart before building the worker. request builds a frame,
 * checks it through a FrameAssembler, and passes it to hand_over_request over the index's socket
 * pair, using that index's lasting SequenceCounter. log reads the service log back with each stamp
 * masked.
 */
#include "tests/bridge/worker_rig.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "bridge/frame_assembler.h"
#include "bridge/reader.h"
#include "bridge/service_log.h"
#include "platform/net.h"

namespace bridgetest {

namespace {

// One process-wide atomic clock, read through rig_clock by the state, so test and worker threads
// see each advance.
std::atomic<int64_t> g_now{WorkerRig::kStart};
int64_t rig_clock() { return g_now.load(); }

// A log entry's stamp "<YYYY-MM-DD HH:MM:SS> ", d standing for a digit.
const std::string kStampShape = "<dddd-dd-dd dd:dd:dd> ";

bool stamp_at(const std::string& text, size_t at) {
  // The loop in log keeps at below the size, so this unsigned difference cannot wrap; the stamp is
  // 22 bytes.
  if (text.size() - at < kStampShape.size()) return false;
  for (size_t i = 0; i < kStampShape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    // A 'd' position needs a digit and any other position must match exactly; the cast keeps
    // isdigit off negative chars.
    if (kStampShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kStampShape[i])) return false;
  }
  return true;
}

}  // namespace

WorkerRig::WorkerRig(bridge::WorkerTiming timing)
    : timing_(timing), state_(std::make_unique<bridge::BridgeState>()) {
  char tmpl[] = "/tmp/bridge-worker-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  log_dir_ = std::string(tmpl) + "/";
  bridge::set_service_log_dir(log_dir_);
  // init_state runs while the clock reads kStart - kUptime, so the bridge's start lies kUptime
  // seconds before the test's first moment.
  g_now.store(kStart - kUptime);
  state_->clock = rig_clock;
  bridge::init_state(*state_);
  g_now.store(kStart);
  // One counter per slot index, built with its index; a reconnected client keeps counting where it
  // stopped.
  for (int i = 0; i < bridge::kSlotCount; ++i) counters_.emplace_back(uint32_t(i));
  worker_ = std::make_unique<bridge::UsbWorker>(*state_, link_, timing);
}

WorkerRig::~WorkerRig() {
  // Ends already closed are -1 and are skipped.
  for (auto& [index, c] : connections_) {
    if (c.bridge_end >= 0) ::close(c.bridge_end);
    if (c.client_end >= 0) ::close(c.client_end);
  }
  bridge::set_service_log_dir("");
  std::error_code ec;
  std::filesystem::remove_all(log_dir_, ec);
}

void WorkerRig::claim() {
  link_.set_present(true);
  if (!worker_->search_once()) throw std::runtime_error("the present device was not claimed");
  clear_log();
}

uint32_t WorkerRig::cycle() {
  if (!worker_->cycle()) throw std::runtime_error("a cycle met a transfer failure");
  return written_tag(link_.writes().back().data);
}

void WorkerRig::advance_clock(int seconds) { g_now.fetch_add(seconds); }

WorkerRig::Connection& WorkerRig::connection(int i) {
  auto open = connections_.find(i);
  // A hung-up connection has bridge_end -1, so the next use opens a fresh pair.
  if (open != connections_.end() && open->second.bridge_end >= 0) return open->second;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  Connection& c = connections_[i];
  // Bytes still unread on the old client end are lost here.
  if (c.client_end >= 0) ::close(c.client_end);  // the client end of an ended connection
  c.bridge_end = fds[0];
  c.client_end = fds[1];
  return c;
}

void WorkerRig::request(int i, uint32_t code, const Bytes& payload) {
  Bytes f(frame::kHeaderSize + payload.size());
  frame::put_tcp_header(f.data(), {0, 0, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
  bridge::FrameAssembler assembler;
  std::copy(f.begin(), f.end(), assembler.space());
  // The frame goes through the assembler so it reaches hand_over_request in the state a reader
  // thread would leave it.
  if (assembler.commit(f.size()) != bridge::FrameAssembler::Decision::kComplete)
    throw std::runtime_error("not a complete request frame");
  bridge::hand_over_request(*state_, i, connection(i).bridge_end, counters_[size_t(i)], assembler);
}

void WorkerRig::hang_up(int i) {
  // operator[] adds an entry with both ends -1 if client i never connected.
  Connection& c = connections_[i];
  bridge::release_slot(*state_, i);
  if (c.bridge_end >= 0) ::close(c.bridge_end);
  c.bridge_end = -1;
}

Bytes WorkerRig::received(int i) {
  auto it = connections_.find(i);
  if (it == connections_.end() || it->second.client_end < 0) return {};
  Bytes got;
  uint8_t buf[4096];
  // A zero timeout makes this a poll that drains only what has already arrived; n <= 0 means the
  // peer closed or the read failed.
  while (platform::wait_readable(it->second.client_end, 0) == 1) {
    const long n = platform::sock_recv(it->second.client_end, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

int WorkerRig::client_fd(int i) { return connection(i).client_end; }

std::string WorkerRig::log() const {
  std::ifstream in(log_dir_ + "usb_err_log.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string raw = text.str();
  std::string masked;
  // A complete 22-byte stamp becomes "<> "; a partial one is copied byte by byte. A missing log
  // file reads as empty.
  for (size_t at = 0; at < raw.size();) {
    if (stamp_at(raw, at)) {
      masked += "<> ";
      at += kStampShape.size();
    } else {
      masked += raw[at++];
    }
  }
  return masked;
}

void WorkerRig::clear_log() { std::filesystem::remove(log_dir_ + "usb_err_log.txt"); }

Bytes client_frame(uint32_t tag, uint32_t code, const Bytes& payload) {
  Bytes f(frame::kHeaderSize + payload.size());
  // Unlike request, these frames carry the device marker and a tag.
  frame::put_tcp_header(f.data(), {frame::kDeviceMarker, tag, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
  return f;
}

Bytes bridge_word(uint32_t word) {
  const auto f = frame::bridge_error_frame(word);
  return Bytes(f.begin(), f.end());
}

uint32_t written_tag(const Bytes& transfer) {
  // A transfer shorter than a header gives 0, the same as an idle frame.
  return transfer.size() < frame::kHeaderSize ? 0 : frame::get_usb_header(transfer.data()).tag;
}

}  // namespace bridgetest
