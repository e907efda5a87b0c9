/*
 * Tests path helpers and file operations on wide-string paths, which are converted to and from
 * UTF-8 for the test support's TempDir and FileMode. It also checks that folders and files it
 * creates are private whatever the umask, and that existing parents keep their modes. It then
 * checks that MakePrivateFolder and RestrictToOwner refuse planted folders, links, files and other
 * users' things, and leave them unchanged.
 */
#include "platform/fs/FileSystem.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::FileMode;
using testing_support::ReadFile;
using testing_support::ScopedUmask;
using testing_support::TempDir;
using testing_support::WriteFile;

// GetFolderOf drops the last part of the path. A file at the root gives "/", and a bare name gives
// an empty folder.
TEST(FileSystem, FolderAndJoinTable)
{
    struct Case
    {
        std::wstring strPath, strFolder;
    } cases[] = {{L"/opt/brevanto/launcher", L"/opt/brevanto"}, {L"/launcher", L"/"}, {L"launcher", L""}};
    for (const Case& c : cases)
        EXPECT_EQ(GetFolderOf(c.strPath), c.strFolder) << ToUtf8(c.strPath);
    // JoinPath adds a separator only when the first part lacks one; an empty first part yields the
    // second alone.
    EXPECT_EQ(JoinPath(L"/a", L"b"), L"/a/b");
    EXPECT_EQ(JoinPath(L"/a/", L"b"), L"/a/b");
    EXPECT_EQ(JoinPath(L"", L"b"), L"b");
}

TEST(FileSystem, ModuleFileNameIsThisTest)
{
    std::wstring strPath = GetModuleFileName();
    EXPECT_TRUE(FileExists(strPath));
    // The running test binary is expected to be named platform_tests.
    EXPECT_NE(strPath.find(L"platform_tests"), std::wstring::npos);
}

TEST(FileSystem, FilesInAFolderWithSpacesAndNonAscii)
{
    TempDir dir;
    // A space and a non-ASCII name check that the wide path survives the UTF-8 conversion.
    std::wstring strFolder = JoinPath(FromUtf8(dir.Path()), L"My Games/\u0418\u0433\u0440\u044B");
    ASSERT_TRUE(CreateFolders(strFolder));
    EXPECT_TRUE(CreateFolder(strFolder)); // already there
    std::wstring strFile = JoinPath(strFolder, L"trialinstaller_s");
    ASSERT_TRUE(WriteFileBytes(strFile, "MZ data"));
    // "MZ data" is 7 bytes; asking ReadFileBytes for 2 returns just the first 2.
    EXPECT_EQ(GetFileSize(strFile), 7u);
    EXPECT_EQ(ReadFileBytes(strFile, 2), "MZ");

    std::wstring strCopy = strFile + L".exe";
    EXPECT_TRUE(CopyFile(strFile, strCopy));
    // With the third argument true, an existing target is refused; without it, the target is
    // overwritten.
    EXPECT_FALSE(CopyFile(strFile, strCopy, true));
    EXPECT_TRUE(CopyFile(strFile, strCopy));
    EXPECT_EQ(ReadFileBytes(strCopy), "MZ data");

    EXPECT_TRUE(MoveFile(strCopy, strFile + L"_moved"));
    EXPECT_FALSE(FileExists(strCopy));
    EXPECT_TRUE(DeleteFile(strFile + L"_moved"));
    // The second delete fails because the file is already gone.
    EXPECT_FALSE(DeleteFile(strFile + L"_moved"));
    // RemoveFolder takes only empty folders, while RemoveTree removes the contents too.
    EXPECT_FALSE(RemoveFolder(strFolder)); // not empty
    EXPECT_TRUE(RemoveTree(JoinPath(FromUtf8(dir.Path()), L"My Games")));
    EXPECT_FALSE(FolderExists(strFolder));
}

// Each call on a missing path gives a result that tests as false.
TEST(FileSystem, MissingFilesReportFailure)
{
    TempDir dir;
    std::wstring strMissing = FromUtf8(dir / "missing");
    EXPECT_FALSE(FileExists(strMissing));
    EXPECT_FALSE(GetFileSize(strMissing));
    EXPECT_FALSE(ReadFileBytes(strMissing));
    EXPECT_FALSE(CopyFile(strMissing, strMissing + L"2"));
    EXPECT_FALSE(GetFileSize(FromUtf8(dir.Path()))); // a folder is not a file
    // WriteFileBytes makes no missing parent folders.
    EXPECT_FALSE(WriteFileBytes(FromUtf8(dir / "no/such/folder/file"), "x"));
}

TEST(FileSystem, WhatItCreatesIsPrivateAndExistingParentsKeepTheirModes)
{
    TempDir dir;
    // A zero umask means every mode checked is exactly what the code asked for, not narrowed by
    // the process mask.
    ScopedUmask noMask(0);
    const std::string strShared = dir / "shared";
    ASSERT_EQ(mkdir(strShared.c_str(), 0755), 0);
    // The doubled slash checks that an empty path part is tolerated.
    const std::string strDeep = strShared + "//a/b/c";
    ASSERT_TRUE(CreateFolders(FromUtf8(strDeep)));
    ASSERT_TRUE(CreateFolder(FromUtf8(strDeep + "/d")));
    for (const std::string& strFolder : {strShared + "/a", strShared + "/a/b", strDeep, strDeep + "/d"})
        EXPECT_EQ(FileMode(strFolder), 0700) << strFolder;
    // The parent that was already there keeps its 0755.
    EXPECT_EQ(FileMode(strShared), 0755);

    ASSERT_TRUE(CreateEmptyFile(FromUtf8(strDeep + "/marker")));
    ASSERT_TRUE(WriteFileBytes(FromUtf8(strDeep + "/data"), "bytes"));
    EXPECT_EQ(FileMode(strDeep + "/marker"), 0600);
    EXPECT_EQ(FileMode(strDeep + "/data"), 0600);
    EXPECT_EQ(ReadFile(strDeep + "/data"), "bytes");

    // A regular file partway along the path makes CreateFolders fail, and so does an empty path.
    EXPECT_FALSE(CreateFolders(FromUtf8(strDeep + "/data/below"))) << "a file in the way";
    EXPECT_FALSE(CreateFolders(L""));
}

// Each planted thing is refused with a reason that names the path, and left exactly as it was.
TEST(FileSystem, PrivateFolderIsMadeOrRefusedWithoutTouchingWhatIsThere)
{
    TempDir dir;
    ScopedUmask noMask(0);
    const std::string strTarget = dir / "target";
    ASSERT_EQ(mkdir(strTarget.c_str(), 0700), 0);
    struct Case
    {
        const char* pszName;
        // Puts something at the path, or nothing, before MakePrivateFolder is called on it.
        std::function<void(const std::string&)> plant;
        const char* pszWhy; // empty: accepted
        // The mode expected afterwards; for refused cases it matches what was planted, showing
        // nothing was tightened.
        int nModeAfter;
    } cases[] = {
        {"missing", [](const std::string&) {}, "", 0700},
        {"ours", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "", 0700},
        {"open", [](const std::string& p) { mkdir(p.c_str(), 0777); }, "is open to other users (mode 0777)",
         0777},
        {"group", [](const std::string& p) { mkdir(p.c_str(), 0750); }, "mode 0750", 0750},
        {"sticky", [](const std::string& p) { mkdir(p.c_str(), 01777); }, "mode 1777", 01777},
        {"link", [&](const std::string& p) { symlink(strTarget.c_str(), p.c_str()); }, "is a symbolic link",
         0777},
        {"file",
         [](const std::string& p) {
             WriteFile(p, "");
             // Mode 0600 is already private, so only the type can be the reason for refusal.
             chmod(p.c_str(), 0600);
         },
         "is not a folder", 0600},
        {"other-owner",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             // Only root can give the folder another user's id; otherwise the folder is removed
             // and the case is skipped.
             if (chown(p.c_str(), getuid() + 4242, static_cast<gid_t>(-1)) != 0)
                 rmdir(p.c_str()); // not root: the case then shows nothing
         },
         "belongs to user", 0700},
    };
    for (const Case& c : cases) {
        const std::string strPath = dir / c.pszName;
        c.plant(strPath);
        // FileMode is negative when nothing is at the path.
        if (std::string(c.pszName) == "other-owner" && FileMode(strPath) < 0)
            continue;
        std::wstring strWhy;
        const bool bAccepted = MakePrivateFolder(FromUtf8(strPath), &strWhy);
        // A call is accepted exactly when the case gives no reason.
        EXPECT_EQ(bAccepted, *c.pszWhy == 0) << c.pszName << ": " << ToUtf8(strWhy);
        if (*c.pszWhy) {
            // The reason must name the path followed by a space, and contain the case's phrase.
            EXPECT_NE(strWhy.find(FromUtf8(strPath + " ")), std::wstring::npos) << ToUtf8(strWhy);
            EXPECT_NE(strWhy.find(FromUtf8(c.pszWhy)), std::wstring::npos) << ToUtf8(strWhy);
        }
        // For the link, 0777 is the link's own mode; its target is checked after the loop.
        EXPECT_EQ(FileMode(strPath), c.nModeAfter) << c.pszName;
    }
    EXPECT_EQ(FileMode(strTarget), 0700) << "the link's target is left alone";
    // A relative path is refused, and so is one whose parent is missing; no parents are created.
    EXPECT_FALSE(MakePrivateFolder(L"relative/folder"));
    EXPECT_FALSE(MakePrivateFolder(FromUtf8(dir / "missing-parent/folder")));
}

TEST(FileSystem, RestrictToOwnerClosesWhatIsOursAndLeavesTheRestAlone)
{
    TempDir dir;
    ScopedUmask noMask(0);
    const std::string strTarget = dir / "target";
    WriteFile(strTarget, "x");
    ASSERT_EQ(chmod(strTarget.c_str(), 0644), 0);
    struct Case
    {
        const char* pszName;
        // Returns false when the thing could not be planted.
        std::function<bool(const std::string&)> plant;
        bool bPrivate;
        int nModeAfter; // -1: nothing there
    } cases[] = {
        {"file",
         [](const std::string& p) {
             WriteFile(p, "");
             return chmod(p.c_str(), 0644) == 0;
         },
         true, 0600},
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, true, 0700},
        {"private", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, true, 0700},
        {"missing", [](const std::string&) { return true; }, false, -1},
        {"link", [&](const std::string& p) { return symlink(strTarget.c_str(), p.c_str()) == 0; }, false,
         0777},
        {"other-owner",
         [](const std::string& p) {
             WriteFile(p, "");
             return chmod(p.c_str(), 0644) == 0 &&
                    chown(p.c_str(), getuid() + 4242, static_cast<gid_t>(-1)) == 0;
         },
         false, 0644},
    };
    for (const Case& c : cases) {
        const std::string strPath = dir / c.pszName;
        if (!c.plant(strPath)) {
            // Planting fails only when chown needs root, so a non-root run skips that case.
            EXPECT_NE(getuid(), 0u) << c.pszName << ": only another user's file needs root to plant";
            continue;
        }
        // Only a file or folder of the caller's is narrowed, to 0600 or 0700. A missing path, a
        // link and another user's file are refused.
        EXPECT_EQ(RestrictToOwner(FromUtf8(strPath)), c.bPrivate) << c.pszName;
        EXPECT_EQ(FileMode(strPath), c.nModeAfter) << c.pszName;
    }
    // The link's target keeps 0644, so RestrictToOwner did not follow the link.
    EXPECT_EQ(FileMode(strTarget), 0644) << "a link's target is left alone";
}
