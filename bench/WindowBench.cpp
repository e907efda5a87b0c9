// Painting the launcher's whole main window: the window system's paint after the whole client
// area has been invalidated (background, lower panel, version line, the skinned buttons, the
// games list page with its visible rows and scrollbar), with the result handed to the display.
// The window is the real CLauncherDlg on SDL's dummy driver, its catalogue loaded from a store of
// 100 games (half installed, half waiting for a download from a server that is not there), its
// workers, pictures and timers running. Target: at most 2 ms a paint.
//
//   BM_PaintWholeWindow          the games list showing, no banner game
//   BM_PaintWholeWindowBanner    the same with a banner game in the lower panel
//
// real_time is the mean wall time of a paint; the counters add its median and slowest, and the
// paint thread's own CPU time (what a busy machine does not add).
//
// The window keeps its download folder beside its executable, as the launcher does: the asset
// folders of the benchmark's games (ids 5001 to 5100) are made in the "download" folder beside
// this program and removed at the end.

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameRecords.h"
#include "platform/display/SdlDisplay.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "platform/window/WindowSystem.h"
#include "services/CGP_Registry.h"
#include "ui/CLauncherDlg.h"
#include "ui/DLG_Page_Two.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr int kGames = 100;
constexpr int kFirstId = 5001;

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool WritePicture(const std::wstring& strPath, int nWidth, int nHeight, uint32_t nColor)
{
    std::optional<platform::Image> image = platform::Image::Create(nWidth, nHeight, nColor);
    if (!image)
        return false;
    for (int y = 0; y < nHeight; ++y) // some detail, so the files are not trivially small
        image->SetPixel((y * 7) % nWidth, y, 0xFFFFFFFF);
    return image->SavePng(strPath);
}

// A store of its own in a temporary folder, with 100 games as a user's catalogue has them: the
// four asset files of each in its asset folder, the even ones installed, and "Order" naming all.
class BenchCatalogue
{
public:
    BenchCatalogue()
    {
        char szTemplate[] = "/tmp/brevanto-bench-XXXXXX";
        if (!mkdtemp(szTemplate))
            return;
        m_strDir = szTemplate;
        setenv("BREVANTO_REGISTRY", (m_strDir + "/registry.db").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_strDir.c_str(), 1);
        // Every connection goes to a closed loopback port: nothing leaves, the workers fail.
        setenv("BREVANTO_CONNECT_TO", "::127.0.0.1:1", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        m_strDownloadDir =
            platform::JoinPath(platform::GetFolderOf(platform::GetModuleFileName()), L"download");
    }
    ~BenchCatalogue()
    {
        std::error_code ec;
        for (int i = 0; i < kGames; ++i)
            std::filesystem::remove_all(platform::ToNativePath(AssetDir(i)), ec);
        if (!m_strDir.empty())
            std::filesystem::remove_all(m_strDir, ec);
    }
    BenchCatalogue(const BenchCatalogue&) = delete;
    BenchCatalogue& operator=(const BenchCatalogue&) = delete;

    bool Make()
    {
        if (m_strDir.empty())
            return false;
        std::wstring strOrder;
        for (int i = 0; i < kGames; ++i) {
            const std::wstring strId = std::to_wstring(kFirstId + i);
            const std::wstring strAssets = AssetDir(i);
            const uint32_t nColor = 0xFF000000u | (0x3070B0u + static_cast<uint32_t>(i) * 0x010203u);
            if (!platform::CreateFolders(strAssets) ||
                !WritePicture(platform::JoinPath(strAssets, L"thumbimg_s"), 80, 80, nColor) ||
                !WritePicture(platform::JoinPath(strAssets, L"featureimg_s"), 200, 200, nColor) ||
                !WritePicture(platform::JoinPath(strAssets, L"bannerimg_s"), 90, 88, nColor) ||
                !platform::WriteFileBytes(platform::JoinPath(strAssets, L"briefdesc_s"),
                                          "Game number " + std::to_string(i + 1) +
                                              "&&A game of the benchmarks."))
                return false;
            CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
            if (!key.CreateKeyAllPerm())
                return false;
            if (i % 2 == 1) {
                const std::wstring strGameDir = platform::FromUtf8(m_strDir + "/games/") + strId;
                if (!platform::CreateFolders(strGameDir) ||
                    !platform::WriteFileBytes(platform::JoinPath(strGameDir, L"game"), "#!/bin/sh\n") ||
                    !key.WriteString(L"", strGameDir) || !key.WriteString(L"LaunchFile", L"game") ||
                    !key.WriteByte(L"installed", 1) ||
                    !platform::WriteFileBytes(platform::JoinPath(strAssets, L"trialinstaller_c"), ""))
                    return false;
            } else if (!key.WriteByte(L"loading", 1)) {
                return false;
            }
            strOrder += strId + L" ";
        }
        return SaveOrder(strOrder);
    }

    const std::wstring& DownloadDir() const { return m_strDownloadDir; }

private:
    std::wstring AssetDir(int i) const
    {
        return platform::JoinPath(m_strDownloadDir, std::to_wstring(kFirstId + i));
    }

    std::string m_strDir;
    std::wstring m_strDownloadDir;
};

// The window system and the main window, opened as the launcher opens it.
struct tagWindowRig
{
    std::shared_ptr<platform::WindowSystem> pSystem;
    std::unique_ptr<CLauncherDlg> pDlg;

    ~tagWindowRig()
    {
        // A worker that did not park keeps the window alive to the end of the process.
        if (pDlg && !pDlg->Shutdown())
            static_cast<void>(pDlg.release());
        pDlg.reset();
        if (pSystem)
            pSystem->Stop();
    }

    bool Open(std::string& strError)
    {
        auto pDisplay = platform::OpenSdlDisplay(strError);
        pSystem = pDisplay ? platform::WindowSystem::Start(std::move(pDisplay)) : nullptr;
        if (!pSystem)
            return false;
        pDlg = std::make_unique<CLauncherDlg>();
        if (!pDlg->CreateModeless(nullptr)) {
            strError = "the main window could not be made";
            return false;
        }
        // The first paints, the rows, the workers' first failures: settled before measuring.
        PumpFor(std::chrono::milliseconds(500));
        return true;
    }

    void PumpFor(std::chrono::milliseconds nTime)
    {
        const auto end = std::chrono::steady_clock::now() + nTime;
        while (std::chrono::steady_clock::now() < end) {
            if (!pSystem->PumpPending())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pDlg->UpdateWindow();
    }
};

double Percentile(std::vector<double>& arrValues, size_t nPercent)
{
    std::sort(arrValues.begin(), arrValues.end());
    return arrValues[std::min(arrValues.size() - 1, arrValues.size() * nPercent / 100)];
}

void RunWholePaint(benchmark::State& state, bool bBanner)
{
    BenchCatalogue catalogue;
    if (!catalogue.Make()) {
        state.SkipWithError("no store or asset folders");
        return;
    }
    tagWindowRig rig;
    std::string strError;
    if (!rig.Open(strError)) {
        state.SkipWithError(("no main window: " + strError).c_str());
        return;
    }
    CLauncherDlg& dlg = *rig.pDlg;
    if (dlg.GetCore().arrGames.GetSize() != static_cast<size_t>(kGames) || !dlg.GetGamesListPage() ||
        !dlg.GetGamesListPage()->IsWindowVisible()) {
        state.SkipWithError("the games list does not show the 100 games");
        return;
    }
    if (bBanner) {
        std::unique_ptr<tagGames> pBanner = CreateGameRecord(L"5002", catalogue.DownloadDir());
        if (!pBanner || !pBanner->bAssetsLoaded) {
            state.SkipWithError("the banner game's assets do not load");
            return;
        }
        dlg.GetCore().pBannerGame.Set(std::shared_ptr<tagGames>(std::move(pBanner)));
        dlg.Invalidate(false);
        rig.PumpFor(std::chrono::milliseconds(50));
    }

    std::vector<double> arrWallMs, arrCpuMs;
    for (auto _ : state) {
        // What the animations and workers asked for is done first, outside the measure.
        while (rig.pSystem->PumpPending()) {
        }
        dlg.Invalidate(false);
        const double nCpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        dlg.UpdateWindow();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        arrCpuMs.push_back(ThreadCpuMs() - nCpuStart);
        arrWallMs.push_back(elapsed.count() * 1e3);
        state.SetIterationTime(elapsed.count());
    }
    if (arrWallMs.empty())
        return;
    state.counters["median_ms"] = Percentile(arrWallMs, 50);
    state.counters["max_ms"] = arrWallMs.back();
    state.counters["cpu_median_ms"] = Percentile(arrCpuMs, 50);
    state.counters["cpu_max_ms"] = arrCpuMs.back();
}

void BM_PaintWholeWindow(benchmark::State& state)
{
    RunWholePaint(state, false);
}
BENCHMARK(BM_PaintWholeWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PaintWholeWindowBanner(benchmark::State& state)
{
    RunWholePaint(state, true);
}
BENCHMARK(BM_PaintWholeWindowBanner)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
