// The VAST advertisement reader: the IAB structure (Ad, InLine, Creatives,
// Creative, Linear) with the pay-time tracking event, the share panel and the
// ticker list of the service's own extensions.

#include "online/VastReader.h"

#include "common/PathFunctions.h"
#include "online/KezInfo.h"
#include "online/browser/OnlineText.h"
#include "online/XmlDepth.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

namespace vast {

using vek::online::LeadingInt;
using vek::online::LeadingInt64;
using vek::online::SaturatingMultiply;

// Turns a downloaded VAST advertisement into the banners and media path of a CKezEntry.
// ReadVastDocument loads and parses the file, then walks the first Ad down to its Linear element,
// adding tracking points, the click-through, icons and, through two helpers, the share panel and
// tickers. Banner times are 100-nanosecond ticks, and groups and their members are tied by a
// common m_nId. The share panel is read after the icons, because only a share icon calls for it
// and the cancel button's place depends on how many share buttons were added.
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerMs = 10000;
// Compared with tracking times in seconds, not ticks; without a pay-time event, points before
// second 100000 are marked as unpaid.
constexpr LONGLONG kDefaultPayTime = 100000;
// The share button's group and its banner carry this id; the panel it belongs with uses the next
// one.
constexpr int kShareButtonGroup = 32548;
constexpr int kSharePanelGroup = 32549;
constexpr int kShareStep = 49;
constexpr int kMaxIcons = 100;
constexpr int kMaxTickers = 10;

// Ticker placement by position number.
constexpr int kTickerPositionTable[9][2] = {{0, 0},  {0, 0},   {0, 50},   {0, 100},  {50, 0},
                                            {50, 100}, {100, 0}, {100, 50}, {100, 100}};

// Passing a null parent through lets lookups be nested: one missing level makes the whole chain
// null.
const TiXmlElement* Child(const TiXmlElement* parent, const char* name) {
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// Gives an empty string for a missing element as well as for one without leading text, so the
// converters below need no null checks.
const char* RawText(const TiXmlElement* element) {
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

std::wstring AnsiText(const TiXmlElement* element) {
    return vek::text::CodePageToWide(CP_ACP, RawText(element));
}

std::wstring Utf8Text(const TiXmlElement* element) {
    return vek::text::Utf8ToWide(RawText(element));
}

// Unlike the text helpers this one needs a real element; a missing attribute gives an empty
// string.
std::wstring AnsiAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? vek::text::CodePageToWide(CP_ACP, value) : std::wstring();
}

// An integer attribute, or the fallback when it is missing.
int IntAttribute(const TiXmlElement* element, const char* name, int fallback) {
    const char* value = element->Attribute(name);
    // Only a missing attribute takes the fallback; one that is present but holds no number gets
    // whatever LeadingInt makes of it.
    return value ? LeadingInt(vek::text::CodePageToWide(CP_ACP, value)) : fallback;
}

LONGLONG Seconds(LONGLONG seconds) {
    return SaturatingMultiply(seconds, kTicksPerSecond);
}

// Adds in 64 bits and pins the sum to the int range, since offsets and sizes from the document may
// be near its ends.
int AddClamped(int a, int b) {
    const LONGLONG sum = static_cast<LONGLONG>(a) + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// The share count: missing 0; above 100 read as none.
int IconCount(const TiXmlElement* element) {
    const int count = IntAttribute(element, "count", 0);
    // A count of 100 is kept while 101 becomes 0, so no icon is read. A negative count passes
    // through and also reads none, because the loops run while seen is less than count.
    return count > kMaxIcons ? 0 : count;
}

bool ReadFileBytes(const std::wstring& path, std::vector<char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // The size is checked before anything is allocated, so a huge file costs no memory.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart <= kMaxVastDownload;
    if (ok) {
        // Two zero bytes follow the content, which ends the text for the parser; the caller takes
        // them off the length again. An empty file yields just these two.
        bytes.assign(static_cast<size_t>(size.QuadPart) + 2, 0);
        DWORD read = 0;
        ok = size.QuadPart == 0 ||
             (ReadFile(file, bytes.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr) &&
              read == static_cast<DWORD>(size.QuadPart));
    }
    CloseHandle(file);
    return ok;
}

// Start and stop are in ticks; the other fields keep the defaults of the class until the caller
// sets them.
std::unique_ptr<CKezImageBanner> MakeWindowBanner(LONGLONG start, LONGLONG stop) {
    auto banner = std::make_unique<CKezImageBanner>();
    banner->m_llStart = start;
    banner->m_llStop = stop;
    return banner;
}

} // namespace vast

} // namespace

// Writes a one-colour 24-bit bitmap to a temporary file and returns its path, or an empty string
// on failure. Sides are clamped first, so a width of -1 gives an image one pixel wide and the size
// sums below stay bounded.
std::wstring MakeSolidBitmapFile(int width, int height) {
    width = std::clamp(width, 1, kMaxSolidBitmapSide);
    height = std::clamp(height, 1, kMaxSolidBitmapSide);
    const std::wstring path = Yul::MakeTempFileName();
    if (path.empty()) return path;
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 +
    // 3) & ~3 gives 16.
    const DWORD rowSize = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = rowSize * static_cast<DWORD>(height);
    // Every byte starts as 55, which makes the pixels a dark grey without a drawing loop; the
    // header's part is zeroed afterwards.
    std::vector<BYTE> bytes(54 + static_cast<size_t>(imageSize), 55);
    // The format is little-endian, so the low byte goes first whatever the machine's own order.
    auto put16 = [&](size_t at, uint16_t v) {
        bytes[at] = static_cast<BYTE>(v);
        bytes[at + 1] = static_cast<BYTE>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below
    // stay 0, among them the compression, where 0 means plain pixels.
    std::memset(bytes.data(), 0, 54);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54 + imageSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, imageSize);
    put32(38, 2834);
    put32(42, 2834);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
        CloseHandle(file);
    }
    if (!ok) {
        // A partly written file is removed, so a returned path names a complete image.
        DeleteFileW(path.c_str());
        return std::wstring();
    }
    return path;
}

// Builds the share panel: a group, a backing plate, then one banner per icon, all with the panel's
// id and marked as not shown. The result is the number of buttons added, which the caller needs to
// place the cancel button; it is 0 without the element.
int ReadSnsShareIcons(const TiXmlElement* linear, CKezEntry* entry, LONGLONG adDuration) {
    using namespace vast;
    const TiXmlElement* share = Child(linear, "SnsShareIcons");
    if (!share || !entry) return 0;
    const int count = IconCount(share);
    int width = IntAttribute(share, "width", 0);
    int height = IntAttribute(share, "height", 0);
    // A missing or zero width is worked out from the announced count: 4 icons give 4 * 49 + 72 =
    // 268.
    if (width == 0) width = AddClamped(count * kShareStep, 72);
    if (height == 0) height = 68;

    auto group = std::make_unique<CKezGroupBanner>();
    group->m_llStart = 0;
    group->m_llStop = adDuration;
    group->m_nScreenWidth = 720;
    group->m_nScreenHeight = 480;
    group->m_nPosX = 100;
    group->m_nPosY = 0;
    group->m_nWidth = width;
    group->m_nHeight = height;
    group->m_nId = kSharePanelGroup;
    group->m_bShown = 0;
    entry->m_arrBanners.push_back(std::move(group));

    auto plate = MakeWindowBanner(0, adDuration);
    // The plate is three pixels smaller each way than the panel, so 268 by 68 gives an image of
    // 265 by 65.
    plate->m_strImage = MakeSolidBitmapFile(AddClamped(width, -3), AddClamped(height, -3));
    plate->m_nPosX = 100;
    plate->m_nPosY = 105;
    plate->m_bShown = 0;
    plate->m_nId = kSharePanelGroup;
    entry->m_arrBanners.push_back(std::move(plate));

    int appended = 0;
    int seen = 0;
    // The count limits the icons looked at, not those added: an icon dropped for lack of an image
    // still uses up one.
    for (const TiXmlElement* icon = share->FirstChildElement("SnsShareIcon"); icon && seen < count;
         icon = icon->NextSiblingElement("SnsShareIcon"), ++seen) {
        auto button = MakeWindowBanner(0, adDuration);
        button->m_bShown = 0;
        button->m_nId = kSharePanelGroup;
        // The default place follows the buttons added so far, so a dropped icon leaves no gap. The
        // third button gets 10 + 2 * 49 = 108, and the shift of 100 below makes it 208.
        const int x = IntAttribute(icon, "x_offset", AddClamped(10, appended * kShareStep));
        const int y = IntAttribute(icon, "y_offset", 15);
        button->m_nPosX = AddClamped(x, 100);
        button->m_nPosY = AddClamped(y, 100);
        button->m_strProgram = AnsiAttribute(icon, "program");
        // The "etc" entry leads to no service: its target is the clipboard and its command hides.
        // The href set here is replaced when the icon has a click-through of its own.
        if (button->m_strProgram == L"etc") {
            button->m_strHref = L"#";
            button->m_strCommand = L"Hide";
            button->m_strTarget = L"Clipboard";
        } else {
            button->m_strCommand = L"Skip";
        }
        button->m_strApiVer = AnsiAttribute(icon, "apiVer");
        button->m_strAppName = AnsiAttribute(icon, "appName");
        button->m_strAppVer = AnsiAttribute(icon, "appVer");
        button->m_strAppId = AnsiAttribute(icon, "appId");
        if (const TiXmlElement* message = Child(icon, "Message")) button->m_strMessage = Utf8Text(message);
        if (const TiXmlElement* image = Child(icon, "StaticResource")) button->m_strImage = AnsiText(image);
        if (const TiXmlElement* clicks = Child(icon, "SnsShareIconClicks")) {
            if (const TiXmlElement* through = Child(clicks, "SnsShareIconClickThrough"))
                button->m_strHref = AnsiText(through);
            if (const TiXmlElement* tracking = Child(clicks, "SnsShareIconClickTracking"))
                button->m_strClickTrigger = AnsiText(tracking);
        }
        // Without an image there is nothing to draw or click, so the button is dropped and its
        // slot goes to the next one.
        if (button->m_strImage.empty()) continue;
        entry->m_arrBanners.push_back(std::move(button));
        ++appended;
    }
    return appended;
}

// Adds one banner per usable ticker. A missing list is no error, so the result is 1 in each case.
int ReadTickerAds(const TiXmlElement* linear, CKezEntry* entry) {
    using namespace vast;
    const TiXmlElement* tickers = Child(linear, "TickerAds");
    if (!tickers || !entry) return 1;
    int seen = 0;
    // At most ten Ticker elements are looked at, and those skipped for size or image count towards
    // the ten.
    for (const TiXmlElement* ticker = tickers->FirstChildElement("Ticker"); ticker && seen < kMaxTickers;
         ticker = ticker->NextSiblingElement("Ticker"), ++seen) {
        // A ticker without a positive size has no width to be drawn at.
        const int sizePercent = IntAttribute(ticker, "sizePercent", 0);
        // This also protects the division by sizePercent further down.
        if (sizePercent <= 0) continue;
        auto banner = MakeWindowBanner(Seconds(IntAttribute(ticker, "startViewSec", 0)),
                                       Seconds(IntAttribute(ticker, "endViewSec", 0)));
        banner->m_strCommand = L"Skip";
        int position = IntAttribute(ticker, "positionNumber", 0);
        // Keeps the index inside the nine rows of the table; an unknown number falls back to the
        // top left entry.
        if (position < 0 || position > 8) position = 0;
        banner->m_nPosX = kTickerPositionTable[position][0];
        banner->m_nPosY = kTickerPositionTable[position][1];
        const int xRatio = IntAttribute(ticker, "x_ratio", 0);
        const int yRatio = IntAttribute(ticker, "y_ratio", 0);
        // Explicit ratios beat the table one axis at a time. A ratio of 0 reads the same as a
        // missing one, so position 5 with only x_ratio 20 becomes 20, 100.
        if (xRatio > 0) banner->m_nPosX = xRatio;
        if (yRatio > 0) banner->m_nPosY = yRatio;
        // A larger percentage gives a smaller nominal screen width: 50 gives 720 and 100 gives
        // 360.
        banner->m_nScreenWidth = 36000 / sizePercent;
        banner->m_strImage = AnsiText(Child(ticker, "StaticResource"));
        banner->m_strHref = AnsiText(Child(ticker, "TickerClickThrough"));
        banner->m_strClickTrigger = AnsiText(Child(ticker, "TickerClickTracking"));
        if (banner->m_strImage.empty()) continue;
        entry->m_arrBanners.push_back(std::move(banner));
    }
    return 1;
}

// Returns 1 when the document has all the parts it must have, otherwise 0. The entry is filled
// along the way, so after a 0 it may already hold a title, an error address and some banners.
int ReadVastDocument(const std::wstring& path, CKezEntry* entry) {
    using namespace vast;
    if (path.empty() || !entry) return 0;
    std::vector<char> bytes;
    if (!ReadFileBytes(path, bytes)) return 0;
    // A document nested deeper than any advertisement needs is refused
    // before it can exhaust the stack.
    TiXmlDocument document;
    // The length leaves out the two zero bytes ReadFileBytes added.
    if (!vek::online::ParseXmlGuarded(document, bytes.data(), bytes.size() - 2)) return 0;

    const TiXmlElement* root = document.FirstChildElement("VAST");
    const TiXmlElement* ad = Child(root, "Ad");
    // A missing id counts as 0 and is accepted; only a negative one is refused.
    if (!ad || IntAttribute(ad, "id", 0) < 0) return 0;
    const TiXmlElement* inLine = Child(ad, "InLine");
    if (!inLine) return 0;
    if (const TiXmlElement* title = Child(inLine, "AdTitle")) entry->m_strTitle = Utf8Text(title);
    if (const TiXmlElement* error = Child(inLine, "Error")) entry->m_strErrorUrl = Utf8Text(error);

    // Only the first Creative is looked at. Child passes null along, so one missing level shows up
    // as a missing Duration below.
    const TiXmlElement* linear = Child(Child(Child(inLine, "Creatives"), "Creative"), "Linear");
    const TiXmlElement* durationElement = Child(linear, "Duration");
    if (!durationElement) return 0;
    const LONGLONG durationNumber = LeadingInt64(AnsiText(durationElement));
    const char* unit = durationElement->Attribute("time");
    // Seconds are the default and "ms" the only other unit known: 15 without a unit and 15000 with
    // "ms" both give 150000000 ticks.
    const LONGLONG adDuration = SaturatingMultiply(
        durationNumber, unit && std::strcmp(unit, "ms") == 0 ? kTicksPerMs : kTicksPerSecond);

    const TiXmlElement* events = Child(linear, "TrackingEvents");
    if (!events) return 0;
    LONGLONG payTime = kDefaultPayTime;
    // The pay time needs a pass of its own, because points listed before the paytime event are
    // compared with it too. The first match with an rt and without an lp wins.
    for (const TiXmlElement* t = events->FirstChildElement("Tracking"); t; t = t->NextSiblingElement("Tracking")) {
        const char* event = t->Attribute("event");
        if (IntAttribute(t, "rt", -1) >= 0 && !t->Attribute("lp") && event && std::strcmp(event, "paytime") == 0) {
            payTime = IntAttribute(t, "rt", -1);
            break;
        }
    }
    for (const TiXmlElement* t = events->FirstChildElement("Tracking"); t; t = t->NextSiblingElement("Tracking")) {
        const int rt = IntAttribute(t, "rt", -1);
        if (rt < 0) continue;
        // Each tracking point becomes a banner one second long: rt 30 runs from 300000000 to
        // 310000000 ticks. Widening rt before adding 1 keeps the largest int from overflowing.
        auto point = MakeWindowBanner(Seconds(rt), Seconds(static_cast<LONGLONG>(rt) + 1));
        point->m_strImpression = AnsiText(t);
        const int lq = IntAttribute(t, "lq", -1);
        // With a pay time of 15, a point at 10 gets pay=0 and one at 15 gets pay=1. Without an lq
        // no parameter is set at all.
        if (lq >= 0)
            point->m_strTrackingParam =
                L"lq=" + std::to_wstring(lq) + (rt < payTime ? L"&pay=0" : L"&pay=1");
        entry->m_arrBanners.push_back(std::move(point));
    }

    if (const TiXmlElement* clicks = Child(linear, "VideoClicks")) {
        if (const TiXmlElement* through = Child(clicks, "ClickThrough")) {
            // This banner is given no time window or image, only the address, the command and the
            // click tracking.
            auto click = std::make_unique<CKezImageBanner>();
            click->m_strHref = AnsiText(through);
            click->m_strCommand = L"Skip";
            if (const TiXmlElement* tracking = Child(clicks, "ClickTracking"))
                click->m_strClickTrigger = AnsiText(tracking);
            entry->m_arrBanners.push_back(std::move(click));
        }
    }

    const TiXmlElement* mediaFile = Child(Child(linear, "MediaFiles"), "MediaFile");
    if (!mediaFile) return 0;
    entry->m_strPath = AnsiText(mediaFile);
    entry->m_bClientSkip = 0;

    bool shareButton = false;
    std::wstring cancelImage;
    if (const TiXmlElement* icons = Child(linear, "Icons")) {
        const int count = IconCount(icons);
        int seen = 0;
        for (const TiXmlElement* icon = icons->FirstChildElement("Icon"); icon && seen < count;
             icon = icon->NextSiblingElement("Icon"), ++seen) {
            auto banner = MakeWindowBanner(Seconds(IntAttribute(icon, "vt", 0)), 0);
            const int ht = IntAttribute(icon, "ht", 0);
            // An icon without a positive end time stays until the advertisement is over.
            banner->m_llStop = ht > 0 ? Seconds(ht) : adDuration;
            banner->m_nPosX = IntAttribute(icon, "x_ratio", 0);
            banner->m_nPosY = IntAttribute(icon, "y_ratio", 100);
            banner->m_strCommand = L"Skip";
            const std::wstring program = AnsiAttribute(icon, "program");
            banner->m_strProgram = program;
            if (program == L"skip") {
                banner->m_nPosX = IntAttribute(icon, "x_ratio", 100);
                banner->m_nPosY = IntAttribute(icon, "y_ratio", 100);
                banner->m_strHref = L"#";
                // Clicking the skip icon reports the tracking event that bears the same name. The
                // loop has no break, so the last such event wins, and an IconClickTracking read
                // further down replaces it.
                for (const TiXmlElement* t = events->FirstChildElement("Tracking"); t;
                     t = t->NextSiblingElement("Tracking")) {
                    const char* event = t->Attribute("event");
                    if (event && vek::text::CodePageToWide(CP_ACP, event) == program)
                        banner->m_strClickTrigger = AnsiText(t);
                }
            } else if (program == L"snsshare") {
                // The group takes over the icon's time and place, and the icon then sits at 0, 0
                // with the same id. The position must be copied before it is reset below.
                auto group = std::make_unique<CKezGroupBanner>();
                group->m_llStart = banner->m_llStart;
                group->m_llStop = banner->m_llStop;
                group->m_nScreenWidth = 720;
                group->m_nScreenHeight = 480;
                group->m_nPosX = banner->m_nPosX;
                group->m_nPosY = banner->m_nPosY;
                group->m_nWidth = 52;
                group->m_nHeight = 52;
                group->m_nId = kShareButtonGroup;
                entry->m_arrBanners.push_back(std::move(group));
                shareButton = true;
                banner->m_strTarget = L"PelmarShareShow";
                banner->m_nPosX = banner->m_nPosY = 0;
                banner->m_strCommand.clear();
                banner->m_strHref = L" ";
                banner->m_nId = kShareButtonGroup;
            }
            if (const TiXmlElement* image = Child(Child(icon, "Resource"), "StaticResource")) {
                // The cancel picture is kept for later, since its button belongs to the panel. Its
                // own banner is left without an image and so is not added at the end of the loop.
                if (program == L"snssharecancel")
                    cancelImage = AnsiText(image);
                else
                    banner->m_strImage = AnsiText(image);
            }
            if (const TiXmlElement* iconClicks = Child(icon, "IconClicks")) {
                if (const TiXmlElement* through = Child(iconClicks, "IconClickThrough"))
                    banner->m_strHref = AnsiText(through);
                if (const TiXmlElement* tracking = Child(iconClicks, "IconClickTracking"))
                    banner->m_strClickTrigger = AnsiText(tracking);
            }
            if (!banner->m_strImage.empty()) entry->m_arrBanners.push_back(std::move(banner));
        }
    }

    if (shareButton) {
        // Runs after all icons are read, so the cancel picture is known wherever it stood in the
        // list.
        const int buttons = ReadSnsShareIcons(linear, entry, adDuration);
        if (!cancelImage.empty()) {
            auto cancel = MakeWindowBanner(0, adDuration);
            // Puts the cancel button behind the last share button: 3 buttons give 3 * 49 + 118 =
            // 265.
            cancel->m_nPosX = buttons * kShareStep + 118;
            cancel->m_nPosY = 118;
            cancel->m_bShown = 0;
            cancel->m_nId = kSharePanelGroup;
            cancel->m_strImage = cancelImage;
            cancel->m_strHref = L"#";
            cancel->m_strTarget = L"Hide";
            entry->m_arrBanners.push_back(std::move(cancel));
        }
    }
    // Tickers do not depend on the share button, and the result needs no check because it is 1 in
    // each case.
    ReadTickerAds(linear, entry);
    return 1;
}
