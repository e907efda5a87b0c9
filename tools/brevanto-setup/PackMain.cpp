// brevanto-setup-pack: makes a self-contained launcher installer, one file a launcher can
// download and run, from the setup program and the programs it installs.
//
//   brevanto-setup-pack OUTPUT SETUP_PROGRAM NAME=FILE...
//
// OUTPUT is SETUP_PROGRAM with the files appended as its payload, each under its NAME (the name
// it is installed as). The output is written under a temporary name and put in place whole.
// Exit code 0 on success, 1 with a message on stderr otherwise.

#include "SetupPayload.h"

#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

int Fail(const std::string& strMessage)
{
    std::fprintf(stderr, "brevanto-setup-pack: %s\n", strMessage.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Fail("usage: brevanto-setup-pack OUTPUT SETUP_PROGRAM NAME=FILE...");
    const std::wstring strOutput = platform::FromUtf8(argv[1]);
    std::optional<std::string> program = platform::ReadFileBytes(platform::FromUtf8(argv[2]));
    if (!program)
        return Fail(std::string("cannot read ") + argv[2]);
    const tagEmbeddedPayload existing = ReadEmbeddedPayload(*program);
    if (existing.nKind != EmbeddedPayload::None)
        return Fail(std::string(argv[2]) + " is not a bare setup program: " +
                    (existing.strProblem.empty() ? "it carries a payload already" : existing.strProblem));

    std::vector<tagPayloadFile> arrFiles;
    for (int i = 3; i < argc; ++i) {
        const std::string strArgument = argv[i];
        const size_t nEq = strArgument.find('=');
        if (nEq == 0 || nEq == std::string::npos)
            return Fail("not NAME=FILE: " + strArgument);
        std::optional<std::string> data =
            platform::ReadFileBytes(platform::FromUtf8(strArgument.substr(nEq + 1)));
        if (!data)
            return Fail("cannot read " + strArgument.substr(nEq + 1));
        arrFiles.push_back({strArgument.substr(0, nEq), std::move(*data)});
    }
    const std::string strInstaller = *program + EncodeSetupPayload(arrFiles, program->size());
    // What the installer will accept is checked here already, so a bad name fails the build.
    if (ReadEmbeddedPayload(strInstaller).nKind != EmbeddedPayload::Whole)
        return Fail("the files do not make a payload (a name that is not a plain file name, or one twice?)");

    const std::wstring strTemp = strOutput + L".pack-new";
    if (!platform::WriteFileBytes(strTemp, strInstaller) ||
        chmod(platform::ToNativePath(strTemp).c_str(), 0755) != 0 ||
        !platform::MoveFile(strTemp, strOutput)) {
        platform::DeleteFile(strTemp);
        return Fail("cannot write " + std::string(argv[1]));
    }
    return 0;
}
