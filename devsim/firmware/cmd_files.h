// The file store commands: create (0xD000), delete (0xD010), read (0xD100), write (0xD110).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> file_commands();

inline constexpr size_t kFileNameField = kMaxFileName;
// Largest file: the 16-bit size field, with 0 standing for 65536.
inline constexpr uint32_t kMaxFileSize = 65536;

// A file's name is its name field without the trailing zero bytes.
std::string file_name_from_field(const uint8_t* field);

}  // namespace firmware
