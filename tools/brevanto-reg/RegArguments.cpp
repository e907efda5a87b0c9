/*
 * Turns brevanto-reg's UTF-8 arguments into a RegCommand or a refusal, without touching the store.
 * ParseRegArguments checks that every argument is valid UTF-8 and treats a lone /?, -? or --help
 * as a help request. It then reads the verb, the key through ParseKey and the remaining switches
 * through ParseSwitches, in that order, and the first error found becomes the refusal's text.
 * ParseRegHex stands apart: it turns REG_BINARY data into bytes when the command runs.
 */
#include "RegArguments.h"

#include "platform/text/Text.h"

using platform::RegistryRoot;
using platform::RegistryValueKind;

namespace {

// Folds ASCII capitals only; all other characters are left as they are.
std::wstring Lower(std::wstring strText)
{
    for (wchar_t& c : strText) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return strText;
}

// Builds a result with only the error set: no help and no command.
RegArguments Refused(std::wstring strError)
{
    RegArguments arguments;
    arguments.strError = std::move(strError);
    return arguments;
}

// Splits "HKLM\SOFTWARE\X" into its root and path; false for an unknown root.
bool ParseKey(const std::wstring& strKey, RegCommand& command)
{
    // Only the first backslash splits. "HKCU" alone gives an empty path, meaning the root key
    // itself.
    size_t nSlash = strKey.find(L'\\');
    std::wstring strRoot = Lower(strKey.substr(0, nSlash));
    command.strPath = nSlash == std::wstring::npos ? std::wstring() : strKey.substr(nSlash + 1);
    if (strRoot == L"hklm" || strRoot == L"hkey_local_machine") {
        command.root = RegistryRoot::LocalMachine;
        command.strKeyName = L"HKEY_LOCAL_MACHINE";
    } else if (strRoot == L"hkcu" || strRoot == L"hkey_current_user") {
        command.root = RegistryRoot::CurrentUser;
        command.strKeyName = L"HKEY_CURRENT_USER";
    } else {
        return false;
    }
    // Only the display name drops a single trailing backslash: "hkcu\Software\Game\" keeps strPath
    // "Software\Game\" but shows "HKEY_CURRENT_USER\Software\Game".
    std::wstring strShown = command.strPath;
    if (!strShown.empty() && strShown.back() == L'\\')
        strShown.pop_back();
    if (!strShown.empty())
        command.strKeyName += L"\\" + strShown;
    return true;
}

// Reads the switches after KEY; returns an error text, empty on success.
std::wstring ParseSwitches(const std::vector<std::wstring>& arrArgs, RegCommand& command)
{
    const bool bQuery = command.verb == RegVerb::Query;
    const bool bAdd = command.verb == RegVerb::Add;
    bool bForce = false;
    // Starts after the verb and the key. A switch that takes a value consumes the next argument by
    // advancing i.
    for (size_t i = 2; i < arrArgs.size(); ++i) {
        const std::wstring& strArg = arrArgs[i];
        // A switch starts with '/' or '-' and has at least one more character. Anything else, a
        // lone "/" included, leaves strSwitch empty and ends in the syntax error below.
        std::wstring strSwitch = strArg.size() > 1 && (strArg[0] == L'/' || strArg[0] == L'-')
                                     ? Lower(strArg.substr(1))
                                     : std::wstring();
        const bool bHasNext = i + 1 < arrArgs.size();
        if (strSwitch == L"v" || strSwitch == L"ve") {
            if (command.strValue)
                return L"/v and /ve may be given only once";
            if (strSwitch == L"v" && !bHasNext)
                return L"/v needs a value name";
            // /ve stores an empty name, which later means the default value. The argument after /v
            // is taken as the name even if it looks like a switch.
            command.strValue = strSwitch == L"v" ? arrArgs[++i] : std::wstring();
        } else if (strSwitch == L"s" && bQuery && !command.bRecurse) {
            command.bRecurse = true;
        } else if (strSwitch == L"f" && !bQuery && !bForce) {
            bForce = true; // nothing is ever asked, so forcing changes nothing
        } else if (strSwitch == L"t" && bAdd && !command.kind) {
            if (!bHasNext)
                return L"/t needs a type";
            std::wstring strType = Lower(arrArgs[++i]);
            if (strType == L"reg_sz")
                command.kind = RegistryValueKind::String;
            else if (strType == L"reg_binary")
                command.kind = RegistryValueKind::Binary;
            else
                return L"unsupported type " + arrArgs[i] + L" (REG_SZ or REG_BINARY)";
        } else if (strSwitch == L"d" && bAdd && !command.strData) {
            if (!bHasNext)
                return L"/d needs data";
            command.strData = arrArgs[++i];
        } else {
            return L"invalid syntax near \"" + strArg + L"\"";
        }
    }
    return std::wstring();
}

} // namespace

// The vector holds the arguments after the program's name. Help is recognised only when it is the
// sole argument.
RegArguments ParseRegArguments(const std::vector<std::string>& arrUtf8)
{
    std::vector<std::wstring> arrArgs;
    for (size_t i = 0; i < arrUtf8.size(); ++i) {
        // Reports the first bad argument, counting from 1.
        if (!platform::IsValidUtf8(arrUtf8[i]))
            return Refused(platform::FormatW(L"argument %zu is not valid UTF-8", i + 1));
        arrArgs.push_back(platform::FromUtf8(arrUtf8[i]));
    }
    if (arrArgs.size() == 1 && (arrArgs[0] == L"/?" || arrArgs[0] == L"-?" || arrArgs[0] == L"--help")) {
        RegArguments arguments;
        arguments.bHelp = true;
        return arguments;
    }
    if (arrArgs.size() < 2)
        return Refused(L"a command and a key are needed (brevanto-reg /? shows the syntax)");

    RegCommand command;
    const std::wstring strVerb = Lower(arrArgs[0]);
    if (strVerb == L"query")
        command.verb = RegVerb::Query;
    else if (strVerb == L"add")
        command.verb = RegVerb::Add;
    else if (strVerb == L"delete")
        command.verb = RegVerb::Delete;
    else
        return Refused(L"unknown command \"" + arrArgs[0] + L"\" (query, add or delete)");
    if (!ParseKey(arrArgs[1], command))
        return Refused(L"invalid key \"" + arrArgs[1] +
                       L"\": it must start with HKLM, HKEY_LOCAL_MACHINE, HKCU or "
                       L"HKEY_CURRENT_USER");
    if (std::wstring strError = ParseSwitches(arrArgs, command); !strError.empty())
        return Refused(strError);

    RegArguments arguments;
    arguments.command = std::move(command);
    return arguments;
}

std::optional<std::string> ParseRegHex(const std::wstring& strHex)
{
    const auto digit = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    };
    // An odd count can never be whole pairs, so it is refused before any digit is read.
    if (strHex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < strHex.size(); i += 2) {
        int nHigh = digit(strHex[i]), nLow = digit(strHex[i + 1]);
        if (nHigh < 0 || nLow < 0)
            return std::nullopt;
        // Each pair is read high digit first, so "e803" gives the bytes 0xE8 and 0x03. An empty
        // string gives empty bytes.
        bytes.push_back(static_cast<char>(nHigh * 16 + nLow));
    }
    return bytes;
}
