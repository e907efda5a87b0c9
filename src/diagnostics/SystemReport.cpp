/*
 * Collects facts about the machine from os-release, uname, the environment, /proc, /sys/class/drm,
 * the PCI id database and a timed cycle count, and formats them as labelled lines.
 * GatherReportContents takes the launcher directory, version and game list from a CReportSource.
 * WriteReportLog then recreates ext.log, writes the fact lines, the version and each game's
 * registry values, closes it, and appends the session's Exception.log. The log must be closed
 * before the append, and the file must be created before CGP_LogFile writes to it.
 */
#include "diagnostics/SystemReport.h"

#include "catalogue/CGameArray.h"
#include "diagnostics/CReportSource.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

// Separator line written after the version and after each game.
constexpr wchar_t kDashes[] = L"--------------------------------";
// Used by GatherReportContents to cut the game list.
constexpr size_t kMaxGames = 65535;

// The value of KEY=VALUE or KEY="VALUE" in an os-release file.
std::string OsReleaseValue(const std::string& strText, const std::string& strKey)
{
    // Only the first line that starts with "KEY=" counts; quotes are stripped only when the value
    // begins and ends with the same quote, so PRETTY_NAME="Example OS 1" gives Example OS 1. A
    // missing key gives an empty string. The same parser reads DRIVER= from uevent files.
    std::istringstream lines(strText);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        if (strLine.rfind(strKey + "=", 0) != 0)
            continue;
        std::string strValue = strLine.substr(strKey.size() + 1);
        if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
            strValue.back() == strValue.front())
            strValue = strValue.substr(1, strValue.size() - 2);
        return strValue;
    }
    return {};
}

std::string ReadSmallFile(const std::string& strPath)
{
    // At most 1 MiB is read; a missing or unreadable file becomes an empty string, so every caller
    // treats absence as empty text.
    auto data = platform::ReadFileBytes(platform::FromUtf8(strPath), 1024 * 1024);
    return data.value_or(std::string());
}

std::string Trimmed(std::string strText)
{
    // sysfs values end in a newline, which would otherwise end up in the numbers and ids.
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == ' ' || strText.back() == '\r'))
        strText.pop_back();
    return strText;
}

// The distribution, two blanks, then the kernel.
std::wstring GetWindowsVersionText()
{
    // /etc/os-release is tried first, /usr/lib/os-release only when it gives no PRETTY_NAME.
    std::string strDistribution = OsReleaseValue(ReadSmallFile("/etc/os-release"), "PRETTY_NAME");
    if (strDistribution.empty())
        strDistribution = OsReleaseValue(ReadSmallFile("/usr/lib/os-release"), "PRETTY_NAME");
    std::string strKernel;
    struct utsname name;
    // When uname fails the kernel part stays empty, but the two blanks are still appended.
    if (uname(&name) == 0)
        strKernel = std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
    return platform::FromUtf8(strDistribution + "  " + strKernel);
}

// The display server the session runs on and SDL's video driver, as far as the environment says.
std::wstring GetDirectXVersionText()
{
    std::vector<std::wstring> arrParts;
    // Parts appear in a fixed order (Wayland, X11, SDL) joined by ", "; the result is empty when
    // none of the variables is set.
    if (!platform::GetEnv("WAYLAND_DISPLAY").empty())
        arrParts.push_back(L"Wayland " + platform::GetEnv("WAYLAND_DISPLAY"));
    if (!platform::GetEnv("DISPLAY").empty())
        arrParts.push_back(L"X11 " + platform::GetEnv("DISPLAY"));
    if (!platform::GetEnv("SDL_VIDEODRIVER").empty())
        arrParts.push_back(L"SDL " + platform::GetEnv("SDL_VIDEODRIVER"));
    std::wstring strText;
    for (const std::wstring& strPart : arrParts)
        strText += (strText.empty() ? L"" : L", ") + strPart;
    return strText;
}

// A "Name: 1234 kB" line of /proc/meminfo in bytes.
std::optional<uint64_t> MemInfoBytes(const std::string& strText, const std::string& strName)
{
    // Searching for "\nName:" matches only at a line start; position 0 is checked separately
    // because the first line has no newline before it, and ++nPos steps past the newline.
    size_t nPos = strText.find("\n" + strName + ":");
    if (nPos == std::string::npos && strText.rfind(strName + ":", 0) == 0)
        nPos = 0;
    else if (nPos != std::string::npos)
        ++nPos;
    else
        return std::nullopt;
    // strtoull skips the blanks after the colon and stops at " kB"; "MemTotal:   16384 kB" gives
    // 16384 × 1024 = 16777216 bytes.
    return std::strtoull(strText.c_str() + nPos + strName.size() + 1, nullptr, 10) * 1024;
}

void ReadMemory(tagSystemFacts& facts)
{
    std::string strMemInfo = ReadSmallFile("/proc/meminfo");
    struct sysinfo info
    {
    };
    bool bSysInfo = sysinfo(&info) == 0;
    // When meminfo lacks a line, sysinfo's count times mem_unit is used, and 0 when sysinfo fails
    // as well.
    facts.nTotalPhys =
        MemInfoBytes(strMemInfo, "MemTotal").value_or(bSysInfo ? uint64_t(info.totalram) * info.mem_unit : 0);
    facts.nAvailPhys = MemInfoBytes(strMemInfo, "MemAvailable")
                           .value_or(bSysInfo ? uint64_t(info.freeram) * info.mem_unit : 0);

    // The user address space: the process's limit when it has one, else what the architecture
    // gives a process (47 bits on x86-64 and most 64-bit systems).
    uint64_t nSpace = sizeof(void*) == 8 ? (uint64_t(1) << 47) - 4096 : uint64_t(3) << 30;
    struct rlimit limit
    {
    };
    // An unlimited RLIMIT_AS leaves the default; a finite one lowers it.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        nSpace = std::min<uint64_t>(nSpace, limit.rlim_cur);
    facts.nTotalVirtual = nSpace;
    std::string strStatus = ReadSmallFile("/proc/self/status");
    // VmSize is in kB like meminfo, so the same parser applies; a missing line counts as nothing
    // used.
    uint64_t nUsed = MemInfoBytes(strStatus, "VmSize").value_or(0);
    // Clamped so a used size above the space gives 0 instead of wrapping.
    facts.nAvailVirtual = nSpace > nUsed ? nSpace - nUsed : 0;
}

// The first DRM card that names a device: its PCI ids, the driver, and the names from the PCI
// id database where one is installed; the memory where the driver publishes it.
void ReadVideo(tagSystemFacts& facts)
{
    const std::string strDrm = "/sys/class/drm";
    DIR* pDir = opendir(strDrm.c_str());
    if (!pDir)
        return;
    std::vector<std::string> arrCards;
    while (dirent* pEntry = readdir(pDir)) {
        std::string strName = pEntry->d_name;
        // Names with a '-' are connector entries such as card0-HDMI-A-1, not devices.
        if (strName.rfind("card", 0) == 0 && strName.find('-') == std::string::npos)
            arrCards.push_back(strName);
    }
    closedir(pDir);
    // Plain string order, so card10 sorts before card2.
    std::sort(arrCards.begin(), arrCards.end());
    for (const std::string& strCard : arrCards) {
        std::string strDevice = strDrm + "/" + strCard + "/device/";
        std::string strVendor = Trimmed(ReadSmallFile(strDevice + "vendor"));
        std::string strId = Trimmed(ReadSmallFile(strDevice + "device"));
        // A card without a vendor file is skipped and the next one tried.
        if (strVendor.empty())
            continue;
        std::string strDriver = OsReleaseValue(ReadSmallFile(strDevice + "uevent"), "DRIVER");
        std::string strText = strVendor + ":" + strId;
        // The PCI id database: a vendor line "8086  Intel Corporation", then its devices on
        // lines that start with a tab.
        for (const char* pszIds : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
            std::ifstream ids(pszIds);
            if (!ids)
                continue;
            // sysfs ids carry a "0x" prefix that pci.ids does not, so "0x1234" becomes "1234".
            std::string strVendorHex = strVendor.size() > 2 ? strVendor.substr(2) : strVendor;
            std::string strDeviceHex = strId.size() > 2 ? strId.substr(2) : strId;
            std::string strLine, strVendorName, strDeviceName;
            bool bInVendor = false;
            while (std::getline(ids, strLine)) {
                // A non-tab, non-comment line starts a vendor block; reaching the next one after
                // the matching vendor ends the search.
                if (!strLine.empty() && strLine[0] != '\t' && strLine[0] != '#') {
                    if (bInVendor)
                        break;
                    bInVendor = strLine.rfind(strVendorHex + "  ", 0) == 0;
                    if (bInVendor)
                        strVendorName = strLine.substr(strVendorHex.size() + 2);
                } else if (bInVendor && strLine.rfind("\t" + strDeviceHex + "  ", 0) == 0) {
                    // The offset covers the tab and the two blanks before the name.
                    strDeviceName = strLine.substr(strDeviceHex.size() + 3);
                    break;
                }
            }
            // The result looks like "Vendor Device [0x1234:0x5678]"; when the vendor is not found
            // the bare ids remain.
            if (!strVendorName.empty())
                strText =
                    strVendorName + (strDeviceName.empty() ? "" : " " + strDeviceName) + " [" + strText + "]";
            // Only the first database that opens is consulted, even when it lacks the vendor.
            break;
        }
        if (!strDriver.empty())
            strText += " (" + strDriver + ")";
        facts.strVideoAdapter = platform::FromUtf8(strText);
        // These files exist only where the driver publishes them and hold byte counts; without
        // them both video sizes stay unset.
        std::string strTotal = Trimmed(ReadSmallFile(strDevice + "mem_info_vram_total"));
        std::string strUsed = Trimmed(ReadSmallFile(strDevice + "mem_info_vram_used"));
        if (!strTotal.empty()) {
            uint64_t nTotal = std::strtoull(strTotal.c_str(), nullptr, 10);
            facts.nTotalVideo = nTotal;
            if (!strUsed.empty())
                facts.nFreeVideo =
                    nTotal - std::min<uint64_t>(nTotal, std::strtoull(strUsed.c_str(), nullptr, 10));
        }
        // Only the first card with a vendor file is reported.
        return;
    }
}

std::string SystemLocaleName()
{
    // LC_ALL wins over LC_MESSAGES, which wins over LANG; variables set to an empty string are
    // skipped.
    for (const char* pszName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* pszValue = std::getenv(pszName);
        if (pszValue && *pszValue)
            return pszValue;
    }
    return "C";
}

// Makes the report log afresh for the user alone: whatever stood at its path (an older report,
// a link planted there) is removed, never followed or written through, and the new file is
// readable by its owner only. False when it could not be made.
bool CreateReportFile(const std::wstring& strPath)
{
    const std::string strNative = platform::ToNativePath(strPath);
    // unlink's result is ignored: if something still stands at the path, O_EXCL makes open fail
    // and the function returns false.
    unlink(strNative.c_str());
    int hFile = open(strNative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (hFile < 0)
        return false;
    // Only the file is made here; CGP_LogFile reopens it by path.
    close(hFile);
    return true;
}

// Appends the session log's bytes to the report log, as many as it holds now.
void AppendSessionLog(const std::wstring& strReportPath, const std::wstring& strSessionPath)
{
    // No O_CREAT, so nothing is appended when the report file is missing; O_NOFOLLOW keeps the
    // append from going through a link.
    int hReport =
        open(platform::ToNativePath(strReportPath).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    FILE* pReport = hReport >= 0 ? fdopen(hReport, "ab") : nullptr;
    // fdopen failing leaves the descriptor to be closed by hand.
    if (hReport >= 0 && !pReport)
        close(hReport);
    FILE* pSession = std::fopen(platform::ToNativePath(strSessionPath).c_str(), "rb");
    if (pReport && pSession && std::fseek(pSession, 0, SEEK_END) == 0) {
        // The size is taken once, so bytes the session log gains during the copy are not copied; a
        // short read ends the loop early.
        long nLeft = std::ftell(pSession);
        std::rewind(pSession);
        char arrBuffer[64 * 1024];
        while (nLeft > 0) {
            size_t nRead =
                std::fread(arrBuffer, 1, std::min<size_t>(sizeof(arrBuffer), size_t(nLeft)), pSession);
            if (nRead == 0)
                break;
            std::fwrite(arrBuffer, 1, nRead, pReport);
            nLeft -= static_cast<long>(nRead);
        }
    }
    if (pReport)
        std::fclose(pReport);
    if (pSession)
        std::fclose(pSession);
}

std::wstring ReadValue(CGP_Registry& key, const std::wstring& strName)
{
    std::wstring strValue;
    // A missing value gives an empty string, so the log line keeps its label with nothing after
    // it.
    return key.ReadString(strName, strValue) ? strValue : std::wstring();
}

} // namespace

int32_t MegabytesRoundedUp(uint64_t nBytes)
{
    // 0x1p-20f is 1/1048576, so 1500000 bytes give about 1.43, rounded up to 2.
    float fMegabytes = static_cast<float>(nBytes) * 0x1p-20f;
    float fRounded = std::ceil(fMegabytes);
    // float(INT32_MAX) rounds up to 2^31, so any value at or past it is clamped instead of
    // overflowing the cast.
    if (fRounded >= static_cast<float>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(fRounded);
}

namespace {

uint64_t ReadCycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // Returning 0 here makes MeasureCpuMhz report 0 on other architectures.
    return 0;
#endif
}

using MonotonicClock = std::chrono::steady_clock;

// Reads the clock until nMilliseconds have passed; bWait false stops after the second read,
// which leaves only the cost of the reads themselves.
void ClockLoop(uint32_t nMilliseconds, bool bWait)
{
    const auto target = std::chrono::milliseconds(nMilliseconds);
    const auto start = MonotonicClock::now();
    // The second read is taken even when not waiting, so both modes pay the same clock-read cost.
    auto elapsed = MonotonicClock::now() - start;
    if (!bWait)
        return;
    while (elapsed < target)
        elapsed = MonotonicClock::now() - start;
}

} // namespace

int32_t MeasureCpuMhz(uint32_t nRounds, uint32_t nMilliseconds)
{
    // Also keeps the divisions below from dividing by zero.
    if (nRounds == 0 || nMilliseconds == 0 || ReadCycleCounter() == 0)
        return 0;
    uint64_t nWait = 0, nReference = 0;
    for (uint32_t i = 0; i < nRounds; ++i) {
        uint64_t nStart = ReadCycleCounter();
        ClockLoop(nMilliseconds, true);
        nWait += ReadCycleCounter() - nStart;
        nStart = ReadCycleCounter();
        ClockLoop(nMilliseconds, false);
        nReference += ReadCycleCounter() - nStart;
    }
    // The overhead-only loop's cycles are subtracted so only the waiting time counts.
    uint64_t nCycles = nWait > nReference ? nWait - nReference : 0;
    // Cycles per microsecond are MHz: 150000000 cycles over one 50 ms round give 150000000 / 1 /
    // 50 / 1000 = 3000.
    return static_cast<int32_t>(static_cast<uint32_t>(nCycles / nRounds / nMilliseconds / 1000));
}

std::wstring LanguageNameOfLocale(const std::string& strLocale)
{
    static const std::pair<const char*, const wchar_t*> arrNames[] = {
        {"af", L"Afrikaans"},  {"ar", L"Arabic"},     {"be", L"Belarusian"}, {"bg", L"Bulgarian"},
        {"ca", L"Catalan"},    {"cs", L"Czech"},      {"da", L"Danish"},     {"de", L"German"},
        {"el", L"Greek"},      {"en", L"English"},    {"eo", L"Esperanto"},  {"es", L"Spanish"},
        {"et", L"Estonian"},   {"eu", L"Basque"},     {"fa", L"Persian"},    {"fi", L"Finnish"},
        {"fr", L"French"},     {"ga", L"Irish"},      {"gl", L"Galician"},   {"he", L"Hebrew"},
        {"hi", L"Hindi"},      {"hr", L"Croatian"},   {"hu", L"Hungarian"},  {"hy", L"Armenian"},
        {"id", L"Indonesian"}, {"is", L"Icelandic"},  {"it", L"Italian"},    {"ja", L"Japanese"},
        {"ka", L"Georgian"},   {"kk", L"Kazakh"},     {"ko", L"Korean"},     {"lt", L"Lithuanian"},
        {"lv", L"Latvian"},    {"mk", L"Macedonian"}, {"ms", L"Malay"},      {"nb", L"Norwegian"},
        {"nl", L"Dutch"},      {"nn", L"Norwegian"},  {"no", L"Norwegian"},  {"pl", L"Polish"},
        {"pt", L"Portuguese"}, {"ro", L"Romanian"},   {"ru", L"Russian"},    {"sk", L"Slovak"},
        {"sl", L"Slovenian"},  {"sq", L"Albanian"},   {"sr", L"Serbian"},    {"sv", L"Swedish"},
        {"th", L"Thai"},       {"tr", L"Turkish"},    {"uk", L"Ukrainian"},  {"uz", L"Uzbek"},
        {"vi", L"Vietnamese"}, {"zh", L"Chinese"},
    };
    // The code runs up to the first '_', '.' or '@': "de_DE.UTF-8" gives "de", German; an unknown
    // code such as "xx" is returned as it stands.
    std::string strCode = strLocale.substr(0, strLocale.find_first_of("_.@"));
    if (strCode.empty() || strCode == "C" || strCode == "POSIX")
        return L"English";
    for (const auto& [pszCode, pszName] : arrNames) {
        if (strCode == pszCode)
            return pszName;
    }
    return platform::FromUtf8(strCode);
}

tagSystemFacts ReadSystemFacts()
{
    tagSystemFacts facts;
    facts.strWindowsVersion = GetWindowsVersionText();
    facts.strDirectXVersion = GetDirectXVersionText();
    // One round of 50 ms, so reading the facts takes at least that long.
    facts.nProcessorMhz = MeasureCpuMhz(1, 50);
    ReadMemory(facts);
    facts.strLanguage = LanguageNameOfLocale(SystemLocaleName());
    ReadVideo(facts);
    return facts;
}

std::vector<std::wstring> FormatSystemLines(const tagSystemFacts& facts)
{
    auto megabytes = [](const wchar_t* pszFormat, uint64_t nBytes) {
        return platform::FormatW(pszFormat, MegabytesRoundedUp(nBytes));
    };
    // Video memory is truncated to whole MiB; where the system does not tell it, the label stays alone.
    auto video = [](const wchar_t* pszLabel, const std::optional<uint64_t>& nBytes) {
        return nBytes ? platform::FormatW(L"%ls%d Mb", pszLabel, static_cast<int>(*nBytes >> 20))
                      : std::wstring(pszLabel);
    };
    // The order of these lines is the order they appear in the report log.
    return {
        L"Windows Version: " + facts.strWindowsVersion,
        L"DirectX Version: " + facts.strDirectXVersion,
        platform::FormatW(L"Processor: %d Mhz", facts.nProcessorMhz),
        megabytes(L"Total phys: %d Mb", facts.nTotalPhys),
        megabytes(L"Total Virtual: %d Mb", facts.nTotalVirtual),
        megabytes(L"Avail phys: %d Mb", facts.nAvailPhys),
        megabytes(L"Avail Virtual: %d Mb", facts.nAvailVirtual),
        L"LOCALE: " + facts.strLanguage,
        L"Video Adapter: " + facts.strVideoAdapter,
        video(L"Total Video memory: ", facts.nTotalVideo),
        video(L"Free Video memory: ", facts.nFreeVideo),
    };
}

std::wstring GetReportLogPath(const std::wstring& strLauncherDir)
{
    return platform::JoinPath(strLauncherDir, L"ext.log");
}

tagReportContents GatherReportContents(CReportSource& source)
{
    tagReportContents contents;
    contents.strLauncherDir = source.GetLauncherDir();
    contents.strVersion = source.GetVersion();
    // resize keeps the first 65535 games and drops the rest.
    std::vector<tagGames*> arrGames = source.GetGames().Snapshot();
    // The report counts its games with 16 bits.
    if (arrGames.size() > kMaxGames)
        arrGames.resize(kMaxGames);
    for (tagGames* pGame : arrGames)
        contents.arrGames.push_back(tagReportGame{pGame->GetName(), pGame->szID});
    return contents;
}

void WriteReportLog(const tagReportContents& contents, const tagSystemFacts& facts)
{
    const std::wstring strPath = GetReportLogPath(contents.strLauncherDir);
    // Facts are formatted before the file is touched, so a failed create leaves nothing
    // half-written.
    std::vector<std::wstring> arrLines = FormatSystemLines(facts);

    if (!CreateReportFile(strPath)) {
        // The failure goes to the session log; no report log is written at all.
        SessionLog()->WriteLine(L"WriteReportLog: cannot create " + strPath);
        return;
    }
    {
        // The block scope closes and destroys the log before AppendSessionLog opens the same file
        // for appending.
        CGP_LogFile log(strPath, true, std::nullopt);
        log.Open();
        for (const std::wstring& strLine : arrLines)
            log.WriteLine(strLine);
        log.WriteLine(L"Launcher version: " + contents.strVersion);
        log.WriteLine(kDashes);
        for (const tagReportGame& game : contents.arrGames) {
            log.WriteLine(game.strName);
            log.WriteLine(L"ID: " + game.strId);
            CGP_Registry key(platform::RegistryRoot::LocalMachine,
                             std::wstring(kLauncherKeyPath) + L"\\" + game.strId);
            key.Create();
            log.WriteLine(L"version: " + ReadValue(key, L"version"));
            // The path comes from the value with an empty name.
            log.WriteLine(L"Path: " + ReadValue(key, L""));
            log.WriteLine(kDashes);
        }
        log.WriteLine(L"");
        // The session log's bytes are appended right after this line.
        log.WriteLine(L"Exception (" + strPath + L")");
        log.Close();
    }
    AppendSessionLog(strPath, platform::JoinPath(contents.strLauncherDir, L"Exception.log"));
}

void WriteReportLog(const tagReportContents& contents)
{
    // Facts are read at call time, including the 50 ms clock measurement.
    WriteReportLog(contents, ReadSystemFacts());
}
