/*
 * Builds and reads the payload appended to the setup program. EncodeSetupPayload writes the
 * archive records followed by a trailer. ReadEmbeddedPayload finds the program's end from its ELF
 * headers. It then requires every byte past that end to form one archive with a trailer whose
 * offset, size and SHA-256 match, and whose names are plain and unique. CSetupPayload reads the
 * running program's own file through ReadEmbeddedPayload and then serves files either from a
 * folder or from the embedded list.
 */
#include "SetupPayload.h"

#include "platform/digest/Sha256.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstring>
#include <elf.h>

namespace {

// Writes the low nBytes bytes of nValue, lowest first, and drops the higher bits; 0x0102 with 4
// bytes gives 02 01 00 00.
void AppendNumber(std::string& strOut, uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        strOut += static_cast<char>((nValue >> (8 * i)) & 0xFF);
}

// Folds from the last byte down to read little-endian; the caller must make sure nAt plus nBytes
// lies within data.
uint64_t ReadNumber(std::string_view data, size_t nAt, int nBytes)
{
    uint64_t nValue = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        nValue = (nValue << 8) | static_cast<unsigned char>(data[nAt + static_cast<size_t>(i)]);
    return nValue;
}

// a + b, or UINT64_MAX when it would overflow: an end that far lies past any file.
uint64_t EndOf(uint64_t nOffset, uint64_t nSize)
{
    // Comparing against UINT64_MAX minus nSize avoids a wrapping sum: offset UINT64_MAX-1 with
    // size 8 gives UINT64_MAX instead of 6.
    return nOffset > UINT64_MAX - nSize ? UINT64_MAX : nOffset + nSize;
}

template <typename T> T ReadStruct(std::string_view file, uint64_t nAt)
{
    T value{};
    // Copying the bytes allows reads at unaligned offsets; the caller keeps nAt plus sizeof(T)
    // within the file.
    std::memcpy(&value, file.data() + nAt, sizeof(T));
    return value;
}

bool IsPlainFileName(const std::string& strName)
{
    // Accepts only a single name inside a folder, not a path or a dot entry; an embedded NUL is
    // rejected too.
    return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos &&
           strName.find('\0') == std::string::npos;
}

// The files of an archive; nullopt with the reason for one that does not parse to its end.
std::optional<std::vector<tagPayloadFile>> ParseArchive(std::string_view archive, std::string& strProblem)
{
    std::vector<tagPayloadFile> arrFiles;
    size_t nAt = 0;
    while (nAt < archive.size()) {
        // Every bound compares the remaining byte count rather than adding a size to nAt, so a
        // huge size field cannot overflow the check.
        if (archive.size() - nAt < 4) {
            strProblem = "a file entry is cut short";
            return std::nullopt;
        }
        const uint64_t nNameSize = ReadNumber(archive, nAt, 4);
        nAt += 4;
        // The second condition also requires room for the 8-byte data size after the name.
        if (nNameSize > archive.size() - nAt || archive.size() - nAt - nNameSize < 8) {
            strProblem = "a file entry is cut short";
            return std::nullopt;
        }
        tagPayloadFile file;
        file.strName = std::string(archive.substr(nAt, nNameSize));
        nAt += nNameSize;
        const uint64_t nDataSize = ReadNumber(archive, nAt, 8);
        nAt += 8;
        if (nDataSize > archive.size() - nAt) {
            strProblem = "the file " + file.strName + " is cut short";
            return std::nullopt;
        }
        // Names are checked only after the sizes, so a cut-short entry reports that first;
        // duplicates are found by a linear scan over the files kept so far.
        if (!IsPlainFileName(file.strName) ||
            std::any_of(arrFiles.begin(), arrFiles.end(),
                        [&](const tagPayloadFile& other) { return other.strName == file.strName; })) {
            strProblem = "a file name is not a plain one or comes twice";
            return std::nullopt;
        }
        file.data = std::string(archive.substr(nAt, nDataSize));
        nAt += nDataSize;
        arrFiles.push_back(std::move(file));
    }
    // An empty archive gives an empty list and sets no problem.
    return arrFiles;
}

} // namespace

std::string EncodeSetupPayload(const std::vector<tagPayloadFile>& arrFiles, uint64_t nProgramSize)
{
    std::string strArchive;
    for (const tagPayloadFile& file : arrFiles) {
        AppendNumber(strArchive, file.strName.size(), 4);
        strArchive += file.strName;
        AppendNumber(strArchive, file.data.size(), 8);
        strArchive += file.data;
    }
    // The digest covers the archive records only, not the trailer.
    const platform::Sha256Digest digest = platform::Sha256Of(strArchive);
    std::string strOut = strArchive;
    strOut.append(kSetupPayloadMagic, sizeof(kSetupPayloadMagic));
    // The program size is written as the archive's offset, because the archive starts right after
    // the program.
    AppendNumber(strOut, nProgramSize, 8);
    AppendNumber(strOut, strArchive.size(), 8);
    strOut.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return strOut;
}

std::optional<uint64_t> GetElfImageEnd(std::string_view file)
{
    // Only 64-bit little-endian ELF is accepted, and the header's size is checked before the
    // header is read.
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64 || file[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    const auto header = ReadStruct<Elf64_Ehdr>(file, 0);
    // Any other entry size would misplace the fixed-stride reads below.
    if (header.e_phnum && header.e_phentsize != sizeof(Elf64_Phdr))
        return std::nullopt;
    if (header.e_shoff && header.e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;

    uint64_t nEnd = sizeof(Elf64_Ehdr);
    const uint64_t nProgramHeadersEnd = EndOf(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
    nEnd = std::max(nEnd, nProgramHeadersEnd);
    // The table is walked only when it lies wholly within the bytes given; otherwise its end
    // alone, past the file, marks the image as cut short.
    if (nProgramHeadersEnd <= file.size()) {
        for (uint64_t i = 0; i < header.e_phnum; ++i) {
            const auto segment = ReadStruct<Elf64_Phdr>(file, header.e_phoff + i * sizeof(Elf64_Phdr));
            nEnd = std::max(nEnd, EndOf(segment.p_offset, segment.p_filesz));
        }
    }
    if (header.e_shoff == 0)
        return nEnd;
    // With many sections the count lives in the first section header.
    uint64_t nSections = header.e_shnum;
    // When the first section header is out of range, the count stays 0 and the table's end is just
    // its offset.
    if (nSections == 0 && EndOf(header.e_shoff, sizeof(Elf64_Shdr)) <= file.size())
        nSections = ReadStruct<Elf64_Shdr>(file, header.e_shoff).sh_size;
    // The guard keeps the multiplication from wrapping: 2^58 headers of 64 bytes would wrap to 0.
    const uint64_t nSectionHeadersEnd = nSections > UINT64_MAX / sizeof(Elf64_Shdr)
                                            ? UINT64_MAX
                                            : EndOf(header.e_shoff, nSections * sizeof(Elf64_Shdr));
    nEnd = std::max(nEnd, nSectionHeadersEnd);
    if (nSectionHeadersEnd <= file.size()) {
        for (uint64_t i = 0; i < nSections; ++i) {
            const auto section = ReadStruct<Elf64_Shdr>(file, header.e_shoff + i * sizeof(Elf64_Shdr));
            // SHT_NOBITS sections occupy no bytes in the file, so their size must not extend the
            // end.
            if (section.sh_type != SHT_NOBITS)
                nEnd = std::max(nEnd, EndOf(section.sh_offset, section.sh_size));
        }
    }
    return nEnd;
}

tagEmbeddedPayload ReadEmbeddedPayload(std::string_view file)
{
    tagEmbeddedPayload result;
    auto Damaged = [&](std::string strProblem) {
        result.nKind = EmbeddedPayload::Damaged;
        result.strProblem = std::move(strProblem);
        result.arrFiles.clear();
        return result;
    };
    const std::optional<uint64_t> nProgramEnd = GetElfImageEnd(file);
    if (!nProgramEnd)
        return Damaged("the installer is no program this system runs");
    if (*nProgramEnd > file.size())
        return Damaged("the installer program itself is cut short");
    result.nProgramSize = *nProgramEnd;
    // Nothing follows the program, so the kind stays None with no files.
    if (*nProgramEnd == file.size())
        return result;

    const uint64_t nRest = file.size() - *nProgramEnd;
    const size_t nTrailer = file.size() - kSetupTrailerSize;
    // The short-circuit means nTrailer is used only once the file is known to hold a whole trailer
    // after the program.
    if (nRest < kSetupTrailerSize ||
        std::memcmp(file.data() + nTrailer, kSetupPayloadMagic, sizeof(kSetupPayloadMagic)) != 0)
        return Damaged("the payload has no trailer (cut short?)");
    const uint64_t nOffset = ReadNumber(file, nTrailer + 8, 8);
    const uint64_t nSize = ReadNumber(file, nTrailer + 16, 8);
    // The archive must start at the program's end and fill the gap up to the trailer exactly: a
    // 1156-byte file with a 1000-byte program needs a 100-byte archive at offset 1000.
    if (nOffset != *nProgramEnd || nSize != nRest - kSetupTrailerSize)
        return Damaged("the payload's size does not match the file (cut short?)");
    const std::string_view archive = file.substr(nOffset, nSize);
    const platform::Sha256Digest digest = platform::Sha256Of(archive);
    // The digest is stored 24 bytes into the trailer, after the magic and the two numbers.
    if (std::memcmp(digest.data(), file.data() + nTrailer + 24, digest.size()) != 0)
        return Damaged("the payload's checksum does not match");
    std::string strProblem;
    std::optional<std::vector<tagPayloadFile>> arrFiles = ParseArchive(archive, strProblem);
    if (!arrFiles)
        return Damaged(strProblem);
    result.nKind = EmbeddedPayload::Whole;
    result.arrFiles = std::move(*arrFiles);
    return result;
}

std::optional<CSetupPayload> CSetupPayload::OpenThisProgram(const std::optional<std::wstring>& strFolder,
                                                            std::wstring& strError)
{
    // Read through the process's own link, which holds even when the file was renamed meanwhile.
    std::optional<std::string> file = platform::ReadFileBytes(L"/proc/self/exe");
    if (!file) {
        strError = L"cannot read this installer's own file";
        return std::nullopt;
    }
    tagEmbeddedPayload embedded = ReadEmbeddedPayload(*file);
    if (embedded.nKind == EmbeddedPayload::Damaged) {
        strError = L"the installer is damaged or incomplete (" + platform::FromUtf8(embedded.strProblem) +
                   L"); download it again";
        return std::nullopt;
    }
    CSetupPayload payload;
    // Cut back to the program's end, so the kept setup program carries no payload even when one
    // was whole.
    file->resize(embedded.nProgramSize);
    payload.m_setupProgram = std::move(*file);
    // An explicit folder wins even over a whole payload; a file that carries no payload falls back
    // to its own folder.
    if (strFolder)
        payload.m_strFolder = *strFolder;
    else if (embedded.nKind == EmbeddedPayload::Whole)
        payload.m_arrEmbedded = std::move(embedded.arrFiles);
    else
        payload.m_strFolder = platform::GetFolderOf(platform::GetModuleFileName());
    return payload;
}

std::wstring CSetupPayload::Describe() const
{
    // An empty folder is also what makes Has and Read use the embedded list.
    return m_strFolder.empty() ? std::wstring(L"this installer") : m_strFolder;
}

bool CSetupPayload::Has(const std::wstring& strName) const
{
    if (!m_strFolder.empty())
        return platform::FileExists(platform::JoinPath(m_strFolder, strName));
    // Embedded names are matched byte for byte as UTF-8, with no case folding.
    const std::string strUtf8 = platform::ToUtf8(strName);
    return std::any_of(m_arrEmbedded.begin(), m_arrEmbedded.end(),
                       [&](const tagPayloadFile& file) { return file.strName == strUtf8; });
}

std::optional<std::string> CSetupPayload::Read(const std::wstring& strName) const
{
    if (!m_strFolder.empty())
        return platform::ReadFileBytes(platform::JoinPath(m_strFolder, strName));
    const std::string strUtf8 = platform::ToUtf8(strName);
    for (const tagPayloadFile& file : m_arrEmbedded) {
        if (file.strName == strUtf8)
            return file.data;
    }
    return std::nullopt;
}
