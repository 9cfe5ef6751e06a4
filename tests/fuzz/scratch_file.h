// For readers that take a path: one file of this process under $TMPDIR (else /tmp) whose content
// each input replaces. Removed when the process ends normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Replaces the scratch file's content with the n bytes and returns its path.
const std::string& scratch_file_with(const uint8_t* data, size_t n);

}  // namespace fuzzsupport
