// The seek bar's range as the open media's length and playable part grow
// (progressive downloads, streams): the whole length as its range, the part
// that can be reached (or the play range) as its restricted range.

#include "mainwnd/BaseWnd.h"

#include "mainwnd/SkinControlIds.h"
#include "skin/YXConSlider.h"

#include <algorithm>

int CBaseWnd::UpdateSeekBarRange(int duration, int playable) {
    auto* bar = SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    if (!bar) return 0;
    const int previous = bar->maximum;
    auto setRange = [&](int high) {
        if (bar->minimum == 0 && bar->maximum == high) return;
        bar->minimum = 0;
        bar->maximum = high;
        bar->UpdateLayout(1);
        PostSkinRefresh(bar);
    };
    // The A-B marks are the restricted range too: while they are set they stay.
    int repeatStart = 0, repeatEnd = 0;
    const bool repeatMarks = GetRepeatRangeSeconds(repeatStart, repeatEnd);
    const int kind = CurrentGraphKind();
    LONGLONG first = 0, last = 0;
    if (kind == 8 && GraphIsOpen() && GraphSeekableRange(first, last) && last >= first) {
        // Only the window the stream holds can be sought to. A live stream
        // has no length: its bar reaches as far as the window does.
        const int start = static_cast<int>(first / 10000000), end = static_cast<int>(last / 10000000);
        setRange(std::max(duration, end));
        if (!repeatMarks) bar->SetRestrictRange(1, start, end, 0);
        return previous;
    }
    if (duration <= 0 && playable <= 0) {
        // Nothing open: an empty bar.
        setRange(0);
        bar->SetRestrictRange(0, 0, 0, 1);
        return previous;
    }
    if (kind == 8) {
        // A stream that reports no seekable window: its known length.
        setRange(duration);
        if (!repeatMarks) bar->SetRestrictRange(1, 0, duration, 1);
        return previous;
    }
    if (kind == 3 || kind == 2) setRange(duration);
    if (repeatMarks) {
        setRange(std::max(duration, playable));
    } else if (HasPlayRange()) {
        bar->SetRestrictRange(1, m_nPlayRangeStart, std::min(m_nPlayRangeEnd, playable), 1);
    } else {
        setRange(std::max(duration, playable));
        bar->SetRestrictRange(1, 0, std::min(duration, playable), 1);
    }
    return previous;
}
