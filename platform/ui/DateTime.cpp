// Date and time pickers: one SYSTEMTIME (or none, with DTS_SHOWNONE) inside
// an optional range, shown in a display format of Windows tokens (d, dd, ddd,
// dddd, M ... MMMM, y, yy, yyyy, h, hh, H, HH, m, mm, s, ss, t, tt and 'quoted'
// text). Keys edit one field at a time: Left/Right choose it, Up/Down step it
// (wrapping inside the field, as Windows does). What the user changes reaches
// the parent as DTN_DATETIMECHANGE; messages change it silently.

#include "platform/ui/UiInternal.h"

#include <QDateTimeEdit>

#include <algorithm>
#include <chrono>

namespace vek::ui::detail {
namespace {

// Index 0 is January, so FormatTime turns a month number into an index with (wMonth + 11) % 12: 1
// gives 0 and 12 gives 11.
const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                  L"July",    L"August",   L"September", L"October", L"November", L"December"};
// Starts at Sunday because wDayOfWeek and the encoding used by FixWeekday both count Sunday as 0.
const wchar_t* const kDays[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};

// Leap years come from the chrono calendar: February has 29 days in 2024 and 28 in 1900. The month
// must already be 1 to 12.
int DaysIn(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(static_cast<unsigned>(
        year_month_day_last(std::chrono::year(year), month_day_last(std::chrono::month(static_cast<unsigned>(month))))
            .day()));
}

// The order matters: the month is checked before DaysIn uses it. wDayOfWeek is not checked, since
// callers that store a time as the value run FixWeekday on it.
bool Valid(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
           t.wMilliseconds < 1000;
}

void FixWeekday(SYSTEMTIME& t) {
    using namespace std::chrono;
    // Needs a year and month that are in range, so it runs after Valid or on a time that already
    // passed it.
    sys_days d = year_month_day(std::chrono::year(t.wYear), std::chrono::month(t.wMonth), std::chrono::day(t.wDay));
    t.wDayOfWeek = static_cast<WORD>(weekday(d).c_encoding());
}

// Ordering key of a time (milliseconds ignored, as the control shows none).
long long Key(const SYSTEMTIME& t) {
    // Each multiplier is larger than the highest value of the field below it, so a later date has
    // the larger key. With B = year * 416, 31 January gives B + 63 and 1 February gives B + 65
    // before the time is added. Keys are for comparing; their difference is not a number of
    // seconds.
    return ((((static_cast<long long>(t.wYear) * 13 + t.wMonth) * 32 + t.wDay) * 24 + t.wHour) * 60 + t.wMinute) * 60 +
           t.wSecond;
}

// Either a run of one format letter with its length in count, or literal text with letter 0.
struct Token {
    wchar_t letter = 0; // 0 for literal text
    int count = 0;
    std::wstring text;
};

// Splits from left to right: "HH:mm" becomes H with count 2, the literal ":" and m with count 2.
std::vector<Token> ParseFormat(const std::wstring& f) {
    std::vector<Token> out;
    for (size_t i = 0; i < f.size();) {
        wchar_t c = f[i];
        if (c == L'\'') {
            size_t end = f.find(L'\'', i + 1);
            // A quote that is never closed takes the rest of the format as literal text.
            std::wstring lit = f.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1);
            // Testing end keeps a lone quote at the very end of the format from counting as a
            // pair.
            if (lit.empty() && end == i + 1) lit = L"'"; // '' is a quote
            out.push_back({0, 0, lit});
            i = end == std::wstring::npos ? f.size() : end + 1;
        } else if (std::wstring(L"dMyhHmst").find(c) != std::wstring::npos) {
            size_t j = i;
            while (j < f.size() && f[j] == c) ++j;
            out.push_back({c, static_cast<int>(j - i), {}});
            i = j;
        } else {
            out.push_back({0, 0, std::wstring(1, c)});
            ++i;
        }
    }
    return out;
}

// Pads but does not cut: 5 at width 2 gives "05", 12 at width 1 stays "12".
std::wstring Padded(int v, int width) {
    std::wstring s = std::to_wstring(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), L'0');
    return s;
}

std::wstring FormatTime(const std::vector<Token>& tokens, const SYSTEMTIME& t) {
    std::wstring out;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int h12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    for (const Token& k : tokens) {
        switch (k.letter) {
        case 0: out += k.text; break;
        case L'd':
            if (k.count >= 4) out += kDays[t.wDayOfWeek % 7];
            else if (k.count == 3) out += std::wstring(kDays[t.wDayOfWeek % 7]).substr(0, 3);
            else out += Padded(t.wDay, k.count);
            break;
        case L'M':
            if (k.count >= 4) out += kMonths[(t.wMonth + 11) % 12];
            else if (k.count == 3) out += std::wstring(kMonths[(t.wMonth + 11) % 12]).substr(0, 3);
            else out += Padded(t.wMonth, k.count);
            break;
        case L'y':
            // For 2005, y gives "5", yy gives "05", and three or more letters give "2005".
            if (k.count <= 2) out += Padded(t.wYear % 100, k.count == 1 ? 1 : 2);
            else out += Padded(t.wYear, 4);
            break;
        case L'h': out += Padded(h12, std::min(k.count, 2)); break;
        case L'H': out += Padded(t.wHour, std::min(k.count, 2)); break;
        case L'm': out += Padded(t.wMinute, std::min(k.count, 2)); break;
        case L's': out += Padded(t.wSecond, std::min(k.count, 2)); break;
        case L't': out += std::wstring(t.wHour < 12 ? L"AM" : L"PM").substr(0, k.count == 1 ? 1 : 2); break;
        default: break;
        }
    }
    return out;
}

// The same format in Qt's tokens (they match Windows' except for the AM/PM mark).
QString QtFormat(const std::vector<Token>& tokens) {
    QString out;
    for (const Token& k : tokens) {
        if (k.letter == 0) {
            QString lit = QString::fromStdWString(k.text);
            // Literals go to Qt inside quotes, so letters in them are not read as tokens. A quote
            // within the text has to be doubled for the same reason.
            lit.replace(QLatin1Char('\''), QLatin1String("''"));
            out += QLatin1Char('\'') + lit + QLatin1Char('\'');
        } else if (k.letter == L't') {
            out += k.count == 1 ? QLatin1String("A") : QLatin1String("AP");
        } else {
            out += QString(k.count, QChar(static_cast<char16_t>(k.letter)));
        }
    }
    return out;
}

// Holds one full time even when the format shows just part of it. Edits in the Qt widget
// (FromView) and arrow keys (Step) meet in UserSet, which clamps, stores, redraws and notifies.
// Window messages store into value themselves and call Show, so they bypass the notification.
class DateTimePicker final : public Control {
public:
    explicit DateTimePicker(HWND h) : Control(h) {
        GetLocalTime(&value);
        value.wMilliseconds = 0;
        FixWeekday(value);
    }

    DWORD FormatStyle() const { return Style() & (DTS_LONGDATEFORMAT | DTS_TIMEFORMAT | DTS_SHORTDATECENTURYFORMAT); }
    // The style constants share bits (DTS_TIMEFORMAT includes the DTS_UPDOWN bit), so the whole
    // mask is compared instead of testing for any bit.
    bool IsTime() const { return (Style() & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }

    std::wstring FormatText() const {
        if (!custom.empty()) return custom;
        if (IsTime()) return L"HH:mm:ss";
        // Must come before the long date test: the century style contains the DTS_LONGDATEFORMAT
        // bit and would be taken for it.
        if ((Style() & DTS_SHORTDATECENTURYFORMAT) == DTS_SHORTDATECENTURYFORMAT) return L"yyyy-MM-dd";
        if (Style() & DTS_LONGDATEFORMAT) return L"dddd, MMMM d, yyyy";
        return L"yyyy-MM-dd";
    }
    // Drops the literals, so that the index in field counts editable parts alone: "yyyy-MM-dd" has
    // 0 for the year, 1 for the month and 2 for the day.
    std::vector<Token> Fields() const {
        std::vector<Token> f;
        for (const Token& k : ParseFormat(FormatText()))
            if (k.letter) f.push_back(k);
        return f;
    }
    std::wstring Text() const { return none ? std::wstring() : FormatTime(ParseFormat(FormatText()), value); }

    QWidget* MakeView(QWidget* host) override {
        auto* e = new QDateTimeEdit(host);
        e->setCalendarPopup(!(Style() & DTS_UPDOWN) && !IsTime());
        // The edit is also the context object, so Qt ends the connection when the widget is
        // destroyed.
        QObject::connect(e, &QDateTimeEdit::dateTimeChanged, e, [this](const QDateTime& d) { FromView(d); });
        return e;
    }
    void UpdateView() override {
        auto* e = ViewAs<QDateTimeEdit>();
        if (!e) return;
        e->setDisplayFormat(QtFormat(ParseFormat(FormatText())));
        if (hasMin || hasMax) {
            auto q = [](const SYSTEMTIME& t) {
                return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond));
            };
            // With one bound set, the open side falls back to the limits that Valid accepts.
            e->setDateTimeRange(hasMin ? q(minimum) : QDateTime(QDate(1601, 1, 1), QTime(0, 0)),
                                hasMax ? q(maximum) : QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
        }
        // Set after the range, as the widget forces a date into the range it has at that moment;
        // under the old range a new value could be altered.
        e->setDateTime(QDateTime(QDate(value.wYear, value.wMonth, value.wDay),
                                 QTime(value.wHour, value.wMinute, value.wSecond)));
        e->setEnabled(!none);
    }
    void Show() {
        if (!view) return;
        // Setting the widget's date emits dateTimeChanged; the guard makes FromView ignore it, so
        // a redraw is not mistaken for an edit by the user.
        Syncing s(*this);
        UpdateView();
    }

    void FromView(const QDateTime& d) {
        if (syncing || !d.isValid()) return;
        SYSTEMTIME t = value;
        t.wYear = static_cast<WORD>(d.date().year());
        t.wMonth = static_cast<WORD>(d.date().month());
        t.wDay = static_cast<WORD>(d.date().day());
        t.wHour = static_cast<WORD>(d.time().hour());
        t.wMinute = static_cast<WORD>(d.time().minute());
        t.wSecond = static_cast<WORD>(d.time().second());
        UserSet(t);
    }

    // Takes over the whole bound, weekday included, so callers run FixWeekday afterwards. The
    // maximum is applied last and wins if the two bounds cross.
    SYSTEMTIME Clamped(SYSTEMTIME t) const {
        if (hasMin && Key(t) < Key(minimum)) t = minimum;
        if (hasMax && Key(t) > Key(maximum)) t = maximum;
        return t;
    }

    void UserSet(SYSTEMTIME t) {
        if (!Valid(t)) return;
        t = Clamped(t);
        FixWeekday(t);
        // Compared before value is overwritten. Leaving the empty state counts as a change even
        // when the time is the same.
        bool changed = Key(t) != Key(value) || none;
        value = t;
        none = false;
        Show();
        // Comes last, so a parent that queries the control in its handler gets the new time.
        if (changed) Notify();
    }

    void Notify() {
        NMDATETIMECHANGE n{};
        n.dwFlags = none ? GDT_NONE : GDT_VALID;
        n.st = value;
        NotifyParent(hwnd, n.nmhdr, DTN_DATETIMECHANGE);
    }

    // Changes a copy of the value and leaves clamping and notifying to UserSet. At a bound the
    // clamped time equals the old one and the parent hears nothing.
    void Step(int delta) {
        std::vector<Token> f = Fields();
        if (f.empty() || none) return;
        // The index can outlast its format: field 3 of the four-part long date is past the end
        // once the style changes to the three-part time, and is clamped to 2.
        const Token& k = f[static_cast<size_t>(std::clamp(field, 0, static_cast<int>(f.size()) - 1))];
        SYSTEMTIME t = value;
        // The remainder of a negative number is negative in C++, hence the added span. January
        // down: v = 0, (0 - 1) % 12 = -1, plus 12 is 11, so the result is 1 + 11 = December.
        auto wrap = [](int v, int lo, int hi) { return lo + ((v - lo) % (hi - lo + 1) + (hi - lo + 1)) % (hi - lo + 1); };
        switch (k.letter) {
        // Unlike the other fields the year stops at its limits.
        case L'y': t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999)); break;
        case L'M': t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12)); break;
        case L'd': t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysIn(t.wYear, t.wMonth))); break;
        case L'h':
        // Steps the 24-hour value in both notations, so 11 AM goes up to 12 PM and the mark
        // follows.
        case L'H': t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23)); break;
        case L'm': t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59)); break;
        case L's': t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59)); break;
        // Up and down do the same: 9 becomes 21 and 21 becomes 9.
        case L't': t.wHour = static_cast<WORD>((t.wHour + 12) % 24); break;
        default: return;
        }
        // a month or year change keeps the day inside the new month
        t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
        UserSet(t);
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            // Keeps IsDialogMessageW from using the arrows to move the focus within a group.
            return DLGC_WANTARROWS;
        case DTM_GETSYSTEMTIME: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out) return GDT_ERROR;
            // The caller's buffer is left untouched in the empty state.
            if (none) return GDT_NONE;
            *out = value;
            return GDT_VALID;
        }
        case DTM_SETSYSTEMTIME: {
            if (static_cast<int>(wParam) == GDT_NONE) {
                if (!(Style() & DTS_SHOWNONE)) return FALSE;
                none = true;
                Show();
                return TRUE;
            }
            auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            if (static_cast<int>(wParam) != GDT_VALID || !in || !Valid(*in)) return FALSE;
            SYSTEMTIME t = *in;
            // A time outside the range is refused here, whereas a user's edit is clamped.
            if ((hasMin && Key(t) < Key(minimum)) || (hasMax && Key(t) > Key(maximum))) return FALSE;
            t.wMilliseconds = 0;
            FixWeekday(t);
            value = t;
            none = false;
            Show();
            return TRUE;
        }
        case DTM_GETRANGE: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out) return 0;
            DWORD flags = 0;
            // Both entries are written whatever the flags, so the caller must pass room for two.
            out[0] = out[1] = SYSTEMTIME{};
            if (hasMin) {
                out[0] = minimum;
                flags |= GDTR_MIN;
            }
            if (hasMax) {
                out[1] = maximum;
                flags |= GDTR_MAX;
            }
            return flags;
        }
        case DTM_SETRANGE: {
            auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            if ((wParam & (GDTR_MIN | GDTR_MAX)) && !in) return FALSE;
            // Both bounds are checked before anything is stored, so a failed call keeps the old
            // range. An entry is read just when its flag is set.
            if (((wParam & GDTR_MIN) && !Valid(in[0])) || ((wParam & GDTR_MAX) && !Valid(in[1]))) return FALSE;
            hasMin = (wParam & GDTR_MIN) != 0;
            hasMax = (wParam & GDTR_MAX) != 0;
            if (hasMin) minimum = in[0];
            if (hasMax) maximum = in[1];
            value = Clamped(value);
            FixWeekday(value);
            Show();
            return TRUE;
        }
        case DTM_SETFORMATW:
            // A null or empty format returns the control to the format of its style.
            custom = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            field = 0;
            Show();
            return TRUE;
        case WM_KEYDOWN: {
            int n = static_cast<int>(Fields().size());
            switch (wParam) {
            case VK_LEFT: field = std::max(0, field - 1); return 0;
            case VK_RIGHT: field = std::min(n - 1, field + 1); return 0;
            case VK_HOME: field = 0; return 0;
            case VK_END: field = std::max(0, n - 1); return 0;
            case VK_UP: Step(1); return 0;
            case VK_DOWN: Step(-1); return 0;
            default: return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
        }
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            return 0;
        case WM_GETTEXT:
            return CopyOut(Text(), reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(Text().size());
        case WM_SETTEXT:
            return FALSE; // the text follows the time
        case WM_STYLECHANGED:
            // The style picks the format when no custom one is set, so the text may have changed.
            Show();
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    SYSTEMTIME value{};
    bool none = false;
    bool hasMin = false, hasMax = false;
    // Meaningful while hasMin or hasMax is set; otherwise they may hold an old bound.
    SYSTEMTIME minimum{}, maximum{};
    std::wstring custom;
    // Index into Fields(), not into the characters of the text.
    int field = 0;
};

} // namespace

LRESULT CALLBACK DateTimeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<DateTimePicker>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
