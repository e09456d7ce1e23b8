#pragma once
// What a skin's pop-up-menu button hands the main window with WM_YXSKIN_NOTIFY
// (its second parameter points at the record): code 2 before the menu opens,
// code 3 after a command was chosen (the command 0 when none was).

#include "platform/core/WinTypes.h"
#include "skin/YXConPopupMenuButton.h"

#include <string>

namespace mainwnd {

inline constexpr int kSkinNotifyMenuOpening = 2;
inline constexpr int kSkinNotifyMenuChosen = 3;
inline constexpr int kSkinNotifyCursorActivity = 4;
inline constexpr int kSkinNotifyPopupShown = 5;

// The button's own records: the two sides read one layout.
using SSkinMenuOpening = YXConPopupMenuButton::OpenRecord;
using SSkinMenuChosen = YXConPopupMenuButton::ClosedRecord;

// One stream of a YouTube page as the quality menu shows it.
struct SYoutubeStreamText {
    std::wstring kind;      // "Video" or "Audio"
    std::wstring bitRate;   // "500K", "2M"
    std::wstring frameSize; // "1280x720" or a bracketed size
    std::wstring format;
    std::wstring codec; // may be empty
    std::wstring quality;
    bool adaptive = false;
};

std::wstring FormatYoutubeStreamMenuText(const SYoutubeStreamText& entry);
std::wstring FormatYoutubeQualityLabel(const SYoutubeStreamText& entry);

// The idle screen's banners come back when the day they were hidden on has
// passed (local dates of the two times, seconds since 1970).
bool HiddenBannersDue(long long hiddenAt, long long now);

} // namespace mainwnd
