// The file and certificate command builders: one frame each. A reply is never copied past the
// space the caller named, whatever length the device announces.
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/files/files.h"
#include "sdf.h"

namespace cardapi {
namespace {

// The name bytes as given, no terminator, in a zero-filled 128-byte field.
void put_name_field(frame::ByteWriter& w, const uint8_t* name, uint32_t name_len) {
  w.put_bytes(name, name_len).put_zeros(kFileNameField - name_len);
}

uint32_t read_reply(const CommandFrame& cmd, uint32_t* length, uint8_t* buffer) {
  const uint32_t returned = cmd.reply_length();
  // An empty or oversized reply is reported with its length stored, and nothing is copied.
  if (returned == 0 || returned > kMaxReadReply) {
    *length = returned;
    return SDR_FILE_READ_LEN;
  }
  // More than was asked for would not fit the caller's buffer: refused, the length untouched.
  if (returned > *length) return SDR_LENGTH_MISMATCH;
  *length = returned;
  frame::ByteReader reply = cmd.reply();
  if (!reply.get_bytes(buffer, returned)) return SDR_LENGTH_MISMATCH;
  return 0;
}

}  // namespace

uint32_t DEV_client_file_process(platform::Socket sock, int selector, const uint8_t* name,
                                 uint32_t name_len, uint32_t value, uint32_t* length,
                                 uint8_t* buffer) {
  if (name == nullptr || name_len > kFileNameField) return SDR_BUILDER_ARG;
  switch (selector) {
    case kFileCreate: {
      CommandFrame cmd(frame::kCmdCreateFile);
      put_name_field(cmd.payload(), name, name_len);
      cmd.payload().put_zeros(2).put_be16(uint16_t(value));
      return cmd.run(sock);
    }
    case kFileWrite: {
      if (length == nullptr || (buffer == nullptr && *length != 0)) return SDR_BUILDER_ARG;
      // The bridge refuses a frame above 2048 bytes with this word but reads the rest of it as
      // further frames, which would leave the connection's replies out of step: the frame is
      // refused here with the same word and never sent.
      if (*length > kMaxWriteData) return frame::kBridgeBadFrame;
      CommandFrame cmd(frame::kCmdWriteFile);
      put_name_field(cmd.payload(), name, name_len);
      cmd.payload()
          .put_zeros(2)
          .put_be16(uint16_t(value))
          .put_zeros(2)
          .put_be16(uint16_t(*length))
          .put_bytes(buffer, *length);
      return cmd.run(sock);
    }
    case kFileRead: {
      if (length == nullptr || buffer == nullptr) return SDR_BUILDER_ARG;
      CommandFrame cmd(frame::kCmdReadFile);
      put_name_field(cmd.payload(), name, name_len);
      cmd.payload().put_be32(value).put_zeros(2).put_be16(uint16_t(*length));
      if (uint32_t rc = cmd.run(sock); rc != 0) return rc;
      return read_reply(cmd, length, buffer);
    }
    case kFileDelete: {
      CommandFrame cmd(frame::kCmdDeleteFile);
      put_name_field(cmd.payload(), name, name_len);
      return cmd.run(sock);
    }
    default:
      return SDR_BUILDER_ARG;
  }
}

uint32_t DEV_client_cert_process(platform::Socket sock, int selector, uint32_t value1,
                                 uint32_t value2, uint32_t value3, uint8_t* cert,
                                 uint32_t* cert_length) {
  if (selector != kCertExport || cert == nullptr || cert_length == nullptr)
    return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdExportCert);
  cmd.payload().put_be32(value1).put_be32(value2).put_be32(value3);
  if (uint32_t rc = cmd.run(sock); rc != 0) return rc;
  const uint32_t returned = cmd.reply_length();
  // A certificate longer than the caller's room is refused rather than copied past it.
  if (returned > *cert_length) return SDR_LENGTH_MISMATCH;
  frame::ByteReader reply = cmd.reply();
  if (!reply.get_bytes(cert, returned)) return SDR_LENGTH_MISMATCH;
  *cert_length = returned;
  return 0;
}

}  // namespace cardapi
