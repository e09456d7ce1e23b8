// A request that names the product's own container (formats 1 and 2) goes to
// the file graph: the window has no graph object of the kind the format would
// ask for, and the current graph never becomes none.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

namespace container_graph_test {

using openpathtest::OpenPathFixture;

class ContainerGraph : public OpenPathFixture {};

TEST_F(ContainerGraph, ProductContainerFormatsOpenInTheFileGraph) {
    const std::string path = mainwndtest::MakeBarsAndTone("container-graph.mp4", 3);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        auto* request = new COpenMediaSrc;
        request->m_strPath = vek::text::Utf8ToWide(path);
        request->m_nMediaFormat = format;
        wnd->RequestOpen(request);
        ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() != MLS_OPENING; }, 60000));
        ASSERT_NE(wnd->Graph(), nullptr) << "the current graph was left as none";
        EXPECT_EQ(wnd->Graph()->GetGraphKind(), GraphKindFile);
        // Opened, or the user was told why not.
        EXPECT_TRUE(wnd->State() == MLS_OPEN || !wnd->errorBoxes.empty()) << "state " << wnd->State();
        wnd->RequestCloseMedia(TRUE);
        wnd->errorBoxes.clear();
    }
}

} // namespace container_graph_test
