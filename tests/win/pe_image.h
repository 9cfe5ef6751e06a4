// Reads the export and import tables of a 64-bit Windows program or DLL (PE32+), so that Linux
// tests can check what the Windows build exports and needs without running it.
#pragma once

#include <string>
#include <vector>

namespace pe {

struct Image {
  std::vector<std::string> exports;        // exported names, in the table's (sorted) order
  std::vector<std::string> imported_dlls;  // names of the DLLs it loads at start
};

// False, with the reason in *error, when the file cannot be read or is not a well-formed PE32+.
bool read_image(const std::string& path, Image* image, std::string* error);

}  // namespace pe
