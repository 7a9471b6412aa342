/*
 * Loads the plug-in DLL named on the command line and hands its module
 * record to the host of cdecl_host.c, which is built with another default
 * calling convention. Built with the system's own default, as the Windows
 * API's declarations need.
 */
#include <windows.h>

#include <stdio.h>

#include "host/host.h"

int __cdecl run_square(const module_record *record);

/* a crash ends the program with a nonzero code, whatever the system's debugger would do */
static LONG WINAPI report_crash(EXCEPTION_POINTERS *exception)
{
    printf("CRASHED: exception 0x%08lX\n", exception->ExceptionRecord->ExceptionCode);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 70);
    return EXCEPTION_EXECUTE_HANDLER;
}

int main(int argc, char **argv)
{
    HMODULE library;
    const module_record *record;
    int failures;

    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(report_crash);
    if (argc != 2)
    {
        printf("usage: cdecl_host PLUGIN\n");
        return 2;
    }
    library = LoadLibraryA(argv[1]);
    if (!library)
    {
        printf("FAILED: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    record = (const module_record *)(void *)GetProcAddress(library, "_mod_descrip");
    if (!record)
    {
        printf("FAILED: %s exports no _mod_descrip\n", argv[1]);
        return 1;
    }
    failures = run_square(record);
    FreeLibrary(library);
    printf(failures ? "FAILED\n" : "ok: the square spun through %s\n", argv[1]);
    return failures ? 1 : 0;
}
