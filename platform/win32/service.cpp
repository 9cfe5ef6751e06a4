// A program that the service control manager can start as a service of its own process: nothing
// else is needed to register it with "sc create". Started any other way it runs as a console
// program.
#include "platform/service.h"

#include <windows.h>

#include "platform/system.h"

namespace platform {

namespace {

int (*g_body)() = nullptr;
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;  // manual-reset event: the manager asked the service to stop

void report(DWORD state, DWORD exit_code) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = exit_code;
  status.dwWaitHint = state == SERVICE_STOP_PENDING ? 1000 : 0;
  ::SetServiceStatus(g_status, &status);
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    report(SERVICE_STOP_PENDING, 0);
    ::SetEvent(g_stop);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// The program has no orderly shutdown of its own: a stop ends the process.
DWORD WINAPI stop_when_asked(void*) {
  ::WaitForSingleObject(g_stop, INFINITE);
  report(SERVICE_STOPPED, 0);
  ::ExitProcess(0);
}

void WINAPI service_main(DWORD, LPSTR*) {
  g_status = ::RegisterServiceCtrlHandlerExA("", on_control, nullptr);
  if (g_status == nullptr) return;
  g_stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE stopper = g_stop ? ::CreateThread(nullptr, 0, stop_when_asked, nullptr, 0, nullptr) : nullptr;
  if (stopper == nullptr) {
    report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  ::CloseHandle(stopper);
  // A service starts in the system directory; its files (".\device.ini") are beside the program.
  ::SetCurrentDirectoryA(program_dir().c_str());
  report(SERVICE_RUNNING, 0);
  const int status = g_body();
  report(SERVICE_STOPPED, DWORD(status));
}

}  // namespace

int run_program(int (*body)()) {
  g_body = body;
  char name[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{name, service_main}, {nullptr, nullptr}};
  if (::StartServiceCtrlDispatcherA(table)) return 0;
  // Not started by the service control manager: an ordinary console program.
  return body();
}

}  // namespace platform
