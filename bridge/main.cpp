// cardlink: owns the USB device and serves up to 128 TCP clients.
#include <string>
#include <thread>

#include "bridge/acceptor.h"
#include "bridge/frame_trace.h"
#include "bridge/reader.h"
#include "bridge/service_log.h"
#include "bridge/settings.h"
#include "bridge/shared_state.h"
#include "bridge/usb_libusb.h"
#include "bridge/usb_worker.h"
#include "platform/service.h"
#include "platform/system.h"

namespace {

bridge::BridgeState g_state;  // lives until the process ends, like every thread that uses it

int serve() {
  bridge::init_state(g_state);
  if (const std::string log_dir = bridge::read_log_dir(); !log_dir.empty())
    bridge::set_service_log_dir(log_dir);
  bridge::set_frame_trace(bridge::read_trace_switch());
  // ".\device.ini": the profile in the working directory, whatever the platform's reader does
  // with a bare file name.
  const std::string profile = platform::working_dir() + "device.ini";
  const uint16_t port = bridge::read_bind_port(profile);
  const std::string address = bridge::read_bind_address(profile);
  const platform::Socket listener = bridge::open_listener(address.c_str(), port);
  if (listener == platform::kInvalidSocket) {
    bridge::console_print("Error: cardlinker: socket listen failed!\n");
    return 1;
  }
  bridge::console_print("Info: cardlinker: start OK!\n");

  const bridge::WorkerTiming timing = bridge::read_worker_timing();
  // Lives as long as main, which runs the acceptor for ever: the worker never outlives it.
  const std::unique_ptr<bridge::UsbLink> link = bridge::make_libusb_link();
  std::thread([&usb = *link, timing] { bridge::run_usb_worker(g_state, usb, timing); }).detach();
  platform::sleep_ms(1);
  const bridge::ReaderTiming reader_timing = bridge::read_reader_timing();
  for (int i = 0; i < bridge::kSlotCount; ++i)
    std::thread(bridge::run_reader, std::ref(g_state), i, reader_timing).detach();

  bridge::run_acceptor(g_state, listener);
  return 0;  // not reached: the acceptor runs until the process ends
}

}  // namespace

// On Windows the same program also runs as a service ("sc create", see README).
int main() { return platform::run_program(serve); }
