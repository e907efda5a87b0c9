#pragma once

// What a publisher's folder asks to be signed. The folder is the one brevanto-server serves
// (its layout is described with the server's catalogue): ROOT/games/<folder>/game.ini for each
// game and, optionally, ROOT/launcher/launcher.ini, in the same "key=value" lines and under the
// same rules, so that the records name exactly the files the server hands out.
//
// Each game gives "game-<id>.rec": its version and "trialinstaller", and, when it has
// "updateversion" and "updateinstaller", the update's three lines. A game with an update also
// gives "game-<id>-offered.rec", for the server that offers the update: its version is then the
// newer one and its installer the update installer. The launcher gives "launcher.rec" from
// "version" and "installer", and "launcher-offered.rec" from "updateversion" and
// "updateinstaller", each when launcher.ini has them.
//
// Thread rules: none; the tool runs on one thread.

#include "net/SignedRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sign {

struct tagRecordFile
{
    std::string strName; // the file's name in ROOT/records
    tagSignedRecord record;
};

struct tagFolderRecords
{
    std::vector<tagRecordFile> arrRecords;
    std::vector<std::string> arrErrors; // mistakes in the folder: the run fails
    std::vector<std::string> arrNotes;  // things left out on purpose
};

// Reads the folder and hashes every installer it names; the records expire at nExpires.
tagFolderRecords ReadPublisherFolder(const std::string& strRoot, int64_t nExpires);

} // namespace sign
