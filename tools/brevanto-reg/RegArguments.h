#pragma once

// The command line of brevanto-reg, read into a command without touching the store: the verb,
// the key and the switches, in the syntax of the platform's reg tool. Every rule a command line
// can break is found here, so a wrong one fails before the store is opened.
//
// Thread rules: none; the functions are pure and safe from any thread.

#include "platform/registry/RegistryKey.h"

#include <optional>
#include <string>
#include <vector>

enum class RegVerb
{
    Query,
    Add,
    Delete,
};

struct RegCommand
{
    RegVerb verb = RegVerb::Query;
    platform::RegistryRoot root = platform::RegistryRoot::LocalMachine;
    std::wstring strKeyName;                         // the root's long name and the path, for output
    std::wstring strPath;                            // below the root
    std::optional<std::wstring> strValue;            // /v NAME, or "" for /ve
    bool bRecurse = false;                           // /s
    std::optional<platform::RegistryValueKind> kind; // /t
    std::optional<std::wstring> strData;             // /d
};

// What a command line asks for: the usage text, a command, or neither, with the reason.
struct RegArguments
{
    bool bHelp = false;
    std::optional<RegCommand> command;
    std::wstring strError; // set exactly when there is neither help nor a command
};

// Reads the arguments after the program's name (UTF-8, as main receives them).
RegArguments ParseRegArguments(const std::vector<std::string>& arrArgs);

// "e8030000" -> bytes; nullopt unless it is whole hex pairs.
std::optional<std::string> ParseRegHex(const std::wstring& strHex);
