// CGP_LogFile::Write of a 40-character piece, with the flush every write does.
#include "services/CGP_LogFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

static void BM_LogFileWrite40(benchmark::State& state)
{
    char szTemplate[] = "/tmp/brevanto-bench-XXXXXX";
    // mkstemp creates the file and fills in its name; only the name is needed, so the descriptor
    // is closed at once.
    int fd = mkstemp(szTemplate);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    {
        // Widens each char of the template, and leaves out the terminating NUL that sizeof counts.
        CGP_LogFile log(std::wstring(szTemplate, szTemplate + sizeof szTemplate - 1), true, std::nullopt);
        log.Open();
        const std::wstring strPiece(40, L'x');
        for (auto _ : state)
            log.Write(strPiece);
    }
    // Runs after the log has been destroyed at the end of the inner block.
    unlink(szTemplate);
}
BENCHMARK(BM_LogFileWrite40)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
