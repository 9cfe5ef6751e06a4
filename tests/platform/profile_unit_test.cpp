// The profile reader and the log writer. The same tests run on Linux and, cross-built, under wine
// against the Windows implementation (the profile functions of Windows itself).
#include "platform/profile.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() /
           ("profile_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    ASSERT_TRUE(fs::create_directory(dir_));
    path_ = (dir_ / "device.ini").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  fs::path dir_;
  std::string path_;
};

TEST_F(ProfileFile, BindPortCases) {
  const struct {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"[Global]\nBindPort=9000\n", 9000},
      {"[global]\n  bindport =  9001  \n", 9001},  // case and blanks do not matter
      {"[Global]\r\nBindPort=9002\r\n", 9002},
      {"[Global]\nBindPort=70000\n", 70000},       // caller keeps the low 16 bits
      {"[Global]\nBindPort=12ab\n", 12},           // leading number taken
      {"[Global]\nBindPort=abc\n", 0},
      {"[Global]\nBindPort=\n", 8888},             // empty value: default
      {"[Global]\nBindPort=\"9003\"\n", 9003},
      {"[Other]\nBindPort=9004\n", 8888},          // wrong section
      {"[Global]\nPort=9005\n", 8888},             // wrong key
      {"; comment\n[Global]\n;BindPort=1\nBindPort=9006\n", 9006},
      {"[Global]\nBindPort=9007\nBindPort=9008\n", 9007},  // first one wins
      {"[Global]\nBindPort=-1\n", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(platform::get_profile_int("Global", "BindPort", 8888, path_), c.want) << c.text;
  }
}

TEST_F(ProfileFile, StringValueIsTrimmedAndTheDefaultWhenAbsentOrEmpty) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"[Global]\nBindAddress=127.0.0.1\n", "127.0.0.1"},
      {"[global]\n bindaddress =\t127.0.0.2  \r\n", "127.0.0.2"},  // case and blanks do not matter
      {"[Global]\nBindAddress=\"10.0.0.1\"\n", "10.0.0.1"},
      {"[Global]\nBindAddress=a b\n", "a b"},                        // inner blanks are kept
      {"[Global]\nBindAddress=\n", "0.0.0.0"},                       // empty value: default
      {"[Global]\nBindPort=1\n", "0.0.0.0"},                         // no such key
      {"[Other]\nBindAddress=127.0.0.1\n", "0.0.0.0"},               // wrong section
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(platform::get_profile_string("Global", "BindAddress", "0.0.0.0", path_), c.want) << c.text;
  }
}

TEST_F(ProfileFile, MissingFileGivesDefault) {
  EXPECT_EQ(platform::get_profile_int("Global", "BindPort", 8888, path_ + ".none"), 8888u);
  EXPECT_EQ(platform::get_profile_string("Global", "BindAddress", "0.0.0.0", path_ + ".none"), "0.0.0.0");
}

TEST_F(ProfileFile, LogRotatesOnlyAboveLimit) {
  const std::string log = (dir_ / "err_log.txt").string();
  for (int64_t size : {int64_t(737280), int64_t(737281)}) {
    { std::ofstream(log, std::ios::binary) << std::string(size_t(size), 'x'); }
    platform::append_rotating_log(log, "line", platform::kLogSizeLimit);
    EXPECT_EQ(platform::file_size(log), size == 737280 ? 737284 : 4) << size;
  }
  // The full log went aside under its own name followed by the time of day.
  int rotated = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == std::string("err_log.txt").size() + 8 && name.rfind("err_log.txt", 0) == 0) {
      ++rotated;
      EXPECT_EQ(fs::file_size(entry.path()), 737281u);
    }
  }
  EXPECT_EQ(rotated, 1);
}

}  // namespace
