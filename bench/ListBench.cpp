// Painting the games list: the grid's whole paint (page picture, rows off screen, one copy to the
// window) as the window system runs it after an invalidation.
//
//   BM_PaintVisiblePage     4 rows in mixed states; target: at most 2 ms a paint.
//   BM_WheelThrough1000     1000 games, wheel-scrolled from the top to the end, a paint after
//                           every turn; target: the slowest paint under 4 ms (max_paint_ms, the
//                           paint thread's CPU time; max_wall_ms adds what a busy machine adds).

#include "catalogue/tagGames.h"
#include "platform/display/SdlDisplay.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "ui/DLG_Page_Two.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class CBenchOwner : public CGamesListOwner
{
public:
    CGameArray arrGames;
    platform::Font font = platform::Font::Create({.strFace = L"Arial", .nWeight = 700});

    ~CBenchOwner() override
    {
        for (tagGames* pGame : arrGames.TakeAll())
            delete pGame;
    }
    CGameArray& GetGames() override { return arrGames; }
    const platform::Font& GetProgressFont() const override { return font; }
    void PlayNow(tagGames*) override {}
    void Uninstall(tagGames*) override {}
    void OnPauseResume(tagGames*, CBmpButton*) override {}
};

// Games in the states a list shows: installed, downloading with its figures, installing, failed.
void FillCatalogue(CGameArray& arrGames, int nGames)
{
    for (int i = 0; i < nGames; ++i) {
        auto* pGame = new tagGames;
        CopyToFixed(pGame->szID, std::to_wstring(1000 + i));
        CopyToFixed(pGame->szName, L"Benchmark game number " + std::to_wstring(i));
        pGame->imgThumb = *platform::Image::Create(80, 80, 0xFF3070B0);
        pGame->bAssetsLoaded = true;
        switch (i % 4) {
        case 0:
            pGame->bInstalled = true;
            pGame->bDownloaded = true;
            break;
        case 1:
            pGame->bDownloading = true;
            pGame->nTotalKB = 7721;
            pGame->nReceivedKB = 2856;
            pGame->nPercent = 37;
            break;
        case 2:
            pGame->bDownloaded = true;
            break;
        default:
            pGame->SetError(L"Connection problems");
            break;
        }
        arrGames.Add(pGame);
    }
}

struct tagListRig
{
    std::shared_ptr<platform::WindowSystem> pSystem;
    std::unique_ptr<platform::Window> pMain;
    std::unique_ptr<CBenchOwner> pOwner;
    std::unique_ptr<DLG_Page_Two> pPage;

    ~tagListRig()
    {
        pPage.reset();
        pMain.reset();
        pOwner.reset();
        if (pSystem)
            pSystem->Stop();
    }

    bool Make(int nGames, std::string& strError)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        auto pDisplay = platform::OpenSdlDisplay(strError);
        pSystem = pDisplay ? platform::WindowSystem::Start(std::move(pDisplay)) : nullptr;
        if (!pSystem)
            return false;
        pMain = std::make_unique<platform::Window>();
        if (!pMain->Create(nullptr, platform::Rect{0, 0, 750, 604}, platform::WS_POPUP | platform::WS_VISIBLE,
                           0))
            return false;
        pOwner = std::make_unique<CBenchOwner>();
        FillCatalogue(pOwner->arrGames, nGames);
        pPage = std::make_unique<DLG_Page_Two>(*pOwner, pMain.get());
        if (!pPage->CreateModeless(pMain.get()))
            return false;
        pPage->MoveWindow(0, 76, 764, 341);
        pPage->ShowWindow(platform::SW_SHOW);
        pMain->UpdateWindow();
        return true;
    }

    void PaintGrid()
    {
        pPage->GetGrid().Invalidate(false);
        pMain->UpdateWindow();
    }
};

void BM_PaintVisiblePage(benchmark::State& state)
{
    tagListRig rig;
    std::string strError;
    if (!rig.Make(4, strError)) {
        state.SkipWithError(("no list: " + strError).c_str());
        return;
    }
    // The fourth row shows in part: 3 rows and a bit are on screen.
    rig.pPage->GetGrid().SetScrollOffset(-40);
    for (auto _ : state)
        rig.PaintGrid();
}
BENCHMARK(BM_PaintVisiblePage)->Unit(benchmark::kMillisecond);

void BM_WheelThrough1000(benchmark::State& state)
{
    tagListRig rig;
    std::string strError;
    if (!rig.Make(1000, strError)) {
        state.SkipWithError(("no list: " + strError).c_str());
        return;
    }
    CGridCtrl& grid = rig.pPage->GetGrid();
    const int nEnd = -grid.GetScrollRange();
    std::vector<double> arrWallMs, arrCpuMs;
    for (auto _ : state) {
        grid.SetScrollOffset(0);
        grid.ClampScroll();
        // Five notches a turn, as a quick wheel sends them, down to the end.
        while (grid.GetScrollOffset() > nEnd) {
            grid.SendMessage(platform::WM_MOUSEWHEEL, platform::MakeWParam(0, static_cast<unsigned>(-600)));
            const double nCpuStart = ThreadCpuMs();
            auto start = std::chrono::steady_clock::now();
            rig.pMain->UpdateWindow();
            std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
            arrWallMs.push_back(elapsed.count());
            arrCpuMs.push_back(ThreadCpuMs() - nCpuStart);
        }
    }
    // The machine is shared: the CPU time of the paint's own thread is the figure; the wall time
    // shows what a busy machine adds.
    if (std::getenv("LIST_BENCH_TRACE")) {
        for (size_t i = 0; i < arrCpuMs.size(); ++i)
            if (arrCpuMs[i] > 1.5)
                fprintf(stderr, "paint %zu: %.2f ms\n", i, arrCpuMs[i]);
    }
    std::sort(arrWallMs.begin(), arrWallMs.end());
    std::sort(arrCpuMs.begin(), arrCpuMs.end());
    if (arrCpuMs.empty())
        return;
    state.counters["max_paint_ms"] = arrCpuMs.back();
    state.counters["p99_paint_ms"] = arrCpuMs[arrCpuMs.size() * 99 / 100];
    state.counters["max_wall_ms"] = arrWallMs.back();
    state.counters["p99_wall_ms"] = arrWallMs[arrWallMs.size() * 99 / 100];
    state.counters["paints"] = static_cast<double>(arrCpuMs.size());
}
BENCHMARK(BM_WheelThrough1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
BENCHMARK_MAIN();
