#pragma once
// The codecs the program's own decoders can handle, with the user's choice per
// codec, stored in "SupCodecs\ACodecs\<name>" and "SupCodecs\VCodecs\<name>"
// subkeys of the settings key.

#include "platform/core/Guid.h"

#include <string>
#include <vector>

struct SupCodecList_Element {
    std::wstring sName;
    int nMode = 1;                // 1 own decoder, 0 not, 2 the chosen decoder
    GUID selGuid = GUID_NULL;     // decoder chosen for mode 2
    std::vector<GUID> candidates; // decoders recorded for the codec
    int bDefaultMode = 1;         // an invalid mode falls back to 1 (else 0)
    int nCode = 0;                // code handed to the decoder filters
};

class SupCodecList {
public:
    SupCodecList() { Reset(); }

    std::vector<SupCodecList_Element>& Audio() { return audio_; }
    std::vector<SupCodecList_Element>& Video() { return video_; }
    const std::vector<SupCodecList_Element>& Audio() const { return audio_; }
    const std::vector<SupCodecList_Element>& Video() const { return video_; }

    void DeleteAll();
    // Rebuilds both arrays from the built-in table.
    void Reset();
    // Resets, then reads every element's stored values.
    void Load();
    void Save() const;

    // The element of that name (exact), or null.
    SupCodecList_Element* FindAudio(const std::wstring& name);
    SupCodecList_Element* FindVideo(const std::wstring& name);

private:
    std::vector<SupCodecList_Element> audio_;
    std::vector<SupCodecList_Element> video_;
};

inline constexpr size_t kMaxCodecCandidates = 100;
