// The Windows test program: runs one group of cases (all of them without a
// group) against this build's plug-in DLL, or against the file that
// --plugin names.
//
// A crash ends the program with a nonzero code and a line that names the
// case: under Wine, a crashed process left to the system's debugger can
// end with 0, and a crash would pass as success.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "kit/cases.h"
#include "plugin_under_test.h"

namespace
{

const UINT crash_exit_code = 70;

LONG WINAPI report_crash(EXCEPTION_POINTERS *exception)
{
    char line[256];
    int length = std::snprintf(line, sizeof line, "CRASHED %s: exception 0x%08lX at %p\n", cases::running(),
                               exception->ExceptionRecord->ExceptionCode, exception->ExceptionRecord->ExceptionAddress);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(length), &written, nullptr);
    ::TerminateProcess(::GetCurrentProcess(), crash_exit_code);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char **argv)
{
    // no dialog box for a crash or a file that cannot be opened: nobody is
    // there to close it
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(report_crash);

    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc)
            windows_tests::choose_plugin(argv[++i]);
        else
            arguments.push_back(argv[i]);
    }
    std::cout << "plug-in file: " << windows_tests::plugin_path() << std::endl;
    return cases::run(int(arguments.size()), arguments.data());
}
