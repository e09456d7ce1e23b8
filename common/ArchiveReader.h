#pragma once
// Holds one opened archive for its owner: the reader is chosen by the file's
// extension ("alz", "rar", "yasx", anything else ZIP), and the other kinds are
// tried in turn when that one cannot open the file.

#include "common/Archive.h"

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>

class CArchiveReader {
public:
    enum Kind { kNone = 0, kZip = 1, kAlz = 2, kRar = 3, kYasx = 4 };

    CArchiveReader();
    ~CArchiveReader();
    CArchiveReader(const CArchiveReader&) = delete;
    CArchiveReader& operator=(const CArchiveReader&) = delete;

    // Replaces the held reader by a new one of the kind; true when a reader is held.
    bool CreateReader(int newKind);
    // Opens the archive; when no kind opens it, the reader of the last kind
    // tried stays held, not open.
    bool Open(LPCWSTR path);
    // Creates the folder that will hold the member, then writes the selected
    // entry (FindEntry beforehand) under `folder` as `outputName`.
    bool ExtractTo(const std::wstring& outputName, const std::wstring& folder);
    void Close();

    std::unique_ptr<Yul::IArchive> reader;
    int kind = kNone;
};

// Owners keep a pointer: these make an empty reader into it and destroy it
// through it.
void NewArchiveReader(CArchiveReader** holder);
void DeleteArchiveReader(CArchiveReader** holder);
