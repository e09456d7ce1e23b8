// The online-content descriptor reader: entries, banners, watermark, triggers
// and live-command settings of a ".kez" document.

#include "online/KezInfo.h"

#include "app/ProgramIdentity.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "online/browser/OnlineText.h"
#include "online/VastReader.h"
#include "platform/core/Files.h"

#include <vector>

namespace {

namespace kezinfo {

using vek::online::LeadingDouble;
using vek::online::LeadingHex;
using vek::online::LeadingInt;
using vek::online::LeadingInt64;
using vek::online::SaturatingMultiply;
using vek::online::ScanIntList;

// Descriptor times are milliseconds and banner times 100-ns units, so a StartMs of 1500 is stored
// as 15,000,000.
constexpr LONGLONG kTicksPerMs = 10000;
// The top of the id range, which GroupIds hands out downwards: the first group of an entry gets
// 32548, the next 32547.
constexpr int kFirstGroupId = 32548;

// What the timing attributes of a banner element held.
struct TimingSeen {
    // Only the presence of an attribute is noted, not its value: a StartTime of 0 still has to
    // count as placement by percentage.
    bool startTime = false;
    bool startMs = false;
};

// A null element and an element without text both give an empty string, which the title readers
// take as "nothing given" and so keep what they already have.
std::wstring FirstText(const Yul::YXmpData* element) {
    const Yul::YXmpData* text = element ? element->GetTextChild() : nullptr;
    return text ? text->GetText() : std::wstring();
}

// The attributes every banner kind shares; true when the name was one of them.
bool ReadBaseAttribute(CKezBanner* banner, const std::wstring& name, const std::wstring& value,
                       TimingSeen& seen) {
    // Attributes that are absent leave the banner's defaults alone. StartMs and StartTime may both
    // occur, in either order, so they are only noted here and FinishTiming settles which one
    // counts.
    if (name == L"StartMs") {
        banner->m_llStart = SaturatingMultiply(LeadingInt64(value), kTicksPerMs);
        seen.startMs = true;
    } else if (name == L"StopMs") {
        banner->m_llStop = SaturatingMultiply(LeadingInt64(value), kTicksPerMs);
    } else if (name == L"StartTime") {
        banner->m_nStartPercent = LeadingInt(value);
        seen.startTime = true;
    } else if (name == L"DurationMS") {
        banner->m_llDuration = SaturatingMultiply(LeadingInt64(value), kTicksPerMs);
    } else if (name == L"Pos") {
        // Seeded with the current position, so a coordinate that ScanIntList leaves unfilled keeps
        // its old value. Size, Src, Dest and ShowPos are read the same way.
        int xy[2] = {banner->m_nPosX, banner->m_nPosY};
        ScanIntList(value, L',', xy, 2);
        banner->m_nPosX = xy[0];
        banner->m_nPosY = xy[1];
    } else if (name == L"ScreenWidth") {
        banner->m_nScreenWidth = LeadingInt(value);
    } else if (name == L"ScreenHeight") {
        banner->m_nScreenHeight = LeadingInt(value);
    } else if (name == L"Margin") {
        banner->m_nMargin = LeadingInt(value);
    } else {
        // Hands the name back to the reader of the banner's kind, which calls this first and tries
        // its own names only after a false.
        return false;
    }
    return true;
}

// Has to run after the whole attribute loop, since it weighs attributes against each other.
// StartTime without StartMs means placement by percentage: both ends of the window become 0, and a
// StopMs given beside it is dropped too. With both present the millisecond window stays. At most
// one of the screen sizes is positive afterwards, the width winning.
void FinishTiming(CKezBanner* banner, const TimingSeen& seen) {
    if (seen.startTime && !seen.startMs) banner->m_llStart = banner->m_llStop = 0;
    if (banner->m_nScreenWidth > 0) banner->m_nScreenHeight = 0;
}

void ReadSize(const std::wstring& value, int& width, int& height) {
    int wh[2] = {width, height};
    ScanIntList(value, L',', wh, 2);
    width = wh[0];
    height = wh[1];
}

TimingSeen ReadImageAttributes(CKezImageBanner* banner, const Yul::YXmpData* element) {
    TimingSeen seen;
    for (const auto& [name, value] : element->attributes) {
        if (ReadBaseAttribute(banner, name, value, seen)) continue;
        // On the banner element itself Href names the picture; the link opened by a click comes
        // from the Moreinfo child and is read by ReadLinkChildren.
        if (name == L"Href") {
            banner->m_strImage = value;
        } else if (name == L"Mask") {
            banner->m_strMask = value;
        } else if (name == L"Alpha") {
            banner->m_nAlpha = LeadingInt(value);
        } else if (name == L"Fade") {
            banner->m_nFade = LeadingInt(value);
        } else if (name == L"Src") {
            int r[4] = {banner->m_rcSource.left, banner->m_rcSource.top, banner->m_rcSource.right,
                        banner->m_rcSource.bottom};
            ScanIntList(value, L',', r, 4);
            banner->m_rcSource = RECT{r[0], r[1], r[2], r[3]};
        } else if (name == L"Dest") {
            int xy[2] = {banner->m_nDestX, banner->m_nDestY};
            ScanIntList(value, L',', xy, 2);
            banner->m_nDestX = xy[0];
            banner->m_nDestY = xy[1];
        } else if (name == L"Fit") {
            banner->m_nFit = LeadingInt(value);
        }
    }
    FinishTiming(banner, seen);
    return seen;
}

// Follows the same order as the picture reader: shared names first, then the text's own, then
// FinishTiming. Names known to neither list are passed over without an error.
TimingSeen ReadTextAttributes(CKezTextBanner* banner, const Yul::YXmpData* element) {
    TimingSeen seen;
    for (const auto& [name, value] : element->attributes) {
        if (ReadBaseAttribute(banner, name, value, seen)) continue;
        if (name == L"Size") {
            ReadSize(value, banner->m_nWidth, banner->m_nHeight);
        } else if (name == L"Align") {
            banner->m_nAlign = LeadingInt(value);
        } else if (name == L"Value") {
            banner->m_strText = value;
        } else if (name == L"FontFace") {
            banner->m_strFontFace = value;
        } else if (name == L"Fade") {
            banner->m_nFade = LeadingInt(value);
        } else if (name == L"Alpha") {
            banner->m_nAlpha = LeadingInt(value);
        } else if (name == L"SpaceChar") {
            banner->m_nSpaceChar = LeadingInt(value);
        } else if (name == L"SpaceLine") {
            banner->m_nSpaceLine = LeadingInt(value);
        } else if (name == L"FontSize") {
            banner->m_nFontSize = LeadingInt(value);
        } else if (name == L"Bold") {
            banner->m_bBold = LeadingInt(value);
        } else if (name == L"Italic") {
            banner->m_bItalic = LeadingInt(value);
        } else if (name == L"Color") {
            banner->m_clrText = LeadingHex(value);
        } else if (name == L"ShadowColor") {
            banner->m_clrShadow = LeadingHex(value);
        } else if (name == L"OutlineColor") {
            banner->m_clrOutline = LeadingHex(value);
        } else if (name == L"OutlineWidth") {
            banner->m_dOutlineWidth = LeadingDouble(value);
        } else if (name == L"ShadowDepth") {
            banner->m_dShadowDepth = LeadingDouble(value);
        }
    }
    FinishTiming(banner, seen);
    return seen;
}

// The only one of the three readers whose TimingSeen is used by its caller: ReadGroup needs it to
// decide how the members get their times.
TimingSeen ReadGroupAttributes(CKezGroupBanner* banner, const Yul::YXmpData* element) {
    TimingSeen seen;
    for (const auto& [name, value] : element->attributes) {
        if (ReadBaseAttribute(banner, name, value, seen)) continue;
        if (name == L"Size") ReadSize(value, banner->m_nWidth, banner->m_nHeight);
    }
    FinishTiming(banner, seen);
    return seen;
}

// The link children of a banner element. A text banner keeps its link apart
// from m_strHref, so that only pictures and groups are clickable areas.
void ReadLinkChildren(CKezBanner* banner, const Yul::YXmpData* element) {
    // Without a Moreinfo child the link fields keep what they hold; with one, each attribute it
    // lacks sets its field to an empty string.
    if (const Yul::YXmpData* more = element->FindChild(L"Moreinfo")) {
        std::wstring href = more->GetAttributeOr(L"Href", L"");
        if (auto* text = dynamic_cast<CKezTextBanner*>(banner))
            text->m_strLink = std::move(href);
        else
            banner->m_strHref = std::move(href);
        banner->m_strTarget = more->GetAttributeOr(L"Target", L"");
        banner->m_strCommand = more->GetAttributeOr(L"Command", L"");
        banner->m_strClickTrigger = more->GetAttributeOr(L"Trigger", L"");
    }
    // Not to be confused with the Trigger attribute of Moreinfo above, which goes to
    // m_strClickTrigger.
    if (const Yul::YXmpData* trigger = element->FindChild(L"Trigger"))
        banner->m_strImpression = trigger->GetAttributeOr(L"Href", L"");
}

// Group ids in use in one entry: the next free one is found without walking
// the entry's banners for every group.
class GroupIds {
public:
    // One flag for each id from 0 to 32548, hence the extra element. A null entry is accepted and
    // leaves every id free, because ReadGroupBanner builds this object before ReadGroup has tested
    // the entry.
    explicit GroupIds(const CKezEntry* entry) : used_(kFirstGroupId + 1, false) {
        if (entry)
            for (const auto& banner : entry->m_arrBanners) Mark(banner->m_nId);
    }
    void Mark(int id) {
        // The range test also drops the -1 that banners outside a group carry, which would
        // otherwise index before the start of the flags.
        if (id >= 0 && id <= kFirstGroupId) used_[static_cast<size_t>(id)] = true;
    }
    // The highest free id not above the first one, -1 when all are taken.
    int Next() {
        while (cursor_ >= 0 && used_[static_cast<size_t>(cursor_)]) --cursor_;
        // The id is not reserved by this: unless the caller marks it, the next call returns the
        // same one. The cursor only moves down, so all groups of an entry together pass over each
        // id at most once.
        return cursor_;
    }

private:
    std::vector<bool> used_;
    int cursor_ = kFirstGroupId;
};

// Fills the group and appends its members to the entry, but leaves storing the group itself to the
// caller. It returns 0 only for a null argument, before anything has been changed.
int ReadGroup(CKezGroupBanner* group, const Yul::YXmpData* element, CKezEntry* entry, GroupIds& ids) {
    if (!group || !element || !entry) return 0;
    group->m_nId = ids.Next();
    ids.Mark(group->m_nId);
    const TimingSeen groupSeen = ReadGroupAttributes(group, element);
    ReadLinkChildren(group, element);
    // The same condition by which FinishTiming has just cleared the group's window, so the group's
    // start and stop are 0 when this is true.
    const bool placedByPercent = groupSeen.startTime && !groupSeen.startMs;
    for (const auto& child : element->children) {
        if (child->kind != Yul::XmpElement) continue;
        std::unique_ptr<CKezBanner> member;
        bool image = false;
        if (child->name == L"Banner") {
            auto banner = std::make_unique<CKezImageBanner>();
            // Only the member's attributes are read here. Its own Moreinfo and Trigger children
            // are not looked at; the link read above belongs to the group.
            if (!ReadImageBanner(banner.get(), child.get())) continue;
            member = std::move(banner);
            image = true;
        } else if (child->name == L"TBanner") {
            auto banner = std::make_unique<CKezTextBanner>();
            if (!ReadTextBanner(banner.get(), child.get())) continue;
            member = std::move(banner);
        } else {
            continue;
        }
        member->m_nId = group->m_nId;
        if (image && placedByPercent) {
            // A picture in a percentage-placed group takes over the group's percentage and length
            // whatever its own attributes say, with the same zero window that FinishTiming gives
            // the group.
            member->m_nStartPercent = group->m_nStartPercent;
            member->m_llDuration = group->m_llDuration;
            member->m_llStart = member->m_llStop = 0;
        } else {
            // The member's window is cut to the group's. With a group from 1000 to 5000 ms, a
            // member from 500 to 3000 ms ends up with 1000 to 3000 ms. One that starts at 6000 ms
            // would get a start of 6000 and a stop of 5000, so both are set to 0.
            member->m_llStart = std::max(member->m_llStart, group->m_llStart);
            member->m_llStop = std::min(member->m_llStop, group->m_llStop);
            if (member->m_llStart > member->m_llStop) member->m_llStart = member->m_llStop = 0;
        }
        // The member's own margin is dropped in every case, its reference screen only if the group
        // has a positive height. FinishTiming leaves such a height only when the group gave no
        // positive width.
        member->m_nMargin = 0;
        if (group->m_nScreenHeight > 0) member->m_nScreenWidth = member->m_nScreenHeight = 0;
        entry->m_arrBanners.push_back(std::move(member));
    }
    return 1;
}

bool VersionKeepsTextBanners(int major, int minor) {
    return major >= 1 && minor >= 7;
}

bool IsWebReference(const std::wstring& reference) {
    const std::wstring lower = vek::online::LowerAscii(reference);
    return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"www.", 0) == 0;
}

// Downloads a VAST document named by URL and reads it into the entry; the
// download never outlives the reading.
int ReadAdvertisement(CKezEntry* entry) {
    // Kept as a copy, since the VAST reader is given the very entry that holds the path.
    const std::wstring reference = entry->m_strPath;
    if (!IsWebReference(reference)) return ReadVastDocument(reference, entry);
    const std::wstring copy = Yul::MakeTempFileName();
    if (copy.empty()) return 0;
    DWORD size = 0;
    // The limit is one byte above kMaxVastDownload, so a document of exactly that size can be told
    // from a longer one, which arrives with a size over the limit.
    const int downloaded =
        Yul::HttpGetFile(reference.c_str(), copy.c_str(), nullptr, nullptr, TRUE, GetVersionText().c_str(),
                         static_cast<int>(kMaxVastDownload) + 1, TRUE, nullptr, &size, nullptr);
    int result = 0;
    // A document cut at the limit is refused rather than read in part.
    if (downloaded && size <= kMaxVastDownload) result = ReadVastDocument(copy, entry);
    // Also reached after a failed or refused download, which may have left a partial file behind.
    DeleteFileW(copy.c_str());
    return result;
}

// Reads the attributes, then the children in document order, and deals with an advert last, when
// the Ref child has supplied the path. Null means that the entry is unusable; the constructor then
// leaves it out.
std::unique_ptr<CKezEntry> ReadEntry(const Yul::YXmpData* element, int major, int minor, KezAdFetch adFetch) {
    auto entry = std::make_unique<CKezEntry>();
    entry->m_bLiveCommand = element->GetAttributeOr(L"Lkez", L"") == L"on" ? 1 : 0;
    entry->m_strLiveHost = element->GetAttributeOr(L"LkezHost", L"");
    entry->m_bAdvert = element->GetAttributeOr(L"Type", L"") == L"Pelmar" ? 1 : 0;
    std::wstring skip;
    // Without the attribute the entry's default stands. Only the exact text "No" gives 0; any
    // other value, "no" included, gives 1.
    if (element->GetAttribute(L"ClientSkip", skip)) entry->m_bClientSkip = skip == L"No" ? 0 : 1;
    std::wstring startMs;
    // Kept in milliseconds as written, unlike the banner times, which are converted to 100-ns
    // units.
    if (element->GetAttribute(L"StartMs", startMs)) entry->m_nStartMs = LeadingInt(startMs);

    // One object serves the whole entry, so each group continues below the ids already given out.
    GroupIds ids(entry.get());
    const bool keepText = VersionKeepsTextBanners(major, minor);
    for (const auto& child : element->children) {
        if (child->kind != Yul::XmpElement) continue;
        const std::wstring& name = child->name;
        if (name == L"Ref") {
            // A later Ref replaces all three values, and an attribute it lacks clears the earlier
            // one.
            entry->m_strPath = child->GetAttributeOr(L"Href", L"");
            entry->m_strSubtitle = child->GetAttributeOr(L"Sub", L"");
            entry->m_strLiveInfo = child->GetAttributeOr(L"LiveKez", L"");
        } else if (name == L"Title" || name == L"Author" || name == L"Copyright") {
            std::wstring text = FirstText(child.get());
            // An empty element does not wipe out a text that an earlier one supplied.
            if (text.empty()) continue;
            (name == L"Title" ? entry->m_strTitle : name == L"Author" ? entry->m_strAuthor : entry->m_strCopyright) =
                std::move(text);
        } else if (name == L"Trigger") {
            entry->m_strStartTrigger = child->GetAttributeOr(L"Href", L"");
            entry->m_strEndTrigger = child->GetAttributeOr(L"EndHref", L"");
        } else if (name == L"WMark") {
            auto mark = std::make_unique<KezWaterMark>();
            ReadWaterMark(mark.get(), child.get());
            entry->m_pWaterMark = std::move(mark);
        } else if (name == L"Banner") {
            auto banner = std::make_unique<CKezImageBanner>();
            ReadLinkChildren(banner.get(), child.get());
            ReadImageBanner(banner.get(), child.get());
            entry->m_arrBanners.push_back(std::move(banner));
        } else if (name == L"TBanner") {
            auto banner = std::make_unique<CKezTextBanner>();
            ReadLinkChildren(banner.get(), child.get());
            ReadTextBanner(banner.get(), child.get());
            // The element is parsed in any case; the version decides only whether the banner is
            // stored.
            if (keepText) entry->m_arrBanners.push_back(std::move(banner));
        } else if (name == L"GBanner") {
            auto group = std::make_unique<CKezGroupBanner>();
            // By the time the group is stored its members are already in the array, so they stand
            // before it.
            ReadGroup(group.get(), child.get(), entry.get(), ids);
            if (keepText) entry->m_arrBanners.push_back(std::move(group));
        }
    }
    if (entry->m_bAdvert && !entry->m_strPath.empty()) {
        // For an advert the path names a VAST document. Under KezAdFetch::Later one on the web is
        // only flagged, its address left in m_strPath for FetchPendingAds; a local one is still
        // read at once, as it needs no download.
        if (adFetch == KezAdFetch::Later && IsWebReference(entry->m_strPath)) {
            entry->m_bAdPending = 1;
            return entry;
        }
        if (!ReadAdvertisement(entry.get())) return nullptr;
    }
    // Tested last so that it catches both an entry without a usable Ref and an advert whose
    // document left no path.
    if (entry->m_strPath.empty()) return nullptr;
    return entry;
}

} // namespace kezinfo

} // namespace

// Reads attributes only; ReadEntry calls ReadLinkChildren separately for the link. The result is 0
// only for a null argument, as unknown attributes do not count as a failure.
int ReadImageBanner(CKezImageBanner* banner, const Yul::YXmpData* element) {
    if (!banner || !element) return 0;
    kezinfo::ReadImageAttributes(banner, element);
    return 1;
}

int ReadTextBanner(CKezTextBanner* banner, const Yul::YXmpData* element) {
    if (!banner || !element) return 0;
    kezinfo::ReadTextAttributes(banner, element);
    return 1;
}

// Takes the ids in use from the banners the entry already holds. The caller stores the group
// itself, and should do so before reading another into the same entry: a group without members
// would otherwise leave no trace of its id.
int ReadGroupBanner(CKezGroupBanner* banner, const Yul::YXmpData* element, CKezEntry* entry) {
    kezinfo::GroupIds ids(entry);
    return kezinfo::ReadGroup(banner, element, entry, ids);
}

// Returns 1 in every case, null arguments included. Attributes that are absent keep the record's
// defaults, such as -1 for the first delay.
int ReadWaterMark(KezWaterMark* mark, const Yul::YXmpData* element) {
    if (!mark || !element) return 1;
    for (const auto& [name, value] : element->attributes) {
        if (name == L"MarkStr") {
            mark->m_strText = value;
        } else if (name == L"StartSec") {
            mark->m_nFirstDelay = vek::online::LeadingInt(value);
        } else if (name == L"IntervalSec") {
            mark->m_nRepeat = vek::online::LeadingInt(value);
        } else if (name == L"ShowSec") {
            mark->m_nShowTime = vek::online::LeadingInt(value);
        } else if (name == L"ShowPos") {
            int xy[2] = {mark->m_nPosX, mark->m_nPosY};
            vek::online::ScanIntList(value, L',', xy, 2);
            mark->m_nPosX = xy[0];
            mark->m_nPosY = xy[1];
        }
    }
    return 1;
}

CKezInfo::CKezInfo(const std::wstring& path, HRESULT* result, KezAdFetch adFetch) {
    // Set to failure first, so every early return below reports E_FAIL without further code.
    if (result) *result = E_FAIL;
    const std::wstring extension = vek::online::LowerExtension(path);
    // The extension was lowered, so ".KEZ" passes too. The name is tested before the disk is
    // touched, and neither test looks at the content.
    if ((extension != L".kez" && extension != L".tmp") || !vek::online::IsExistingFile(path)) return;
    Yul::YXmp xmp;
    xmp.dropBareAttributes = TRUE;
    if (!xmp.LoadFile(path) || !xmp.root) return;
    const Yul::YXmpData* root = xmp.root.get();

    std::wstring version;
    // Read before the children, because ReadEntry is given both numbers. "1.7" gives 1 and 7, and
    // "1.10" gives 1 and 10. A text without a dot, starting with one, or shorter than three
    // characters, such as "1.", leaves the defaults.
    if (root->GetAttribute(L"Version", version)) {
        const size_t dot = version.find(L'.');
        if (dot != std::wstring::npos && dot >= 1 && version.size() >= 3) {
            m_nVersionMajor = vek::online::LeadingInt(version.substr(0, dot));
            m_nVersionMinor = vek::online::LeadingInt(version.substr(dot + 1));
        }
    }
    for (const auto& child : root->children) {
        if (child->kind != Yul::XmpElement) continue;
        if (child->name == L"Title") {
            std::wstring title = kezinfo::FirstText(child.get());
            // Assigned from right to left: the text moves into m_strPath and is copied from there
            // into m_strTitle, so both hold it.
            if (!title.empty()) m_strTitle = m_strPath = std::move(title);
        } else if (child->name == L"Trigger") {
            m_strTrigger = child->GetAttributeOr(L"Href", L"");
        } else if (child->name == L"Entry") {
            // An unusable entry is skipped without giving up the others.
            if (auto entry = kezinfo::ReadEntry(child.get(), m_nVersionMajor, m_nVersionMinor, adFetch))
                m_arrEntries.push_back(std::move(entry));
        }
    }
    // A readable document without a single usable entry still counts as a failure. Adverts waiting
    // for their download do count as entries here.
    if (result && !m_arrEntries.empty()) *result = S_OK;
}

// Can be true only after construction with KezAdFetch::Later, until FetchPendingAds has run.
bool CKezInfo::HasPendingAds() const {
    for (const auto& entry : m_arrEntries)
        if (entry && entry->m_bAdPending) return true;
    return false;
}

// Downloads the postponed adverts on the calling thread, one after another, and removes those that
// cannot be used. Pointers to removed entries are then invalid. A result of 0 means that no entry
// is left.
size_t CKezInfo::FetchPendingAds() {
    for (auto it = m_arrEntries.begin(); it != m_arrEntries.end();) {
        CKezEntry* entry = it->get();
        if (entry && entry->m_bAdPending) {
            // Cleared before the attempt, so an advert is tried once and a second call does not
            // download it again.
            entry->m_bAdPending = 0;
            if (!kezinfo::ReadAdvertisement(entry) || entry->m_strPath.empty()) {
                // erase returns the position of the following entry, so the increment below has to
                // be skipped or that entry would be missed.
                it = m_arrEntries.erase(it);
                continue;
            }
        }
        ++it;
    }
    return m_arrEntries.size();
}
