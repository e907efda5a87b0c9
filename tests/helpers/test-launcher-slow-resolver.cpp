// The real launcher with a name resolver that hangs: the first lookup of the server's name
// blocks until the launcher has shut down, then fails. Afterwards the program waits for the
// lookup's thread to finish and for anything it might wake, so a worker that touches the freed
// window does so while AddressSanitizer watches. It writes "lookup-started" into its folder
// when the lookup begins, so a test knows when to close the launcher.

#include "app/CLauncherApp.h"
#include "net/ServerHost.h"
#include "platform/fs/FileSystem.h"
#include "platform/socket/Socket.h"
#include "platform/text/Text.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <netdb.h>

namespace {

std::atomic<bool> g_bStarted{false};
std::atomic<bool> g_bRelease{false};
std::atomic<bool> g_bReturned{false};

int HangingResolver(const char* pszName, const char* pszService, const addrinfo* pHints, addrinfo** ppList)
{
    if (platform::ToUtf8(GetServerWwwHost()) != pszName)
        return getaddrinfo(pszName, pszService, pHints, ppList);
    if (!g_bStarted.exchange(true)) {
        std::wstring strMarker =
            platform::JoinPath(platform::GetFolderOf(platform::GetModuleFileName()), L"lookup-started");
        if (FILE* pFile = std::fopen(platform::ToNativePath(strMarker).c_str(), "w"))
            std::fclose(pFile);
    }
    while (!g_bRelease)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_bReturned = true;
    return EAI_AGAIN;
}

} // namespace

int main()
{
    platform::SetNameResolverForTests(&HangingResolver);
    CLauncherApp app;
    const int nExitCode = app.Run();

    g_bRelease = true;
    while (g_bStarted && !g_bReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Time for the lookup's thread to hand over its result and for a worker that was not
    // parked to run on into whatever it touches next.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return nExitCode;
}
