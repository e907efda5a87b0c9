// brevanto-reg: the key/value store from the command line, in the syntax of the platform's reg
// tool, for installers, tests and people. Arguments and output are UTF-8. Nothing is asked
// interactively: the tool runs from scripts with no terminal on stdin.

#include "RegArguments.h"

#include "platform/registry/RegistryKey.h"
#include "platform/text/Text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using platform::RegistryAccess;
using platform::RegistryError;
using platform::RegistryKey;
using platform::RegistryStatus;
using platform::RegistryValue;
using platform::RegistryValueKind;

namespace {

// Printed only for a help request, and the exit code is then 0.
constexpr char kUsage[] =
    "Usage:\n"
    "  brevanto-reg query KEY [/v NAME | /ve] [/s]\n"
    "  brevanto-reg add KEY [/v NAME | /ve] [/t REG_SZ|REG_BINARY] [/d DATA] [/f]\n"
    "  brevanto-reg delete KEY [/v NAME | /ve] [/f]\n"
    "KEY is HKLM\\PATH, HKEY_LOCAL_MACHINE\\PATH, HKCU\\PATH or HKEY_CURRENT_USER\\PATH.\n"
    "REG_BINARY data is written as hex pairs (e8030000).\n"
    "The store is $BREVANTO_REGISTRY, else $XDG_DATA_HOME/brevanto/registry.db.\n";

// Every failure ends here: one line on stderr and exit code 1.
int Fail(const std::wstring& strMessage)
{
    // The message goes out as UTF-8 with the tool's name in front.
    std::fprintf(stderr, "brevanto-reg: %s\n", platform::ToUtf8(strMessage).c_str());
    return 1;
}

void Print(const std::wstring& strLine)
{
    // Adds the newline itself, since fputs does not.
    std::fputs((platform::ToUtf8(strLine) + "\n").c_str(), stdout);
}

// String data is decoded back to text; any other kind is shown as uppercase hex pairs, so data
// added as "e8030000" lists as "E8030000".
std::wstring FormatData(const RegistryValue& value)
{
    if (value.kind == RegistryValueKind::String)
        return platform::DecodeRegistryString(value.data);
    std::wstring strHex;
    for (char c : value.data)
        strHex += platform::FormatW(L"%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return strHex;
}

// An empty name is the default value and shows as "(Default)".
void PrintValue(const std::wstring& strName, const RegistryValue& value)
{
    // Every kind that is not String is labelled REG_BINARY.
    const wchar_t* pszType = value.kind == RegistryValueKind::String ? L"REG_SZ" : L"REG_BINARY";
    Print(L"    " + (strName.empty() ? std::wstring(L"(Default)") : strName) + L"    " + pszType + L"    " +
          FormatData(value));
}

// A store that cannot be used speaks for itself; a missing key or value is named.
std::wstring Explain(const RegistryError& error, const std::wstring& strWhat)
{
    // Only NotFound is reworded to name what was missing; every other error's text is shown as it
    // is.
    if (error.status == RegistryStatus::NotFound)
        return strWhat + L" was not found (" + error.strText + L")";
    return error.strText;
}

// An empty name is the default value, so messages say "the default value" instead of showing empty
// quotes.
std::wstring ValueLabel(const std::wstring& strName)
{
    return strName.empty() ? std::wstring(L"the default value") : L"the value \"" + strName + L"\"";
}

// Prints one key's block, then its subkeys: listed, or with /s as blocks of their own. With a
// value name only keys holding that value are printed. Returns the number of values printed, or
// nullopt (with strError set) when the store failed.
std::optional<size_t> QueryKey(const RegCommand& command, RegistryKey& key, const std::wstring& strPath,
                               const std::wstring& strKeyName, std::wstring& strError)
{
    // Subkeys are fetched only when the values were read, so a failure in either leaves arrSubkeys
    // empty and the key's last error explains it.
    std::optional<std::vector<platform::RegistryNamedValue>> arrValues = key.GetValues();
    std::optional<std::vector<std::wstring>> arrSubkeys = arrValues ? key.GetSubkeyNames() : std::nullopt;
    if (!arrSubkeys) {
        strError = key.GetLastError().strText;
        return std::nullopt;
    }
    size_t nPrinted = 0;
    bool bHeader = false;
    for (const platform::RegistryNamedValue& value : *arrValues) {
        // Value names are matched without regard to case.
        if (command.strValue && !platform::EqualsNoCase(value.strName, *command.strValue))
            continue;
        // With a name filter, the header waits for the first match, so keys without that value
        // print nothing at all.
        if (!bHeader) {
            Print(L"");
            Print(strKeyName);
            bHeader = true;
        }
        PrintValue(value.strName, value.value);
        ++nPrinted;
    }
    // Without a filter, every key gets its header, even one that has no values.
    if (!command.strValue && !bHeader) {
        Print(L"");
        Print(strKeyName);
    }
    if (!command.bRecurse) {
        // Without /s, subkeys are listed by full name only, and not at all when a value name was
        // given.
        if (!command.strValue && !arrSubkeys->empty()) {
            Print(L"");
            for (const std::wstring& strName : *arrSubkeys)
                Print(strKeyName + L"\\" + strName);
        }
        return nPrinted;
    }
    for (const std::wstring& strName : *arrSubkeys) {
        // Subkey paths are built from the root, so "Software" and "Game" give "Software\Game". At
        // the root itself, the name stands alone.
        const std::wstring strSubPath = strPath.empty() ? strName : strPath + L"\\" + strName;
        RegistryError error;
        std::optional<RegistryKey> subkey =
            RegistryKey::Open(command.root, strSubPath, RegistryAccess::Read, &error);
        if (!subkey) {
            // A subkey removed between listing and opening is skipped; any other error stops the
            // whole query.
            if (error.status == RegistryStatus::NotFound)
                continue; // deleted by someone else while we were listing
            strError = error.strText;
            return std::nullopt;
        }
        std::optional<size_t> nMore =
            QueryKey(command, *subkey, strSubPath, strKeyName + L"\\" + strName, strError);
        if (!nMore)
            return std::nullopt;
        nPrinted += *nMore;
    }
    return nPrinted;
}

int RunQuery(const RegCommand& command)
{
    RegistryError error;
    std::optional<RegistryKey> key =
        RegistryKey::Open(command.root, command.strPath, RegistryAccess::Read, &error);
    if (!key)
        return Fail(Explain(error, L"the key " + command.strKeyName));
    // A named value without /s is read directly. With /s, the same name is searched for in the key
    // and all its subkeys through QueryKey.
    if (command.strValue && !command.bRecurse) {
        std::optional<RegistryValue> value = key->ReadValue(*command.strValue);
        if (!value)
            return Fail(
                Explain(key->GetLastError(), ValueLabel(*command.strValue) + L" of " + command.strKeyName));
        Print(L"");
        Print(command.strKeyName);
        PrintValue(*command.strValue, *value);
        return 0;
    }
    std::wstring strError;
    std::optional<size_t> nPrinted = QueryKey(command, *key, command.strPath, command.strKeyName, strError);
    if (!nPrinted)
        return Fail(strError);
    // Only the recursive search reaches here with a name, and matching nowhere counts as a
    // failure.
    if (command.strValue && *nPrinted == 0)
        return Fail(ValueLabel(*command.strValue) + L" was not found in " + command.strKeyName +
                    L" or its subkeys");
    return 0;
}

int RunAdd(const RegCommand& command)
{
    // The data is checked before the store is touched, so bad input changes nothing.
    const RegistryValueKind kind = command.kind.value_or(RegistryValueKind::String);
    // With no /d the data is empty: an empty string, or zero bytes for REG_BINARY, since empty hex
    // parses.
    RegistryValue value{kind, std::string()};
    const std::wstring strData = command.strData.value_or(std::wstring());
    if (kind == RegistryValueKind::String) {
        value.data = platform::EncodeRegistryString(strData);
    } else if (std::optional<std::string> bytes = ParseRegHex(strData)) {
        value.data = std::move(*bytes);
    } else {
        return Fail(L"\"" + strData + L"\" is not binary data: write it as hex pairs, like e8030000");
    }

    RegistryError error;
    // The key is created even when no value follows, so "add KEY" alone makes just the key and the
    // write below is skipped.
    std::optional<RegistryKey> key = RegistryKey::Create(command.root, command.strPath, false, &error);
    if (!key)
        return Fail(L"the key " + command.strKeyName + L" cannot be created: " + error.strText);
    // Type or data without a name set the default value, as the reg tool does.
    if (command.strValue || command.kind || command.strData) {
        // /ve, or a /t or /d given without /v, writes under the empty name, which is the default
        // value.
        const std::wstring strName = command.strValue.value_or(std::wstring());
        if (!key->WriteValue(strName, value))
            return Fail(ValueLabel(strName) + L" cannot be written: " + key->GetLastError().strText);
    }
    Print(L"The operation completed successfully.");
    return 0;
}

// Without /v the whole key is removed. With /v or /ve, only that value is removed, from a key
// opened for writing.
int RunDelete(const RegCommand& command)
{
    RegistryError error;
    // /ve sets strValue to an empty name, so it deletes the default value rather than the key.
    if (!command.strValue) {
        if (!RegistryKey::Delete(command.root, command.strPath, &error))
            return Fail(Explain(error, L"the key " + command.strKeyName));
    } else {
        std::optional<RegistryKey> key =
            RegistryKey::Open(command.root, command.strPath, RegistryAccess::ReadWrite, &error);
        if (!key)
            return Fail(Explain(error, L"the key " + command.strKeyName));
        if (!key->DeleteValue(*command.strValue))
            return Fail(
                Explain(key->GetLastError(), ValueLabel(*command.strValue) + L" of " + command.strKeyName));
    }
    Print(L"The operation completed successfully.");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Starting at argv + 1 skips the program's name.
    const RegArguments arguments = ParseRegArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.bHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Parsing leaves exactly one of help, a command or an error, and here only the error remains.
    if (!arguments.command)
        return Fail(arguments.strError);

    const RegCommand& command = *arguments.command;
    if (command.verb == RegVerb::Query)
        return RunQuery(command);
    if (command.verb == RegVerb::Add)
        return RunAdd(command);
    // The verb can only be Delete here, the one RegVerb left.
    return RunDelete(command);
}
