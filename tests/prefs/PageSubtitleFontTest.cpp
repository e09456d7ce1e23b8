// The Subtitles page's font box shows the face the subtitles are drawn with,
// also when the stored face is a Windows face this machine does not have.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "platform/gdi/FontFaces.h"

#include <cwctype>

namespace page_subtitle_font_test {

using namespace prefs_test;

std::wstring SubtitleFontLower(std::wstring text) {
    for (wchar_t& ch : text)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return text;
}

class SubtitleFontBox : public PrefsFixture {
protected:
    // The text the font box shows when the Subtitles page opens on `face`.
    std::wstring ShownFace(const std::wstring& face) {
        g_setting.subFontStyle.SetFaceName(face);
        std::wstring shown;
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 2;
        frame.m_nRequestPage = 0;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 2, 0);
            ASSERT_NE(page, nullptr);
            HWND box = GetDlgItem(page, IDC_CB_SUBFONT);
            ASSERT_NE(box, nullptr);
            const LRESULT row = SendMessageW(box, CB_GETCURSEL, 0, 0);
            if (row >= 0) {
                const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, row, 0);
                std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
                SendMessageW(box, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text.data()));
                text.resize(wcslen(text.c_str()));
                shown = text;
            }
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        return shown;
    }
};

TEST_F(SubtitleFontBox, ShowsTheInstalledFamilyThatDrawsTheStoredFace) {
    // The stored default and Windows faces that many machines lack: each
    // shows itself when installed, else the family that stands in for it.
    for (const std::wstring face : {L"arial", L"Tahoma", L"Times New Roman"}) {
        const std::wstring family = vek::gdi::InstalledFamilyForFace(face);
        if (family.empty()) continue; // nothing draws it here
        const std::wstring shown = ShownFace(face);
        EXPECT_FALSE(shown.empty()) << "an empty font box for " << std::string(face.begin(), face.end());
        const std::wstring lowerShown = SubtitleFontLower(shown);
        const bool itself = lowerShown.compare(0, face.size(), SubtitleFontLower(face)) == 0;
        EXPECT_TRUE(itself || lowerShown == SubtitleFontLower(family))
            << std::string(shown.begin(), shown.end());
    }
}

} // namespace page_subtitle_font_test
