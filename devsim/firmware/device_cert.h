// The fixed certificate of the virtual device (DER), returned by the certificate export command.
#pragma once

#include <cstdint>
#include <span>

namespace firmware {

std::span<const uint8_t> device_certificate();

}  // namespace firmware
