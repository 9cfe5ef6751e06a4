// cardtool's commands. Each takes its parsed words; commands.cpp holds the table of names, help
// texts and options through which the command line reaches them.
#pragma once

#include "cardtool/cli.h"

namespace cardtool {

int run_info(const Args& args);
int run_random(const Args& args);
int run_login_check(const Args& args);
int run_code(const Args& args);
int run_pubkey(const Args& args);
int run_digest(const Args& args);
int run_sign(const Args& args);
int run_verify(const Args& args);
int run_file(const Args& args);
int run_cert(const Args& args);

// argv as main receives it: the program, the command, its words.
int run_command_line(int argc, char** argv);

}  // namespace cardtool
