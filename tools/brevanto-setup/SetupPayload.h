#pragma once

// The launcher's programs as brevanto-setup installs them: from a folder (the files beside it,
// or "/payload=DIR"), or carried inside its own file, so that one downloaded file is the whole
// installer. A self-contained installer is the setup program with an archive and a trailer
// appended:
//
//   [setup program][archive][trailer]
//
//   archive   per file: name size (4 bytes), name (UTF-8, a plain file name), data size
//             (8 bytes), data
//   trailer   "BRVSETP1", the archive's offset (8 bytes), its size (8 bytes), and the SHA-256 of
//             the archive (32 bytes)
//
// Numbers are little-endian. Where the setup program ends is read from its ELF headers, not
// from the trailer, so a file cut short anywhere after the program (a partial download) is told
// from a program that carries nothing: every byte past the program must belong to a whole,
// unchanged payload.
//
// Thread rules: none; a payload object is used by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kSetupPayloadMagic[8] = {'B', 'R', 'V', 'S', 'E', 'T', 'P', '1'};
inline constexpr size_t kSetupTrailerSize = 8 + 8 + 8 + 32;

struct tagPayloadFile
{
    std::string strName; // a plain file name, UTF-8
    std::string data;
};

// The archive and trailer to append to a program of nProgramSize bytes.
std::string EncodeSetupPayload(const std::vector<tagPayloadFile>& arrFiles, uint64_t nProgramSize);

// Where the image of a 64-bit little-endian ELF file ends: past its headers, its segments, its
// sections and its section header table. It may lie past the bytes given when the file is cut
// short. nullopt for bytes that are no such ELF file.
std::optional<uint64_t> GetElfImageEnd(std::string_view file);

enum class EmbeddedPayload
{
    None,    // the file ends with the program
    Whole,   // a payload follows that is whole and unchanged
    Damaged, // something follows, or the program itself is cut short, that is no whole payload
};

struct tagEmbeddedPayload
{
    EmbeddedPayload nKind = EmbeddedPayload::None;
    uint64_t nProgramSize = 0;
    std::vector<tagPayloadFile> arrFiles;
    std::string strProblem; // what is wrong with a damaged one
};

// Splits an installer file's bytes into the program and its payload.
tagEmbeddedPayload ReadEmbeddedPayload(std::string_view file);

// The source of the programs an installation copies, and of the setup program it leaves beside
// them for a later removal.
class CSetupPayload
{
public:
    // Opens this program's file ("/proc/self/exe"): the programs come from strFolder when given,
    // else from the payload inside the file when it carries one, else from the files beside it.
    // nullopt, with the reason in strError, when the file cannot be read or carries a damaged or
    // truncated payload: nothing may be installed from it then.
    static std::optional<CSetupPayload> OpenThisProgram(const std::optional<std::wstring>& strFolder,
                                                        std::wstring& strError);

    // "the folder X" or "this installer", for messages.
    std::wstring Describe() const;
    bool Has(const std::wstring& strName) const;
    // A program's bytes; nullopt when it is missing or cannot be read.
    std::optional<std::string> Read(const std::wstring& strName) const;
    // The setup program without its payload, to keep beside the installed launcher.
    const std::string& GetSetupProgram() const { return m_setupProgram; }

private:
    std::wstring m_strFolder;                  // empty when the payload is embedded
    std::vector<tagPayloadFile> m_arrEmbedded; // the embedded programs
    std::string m_setupProgram;
};
