/*
 * Dispatches cardtool's command line through a fixed table. The second word picks a table entry,
 * the remaining words are parsed against that entry's flags and valued options, and the entry's
 * run function receives the result. The same table feeds the overview (one synopsis per command)
 * and each command's --help, so a row added here appears in both. Usage errors return kExitUsage
 * and help returns kExitOk; otherwise the command's own return value becomes the exit status.
 */
#include "cardtool/commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cardtool {
namespace {

// One row of the command table: the word that selects it, its one-line synopsis, its help
// paragraph, the option words it takes without a value (flags) and with a value (valued), and the
// function it runs.
struct CommandSpec {
  const char* name;
  const char* synopsis;
  const char* help;
  std::set<std::string> flags;
  std::set<std::string> valued;
  int (*run)(const Args&);
};

// Scanned in order by both run_command_line and print_overview, so this order is the order of the
// overview's list. A name that appeared twice would only ever run its first row.
const CommandSpec kCommands[] = {
    {"info", "info",
     "Prints the device information: issuer, name, serial, versions and algorithms.\n",
     {}, {}, run_info},
    {"random", "random N [--raw]",
     "N random bytes from the device (up to 1048576), in hexadecimal, or as they are with --raw.\n",
     {"--raw"}, {}, run_random},
    {"pubkey", "pubkey INDEX [--enc] [--rsa]",
     "The signing public key of a key index (--enc: its encryption key) as a PEM\n"
     "SubjectPublicKeyInfo that OpenSSL reads: SM2, or RSA with --rsa.\n",
     {"--enc", "--rsa"}, {}, run_pubkey},
    {"login-check", "login-check INDEX",
     "Logs in to a key index with its password and says whether the device accepted it.\n",
     {}, {}, run_login_check},
    {"digest", "digest [--pubkey PEM [--sm2-id ID]] FILE",
     "SM3 of FILE (\"-\": standard input) computed by the device, in hexadecimal. With --pubkey,\n"
     "the SM2 signature digest: SM3 of Z || FILE, where Z is the identity value of the SM2 public\n"
     "key in PEM and the ID (default 1234567812345678).\n",
     {}, {"--pubkey", "--sm2-id"}, run_digest},
    {"sign", "sign INDEX FILE [--sm2-id ID] [--repeat N]",
     "Signs FILE with the SM2 signing key of a key index: the identity pre-hash over the key's\n"
     "public key and the ID (default 1234567812345678), then the device's signature. Writes the\n"
     "DER signature (SEQUENCE of r and s), which OpenSSL verifies with\n"
     "  openssl dgst -sm3 -verify pub.pem -sigopt distid:ID -signature SIG FILE\n"
     "--repeat N signs the digest N times (progress on a terminal) and writes the last signature.\n",
     {}, {"--sm2-id", "--repeat"}, run_sign},
    {"verify", "verify INDEX|PEM FILE SIG [--sm2-id ID]",
     "Verifies a DER SM2 signature of FILE with the signing key of a key index, or with an SM2\n"
     "public key in PEM; the identity pre-hash as for sign. Prints \"signature OK\" or fails with\n"
     "the device's code.\n",
     {}, {"--sm2-id"}, run_verify},
    {"file", "file ls [NAME...] | get NAME | put NAME FILE [--force] | rm NAME",
     "The device's file store. ls prints the size and name of each NAME found (the device keeps\n"
     "no directory: without names it looks for the files of the certificate store); get writes a\n"
     "file's bytes; put stores FILE (1 to 4096 bytes) under NAME, replacing an existing file with\n"
     "--force; rm deletes it.\n",
     {"--force"}, {}, run_file},
    {"cert", "cert import-root FILE | import-self FILE | import-trusted FILE | list | delete SERIAL",
     "certkit's certificate store: imports a 144-byte certificate record (as certissue makes\n"
     "them) as the root, the device's own or a trusted certificate; lists the device and trusted\n"
     "certificates with the signature counter; deletes a trusted certificate by its 12-digit\n"
     "hexadecimal serial.\n",
     {}, {}, run_cert},
    {"code", "code [CODE|NAME...]",
     "Names a result code (0xFB000004, or DEVICE_WRONG_PASSWORD), or lists them all. Codes of\n"
     "certkit that carry the stage of a failing step are read back into stage and code.\n",
     {}, {}, run_code},
};

// Appended after the overview and after every command's own help, so both end with the same notes
// on output, passwords, the bridge and exit status.
constexpr char kCommon[] =
    "\n"
    "Every command writes its result to standard output, or to FILE with -o FILE. Passwords are\n"
    "asked for on the terminal without echo, or taken from the environment variable\n"
    "CARDTOOL_PASSWORD; never from the command line. The bridge is the one of cardapi's\n"
    "configuration (\"cardcfg.ini\" beside libcardapi, or the file named by CARDAPI_CONFIG).\n"
    "Exit status: 0 success, 1 failure (printed with its code), 2 usage error.\n";

// Writes to the stream it is given: stdout when help was asked for, stderr when it accompanies a
// usage error.
void print_overview(FILE* out) {
  std::fprintf(out, "usage: cardtool COMMAND [ARGUMENTS] [-o FILE]\n\ncommands:\n");
  for (const CommandSpec& c : kCommands) std::fprintf(out, "  %s\n", c.synopsis);
  std::fprintf(out, "%s\"cardtool COMMAND --help\" describes a command.\n", kCommon);
}

}  // namespace

int run_command_line(int argc, char** argv) {
  // A missing command word is a usage error, and the overview goes to stderr so stdout stays
  // empty.
  if (argc < 2) {
    print_overview(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_overview(stdout);
    return kExitOk;
  }
  for (const CommandSpec& c : kCommands) {
    if (name != c.name) continue;
    Args args;
    std::string error;
    // argv + 2 skips the program and the command word; when argc is 2 the vector is empty. A parse
    // failure is reported through fail_usage under the command's name.
    if (!parse_args(std::vector<std::string>(argv + 2, argv + argc), c.flags, c.valued, &args, &error))
      return fail_usage(name, error);
    // Help is checked only after the words parse, so "cardtool sign --help" prints the synopsis,
    // help and common notes without running the command.
    if (args.has("--help")) {
      std::printf("usage: cardtool %s [-o FILE]\n\n%s%s", c.synopsis, c.help, kCommon);
      return kExitOk;
    }
    return c.run(args);
  }
  // Reached only when no table row matched the word.
  std::fprintf(stderr, "cardtool: unknown command %s\n", name.c_str());
  print_overview(stderr);
  return kExitUsage;
}

}  // namespace cardtool
