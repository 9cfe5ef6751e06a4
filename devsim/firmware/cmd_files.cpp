// Files are named by the 128-byte name field (trailing zero bytes dropped) and have the size given
// at creation; the store counts declared sizes against its capacity. A file reads as zeros where
// nothing was written yet. Sizes and offsets are big-endian in the payload.
#include "devsim/firmware/cmd_files.h"

#include <algorithm>

#include "frame/bytes.h"
#include "frame/frame.h"

namespace firmware {
namespace {

constexpr size_t kCreatePayload = 132;  // name, 16 zero bits, 16-bit size
constexpr size_t kDeletePayload = 128;  // name
constexpr size_t kReadPayload = 136;    // name, 32-bit offset, 16 zero bits, 16-bit length
constexpr size_t kWriteHeader = 136;    // name, 16 zero bits, 16-bit offset, 16 zero bits,
                                        // 16-bit length, then the data

StoredFile* find_file(DeviceState& state, const std::string& name) {
  auto it = state.files.find(name);
  return it == state.files.end() ? nullptr : &it->second;
}

Reply create_file(DeviceState& state, const Command& command) {
  if (command.length != kCreatePayload) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const std::string name = file_name_from_field(r.view(kFileNameField));
  r.skip(2);
  const uint16_t size_field = r.get_be16();
  if (name.empty()) return status_reply(frame::kStatusBadParameter);
  if (state.files.count(name) != 0) return status_reply(frame::kStatusFileExists);
  // Only the low 16 bits of a size travel, so 0 is what a host asking for 65536 sends.
  const uint32_t size = size_field == 0 ? kMaxFileSize : size_field;
  if (size > state.files_free()) return status_reply(frame::kStatusOutOfSpace);
  state.files[name] = StoredFile{size, {}};
  Reply reply;
  reply.state_changed = true;
  return reply;
}

Reply delete_file(DeviceState& state, const Command& command) {
  if (command.length != kDeletePayload) return status_reply(frame::kStatusBadParameter);
  const std::string name = file_name_from_field(command.payload);
  if (state.files.erase(name) == 0) return status_reply(frame::kStatusFileNotFound);
  Reply reply;
  reply.state_changed = true;
  return reply;
}

// Answers the bytes from the offset up to the requested length, the end of the file or the
// largest reply, whichever comes first; an offset past the end is refused.
Reply read_file(DeviceState& state, const Command& command) {
  if (command.length != kReadPayload) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const std::string name = file_name_from_field(r.view(kFileNameField));
  const uint32_t offset = r.get_be32();
  r.skip(2);
  const uint16_t wanted = r.get_be16();
  const StoredFile* file = find_file(state, name);
  if (file == nullptr) return status_reply(frame::kStatusFileNotFound);
  if (offset > file->declared_size) return status_reply(frame::kStatusBadParameter);
  const size_t count =
      std::min<size_t>({wanted, file->declared_size - offset, frame::kMaxPayload});
  Reply reply;
  reply.payload.assign(count, 0);
  if (offset < file->data.size()) {
    const size_t stored = std::min(count, file->data.size() - offset);
    std::copy_n(file->data.begin() + offset, stored, reply.payload.begin());
  }
  return reply;
}

// A write must lie within the file's declared size; nothing is written otherwise.
Reply write_file(DeviceState& state, const Command& command) {
  if (command.length < kWriteHeader) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const std::string name = file_name_from_field(r.view(kFileNameField));
  r.skip(2);
  const uint32_t offset = r.get_be16();
  r.skip(2);
  const uint32_t count = r.get_be16();
  if (command.length != kWriteHeader + count) return status_reply(frame::kStatusBadParameter);
  const uint8_t* data = r.view(count);
  StoredFile* file = find_file(state, name);
  if (file == nullptr) return status_reply(frame::kStatusFileNotFound);
  if (offset + count > file->declared_size) return status_reply(frame::kStatusBadParameter);
  if (count > 0) {
    if (file->data.size() < offset + count) file->data.resize(offset + count, 0);
    std::copy_n(data, count, file->data.begin() + offset);
  }
  Reply reply;
  reply.state_changed = count > 0;
  return reply;
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdCreateFile, create_file},
    {frame::kCmdDeleteFile, delete_file},
    {frame::kCmdReadFile, read_file},
    {frame::kCmdWriteFile, write_file},
};

}  // namespace

std::string file_name_from_field(const uint8_t* field) {
  size_t n = kFileNameField;
  while (n > 0 && field[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

std::span<const CommandEntry> file_commands() { return kCommands; }

}  // namespace firmware
