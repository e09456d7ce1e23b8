// Where the control's subtitles and messages are drawn: the video decoder
// filter or the presenter with the video window, switched by SubtitleMode
// and EnableMessage, never lost in the switch.

#include "vekx/VekXCtrl.h"

#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "platform/text/TextConv.h"
#include "tests/vekx/VekxTestSupport.h"
#include "tools/vekxhost/VekxHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

namespace vekxtargets_test {

// Converts UTF-8 to a BSTR that the returned VARIANT owns. Put() frees it, so a value that goes
// anywhere else needs its own VariantClear.
VARIANT TargetsText(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    const std::wstring wide = vek::text::Utf8ToWide(text);
    v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return v;
}

VARIANT TargetsLong(long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// VT_BOOL holds VARIANT_TRUE, which is -1 and not 1, so the bool is mapped rather than cast.
VARIANT TargetsBool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// What each painter of the open media is doing.
struct Painters {
    // The flags start at -1, which is neither on nor off, so a getter that writes nothing fails a
    // comparison with 0 or 1 either way.
    int filterSub = -1;
    void* filterProvider = nullptr;
    void* windowProvider = nullptr;
    BOOL presenterSub = -1;
    int filterMsg = -1;
    BOOL presenterMsg = -1;
    std::wstring filterText, presenterText;
};

// Holds one control with a generated clip. The tests change properties through the host as a page
// would, then call Read() to ask the painters themselves what they were told.
class VekXCtrlTargets : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* bin = std::getenv("VEK_BIN_DIR")) SetSuiteModuleFolder(vek::text::Utf8ToWide(bin) + L"/");
        // A skip here returns before the control exists. The test body is then not run but
        // TearDown still is, which is why it checks control for null.
        if (!vekx_test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg";
        clip = dir.Path("clip.mp4");
        ASSERT_EQ(vekx_test::RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-pix_fmt",
                                         "yuv420p", clip}),
                  0);
        control = new CVekXCtrl;
        // The test's own reference keeps the pointer usable after host.Destroy(), until TearDown
        // releases it.
        control->AddRef();
        ASSERT_EQ(host.Adopt(static_cast<IDispatch*>(control)), S_OK);
    }
    void TearDown() override {
        host.Destroy();
        if (control) control->Release();
        SetSuiteModuleFolder(L"");
    }
    // Takes over the value: the VARIANT is cleared here even when the put fails, so a caller must
    // not use a BSTR it passed in again.
    void Put(const std::wstring& name, VARIANT value) {
        EXPECT_EQ(host.Put(name, value), S_OK) << vek::text::WideToUtf8(name);
        VariantClear(&value);
    }
    // Plays the clip before the subtitle is set, then fetches the painters from the running graph.
    // Read() needs the yvf that this fills in.
    void OpenWithSubtitle() {
        // The only SYNC is at 0 and none follows to end it, so the text is due at every position
        // of the clip and the checks need no seeking.
        const auto sami = dir.Write("s.smi", "<SAMI><BODY><SYNC Start=0><P Class=KRCC>Always shown</BODY></SAMI>");
        Put(L"Url", TargetsText(clip));
        ASSERT_EQ(host.Call(L"play", {}, nullptr), S_OK);
        Put(L"SubUrl", TargetsText(sami.string()));
        ASSERT_NE(control->CurrentSubtitle(), nullptr);
        ASSERT_TRUE(control->CurrentGraph());
        yvf.Reset();
        auto filter = control->CurrentGraph()->GetVideoFilter();
        ASSERT_TRUE(filter);
        ASSERT_EQ(filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf())), S_OK);
        presenter = control->CurrentGraph()->GetPresenter();
    }
    // Takes a snapshot, so it has to be called again after each change. Without a presenter its
    // fields keep their initial values, and the tests check them only when there is one.
    Painters Read() {
        Painters p;
        yvf->getSubActive(&p.filterSub);
        yvf->getSubPicProvider(&p.filterProvider);
        if (control->VideoWindow()) p.windowProvider = control->VideoWindow()->GetSubPicProvider();
        yvf->getMsgActive(&p.filterMsg);
        wchar_t* text = nullptr;
        if (yvf->getMsgText(&text) == S_OK && text) p.filterText = text;
        if (presenter) {
            presenter->getSubActive(&p.presenterSub);
            presenter->getMsgActive(&p.presenterMsg);
            const wchar_t* shown = nullptr;
            if (presenter->getMsgText(&shown) == S_OK && shown) p.presenterText = shown;
        }
        return p;
    }

    vekx_test::TempDir dir;
    std::string clip;
    vekxhost::Host host;
    CVekXCtrl* control = nullptr;
    // A reference of our own, so the filter can still be asked after the media is closed.
    vek::ComPtr<IYvf> yvf;
    // Can be empty; the tests then expect the filter to do the drawing.
    PresenterPtr presenter;
};

TEST_F(VekXCtrlTargets, SubtitlesStayShownWhateverTheTarget) {
    OpenWithSubtitle();
    // The filter and the video window always hold the provider, so a switch
    // only moves the drawing.
    EXPECT_EQ(Read().filterProvider, static_cast<void*>(control->CurrentSubtitle()));
    EXPECT_EQ(Read().windowProvider, static_cast<void*>(control->CurrentSubtitle()));
    const bool hasPresenter = static_cast<bool>(presenter);
    // Mode 1 asks for the presenter and mode 0 for the filter. With no presenter, {1, true}
    // becomes filterDraws = true, presenterDraws = false: the filter steps in and the subtitle is
    // not lost.
    struct Step {
        long mode;
        bool enabled;
        bool filterDraws;
        bool presenterDraws;
    } steps[] = {
        {1, true, !hasPresenter, hasPresenter}, {0, true, true, false},  {1, true, !hasPresenter, hasPresenter},
        {0, false, false, false},               {0, true, true, false},  {1, false, false, false},
        {1, true, !hasPresenter, hasPresenter},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "mode " << s.mode << " enabled " << s.enabled);
        // The mode goes first, so {1, false} after {0, true} switches the target while subtitles
        // are still on and only then turns them off.
        Put(L"SubtitleMode", TargetsLong(s.mode));
        Put(L"EnableSubtitle", TargetsBool(s.enabled));
        VARIANT got;
        VariantInit(&got);
        ASSERT_EQ(host.Get(L"SubtitleMode", &got), S_OK);
        // The property reads back what was written even when there is no presenter to honour it;
        // UsesPresenterSubtitles() tells the target really in use.
        EXPECT_EQ(got.lVal, s.mode);
        EXPECT_EQ(control->UsesPresenterSubtitles(), s.mode != 0 && hasPresenter);
        const Painters p = Read();
        EXPECT_EQ(p.filterSub, s.filterDraws ? 1 : 0);
        // Turning subtitles off clears only the active flag; the provider stays attached.
        EXPECT_EQ(p.filterProvider, static_cast<void*>(control->CurrentSubtitle()));
        if (hasPresenter) EXPECT_EQ(p.presenterSub, s.presenterDraws ? TRUE : FALSE);
        // The video window paints with the presenter.
        if (s.presenterDraws)
            EXPECT_TRUE(host.PumpUntil([&] { return control->SubtitleText() == L"Always shown"; }, 10000));
        else
            EXPECT_EQ(control->SubtitleText(), L"");
    }
    // A new subtitle keeps the target; closing the media takes it from the painters.
    Put(L"SubtitleMode", TargetsLong(0));
    // The last step left subtitles enabled, so with mode 0 the filter must be drawing the new file
    // too.
    const auto other = dir.Write("t.smi", "<SAMI><BODY><SYNC Start=0><P Class=KRCC>Other</BODY></SAMI>");
    Put(L"SubUrl", TargetsText(other.string()));
    Painters p = Read();
    EXPECT_EQ(p.filterSub, 1);
    EXPECT_EQ(p.filterProvider, static_cast<void*>(control->CurrentSubtitle()));
    EXPECT_EQ(p.windowProvider, static_cast<void*>(control->CurrentSubtitle()));
    ASSERT_EQ(host.Call(L"stop", {}, nullptr), S_OK);
    control->CloseMedia();
    p = Read(); // the filter object outlives the graph here: we hold it
    EXPECT_EQ(p.filterProvider, nullptr);
    EXPECT_EQ(p.windowProvider, nullptr);
}

TEST_F(VekXCtrlTargets, MessagesReachTheFilterAndThePresenter) {
    OpenWithSubtitle();
    ASSERT_TRUE(control->OnCommandId(CVekXCtrl::kCmdMute));
    // The painters get the status text in brackets: "Mute On" arrives as "[ Mute On ]".
    const std::wstring shown = L"[ " + control->StatusText() + L" ]";
    ASSERT_GT(control->StatusText().size(), 0u);
    Painters p = Read();
    EXPECT_EQ(p.filterText, shown);
    if (presenter) EXPECT_EQ(p.presenterText, shown);
    // With a presenter, it draws the messages unless told otherwise.
    const bool hasPresenter = static_cast<bool>(presenter);
    EXPECT_EQ(p.filterMsg, hasPresenter ? 0 : 1);
    if (hasPresenter) EXPECT_EQ(p.presenterMsg, TRUE);
    // Target 0 hands the messages to the filter. Without a presenter it drew them already, and its
    // flag stays 1.
    control->ApplyMessageTarget(0);
    p = Read();
    EXPECT_EQ(p.filterMsg, 1);
    if (hasPresenter) EXPECT_EQ(p.presenterMsg, FALSE);
    // The filter is the one drawing now, so its flag must drop, and the presenter must not take
    // over in its place.
    Put(L"EnableMessage", TargetsBool(false));
    p = Read();
    EXPECT_EQ(p.filterMsg, 0);
    if (hasPresenter) EXPECT_EQ(p.presenterMsg, FALSE);
}

TEST_F(VekXCtrlTargets, TheSubtitleSizeReachesTheFilter) {
    OpenWithSubtitle();
    // The font size is worked out from the video width, so the test waits until the width is
    // known.
    ASSERT_TRUE(host.PumpUntil([&] { return control->GetVideoWidth() == 320; }, 10000));
    for (long size : {0L, 2L}) {
        Put(L"SubtitleSize", TargetsLong(size));
        SFontStyle style;
        // Cleared so that a size left unwritten by the getter cannot pass for the right one.
        style.Size = 0;
        ASSERT_EQ(yvf->getSubFontStyle(&style), S_OK);
        EXPECT_EQ(style.Size, control->SubtitleFontSize()) << size;
        if (presenter) {
            SFontStyle drawn;
            ASSERT_EQ(presenter->getSubFontStyle(&drawn), S_OK);
            EXPECT_EQ(drawn.Size, control->SubtitleFontSize()) << size;
        }
    }
    // 2 x 320 / 54 and 2 x 320 / 34.
    EXPECT_EQ(control->SubtitleFontSize(), 18);
}

} // namespace vekxtargets_test
