// The program's entry into its work: on Windows, when the service control manager started the
// program, it runs as that service (reported running, stopped on the manager's request, working
// directory set to the program's own); otherwise, and on other systems, it simply runs.
#pragma once

namespace platform {

// Runs body and returns its result (the program's exit status). Started as a Windows service,
// body runs on the service's thread, and a stop or shutdown request ends the process with 0.
int run_program(int (*body)());

}  // namespace platform
