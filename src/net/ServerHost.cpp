/*
 * Picks the server host and whether TLS is used: an environment host name is checked character by
 * character and the built-in default replaces it when it fails, while plain HTTP comes from an
 * environment variable or a registry value read on each call.
 */
#include "net/ServerHost.h"

#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"

namespace {

bool IsPlainHostName(const std::wstring& strHost)
{
    // An empty value falls back to the default; 253 characters is the longest text form of a DNS
    // name.
    if (strHost.empty() || strHost.size() > 253)
        return false;
    for (wchar_t c : strHost) {
        bool bAllowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                        c == L'.' || c == L'-';
        if (!bAllowed)
            return false;
    }
    return true;
}

} // namespace

std::wstring GetServerHost()
{
    std::wstring strHost = platform::GetEnv("BREVANTO_SERVER_HOST");
    return IsPlainHostName(strHost) ? strHost : kDefaultServerHost;
}

std::wstring GetServerWwwHost()
{
    return L"www." + GetServerHost();
}

bool IsServerPlainHttp()
{
    if (platform::GetEnv("BREVANTO_PLAIN_HTTP") == L"1")
        return true;
    // Read at every connection, so a changed setting holds from the next one on.
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    uint32_t nPlain = 0;
    // A missing key or value, or any number but 1, leaves TLS on.
    return key.Open() && key.ReadDword(kValuePlainHttp, nPlain) && nPlain == 1;
}

std::wstring GetServerScheme()
{
    return IsServerPlainHttp() ? L"http://" : L"https://";
}
