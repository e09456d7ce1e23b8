// The window as the host its graph asks while it builds: a message font
// sized to the media reaches the video filter through the window. The names
// of captured frames come from what the graph and the playlist call the
// media.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "filters/yvf/IYvf.h"
#include "online/PlayListMain.h"
#include "platform/com/ComPtr.h"

#include <regex>

namespace graph_host_test {

using openpathtest::OpenPathFixture;

class GraphHost : public OpenPathFixture {
protected:
    vek::ComPtr<IYvf> VideoFilter() {
        vek::ComPtr<IYvf> yvf;
        CGraphMain* graph = wnd->Graph();
        vek::ComPtr<IBaseFilter> filter = graph ? graph->GetVideoFilter() : vek::ComPtr<IBaseFilter>();
        if (filter) filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
        return yvf;
    }
};

// With the message size following the picture, the graph sizes the font by
// the media's width once it knows it and hands it to the window, which gives
// it to the video filter.
TEST_F(GraphHost, TheMessageFontSizedToTheMediaReachesTheVideoFilter) {
    const std::string media = mainwndtest::MakeBarsAndTone("host-msgfont.mp4", 10, "320x240");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bMsgAutoSize = 1;
    g_setting.nCharsInMsgLine = 20;
    g_setting.msgFontStyle.Size = 90;
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    EXPECT_EQ(g_setting.msgFontStyle.Size, 32) << "320 pixels for 20 characters";
    vek::ComPtr<IYvf> yvf = VideoFilter();
    if (!yvf) GTEST_SKIP() << "no video filter in the graph";
    SFontStyle style{};
    ASSERT_EQ(yvf->getMsgFontStyle(&style), S_OK);
    EXPECT_EQ(style.Size, 32);
}

// A frame captured from a file played from the playlist is named after the
// playlist entry, inside the capture folder, with the position in ms.
TEST_F(GraphHost, ACapturedFrameIsNamedAfterThePlayedEntry) {
    const std::string media = mainwndtest::MakeBarsAndTone("host-capname.mp4", 10);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    wnd->AddFileToPlaylist({vek::text::Utf8ToWide(media)});
    wnd->PlayFirstPlaylistItem(FALSE);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000));
    ASSERT_TRUE(WaitPlaying());
    CMediaInfo* entry = wnd->m_pPlayList->GetCurrentItem();
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->m_strTitle.find(L"host-capname"), std::wstring::npos)
        << vek::text::WideToUtf8(entry->m_strTitle);
    {
        std::lock_guard<std::mutex> lock(wnd->m_captureLock);
        wnd->m_captureParams.folder = L"/cap";
        wnd->m_captureParams.format = 1;
    }
    g_setting.iVCapFileNameRule = 0;
    const std::wstring name = wnd->BuildCaptureFileName();
    EXPECT_TRUE(std::regex_match(
        name,
        std::wregex(L"/cap/" + std::regex_replace(entry->m_strTitle, std::wregex(LR"([.\-])"), LR"(\$&)") +
                    LR"(_\d{9}\.jpg)")))
        << vek::text::WideToUtf8(name);
}

} // namespace graph_host_test
