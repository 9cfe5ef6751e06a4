// Pure logic of the library core: handle table, configuration reader, byte order, log writer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardapi/core/byte_order.h"
#include "cardapi/core/client_log.h"
#include "cardapi/core/config.h"
#include "cardapi/core/handle_pool.h"
#include "cardapi/core/session_keys.h"
#include "cardapi/core/session_table.h"
#include "platform/system.h"
#include "sdf.h"
#include "tests/support/temp_dir.h"

namespace cardapi {
namespace {

using testsupport::TempWorkDir;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // code under test reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// Matches text against a pattern in which '9' stands for any digit.
bool matches(const std::string& text, const std::string& pattern) {
  // Lengths must match exactly, so extra or missing characters also fail the match.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool ok = pattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                : text[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}
// Prefix each log line is expected to carry: a date and time in angle brackets, then a space.
const std::string kStamp = "<9999-99-99 99:99:99> ";

// ---- handle table --------------------------------------------------------------------------

TEST(SessionTable, IssuesAndReusesHandlesLastFreedFirst) {
  struct Case {
    const char* name;
    std::vector<int> steps;  // > 0: expect an insert to yield this handle; < 0: remove -h
  };
  // Traced for the last case: after 1 to 9 are issued, removing 5, 9 and 6 leaves 6 on top, so the
  // next inserts yield 6, 9, 5, and only then a new handle 10.
  const Case cases[] = {
      {"fresh handles count up", {1, 2, 3}},
      {"a freed handle comes back", {1, 2, 3, -2, 2}},
      {"last freed first", {1, 2, 3, -3, -2, 2, 3}},
      {"new handles only after the free list", {1, 2, -1, 1, 3, 4}},
      {"deeper tree", {1, 2, 3, 4, 5, 6, 7, 8, 9, -5, -9, -6, 6, 9, 5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table per case, so each sequence starts at handle 1.
    SessionTable table;
    for (int step : c.steps) {
      if (step > 0) {
        EXPECT_EQ(table.insert(std::make_shared<SESSION_CONTEXT>()), uint32_t(step));
      } else {
        EXPECT_TRUE(table.remove(uint32_t(-step)));
      }
    }
  }
}

TEST(SessionTable, LooksUpOnlyHandlesInUse) {
  SessionTable table;
  std::vector<SessionTable::Value> values;
  // Nine inserts yield handles 1 to 9, so values[h - 1] is the value behind handle h.
  for (int i = 0; i < 9; ++i) {
    values.push_back(std::make_shared<SESSION_CONTEXT>());
    table.insert(values.back());
  }
  ASSERT_TRUE(table.remove(4));
  for (uint32_t h = 1; h <= 9; ++h) {
    EXPECT_EQ(table.lookup(h), h == 4 ? nullptr : values[h - 1]) << "handle " << h;
  }
  EXPECT_EQ(table.lookup(0), nullptr);
  EXPECT_EQ(table.lookup(10), nullptr);
  // A second remove of the same handle, or a remove of handle 0, reports failure.
  EXPECT_FALSE(table.remove(4));
  EXPECT_FALSE(table.remove(0));
  // live counts handles in use; count also includes the freed slot of handle 4, hence 8 against 9.
  EXPECT_EQ(table.live(), 8u);
  EXPECT_EQ(table.count(), 9u);

  int released = 0;
  // Counting the non-null values passed to the callback gives 8, one per live handle.
  table.clear([&](SessionTable::Value& v) { released += v != nullptr; });
  EXPECT_EQ(released, 8);
  EXPECT_EQ(table.count(), 0u);
  // After clear the numbering starts over at 1, with no freed handle left over.
  EXPECT_EQ(table.insert(std::make_shared<SESSION_CONTEXT>()), 1u);
}

// ---- key handles ---------------------------------------------------------------------------

TEST(KeyHandle, DeviceIndexOrLiveSessionKeyOfTheSameHost) {
  SESSION_CONTEXT session;
  session.id = 101;
  std::snprintf(session.host, sizeof session.host, "%s", "127.0.0.1");
  SESSION_CONTEXT same_start;  // the binding word is only the first four bytes of the host text
  same_start.id = 102;
  // Shares its first four characters with session's host, so its keys resolve for session.
  std::snprintf(same_start.host, sizeof same_start.host, "%s", "127.9.9.9");
  SESSION_CONTEXT other;
  other.id = 103;
  // Differs within the first four characters, so its keys belong to another host.
  std::snprintf(other.host, sizeof other.host, "%s", "10.0.0.1");
  const uint8_t key_bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  void* mine = nullptr;
  void* foreign = nullptr;
  void* spent = nullptr;
  ASSERT_EQ(issue_session_key(same_start, key_bytes, 16, &mine), 0u);
  ASSERT_EQ(issue_session_key(other, key_bytes, 8, &foreign), 0u);
  ASSERT_EQ(issue_session_key(session, key_bytes, 16, &spent), 0u);
  // spent was issued for session and is destroyed at once, so its handle is no longer live.
  destroy_session_key(session, spent);
  // A record that only looks like a session key is not one the library handed out.
  SESSION_KEY lookalike;
  // Carries session's binding word and a valid length, yet was never issued.
  lookalike.binding = session_binding_word(session);
  lookalike.key_length = 16;
  // Handles pointing at these words are device key indexes; the cases show 1 to 1024 accepted, 0
  // and 1025 refused.
  const uint32_t words[] = {1, 1024, 0, 1025};
  struct Case {
    const char* name;
    const void* handle;
    uint32_t rc, index, length;
  };
  // Only the issued key of a matching host resolves to a length and bytes; a device index resolves
  // with length 0, and every refused handle leaves index and length at 0.
  const Case cases[] = {
      {"index 1", &words[0], 0, 1, 0},
      {"index 1024", &words[1], 0, 1024, 0},
      {"index 0", &words[2], SDR_KEYHANDLE, 0, 0},
      {"index 1025", &words[3], SDR_KEYHANDLE, 0, 0},
      {"session key of the same host start", mine, 0, 0, 16},
      {"session key of another host", foreign, SDR_KEYHANDLE, 0, 0},
      {"destroyed session key", spent, SDR_KEYHANDLE, 0, 0},
      {"look-alike record", &lookalike, SDR_KEYHANDLE, 0, 0},
      {"null handle", nullptr, SDR_KEYHANDLE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedKey key;
    EXPECT_EQ(resolve_key_handle(session, c.handle, &key), c.rc);
    EXPECT_EQ(key.device_index, c.index);
    EXPECT_EQ(key.key_length, c.length);
    if (c.length != 0) {
      // Only the 16-byte key is compared; the other cases have no key bytes to compare.
      EXPECT_EQ(std::memcmp(key.key, key_bytes, 16), 0);
    }
  }
  // Destroying from a session of another host leaves the key alone; closing its owner frees it.
  destroy_session_key(other, mine);
  ResolvedKey still;
  EXPECT_EQ(resolve_key_handle(session, mine, &still), 0u);
  // Releasing by the owner's id frees the records issued for it, so mine stops resolving.
  release_session_records(same_start.id);
  ResolvedKey gone;
  EXPECT_EQ(resolve_key_handle(session, mine, &gone), SDR_KEYHANDLE);
  // Frees the key issued for other, so no record from this test remains.
  release_session_records(other.id);
}

// ---- configuration -------------------------------------------------------------------------

TEST(Config, ReadsHostAndPortLikeTheLineReader) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    int rc;
    const char* host;
    int32_t port;
  };
  // A 70-character host, longer than the 59 characters the reader keeps.
  const std::string long_host(70, '7');
  const std::string long_file = "host=" + long_host + "\nport=1\n";
  const std::string kept_host = long_host.substr(0, 59);
  // rc is 0 on success, -2 when a host or port line is missing and -3 when the host line lacks
  // '='. The cases show that a key matches any line starting with it, so hostname= counts and the
  // first such line wins; the value runs from the first '=' to the line end without trimming, and
  // the port is read like atoi.
  const Case cases[] = {
      {"no file: defaults", nullptr, 0, "127.0.0.1", 8888},
      {"plain", "host=10.1.2.3\nport=9000\n", 0, "10.1.2.3", 9000},
      {"CRLF lines", "host=10.1.2.3\r\nport=9001\r\n", 0, "10.1.2.3", 9001},
      {"order does not matter", "port=77\nhost=1.2.3.4\n", 0, "1.2.3.4", 77},
      {"hostname line first counts as host", "hostname=5.6.7.8\nhost=1.1.1.1\nport=1\n", 0,
       "5.6.7.8", 1},
      {"space after = stays in the value", "host = 1.1.1.1\nport = 12\n", 0, " 1.1.1.1", 12},
      {"empty host value", "host=\nport=5\n", 0, "", 5},
      {"first = of the line", "host=a=b\nport=5\n", 0, "a=b", 5},
      {"port without digits is 0", "host=1.1.1.1\nport=abc\n", 0, "1.1.1.1", 0},
      {"port with sign and blanks", "host=1.1.1.1\nport=  -42x\n", 0, "1.1.1.1", -42},
      {"sections and comments mean nothing", "[x]\n;c\nhost=2.2.2.2\nport=3\n", 0, "2.2.2.2", 3},
      {"key is case-sensitive", "HOST=1.1.1.1\nhost=2.2.2.2\nport=3\n", 0, "2.2.2.2", 3},
      {"indented key does not match", " host=1.1.1.1\nport=3\n", -2, "", 0},
      {"no port line", "host=1.1.1.1\n", -2, "", 0},
      {"no host line", "port=1\n", -2, "", 0},
      {"empty file", "", -2, "", 0},
      {"host line without =", "host 1.1.1.1\nport=1\n", -3, "", 0},
      {"host text keeps 59 characters", long_file.c_str(), 0, kept_host.c_str(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so the no-file case really finds no file.
    TempWorkDir dir;
    const std::string path = dir.file("cardcfg.ini");
    if (c.file != nullptr) write_all(path, c.file);
    BridgeConfig config;
    ASSERT_EQ(read_bridge_config(path, &config), c.rc);
    // On failure the config contents are not checked.
    if (c.rc != 0) continue;
    EXPECT_STREQ(config.host, c.host);
    EXPECT_EQ(config.port, c.port);
  }
}

TEST(Config, LongLinesAreReadIn126CharacterPieces) {
  TempWorkDir dir;
  const std::string path = dir.file("cardcfg.ini");
  // The reader sees a 126-character piece, then the rest of the line as a line of its own.
  write_all(path, std::string(126, 'x') + "host=9.9.9.9\nport=4\n");
  BridgeConfig config;
  ASSERT_EQ(read_bridge_config(path, &config), 0);
  // The host value comes from the second piece, which starts with host=; inside one long line it
  // would sit mid-line and not match.
  EXPECT_STREQ(config.host, "9.9.9.9");
}

TEST(Config, EnvironmentOverrideNamesTheFile) {
  TempWorkDir dir;
  const std::string path = dir.file("other.ini");
  write_all(path, "host=3.3.3.3\nport=33\n");
  ::setenv("CARDAPI_CONFIG", path.c_str(), 1);
  // The variable's value is taken as the path unchanged.
  EXPECT_EQ(config_file_path(), path);
  BridgeConfig config;
  // Init_CFGFILE reads from the overridden path and returns 0 on success, as read_bridge_config
  // does.
  EXPECT_EQ(Init_CFGFILE(&config), 0);
  EXPECT_STREQ(config.host, "3.3.3.3");
  ::unsetenv("CARDAPI_CONFIG");
  // Without it: beside the module holding the library code (here, this test program).
  EXPECT_EQ(config_file_path(),
            platform::module_dir(reinterpret_cast<const void*>(&config_file_path)) +
                "cardcfg.ini");
}

// ---- byte order ----------------------------------------------------------------------------

TEST(ByteOrder, BytesToU32) {
  // The fifth byte lets the cases show what happens beyond four.
  const uint8_t b[] = {0x00, 0x00, 0x01, 0x02, 0x03};
  struct Case {
    int count, order;
    uint32_t want;
  };
  // Order 1 and 0 read big-endian, -1 little-endian: 00 00 01 02 gives 0x102 = 258 or 0x02010000,
  // and 00 00 01 gives 1 or 0x010000. Five bytes keep the low 32 bits of the big-endian value,
  // 0x00010203, while little-endian the fifth byte lands beyond bit 31 and is lost. Counts 0 and
  // -1 give 0; count 2 gives 0 here since both bytes are zero.
  const Case cases[] = {{4, 1, 258},        {4, -1, 0x02010000}, {4, 0, 258}, {0, 1, 0},
                        {-1, 1, 0},         {2, 1, 0},           {3, 1, 1},   {3, -1, 0x010000},
                        {5, 1, 0x00010203}, {5, -1, 0x02010000}};
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_to_u32(b, c.count, c.order), c.want) << c.count << "/" << c.order;
  }
}

TEST(ByteOrder, U32ToBytes) {
  struct Case {
    int count, order, rc;
    std::vector<uint8_t> want;
  };
  // Only a count of 4 is accepted; 3 and 5 return -1 and leave the buffer untouched. The trailing
  // 0xEE byte shows nothing is written past four bytes.
  const Case cases[] = {{4, 1, 0, {0x11, 0x22, 0x33, 0x44, 0xEE}},
                        {4, 0, 0, {0x11, 0x22, 0x33, 0x44, 0xEE}},
                        {4, -1, 0, {0x44, 0x33, 0x22, 0x11, 0xEE}},
                        {3, 1, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
                        {5, 1, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b(5, 0xEE);
    EXPECT_EQ(u32_to_bytes(b.data(), c.count, 0x11223344, c.order), c.rc);
    EXPECT_EQ(b, c.want) << c.count << "/" << c.order;
  }
}

// ---- client log ----------------------------------------------------------------------------

TEST(ClientLog, LineFormatAndLevels) {
  TempWorkDir dir;
  // kLogError and level 0 both go to err_log.txt, kLogDebug to debug_log.txt, and level 3 adds a
  // line to neither file. The files are read from the temporary directory although no path is
  // given.
  client_log(kLogError, "PCI_X [crypto_y]. ret = 0x%08x.", 0x1000022u);
  client_log(0, "zero");
  client_log(kLogDebug, "debug %d", 7);
  client_log(3, "nothing");
  const std::string err = read_all(dir.file("err_log.txt"));
  // %08x pads the value to eight hex digits, leading zero included.
  const std::string first = "PCI_X [crypto_y]. ret = 0x01000022.\n";
  EXPECT_TRUE(matches(err, kStamp + first + kStamp + "zero\n")) << err;
  EXPECT_TRUE(matches(read_all(dir.file("debug_log.txt")), kStamp + "debug 7\n"));
}

TEST(ClientLog, LongMessageIsKeptUpTo8191Characters) {
  TempWorkDir dir;
  const std::string fits(8191, 'a');
  // A message of 8191 characters passes unchanged; with two more, the extra characters are cut
  // off, leaving the same 8191.
  EXPECT_EQ(format_log_message("%s", fits.c_str()), fits);
  EXPECT_EQ(format_log_message("%s", (fits + "bc").c_str()), fits);
}

TEST(ClientLog, RotatesOnlyAboveTheLimit) {
  struct Case {
    int64_t size;
    bool rotated;
  };
  // 737280 bytes is at the limit and stays in place; one byte more makes the writer move the file
  // aside before writing.
  for (const Case& c : {Case{737280, false}, Case{737281, true}}) {
    SCOPED_TRACE(c.size);
    TempWorkDir dir;
    const std::string path = dir.file("err_log.txt");
    write_all(path, std::string(size_t(c.size), 'o'));
    write_log_line(path, "next");
    int others = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name == "err_log.txt") continue;
      ++others;
      // The moved file keeps the log's name followed by the time of day "HH:MM:SS".
      EXPECT_TRUE(matches(name, "err_log.txt99:99:99")) << name;
      // The moved file keeps all of the old content.
      EXPECT_EQ(platform::file_size(e.path().string()), c.size);
    }
    EXPECT_EQ(others, c.rotated ? 1 : 0);
    const std::string content = read_all(path);
    // Without rotation the new line follows the old content; with it the file starts with the new
    // line.
    const size_t kept = c.rotated ? 0 : size_t(c.size);
    ASSERT_GT(content.size(), kept);
    // The first byte that is not 'o' is where the new line's stamp begins.
    EXPECT_EQ(content.find_first_not_of('o'), kept);
    EXPECT_TRUE(matches(content.substr(kept), kStamp + "next\n"));
  }
}

}  // namespace
}  // namespace cardapi
