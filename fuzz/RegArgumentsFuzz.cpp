// libFuzzer target: the command line of brevanto-reg. The input is split at its zero bytes into
// the arguments after the program's name, as they would reach main. Whatever they are, the result
// is the usage, a command or a reason, exactly one of them; a command names a known root, carries
// only the switches its verb takes, and its data, when binary, reads as whole hex pairs that
// write back to the same text.

#include "FuzzCheck.h"
#include "RegArguments.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using platform::RegistryValueKind;

namespace {

std::vector<std::string> SplitAtZeros(const uint8_t* pData, size_t nSize)
{
    std::vector<std::string> arrArgs;
    if (nSize == 0)
        return arrArgs;
    std::string strArg;
    for (size_t i = 0; i < nSize; ++i) {
        if (pData[i] == 0) {
            arrArgs.push_back(strArg);
            strArg.clear();
        } else {
            strArg += static_cast<char>(pData[i]);
        }
    }
    arrArgs.push_back(strArg);
    return arrArgs;
}

void CheckHex(const std::wstring& strData)
{
    std::optional<std::string> bytes = ParseRegHex(strData);
    if (!bytes) {
        Check(!strData.empty());
        return;
    }
    Check(bytes->size() * 2 == strData.size());
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (size_t i = 0; i < bytes->size(); ++i) {
        const auto n = static_cast<unsigned char>((*bytes)[i]);
        for (int nHalf = 0; nHalf < 2; ++nHalf) {
            wchar_t c = strData[2 * i + nHalf];
            if (c >= L'A' && c <= L'F')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            Check(c == kHex[nHalf == 0 ? n >> 4 : n & 15]);
        }
    }
}

void CheckCommand(const RegCommand& command, const std::vector<std::string>& arrArgs)
{
    Check(arrArgs.size() >= 2);
    // Only the four spellings of the two roots, in any case, name a root.
    std::string strToken = arrArgs[1].substr(0, arrArgs[1].find('\\'));
    for (char& c : strToken)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (command.root == platform::RegistryRoot::LocalMachine)
        Check(strToken == "hklm" || strToken == "hkey_local_machine");
    else
        Check(strToken == "hkcu" || strToken == "hkey_current_user");

    // The key's name for output is the root's long name and the path, without a last backslash.
    std::wstring strShown = command.strPath;
    if (!strShown.empty() && strShown.back() == L'\\')
        strShown.pop_back();
    const std::wstring strRoot =
        command.root == platform::RegistryRoot::LocalMachine ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER";
    Check(command.strKeyName == (strShown.empty() ? strRoot : strRoot + L"\\" + strShown));
    if (command.verb != RegVerb::Query)
        Check(!command.bRecurse);
    if (command.verb != RegVerb::Add)
        Check(!command.kind && !command.strData);
    // Switches take arguments of their own, so a command never holds more than it was given.
    const size_t nSwitches = (command.strValue ? 1 : 0) + (command.bRecurse ? 1 : 0) +
                             (command.kind ? 1 : 0) + (command.strData ? 1 : 0);
    Check(2 + nSwitches <= arrArgs.size());
    if (command.kind == RegistryValueKind::Binary || command.strData)
        CheckHex(command.strData.value_or(std::wstring()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::vector<std::string> arrArgs = SplitAtZeros(pData, nSize);
    const RegArguments arguments = ParseRegArguments(arrArgs);
    Check(static_cast<int>(arguments.bHelp) + static_cast<int>(arguments.command.has_value()) +
              static_cast<int>(!arguments.strError.empty()) ==
          1);
    if (arguments.bHelp)
        Check(arrArgs.size() == 1);
    if (arguments.command)
        CheckCommand(*arguments.command, arrArgs);
    return 0;
}
