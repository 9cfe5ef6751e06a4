// Feeds arbitrary device answers to certkit's certificate store: its reading of the trusted-list
// index, the "CertBuf" slots, "SelfCert", the root files and the counter, and what it writes back
// on their strength. The first input byte picks an operation (list every certificate, look a
// serial up, delete one, add a record, find a root's key, read the device certificate), the next
// 144 bytes are the record it works with (the serial it names is the record's), and the rest
// scripts the device's file calls in turn (fake_sdf_files.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace certkitfuzz {

// Aborts when a promise is broken: a call that cardapi would refuse (a name, size or write range
// beyond its limits), or more certificates listed than the list holds. Every output area is
// exactly the size the header asks for.
void run_store(const uint8_t* data, size_t size);

}  // namespace certkitfuzz
