// A child for the crash guard tests: arms a CrashGuard that writes its dump to the path given as
// its first argument and ends the process with exit code 3, then writes through a null pointer
// inside the guarded run. Any further arguments are there only to be carried on its stack.

#include "platform/crash/CrashGuard.h"

#include <cstdint>

namespace {

// Read at run time, so the compiler cannot see the store below as undefined and drop it.
volatile std::uintptr_t s_nNullAddress = 0;

// The undefined-behaviour sanitizer would stop the fault before it happens.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void FaultInsideTheGuardedRun()
{
    *reinterpret_cast<volatile int*>(s_nNullAddress) = 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    platform::CrashGuardSetup setup;
    setup.strDumpPath = argv[1];
    setup.nExitCode = 3;
    platform::CrashGuard guard(setup);
    guard.Run([] { FaultInsideTheGuardedRun(); });
    return 1;
}
