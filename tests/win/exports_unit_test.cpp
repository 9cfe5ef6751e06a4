// What the Windows build exports and needs, read from its files' PE tables: each DLL exports
// exactly the names of its list (cardapi/exports.txt, certkit/exports.txt), undecorated; the .def
// files for MSVC users say the same; and nothing needs a DLL beyond Windows' own and ours (the
// runtime is linked in, and cardlink.exe loads libusb0.dll only at run time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "devsim/harness/wine.h"
#include "tests/win/pe_image.h"

namespace {

using Names = std::set<std::string>;

Names read_list(const std::string& path) {
  Names names;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') names.insert(line);
  return names;
}

// The names of a .def file's EXPORTS section.
Names read_def(const std::string& path) {
  Names names;
  std::ifstream in(path);
  bool exports = false;
  for (std::string word; in >> word;) {
    if (word == "EXPORTS") exports = true;
    else if (exports) names.insert(word);
  }
  return names;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string joined(const Names& names) {
  std::string s;
  for (const auto& n : names) s += " " + n;
  return s;
}

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(dir_ + "/bin/cardapi.dll"))
      GTEST_SKIP() << "no Windows build in " << dir_ << " (scripts/test.sh makes it)";
  }
  pe::Image image(const std::string& file) {
    pe::Image img;
    std::string error;
    EXPECT_TRUE(pe::read_image(dir_ + "/" + file, &img, &error)) << error;
    return img;
  }
  // Exact comparison, naming what is missing and what is extra.
  void expect_exports(const std::string& file, const Names& want) {
    const pe::Image img = image(file);
    const Names have(img.exports.begin(), img.exports.end());
    EXPECT_EQ(have.size(), img.exports.size()) << file << " exports a name twice";
    Names missing, extra;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::inserter(missing, missing.end()));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::inserter(extra, extra.end()));
    EXPECT_TRUE(missing.empty()) << file << " lacks " << missing.size() << ":" << joined(missing);
    EXPECT_TRUE(extra.empty()) << file << " also exports" << joined(extra);
  }

  const std::string dir_ = harness::windows_build_dir();
};

TEST_F(WindowsBuild, CardapiDllExportsExactlyItsList) {
  const Names list = read_list(CARD_SOURCE_DIR "/cardapi/exports.txt");
  ASSERT_EQ(list.size(), 63u);
  expect_exports("bin/cardapi.dll", list);
  EXPECT_EQ(read_def(dir_ + "/lib/cardapi.def"), list);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/lib/cardapi.lib"));
}

TEST_F(WindowsBuild, CertkitDllExportsExactlyItsList) {
  const Names list = read_list(CARD_SOURCE_DIR "/certkit/exports.txt");
  ASSERT_EQ(list.size(), 19u);
  expect_exports("bin/certkit.dll", list);
  EXPECT_EQ(read_def(dir_ + "/lib/certkit.def"), list);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/lib/certkit.lib"));
}

TEST_F(WindowsBuild, ShimDllExportsTheCallsCardlinkLoads) {
  const pe::Image img = image("lib/usbsim/libusb0.dll");
  const Names have(img.exports.begin(), img.exports.end());
  for (const char* name : {"usb_init", "usb_find_busses", "usb_find_devices", "usb_get_busses",
                           "usb_open", "usb_claim_interface", "usb_bulk_write", "usb_bulk_read",
                           "usb_release_interface", "usb_close"})
    EXPECT_EQ(have.count(name), 1u) << name;
  EXPECT_EQ(read_def(CARD_SOURCE_DIR "/devsim/usbshim/libusb0.def"), have);
}

TEST_F(WindowsBuild, NothingNeedsMoreThanWindowsAndOurOwnDlls) {
  const Names windows = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll",
                         "bcrypt.dll"};
  const struct {
    const char* file;
    Names ours;
  } cases[] = {
      {"bin/cardapi.dll", {}},
      {"bin/certkit.dll", {"cardapi.dll"}},
      {"bin/certdump.exe", {"cardapi.dll"}},
      {"bin/cardlink.exe", {}},  // libusb0.dll is loaded at run time, when it is there
      {"lib/usbsim/libusb0.dll", {}},
  };
  for (const auto& c : cases) {
    for (const std::string& dll : image(c.file).imported_dlls) {
      const std::string name = lower(dll);
      EXPECT_TRUE(windows.count(name) || c.ours.count(name)) << c.file << " needs " << dll;
    }
  }
}

}  // namespace
