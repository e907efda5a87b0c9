/*
 * Holds the network waits in four process-wide atomics, each starting from tagNetTimings' own
 * defaults; GetNetTimings copies them into a block and SetNetTimingsForTests overwrites them.
 */
#include "net/NetTimings.h"

#include <atomic>

namespace {

// Process-wide because every worker reads them; the launcher itself never changes them.
std::atomic<uint32_t> g_nRetryPauseMs{tagNetTimings{}.nRetryPauseMs};
std::atomic<uint32_t> g_nLauncherUpdateWaitMs{tagNetTimings{}.nLauncherUpdateWaitMs};
std::atomic<uint32_t> g_nSilenceLimitMs{tagNetTimings{}.nSilenceLimitMs};
std::atomic<uint32_t> g_nInstallerSettleMs{tagNetTimings{}.nInstallerSettleMs};

} // namespace

tagNetTimings GetNetTimings()
{
    // The four loads are separate, so a block read while a test is setting the waits may mix old
    // and new values.
    return {g_nRetryPauseMs.load(), g_nLauncherUpdateWaitMs.load(), g_nSilenceLimitMs.load(),
            g_nInstallerSettleMs.load()};
}

void SetNetTimingsForTests(const tagNetTimings& timings)
{
    g_nRetryPauseMs = timings.nRetryPauseMs;
    g_nLauncherUpdateWaitMs = timings.nLauncherUpdateWaitMs;
    g_nSilenceLimitMs = timings.nSilenceLimitMs;
    g_nInstallerSettleMs = timings.nInstallerSettleMs;
}
