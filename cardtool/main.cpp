// cardtool: everyday work with the VMK5050 from a shell, over cardapi and certkit.
#include "cardtool/commands.h"

int main(int argc, char** argv) { return cardtool::run_command_line(argc, argv); }
