/*
 * Parses the setup's parameter string. The text from the first "/D=" to the end becomes the
 * folder, with trailing whitespace trimmed. Only the text before it is split into flags, and each
 * flag must be one of the known ones. GetParameterString prefers the whole string from the
 * environment when it splits into exactly the arguments given.
 */
#include "SetupSwitches.h"

#include "platform/process/Process.h"
#include "platform/text/Text.h"

#include <vector>

std::optional<tagSetupSwitches> ParseSetupSwitches(const std::wstring& strParameters, std::wstring& strError)
{
    tagSetupSwitches switches;
    size_t nFolder = strParameters.find(L"/D=");
    if (nFolder != std::wstring::npos) {
        std::wstring strFolder = strParameters.substr(nFolder + 3);
        while (!strFolder.empty() && (strFolder.back() == L' ' || strFolder.back() == L'\r' ||
                                      strFolder.back() == L'\n' || strFolder.back() == L'\t'))
            strFolder.pop_back();
        if (strFolder.empty()) {
            strError = L"/D= without a folder";
            return std::nullopt;
        }
        switches.strFolder = strFolder;
    }
    // Without "/D=", nFolder is npos and substr keeps the whole string.
    const std::wstring strFlags = strParameters.substr(0, nFolder);
    for (const std::wstring& strFlag : platform::SplitParameters(strFlags)) {
        if (strFlag == L"/S") {
            switches.bSilent = true;
        } else if (strFlag == L"/uninstall") {
            switches.bUninstall = true;
        } else if (strFlag.starts_with(L"/payload=") && strFlag.size() > 9) {
            switches.strPayload = strFlag.substr(9);
        } else {
            strError = L"unknown switch " + strFlag;
            return std::nullopt;
        }
    }
    return switches;
}

std::wstring GetParameterString(int argc, char** argv)
{
    std::vector<std::wstring> arrArgs;
    std::wstring strJoined;
    for (int i = 1; i < argc; ++i) {
        arrArgs.push_back(platform::FromUtf8(argv[i]));
        strJoined += (i > 1 ? L" " : L"") + arrArgs.back();
    }
    const std::wstring strRaw = platform::GetEnv("BREVANTO_PARAMETERS");
    // A variable that does not split into the same arguments is ignored, so it cannot replace the
    // arguments actually passed.
    if (!strRaw.empty() && platform::SplitParameters(strRaw) == arrArgs)
        return strRaw;
    return strJoined;
}
