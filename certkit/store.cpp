/*
 * Keeps certificates in device files: SelfCert for the device, RootCert files named from root
 * serials, and a trusted list whose records sit in CertBuf slots listed by serial in "index".
 * list_lookup holds the list lock only for its own call. list_delete and list_add call it first,
 * then lock again and use reread_index, since an earlier step has created any missing index. A
 * slot whose CertBuf file has vanished is repaired when found. Errors carry the stage bits of the
 * failing step.
 */
#include "certkit/store.h"

#include <cstdio>
#include <cstring>

#include "certkit/digest.h"
#include "certkit/include/certkit.h"
#include "certkit/state.h"
#include "certkit/trusted_index.h"

namespace certkit {

namespace {

constexpr uint32_t kCertFileSize = 4096;
constexpr char kSelfFile[] = "SelfCert";
constexpr char kIndexFile[] = "index";
constexpr char kCounterFile[] = "count";

// Zero stays zero, so stage bits never turn success into an error.
uint32_t staged(uint32_t code, uint32_t stage) { return code == 0 ? 0 : code | stage; }

uint32_t write_record(Session& session, const std::string& name, const CertRecord& record) {
  // The create result is ignored; a real failure shows up in the write that follows.
  session.create_file(name, kCertFileSize);  // an existing file is simply overwritten
  return staged(session.write_file(name, 0, record.data(), kCertSize), CERTKIT_STAGE_WRITE_FILE);
}

uint32_t write_index(Session& session, const TrustedIndex& index) {
  return staged(session.write_file(kIndexFile, 0, index.bytes.data(), TrustedIndex::kFileSize),
                CERTKIT_STAGE_WRITE_FILE);
}

// Reads "index"; a missing one is created zero-filled and reported as an empty list.
uint32_t read_index(Session& session, TrustedIndex* index) {
  index->bytes.fill(0);
  const uint32_t code = session.read_file(kIndexFile, 0, index->bytes.data(), TrustedIndex::kFileSize);
  if (code == 0) return 0;
  if (!is_missing_file(code)) return code | CERTKIT_STAGE_READ_FILE;
  // Cleared again because the failed read may have left partial bytes.
  index->bytes.fill(0);
  const uint32_t created = session.create_file(kIndexFile, TrustedIndex::kFileSize);
  if (created != 0) return created | CERTKIT_STAGE_CREATE_FILE;
  const uint32_t written = write_index(session, *index);
  if (written != 0) {
    session.delete_file(kIndexFile);  // never leave a half-made index behind
    return written;
  }
  // A freshly made index is reported as CERTKIT_NOT_LISTED, not 0; callers stop on it.
  return CERTKIT_NOT_LISTED;
}

// Reads "index" where an earlier step of the call has made sure that it exists.
uint32_t reread_index(Session& session, TrustedIndex* index) {
  index->bytes.fill(0);
  return staged(session.read_file(kIndexFile, 0, index->bytes.data(), TrustedIndex::kFileSize),
                CERTKIT_STAGE_READ_FILE);
}

// The record of a slot whose "CertBuf" file vanished is gone: drop its entry and make the file
// again so that later adds can use it.
uint32_t repair_slot(Session& session, TrustedIndex* index, int slot) {
  // The entry is dropped from the index; create_file's result is ignored, and only the index write
  // decides the return.
  index->set_count(index->count() - 1);
  index->clear_entry(slot);
  const uint32_t written = write_index(session, *index);
  session.create_file(slot_file_name(slot), kCertFileSize);
  return written;
}

uint32_t read_slot(Session& session, int slot, CertRecord* record) {
  record->fill(0);
  // Returns the raw code without stage bits, so callers can test is_missing_file first.
  return session.read_file(slot_file_name(slot), slot_offset(slot), record->data(), kCertSize);
}

uint32_t read_cert(Session& session, const std::string& name, CertRecord* record) {
  record->fill(0);
  return staged(session.read_file(name, 0, record->data(), kCertSize), CERTKIT_STAGE_READ_FILE);
}

}  // namespace

uint32_t load_cert_file(const char* path, CertRecord* record) {
  record->fill(0);
  if (path == nullptr) return CERTKIT_CERT_FILE_OPEN;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return CERTKIT_CERT_FILE_OPEN;
  const size_t got = std::fread(record->data(), 1, kCertSize, file);
  std::fclose(file);
  // A short file of 1..143 bytes is accepted with the rest zero; only a zero-byte read counts as
  // empty.
  return got == 0 ? CERTKIT_CERT_FILE_EMPTY : 0;
}

uint32_t store_root(Session& session, const CertRecord& record) {
  // Named from the record's own serial, while root_public_key looks roots up by issuer serial, so
  // the two must agree.
  return write_record(session, root_file_name(serial_of(record)), record);
}

uint32_t store_self(Session& session, const CertRecord& record) {
  return write_record(session, kSelfFile, record);
}

uint32_t root_public_key(Session& session, const Serial& issuer, PublicKey* key) {
  CertRecord root;
  const uint32_t code = read_cert(session, root_file_name(issuer), &root);
  if (code == 0 && key != nullptr) *key = public_key_of(root);
  return code;
}

uint32_t self_certificate(Session& session, Serial* serial, PublicKey* key) {
  CertRecord self;
  const uint32_t code = read_cert(session, kSelfFile, &self);
  if (code != 0) return code;
  if (serial != nullptr) *serial = serial_of(self);
  if (key != nullptr) *key = public_key_of(self);
  return 0;
}

uint32_t verify_record(Session& session, const CertRecord& record, const PublicKey& issuer_key) {
  Digest digest;
  // Only the 79 signed bytes are digested; the second span is empty.
  const uint32_t code = sm2_digest(session, issuer_key, {record.data(), kSignedSize}, {}, &digest);
  if (code != 0) return code;
  return verify_digest(session, issuer_key, digest, record.data() + kSignatureRAt,
                       record.data() + kSignatureSAt);
}

uint32_t list_lookup(Session& session, const Serial& serial, PublicKey* key) {
  LibraryLock hold(LockKind::list);
  TrustedIndex index;
  uint32_t code = read_index(session, &index);
  if (code != 0) return code;
  const int slot = index.find(serial);
  if (slot == TrustedIndex::kOverrun) return CERTKIT_LIST_FULL;
  if (slot == TrustedIndex::kAbsent) return CERTKIT_NOT_LISTED;
  CertRecord record;
  code = read_slot(session, slot, &record);
  if (code == 0) {
    if (key != nullptr) *key = public_key_of(record);
    return 0;
  }
  // A missing CertBuf file triggers a repair and reports CERTKIT_NOT_LISTED, or the repair's own
  // write error.
  if (!is_missing_file(code)) return code | CERTKIT_STAGE_READ_FILE;
  code = repair_slot(session, &index, slot);
  return code != 0 ? code : CERTKIT_NOT_LISTED;
}

uint32_t list_delete(Session& session, const Serial& serial) {
  // The lookup makes sure index exists and repairs a broken slot. The lock is then taken again and
  // the index reread, because it may have changed in between.
  uint32_t code = list_lookup(session, serial, nullptr);
  if (code != 0) return code;
  LibraryLock hold(LockKind::list);
  TrustedIndex index;
  code = reread_index(session, &index);
  if (code != 0) return code;
  const int slot = index.find(serial);
  if (slot == TrustedIndex::kOverrun) return CERTKIT_LIST_FULL;
  if (slot == TrustedIndex::kAbsent) return CERTKIT_NOT_LISTED;
  // Only the index entry is cleared; the record bytes stay in their CertBuf file until the slot is
  // reused.
  index.set_count(index.count() - 1);
  index.clear_entry(slot);
  return write_index(session, index);
}

uint32_t list_add(Session& session, const CertRecord& record) {
  const Serial serial = serial_of(record);
  if (is_zero(serial)) return CERTKIT_SERIAL_ZERO;
  // The result is ignored, so CERTKIT_NOT_LISTED or other errors do not stop the add, and its
  // lookup leaves index in place.
  list_delete(session, serial);  // a listed serial is replaced, not added twice
  LibraryLock hold(LockKind::list);
  TrustedIndex index;
  uint32_t code = reread_index(session, &index);
  if (code != 0) return code;
  if (index.count() >= uint32_t(TrustedIndex::kSlots)) return CERTKIT_LIST_FULL;
  // Example: entries at slots 0 and 2 with count 2; the scan over slots 0..1 returns 1. With slots
  // 0..2 full and count 3, it returns 3.
  const int slot = index.free_slot();
  const std::string file = slot_file_name(slot);
  code = session.write_file(file, slot_offset(slot), record.data(), kCertSize);
  // A missing CertBuf file is created and the write retried once.
  if (is_missing_file(code)) {
    code = session.create_file(file, kCertFileSize);
    if (code != 0) return code | CERTKIT_STAGE_CREATE_FILE;
    code = session.write_file(file, slot_offset(slot), record.data(), kCertSize);
  }
  if (code != 0) return code | CERTKIT_STAGE_WRITE_FILE;
  // The index changes only after the record is written, so a failed write leaves the list as it
  // was.
  index.set_count(index.count() + 1);
  index.set_entry(slot, serial);
  return write_index(session, index);
}

uint32_t list_all(Session& session, uint8_t* certs, uint32_t* count, uint32_t* counter) {
  LibraryLock hold(LockKind::list);
  uint32_t delivered = 0;
  // The count output is written on every path once the session is open.
  struct CountOut {
    uint32_t* out;
    const uint32_t& value;
    ~CountOut() {
      if (out != nullptr) *out = value;
    }
  } count_out{count, delivered};
  // Zeroed first so every error path leaves 0.
  if (counter != nullptr) *counter = 0;

  CertRecord record;
  uint32_t code = read_cert(session, kSelfFile, &record);
  if (code != 0) return code;
  delivered = 1;
  // Each certificate is copied as 143 bytes; byte 143 of the record is left out.
  if (certs != nullptr) std::memcpy(certs, record.data(), CERTKIT_LISTED_CERT_SIZE);

  TrustedIndex index;
  code = read_index(session, &index);
  if (code != 0) return code;
  // A repair changes the index, so the walk starts over and delivered is reset to 1, overwriting
  // earlier copies. Each restart follows a repair that cleared one entry, so the walks get
  // shorter.
  for (bool restart = true; restart;) {
    restart = false;
    delivered = 1;
    const TrustedIndex::Walk walk = index.used_slots();
    for (int slot : walk.slots) {
      code = read_slot(session, slot, &record);
      if (is_missing_file(code)) {
        code = repair_slot(session, &index, slot);
        if (code != 0) return code;
        code = reread_index(session, &index);
        if (code != 0) return code;
        restart = true;
        break;
      }
      if (code != 0) return code | CERTKIT_STAGE_READ_FILE;
      if (certs != nullptr) {
        std::memcpy(certs + size_t(delivered) * CERTKIT_LISTED_CERT_SIZE, record.data(),
                    CERTKIT_LISTED_CERT_SIZE);
      }
      ++delivered;
    }
    // The overrun is reported only after a walk with no repair; the count then covers the
    // certificates already copied.
    if (!restart && walk.overran) return CERTKIT_LIST_FULL;
  }

  uint8_t counter_bytes[CERTKIT_COUNTER_SIZE] = {};
  // Returned without stage bits, and a missing count file fails the call after the certificates
  // have been delivered.
  code = session.read_file(kCounterFile, 0, counter_bytes, sizeof(counter_bytes));
  if (code != 0) return code;
  if (counter != nullptr) std::memcpy(counter, counter_bytes, sizeof(counter_bytes));
  return 0;
}

}  // namespace certkit
