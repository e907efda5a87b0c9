#pragma once

// The report log "ext.log": eleven lines about the machine, the launcher's version, one block
// per catalogue game, and a raw copy of the session log.
//
// The machine's lines keep their labels, order and units; their values come from Linux:
//   "Windows Version: "  the distribution (/etc/os-release) and the kernel (uname)
//   "DirectX Version: "  the graphics stack: the display server and SDL's video driver
//   "Processor: "        the clock measured over a busy wait against the monotonic clock
//   memory lines         the kernel's figures (/proc/meminfo, the address-space limit)
//   "LOCALE: "           the English name of the locale's language
//   video lines          the first DRM card in /sys/class/drm, where the system tells it
//
// Thread rules: any thread; WriteReportLog runs on the report sending thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CReportSource;
class CGameArray;

// What the eleven system lines say, gathered before any of them is formatted.
struct tagSystemFacts
{
    std::wstring strWindowsVersion; // text after "Windows Version: "
    std::wstring strDirectXVersion; // text after "DirectX Version: "
    int32_t nProcessorMhz = 0;
    uint64_t nTotalPhys = 0; // bytes
    uint64_t nTotalVirtual = 0;
    uint64_t nAvailPhys = 0;
    uint64_t nAvailVirtual = 0;
    std::wstring strLanguage;
    std::wstring strVideoAdapter;
    std::optional<uint64_t> nTotalVideo; // bytes; empty when the system does not say
    std::optional<uint64_t> nFreeVideo;
};

// A byte count in MiB, rounded up after the count is rounded to single precision.
int32_t MegabytesRoundedUp(uint64_t nBytes);

// The processor clock in MHz: timestamp-counter cycles spent in a busy wait of nMilliseconds,
// less those of the same clock reads without the wait, per round and millisecond. 0 when either
// count is 0 or the processor has no counter to read.
int32_t MeasureCpuMhz(uint32_t nRounds, uint32_t nMilliseconds);

// The English name of the language of a locale name ("de_DE.UTF-8" gives "German"); the C and
// POSIX locales are English, an unknown language gives its code.
std::wstring LanguageNameOfLocale(const std::string& strLocale);

// The machine as it is now.
tagSystemFacts ReadSystemFacts();

// Lines 1 to 11, without their line ends.
std::vector<std::wstring> FormatSystemLines(const tagSystemFacts& facts);

// The report log's path in the launcher's folder.
std::wstring GetReportLogPath(const std::wstring& strLauncherDir);

struct tagReportGame
{
    std::wstring strName;
    std::wstring strId;
};

// What the report log says about the launcher, copied from it: the report is written on
// another thread, which must not touch the window or its records.
struct tagReportContents
{
    std::wstring strLauncherDir;
    std::wstring strVersion;
    std::vector<tagReportGame> arrGames; // catalogue order, at most 65535
};

// Copies the folder, the version and the games' names and ids. Any thread.
tagReportContents GatherReportContents(CReportSource& source);

// Writes "ext.log" in the launcher's folder anew: the system lines of facts, the launcher
// version, the per-game blocks (with each game's "version" and install folder from its key),
// the "Exception (" line and the session log's bytes. The file is new and only its owner may
// read it; whatever stood at its path is removed first, a link included, never followed. When
// it cannot be made, a line in the session log says so and there is no report log.
void WriteReportLog(const tagReportContents& contents, const tagSystemFacts& facts);
// The same with the machine's facts.
void WriteReportLog(const tagReportContents& contents);
