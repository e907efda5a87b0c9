#pragma once

// The switches of brevanto-setup, in the form of the games' installers:
//
//   /S               silent: no window and no output except errors
//   /uninstall       remove the launcher instead of installing it
//   /payload=DIR     take the launcher's programs from DIR (default: those carried inside this
//                    program's file, else those in its folder)
//   /D=FOLDER        the install folder; everything after "/D=" to the end of the parameters,
//                    spaces included, since the parameter string is passed whole
//
// Switches other than /D= come before it. An unknown switch is an error, so a typo never turns
// into an install with defaults.

#include <optional>
#include <string>

struct tagSetupSwitches
{
    bool bSilent = false;
    bool bUninstall = false;
    std::optional<std::wstring> strPayload;
    std::optional<std::wstring> strFolder;
};

// The switches of a parameter string; nullopt with the reason in strError for an unknown or
// empty switch.
std::optional<tagSetupSwitches> ParseSetupSwitches(const std::wstring& strParameters, std::wstring& strError);

// The parameter string this program was started with: BREVANTO_PARAMETERS when it matches argv
// (a starter that passes one string sets it), else argv joined with spaces.
std::wstring GetParameterString(int argc, char** argv);
