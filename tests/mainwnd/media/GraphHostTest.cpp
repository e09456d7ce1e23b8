// The window as the host its graph asks while it builds: a message font
// sized to the media reaches the video filter through the window.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "filters/yvf/IYvf.h"
#include "platform/com/ComPtr.h"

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

} // namespace graph_host_test
