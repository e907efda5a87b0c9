#include "platform/crash/CrashGuard.h"

#include "platform/crash/MinidumpWriter.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kFatalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
constexpr size_t kAltStackSize = 512 * 1024;
constexpr size_t kMaxParked = 512;
constexpr long kParkWaitMs = 2000; // for the other threads to hand over their registers

enum ParkState : int
{
    kIdle,
    kAsked,
    kParked,
};

struct ParkSlot
{
    std::atomic<pid_t> nTid{0};
    std::atomic<int> nState{kIdle};
    CapturedThread thread;
};

// Everything the handlers use is set up before the guard is armed and lives in static storage.
ParkSlot g_arrSlots[kMaxParked];
std::atomic<size_t> g_nSlots{0};

std::atomic<bool> g_bArmed{false};
std::atomic<bool> g_bCrashing{false};
std::atomic<pid_t> g_nGuardedTid{0};
int g_nParkSignal = 0;
char g_szDumpPath[4096];
bool g_bDumpPathValid = false;

// The reporter's command line, made on set-up: the program, its arguments, the dump's path and
// a slot for the owner's rectangle, which the crash fills in.
constexpr size_t kMaxReporterArgs = 32;
char g_szReporterProgram[4096];
char g_szReporterArgs[16384];
char* g_arrReporterArgv[kMaxReporterArgs + 4];
char g_szOwnerRect[64];
bool g_bReporterValid = false;
std::atomic<int> g_arrOwnerRect[4];
std::atomic<pid_t> g_nReporterPid{0};
// How the process ends after the crash.
int g_nExitCode = 0;
// Where the crash notes that no reporter could start.
int g_hFallbackLog = -1;
char g_szFallbackLine[4200];
size_t g_nFallbackLine = 0;
struct sigaction g_arrOldActions[kFatalCount];
struct sigaction g_oldParkAction;
bool g_bInstalled = false;
void* g_pAltStack = nullptr;
stack_t g_oldAltStack;

pid_t CurrentTid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

long ElapsedMs(const timespec& start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

void SleepOneMs()
{
    timespec nap{0, 1000000};
    nanosleep(&nap, nullptr);
}

size_t FatalIndex(int nSignal)
{
    for (size_t i = 0; i < kFatalCount; ++i) {
        if (kFatalSignals[i] == nSignal)
            return i;
    }
    return kFatalCount;
}

// Hands the signal back to what handled it before: the fault repeats, or a sent signal is sent
// again, and meets the old handling once this handler returns.
void PassOn(int nSignal, siginfo_t* pInfo)
{
    size_t nIndex = FatalIndex(nSignal);
    if (nIndex < kFatalCount)
        sigaction(nSignal, &g_arrOldActions[nIndex], nullptr);
    if (pInfo->si_code <= 0)
        syscall(SYS_tgkill, getpid(), CurrentTid(), nSignal);
}

// Another thread's side of the dump: hand over the registers, then stay parked until the process
// ends. Nothing of the damaged process runs again: a worker going on while the reporter shows its
// dialog would write into the session log after the reporter's footer.
void OnParkSignal(int, siginfo_t*, void* pContext)
{
    int nSavedErrno = errno;
    pid_t nSelf = CurrentTid();
    size_t nSlots = g_nSlots.load();
    for (size_t i = 0; i < nSlots; ++i) {
        ParkSlot& slot = g_arrSlots[i];
        if (slot.nTid.load() != nSelf || slot.nState.load() != kAsked)
            continue;
        CaptureRegisters(*static_cast<ucontext_t*>(pContext), slot.thread);
        slot.nState.store(kParked);
        for (;;) {
            timespec nap{0, 100000000};
            nanosleep(&nap, nullptr);
        }
    }
    errno = nSavedErrno;
}

// Asks every other thread of the process for its registers; returns how many slots were used.
size_t ParkOtherThreads(pid_t nSelf)
{
    int hTasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hTasks < 0)
        return 0;
    static char s_arrEntries[16 * 1024];
    size_t nSlots = 0;
    for (;;) {
        long nRead = syscall(SYS_getdents64, hTasks, s_arrEntries, sizeof(s_arrEntries));
        if (nRead <= 0)
            break;
        for (long nPos = 0; nPos < nRead;) {
            auto* pEntry = reinterpret_cast<dirent64*>(s_arrEntries + nPos);
            nPos += pEntry->d_reclen;
            pid_t nTid = 0;
            const char* p = pEntry->d_name;
            for (; *p >= '0' && *p <= '9'; ++p)
                nTid = nTid * 10 + (*p - '0');
            if (*p || nTid <= 0 || nTid == nSelf || nSlots >= kMaxParked)
                continue;
            ParkSlot& slot = g_arrSlots[nSlots];
            slot.thread = CapturedThread{};
            slot.thread.nTid = nTid;
            slot.nTid.store(nTid);
            slot.nState.store(kAsked);
            g_nSlots.store(++nSlots);
        }
    }
    close(hTasks);
    pid_t nPid = getpid();
    for (size_t i = 0; i < nSlots; ++i) {
        if (syscall(SYS_tgkill, nPid, g_arrSlots[i].nTid.load(), g_nParkSignal) != 0)
            g_arrSlots[i].nState.store(kIdle); // it has ended meanwhile
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        bool bWaiting = false;
        for (size_t i = 0; i < nSlots; ++i)
            bWaiting = bWaiting || g_arrSlots[i].nState.load() == kAsked;
        if (!bWaiting || ElapsedMs(start) >= kParkWaitMs)
            break;
        SleepOneMs();
    }
    return nSlots;
}

void WriteDump(int nSignal, siginfo_t* pInfo, ucontext_t* pContext)
{
    static CrashInfo s_crash;
    static CapturedThread s_arrOthers[kMaxParked];
    s_crash.nSignal = nSignal;
    s_crash.nCode = pInfo->si_code;
    // A fault has its address; a sent signal (abort) has none, so the address is where it
    // stopped the thread.
    s_crash.nAddress = pInfo->si_code > 0 ? reinterpret_cast<uint64_t>(pInfo->si_addr) : 0;
    s_crash.crashed.nTid = CurrentTid();
    CaptureRegisters(*pContext, s_crash.crashed);
#if defined(__x86_64__)
    if (pInfo->si_code <= 0)
        s_crash.nAddress = static_cast<uint64_t>(s_crash.crashed.gregs[REG_RIP]);
#endif

    size_t nSlots = ParkOtherThreads(s_crash.crashed.nTid);
    size_t nOthers = 0;
    for (size_t i = 0; i < nSlots; ++i) {
        if (g_arrSlots[i].nState.load() == kParked)
            s_arrOthers[nOthers++] = g_arrSlots[i].thread;
    }
    if (g_bDumpPathValid) {
        // The dump is made afresh, for the user alone: whatever stood at its path (an older
        // dump, a link planted there) is removed, never followed or written through.
        unlink(g_szDumpPath);
        int hFile = open(g_szDumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (hFile >= 0) {
            MinidumpWriter::Write(hFile, s_crash, s_arrOthers, nOthers);
            close(hFile);
        }
    }
}

// Writes nValue in decimal at pszOut; returns the end. Signal-safe.
char* FormatInt(char* pszOut, int nValue)
{
    char szDigits[16];
    size_t nDigits = 0;
    unsigned int nMagnitude = nValue < 0 ? 0u - static_cast<unsigned int>(nValue) : nValue;
    do {
        szDigits[nDigits++] = static_cast<char>('0' + nMagnitude % 10);
        nMagnitude /= 10;
    } while (nMagnitude);
    if (nValue < 0)
        *pszOut++ = '-';
    while (nDigits)
        *pszOut++ = szDigits[--nDigits];
    return pszOut;
}

void FormatOwnerRect()
{
    char* p = g_szOwnerRect;
    for (int i = 0; i < 4; ++i) {
        if (i)
            *p++ = ',';
        p = FormatInt(p, g_arrOwnerRect[i].load(std::memory_order_relaxed));
    }
    *p = 0;
}

void WriteAll(int hFile, const char* pData, size_t nSize)
{
    while (nSize) {
        ssize_t nWritten = write(hFile, pData, nSize);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return;
        pData += nWritten;
        nSize -= static_cast<size_t>(nWritten);
    }
}

// Starts the reporter and waits for it. A fork through the system call itself: the C library's
// fork runs handlers and takes locks that the fault may have left held. The child only resets
// its signal mask, drops the descriptors it was not meant to have and replaces itself; a pipe
// whose write end closes on exec tells the parent whether that worked. False when no reporter
// ran.
bool RunReporter()
{
    if (!g_bReporterValid)
        return false;
    FormatOwnerRect();
    int arrPipe[2];
    if (syscall(SYS_pipe2, arrPipe, O_CLOEXEC) != 0)
        return false;
    long nPid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (nPid == 0) {
        sigset_t none;
        sigemptyset(&none);
        syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(unsigned long) * 1);
        // Only the standard streams and the pipe go on; a kernel without close_range keeps
        // the rest, which close on exec where they were opened so.
        if (arrPipe[1] != 3) {
            syscall(SYS_dup3, arrPipe[1], 3, O_CLOEXEC);
            arrPipe[1] = 3;
        }
#if defined(SYS_close_range)
        syscall(SYS_close_range, 4, ~0U, 0);
#endif
        syscall(SYS_execve, g_szReporterProgram, g_arrReporterArgv, environ);
        int nError = errno;
        syscall(SYS_write, arrPipe[1], &nError, sizeof(nError));
        syscall(SYS_exit_group, 127);
    }
    close(arrPipe[1]);
    if (nPid < 0) {
        close(arrPipe[0]);
        return false;
    }
    int nExecError = 0;
    ssize_t nRead;
    do {
        nRead = read(arrPipe[0], &nExecError, sizeof(nExecError));
    } while (nRead < 0 && errno == EINTR);
    close(arrPipe[0]);
    g_nReporterPid.store(static_cast<pid_t>(nPid));
    int nStatus = 0;
    while (waitpid(static_cast<pid_t>(nPid), &nStatus, 0) < 0 && errno == EINTR) {
    }
    g_nReporterPid.store(0);
    return nRead <= 0;
}

void OnFatalSignal(int nSignal, siginfo_t* pInfo, void* pContext)
{
    if (!g_bArmed.load() || CurrentTid() != g_nGuardedTid.load() || g_bCrashing.exchange(true)) {
        PassOn(nSignal, pInfo);
        return;
    }
    g_bArmed.store(false);
    WriteDump(nSignal, pInfo, static_cast<ucontext_t*>(pContext));
    if (!RunReporter() && g_hFallbackLog >= 0)
        WriteAll(g_hFallbackLog, g_szFallbackLine, g_nFallbackLine);
    syscall(SYS_exit_group, g_nExitCode);
}

bool InstallHandlers()
{
    g_nParkSignal = SIGRTMIN + 4;
    struct sigaction park
    {
    };
    park.sa_sigaction = OnParkSignal;
    park.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&park.sa_mask);
    if (sigaction(g_nParkSignal, &park, &g_oldParkAction) != 0)
        return false;

    struct sigaction action
    {
    };
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler meets a blocked signal, and the kernel ends the process.
    for (int nSignal : kFatalSignals)
        sigaddset(&action.sa_mask, nSignal);
    sigaddset(&action.sa_mask, g_nParkSignal);
    for (size_t i = 0; i < kFatalCount; ++i)
        sigaction(kFatalSignals[i], &action, &g_arrOldActions[i]);

    g_pAltStack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (g_pAltStack == MAP_FAILED) {
        g_pAltStack = nullptr;
    } else {
        stack_t stack{};
        stack.ss_sp = g_pAltStack;
        stack.ss_size = kAltStackSize;
        sigaltstack(&stack, &g_oldAltStack);
    }
    return true;
}

void RemoveHandlers()
{
    for (size_t i = 0; i < kFatalCount; ++i)
        sigaction(kFatalSignals[i], &g_arrOldActions[i], nullptr);
    if (g_pAltStack) {
        stack_t current{};
        // The old alternate stack comes back, or none.
        if (g_oldAltStack.ss_flags & SS_DISABLE) {
            current.ss_flags = SS_DISABLE;
            sigaltstack(&current, nullptr);
        } else {
            sigaltstack(&g_oldAltStack, nullptr);
        }
        munmap(g_pAltStack, kAltStackSize);
        g_pAltStack = nullptr;
    }
    // The park handler stays: a thread may still be on its way out of it.
}

// Lays the reporter's command line out in static storage: the given arguments, then the owner's
// rectangle slot. False when it does not fit.
bool PrepareReporter(const std::vector<std::string>& arrArguments)
{
    if (arrArguments.empty() || arrArguments[0].empty() ||
        arrArguments[0].size() >= sizeof(g_szReporterProgram) || arrArguments.size() > kMaxReporterArgs)
        return false;
    std::memcpy(g_szReporterProgram, arrArguments[0].c_str(), arrArguments[0].size() + 1);
    size_t nUsed = 0;
    size_t nArg = 0;
    for (const std::string& strArgument : arrArguments) {
        if (strArgument.find('\0') != std::string::npos ||
            nUsed + strArgument.size() + 1 > sizeof(g_szReporterArgs))
            return false;
        std::memcpy(g_szReporterArgs + nUsed, strArgument.c_str(), strArgument.size() + 1);
        g_arrReporterArgv[nArg++] = g_szReporterArgs + nUsed;
        nUsed += strArgument.size() + 1;
    }
    g_arrReporterArgv[nArg++] = g_szOwnerRect;
    g_arrReporterArgv[nArg] = nullptr;
    return true;
}

// The line the crash leaves when no reporter runs, and the descriptor it goes to, both made now.
void PrepareFallback(const std::string& strLogPath, const std::string& strLine)
{
    if (strLogPath.empty() || strLine.size() > sizeof(g_szFallbackLine))
        return;
    g_hFallbackLog = open(strLogPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    std::memcpy(g_szFallbackLine, strLine.data(), strLine.size());
    g_nFallbackLine = strLine.size();
}

} // namespace

CrashGuard::CrashGuard(const CrashGuardSetup& setup)
{
    g_bDumpPathValid = !setup.strDumpPath.empty() && setup.strDumpPath.size() < sizeof(g_szDumpPath);
    if (g_bDumpPathValid)
        std::memcpy(g_szDumpPath, setup.strDumpPath.c_str(), setup.strDumpPath.size() + 1);
    g_bReporterValid = PrepareReporter(setup.arrReporterArguments);
    PrepareFallback(setup.strFallbackLogPath, setup.strFallbackLine);
    g_nExitCode = setup.nExitCode;
    g_bInstalled = InstallHandlers();
}

CrashGuard::~CrashGuard()
{
    g_bArmed.store(false);
    if (g_bInstalled)
        RemoveHandlers();
    g_bInstalled = false;
    g_bReporterValid = false;
    if (g_hFallbackLog >= 0)
        close(g_hFallbackLog);
    g_hFallbackLog = -1;
}

void CrashGuard::Run(const std::function<void()>& fnRun)
{
    // Disarms however the run ends, an exception that a caller catches included.
    struct Disarm
    {
        ~Disarm() { g_bArmed.store(false); }
    };
    g_nGuardedTid.store(CurrentTid());
    Disarm disarm;
    g_bArmed.store(g_bInstalled && !g_bCrashing.load());
    fnRun();
}

void CrashGuard::SetOwnerRect(int nLeft, int nTop, int nRight, int nBottom)
{
    g_arrOwnerRect[0].store(nLeft, std::memory_order_relaxed);
    g_arrOwnerRect[1].store(nTop, std::memory_order_relaxed);
    g_arrOwnerRect[2].store(nRight, std::memory_order_relaxed);
    g_arrOwnerRect[3].store(nBottom, std::memory_order_relaxed);
}

int CrashGuard::GetReporterPid()
{
    return g_nReporterPid.load();
}

} // namespace platform
