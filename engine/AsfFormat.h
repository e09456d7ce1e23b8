#pragma once
// Reader of the object headers of an ASF (Windows Media) file: the header
// records, the codec list and the script commands, and the caption commands
// written out as a SAMI subtitle file. One object serves one file:
// constructed, ParseFile, WriteSamiFile, destroyed.
//
// Positions are 64-bit. An object shorter than its fixed part, a size that
// would not move the walk forward, or a list that runs past its object ends
// the walk; what was read before stays.

#include "platform/core/Guid.h"

#include <cstdint>
#include <list>
#include <string>

class CAsfFormat {
public:
    struct HeaderRecord {
        GUID guid{};
        uint64_t size = 0;
        uint32_t objectCount = 0;
        uint8_t reserved[2] = {};
    };
    struct FileProperties {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        GUID fileId{};
        uint64_t fileSize = 0;
        uint64_t creationDate = 0;
        uint64_t dataPacketsCount = 0;
        uint64_t playDuration = 0;
        uint64_t sendDuration = 0;
        uint64_t preroll = 0; // milliseconds
        uint32_t flags = 0;
        uint32_t minimumPacketSize = 0;
        uint32_t maximumPacketSize = 0;
        uint32_t maximumBitrate = 0;
    };
    struct ContentDescription {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        uint16_t titleLength = 0; // in bytes
        uint16_t authorLength = 0;
        uint16_t copyrightLength = 0;
        uint16_t descriptionLength = 0;
        uint16_t ratingLength = 0;
        std::wstring title;
        std::wstring author;
        std::wstring copyright;
        std::wstring description;
        std::wstring rating;
    };
    struct HeaderExtension {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        GUID reservedGuid{};
        uint16_t reserved = 0;
        uint32_t dataSize = 0;
    };
    struct ErrorCorrection {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        GUID type{};
        uint32_t dataLength = 0;
    };
    struct DataObject {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        GUID fileId{};
        uint64_t totalDataPackets = 0;
        uint16_t reserved = 0;
    };
    struct StreamBitrate {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        uint16_t recordCount = 0;
    };
    struct ExtendedContentDescription {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        uint16_t descriptorCount = 0;
    };
    struct ScriptCommand {
        GUID objectGuid{};
        uint64_t objectSize = 0;
        GUID reservedGuid{};
        uint16_t commandsCount = 0;
        uint16_t commandTypesCount = 0;
    };
    struct _SCodecEntries {
        uint16_t type = 0;
        uint16_t nameLength = 0; // characters
        std::wstring name;
        uint16_t descriptionLength = 0; // characters
        std::wstring description;
        uint16_t informationLength = 0; // the information bytes are not kept
    };
    struct _SCommands {
        uint32_t presentationTime = 0; // milliseconds
        uint16_t typeIndex = 0;
        uint16_t nameLength = 0; // characters
        std::wstring name;       // the caption text of caption commands
    };

    CAsfFormat() = default;
    virtual ~CAsfFormat();
    CAsfFormat(const CAsfFormat&) = delete;
    CAsfFormat& operator=(const CAsfFormat&) = delete;

    // True when the file could be opened, whatever the walk found.
    bool ParseFile(const std::wstring& path);
    // The collected commands as SAMI; false without commands or when the file
    // cannot be created.
    bool WriteSamiFile(const std::wstring& path) const;

    HeaderRecord header;
    FileProperties fileProperties;
    ContentDescription contentDescription;
    HeaderExtension headerExtension;
    ErrorCorrection errorCorrection;
    DataObject dataObject;
    StreamBitrate streamBitrate;
    ExtendedContentDescription extendedContentDescription;
    ScriptCommand scriptCommand;
    std::list<_SCodecEntries> codecList;
    std::list<_SCommands> commandList;

private:
    class Walker;
};

// The caption commands of an ASF file as a SAMI file in the process's private
// temporary folder, deleted when the object goes, on every way out of the
// caller. Path() is empty when the file had no caption commands.
class AsfCaptionFile {
public:
    AsfCaptionFile() = default;
    ~AsfCaptionFile();
    AsfCaptionFile(const AsfCaptionFile&) = delete;
    AsfCaptionFile& operator=(const AsfCaptionFile&) = delete;

    // Parses the file and writes its caption commands; false when it has none.
    bool Create(const std::wstring& asfPath);
    const std::wstring& Path() const { return path_; }
    void Remove();

private:
    std::wstring path_;
};
