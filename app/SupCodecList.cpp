/*
 * Keeps one element per built-in codec and moves the user's choice for each between memory and the
 * registry. The tables fix which codecs exist and in what order; the registry only changes the
 * mode, the selected decoder and the candidates of those elements. Loading starts from fresh
 * elements, so nothing from an earlier load survives, and it repairs modes that can't be honoured.
 * Saving writes the elements as they stand, so a changed element reaches the registry only through
 * Save.
 */
#include "app/SupCodecList.h"

#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "common/TextConversions.h"

namespace {

struct BuiltInCodec {
    const wchar_t* name;
    int code;
    int mode;
};

// These codes are distinct powers of two, unlike the video codes below, which are plain numbers.
const BuiltInCodec kAudio[] = {
    {L"Vorbis", 2, 1}, {L"FLAC", 32, 1},        {L"ADPCM", 64, 1},
    {L"AMR", 8, 1},    {L"Nellymoser", 128, 1}, {L"mu-Law", 256, 1},
};

// Codes are not positions: they jump from 49 to 51 and then to 56, so an element has to be found
// by name or nCode, not by index.
const BuiltInCodec kVideo[] = {
    {L"XVID", 1, 1},     {L"DIV1", 2, 1},    {L"DIV2", 3, 1},   {L"DIV3", 4, 1},      {L"DIV4", 5, 1},
    {L"DIV5", 6, 1},     {L"DIV6", 7, 1},    {L"DIVX", 8, 1},   {L"DX50", 9, 1},      {L"MP41", 10, 1},
    {L"MP42", 11, 1},    {L"MP43", 12, 1},   {L"H263", 13, 1},  {L"AP41", 14, 1},     {L"MPG4", 15, 1},
    {L"MP4S", 16, 1},    {L"M4S2", 17, 1},   {L"MP4V", 18, 1},  {L"BLZ0", 19, 1},     {L"MJPG", 20, 1},
    {L"RMP4", 21, 1},    {L"DXGM", 22, 1},   {L"H264", 23, 1},  {L"DVSD", 24, 1},     {L"THEO", 25, 1},
    {L"VP8", 26, 1},     {L"VC1", 27, 1},    {L"MPEG1", 28, 1}, {L"MPEG2", 29, 1},    {L"VP6", 30, 1},
    {L"FPS1", 31, 1},    {L"IV50", 32, 1},   {L"IV40", 33, 1},  {L"SVQ3", 34, 1},     {L"H265", 35, 1},
    {L"RPZA", 36, 1},    {L"PRORES", 37, 1}, {L"MSZH", 38, 1},  {L"TSCC", 39, 1},     {L"TSCC2", 40, 1},
    {L"CINEPAK", 41, 1}, {L"SVQ1", 42, 1},   {L"G2M4", 43, 1},  {L"LAGARITH", 44, 1}, {L"TRUEMOTION2", 45, 1},
    {L"DXTORY", 46, 0},  {L"DVCP", 47, 1},   {L"DVPP", 48, 1},  {L"QTRLE", 49, 1},    {L"VP9", 51, 1},
    {L"V210", 56, 1},
};

std::wstring ElementKey(bool audio, const std::wstring& name) {
    return Yul::FormatText(audio ? L"%s\\SupCodecs\\ACodecs\\%s" : L"%s\\SupCodecs\\VCodecs\\%s", kOptionKey,
                           name);
}

void LoadElement(SupCodecList_Element& e, bool audio) {
    const std::wstring key = ElementKey(audio, e.sName);
    // The element's current mode doubles as the default, so a codec with no stored mode keeps the
    // one from its table.
    int mode = e.nMode;
    Yul::RegReadDword(HKEY_CURRENT_USER, key, L"nMode", &mode, e.nMode);
    int count = 0;
    Yul::RegReadDword(HKEY_CURRENT_USER, key, L"nCodecCount", &count, 0);
    std::wstring selected;
    e.selGuid = Yul::RegReadString(HKEY_CURRENT_USER, key, L"Sel_sGUID", selected) && !selected.empty()
                    ? GuidFromText(selected)
                    : GUID_NULL;
    bool selectedFound = false;
    e.candidates.clear();
    // The list ends at the first missing, empty or null entry even if the count promises more.
    // With a count of 5 and no "002_sGUID", two candidates are loaded.
    for (int i = 0; i < count && i <= static_cast<int>(kMaxCodecCandidates); ++i) {
        std::wstring text;
        if (!Yul::RegReadString(HKEY_CURRENT_USER, key, Yul::FormatText(L"%03d_sGUID", i), text) ||
            text.empty())
            break;
        const GUID guid = GuidFromText(text);
        if (guid == GUID_NULL) break;
        e.candidates.push_back(guid);
        if (guid == e.selGuid) selectedFound = true;
    }
    // Mode 2 only holds if the selected decoder is among the candidates. Null GUIDs never enter
    // that list, so a missing selection fails here as well, and the mode becomes 1 when
    // bDefaultMode is set.
    if (mode == 2 && !selectedFound) {
        e.selGuid = GUID_NULL;
        mode = e.bDefaultMode ? 1 : 0;
    }
    // Stored numbers outside 0 to 2 are replaced the same way: a stored 7 becomes 1 when
    // bDefaultMode is set.
    if (mode < 0 || mode > 2) mode = e.bDefaultMode ? 1 : 0;
    e.nMode = mode;
}

void SaveElement(const SupCodecList_Element& e, bool audio) {
    const std::wstring key = ElementKey(audio, e.sName);
    // Caps the saved list at kMaxCodecCandidates. The count written is this capped number, so it
    // matches the entries written below.
    const size_t n = e.candidates.size() < kMaxCodecCandidates ? e.candidates.size() : kMaxCodecCandidates;
    Yul::RegWriteDword(HKEY_CURRENT_USER, key, L"nMode", static_cast<DWORD>(e.nMode));
    Yul::RegWriteDword(HKEY_CURRENT_USER, key, L"nCodecCount", static_cast<DWORD>(n));
    if (e.candidates.empty())
        Yul::RegDeleteValueByName(HKEY_CURRENT_USER, key, L"Sel_sGUID");
    else
        Yul::RegWriteString(HKEY_CURRENT_USER, key, L"Sel_sGUID", GuidToText(e.selGuid));
    // Entries left by a longer earlier list are not deleted. After going from five candidates to
    // two, "002_sGUID" to "004_sGUID" stay behind, but the stored count of 2 keeps loading from
    // reaching them.
    for (size_t i = 0; i < n; ++i)
        Yul::RegWriteString(HKEY_CURRENT_USER, key, Yul::FormatText(L"%03d_sGUID", static_cast<int>(i)),
                            GuidToText(e.candidates[i]));
}

SupCodecList_Element MakeElement(const BuiltInCodec& c) {
    SupCodecList_Element e;
    e.sName = c.name;
    e.nMode = c.mode;
    e.bDefaultMode = 1;
    e.nCode = c.code;
    return e;
}

} // namespace

void SupCodecList::DeleteAll() {
    audio_.clear();
    video_.clear();
}

void SupCodecList::Reset() {
    DeleteAll();
    for (const BuiltInCodec& c : kAudio)
        audio_.push_back(MakeElement(c));
    for (const BuiltInCodec& c : kVideo)
        video_.push_back(MakeElement(c));
}

// The reset must come first: it supplies the names that form the registry keys and the modes used
// as defaults.
void SupCodecList::Load() {
    Reset();
    for (SupCodecList_Element& e : audio_)
        LoadElement(e, true);
    for (SupCodecList_Element& e : video_)
        LoadElement(e, false);
}

void SupCodecList::Save() const {
    for (const SupCodecList_Element& e : audio_)
        SaveElement(e, true);
    for (const SupCodecList_Element& e : video_)
        SaveElement(e, false);
}

// The pointer refers into the vector, so Reset, Load and DeleteAll make it invalid.
SupCodecList_Element* SupCodecList::FindAudio(const std::wstring& name) {
    for (auto& e : audio_)
        if (e.sName == name) return &e;
    return nullptr;
}

SupCodecList_Element* SupCodecList::FindVideo(const std::wstring& name) {
    for (auto& e : video_)
        if (e.sName == name) return &e;
    return nullptr;
}
