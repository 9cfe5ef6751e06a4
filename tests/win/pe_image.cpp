/*
 * Parses a PE32+ file in memory to list its exported names and the DLLs named in its import
 * directory. read_image loads the whole file into a Reader, which does bounds-checked
 * little-endian reads. It then walks the headers to the section table, and each RVA taken from a
 * directory is turned into a file offset through file_offset before it is read. A read that would
 * leave the file ends the parse with a reason in *error. A file without an export or import
 * directory yields an empty list.
 */
#include "tests/win/pe_image.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace pe {

namespace {

// Optional-header magic of PE32+; any other magic is rejected, since the header offsets used below
// hold only for the 64-bit layout.
constexpr uint16_t kPe32Plus = 0x20b;
// Indexes into the optional header's data directories, whose entries are 8 bytes each (RVA, then
// size).
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;

class Reader {
 public:
  explicit Reader(std::vector<uint8_t> data) : data_(std::move(data)) {}

  // Each accessor returns false instead of reading past the end, so a truncated or inconsistent
  // header becomes an error rather than an out-of-range access; bytes 0x34 0x12 give 0x1234.
  bool u16(size_t at, uint16_t* v) const {
    if (at + 2 > data_.size()) return false;
    *v = uint16_t(data_[at] | data_[at + 1] << 8);
    return true;
  }
  bool u32(size_t at, uint32_t* v) const {
    if (at + 4 > data_.size()) return false;
    *v = uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 | uint32_t(data_[at + 2]) << 16 |
         uint32_t(data_[at + 3]) << 24;
    return true;
  }
  // Reads up to a NUL; false when the file ends first, so a name running off the end is refused
  // rather than returned cut short.
  bool text(size_t at, std::string* s) const {
    s->clear();
    for (; at < data_.size(); ++at) {
      if (data_[at] == 0) return true;
      s->push_back(char(data_[at]));
    }
    return false;
  }

 private:
  std::vector<uint8_t> data_;
};

struct Section {
  uint32_t address, size, file_offset;
};

// Finds the section containing the RVA, e.g. rva 0x2010 in a section at 0x2000 whose data starts
// at file offset 0x600 gives 0x610. Subtracting before comparing avoids overflowing address +
// size.
bool file_offset(const std::vector<Section>& sections, uint32_t rva, size_t* at) {
  for (const Section& s : sections) {
    if (rva >= s.address && rva - s.address < s.size) {
      *at = size_t(rva - s.address) + s.file_offset;
      return true;
    }
  }
  return false;
}

bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

}  // namespace

bool read_image(const std::string& path, Image* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot open " + path);
  Reader r(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));

  uint16_t mz = 0, sections_count = 0, optional_size = 0, magic = 0;
  uint32_t pe_at = 0, signature = 0, directories = 0;
  // The header offset at 0x3C comes from the file itself, so the read that follows it is
  // bounds-checked like any other.
  if (!r.u16(0, &mz) || mz != 0x5A4D || !r.u32(0x3C, &pe_at) || !r.u32(pe_at, &signature) ||
      signature != 0x4550)
    return fail(error, path + " is not a PE file");
  // The COFF header follows the 4-byte signature and is 20 bytes long; the optional header comes
  // right after it.
  const size_t coff = pe_at + 4, optional = coff + 20;
  // Section count and optional-header size are at COFF offsets 2 and 16; for PE32+ the count of
  // data directories is at optional-header offset 108, and the directories start at 112.
  if (!r.u16(coff + 2, &sections_count) || !r.u16(coff + 16, &optional_size) ||
      !r.u16(optional, &magic) || magic != kPe32Plus || !r.u32(optional + 108, &directories))
    return fail(error, path + " is not a 64-bit image");

  std::vector<Section> sections;
  // Section headers start after the optional header's declared size, 40 bytes each.
  for (size_t i = 0, at = optional + optional_size; i < sections_count; ++i, at += 40) {
    uint32_t virtual_size = 0, raw_size = 0;
    Section s{};
    if (!r.u32(at + 8, &virtual_size) || !r.u32(at + 12, &s.address) || !r.u32(at + 16, &raw_size) ||
        !r.u32(at + 20, &s.file_offset))
      return fail(error, path + ": section table cut short");
    s.size = virtual_size > raw_size ? virtual_size : raw_size;
    sections.push_back(s);
  }
  // Yields a directory's RVA only when the header declares more than index directories; otherwise
  // rva stays 0, which the callers treat as no table.
  auto directory = [&](int index, uint32_t* rva) {
    *rva = 0;
    return uint32_t(index) < directories && r.u32(optional + 112 + size_t(index) * 8, rva);
  };

  image->exports.clear();
  uint32_t rva = 0;
  size_t at = 0;
  if (directory(kExportDirectory, &rva) && rva != 0) {
    uint32_t count = 0, names_rva = 0;
    size_t names_at = 0;
    // NumberOfNames is at +24 and the name-pointer table's RVA at +32, so only exports that have
    // names are listed.
    if (!file_offset(sections, rva, &at) || !r.u32(at + 24, &count) || !r.u32(at + 32, &names_rva) ||
        !file_offset(sections, names_rva, &names_at))
      return fail(error, path + ": export directory unreadable");
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name_rva = 0;
      size_t name_at = 0;
      std::string name;
      if (!r.u32(names_at + size_t(i) * 4, &name_rva) || !file_offset(sections, name_rva, &name_at) ||
          !r.text(name_at, &name))
        return fail(error, path + ": export name unreadable");
      image->exports.push_back(name);
    }
  }

  image->imported_dlls.clear();
  if (directory(kImportDirectory, &rva) && rva != 0) {
    if (!file_offset(sections, rva, &at)) return fail(error, path + ": import directory unreadable");
    // Descriptors are 20 bytes, with the lookup RVA at +0 and the name RVA at +12; an all-zero
    // pair ends the list, and a table without one fails once reads run past the file.
    for (;; at += 20) {
      uint32_t lookup = 0, name_rva = 0;
      size_t name_at = 0;
      std::string name;
      if (!r.u32(at, &lookup) || !r.u32(at + 12, &name_rva))
        return fail(error, path + ": import directory cut short");
      if (lookup == 0 && name_rva == 0) break;
      if (!file_offset(sections, name_rva, &name_at) || !r.text(name_at, &name))
        return fail(error, path + ": imported DLL name unreadable");
      image->imported_dlls.push_back(name);
    }
  }
  return true;
}

}  // namespace pe
