// yvf.so as the host meets it: loaded by file name, classes made through
// DllGetClassObject, registered with the merit "do not use", and the output
// types it offers.

#include "YvfTestSupport.h"

#include "tests/platform/media/MediaTestSupport.h"

#include "filters/yvf/YVF_Properties.h"

#include "platform/dshow/MediaTypeBuilder.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace moduletest {

using namespace yvftest;

// Hosts and registry entries refer to these classes by their text form, so a changed digit would
// break them without any compile error.
TEST(YvfModule, ClassIdsHaveTheirTextForms) {
    const struct {
        const GUID* guid;
        const wchar_t* text;
    } ids[] = {
        {&CLSID_YvfFilter, L"{4248B616-E69E-446D-B060-74DE04FC6E51}"},
        {&CLSID_YvfPropertyPage, L"{4248B600-E69E-446D-B060-74DE04FC6E51}"},
        {&IID_IYvf, L"{4248B615-E69E-446D-B060-74DE04FC6E51}"},
        {&IID_IYVSample, L"{84973517-2493-4CD1-BF8B-9E3A117B2139}"},
    };
    for (const auto& id : ids) {
        wchar_t text[64];
        // StringFromGUID2 returns 0 when the buffer is too small. The text needs 39 characters
        // with its end mark, so 64 is enough.
        ASSERT_GT(StringFromGUID2(*id.guid, text, 64), 0);
        EXPECT_STREQ(text, id.text);
    }
}

TEST(YvfModule, ServesTheFilterAndItsPage) {
    auto getClassObject = ModuleEntry("DllGetClassObject");
    ASSERT_TRUE(getClassObject);
    ComPtr<IBaseFilter> filter = CreateYvf();
    ASSERT_TRUE(filter);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YvfFilter);
    ComPtr<IYvf> yvf = YvfOf(filter.Get());
    EXPECT_TRUE(yvf);
    // A null result pointer has to be answered with an error code and must not be written to.
    EXPECT_EQ(filter->QueryInterface(IID_IYvf, nullptr), E_POINTER);

    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.GetAddressOf())), S_OK);
    // GetPages allocates the array and the caller has to free it with CoTaskMemFree, which is done
    // once the only entry has been read.
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_YvfPropertyPage);
    CoTaskMemFree(list.pElems);

    ComPtr<IClassFactory> factory;
    // The page comes straight from the module's class factory, so this test does not depend on the
    // module being registered.
    ASSERT_EQ(getClassObject(CLSID_YvfPropertyPage, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())),
              S_OK);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(page.GetAddressOf())), S_OK);
    // Disconnecting a page that was never connected.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
    // SetObjects expects an array of IUnknown pointers; the address of this one variable serves as
    // an array of length one.
    IUnknown* object = filter.Get();
    EXPECT_EQ(page->SetObjects(1, &object), S_OK);
    // The same call that failed above now succeeds, because a filter is connected. It also makes
    // the page let go of that filter before both are released.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    // GetPageInfo allocates the title for the caller, hence the CoTaskMemFree below.
    EXPECT_STREQ(info.pszTitle, L"YVF INFO");
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(yvf::CYVF_Properties::Caption(), std::wstring(L"Quindle Video Filter v") + yvf::kYvfFileVersion);

    // An identifier that belongs to no class. The module must refuse it with the code COM defines
    // for that and not hand out some other factory.
    ComPtr<IClassFactory> none;
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(getClassObject(other, IID_IClassFactory, reinterpret_cast<void**>(none.GetAddressOf())),
              CLASS_E_CLASSNOTAVAILABLE);
}

// Automatic graph building chooses among registered filters by merit, and "do not use" keeps a
// filter out of that choice. The test plays a real file and then looks at every filter the graph
// took.
TEST(YvfModule, RegisteredButNeverPickedByRender) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    auto registerServer = reinterpret_cast<HRESULT (*)()>(ModuleEntry("DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    // Registration has to come first. Without it the graph could not know the filter at all, and
    // its absence below would prove nothing.
    ASSERT_EQ(registerServer(), S_OK);
    const std::string path = mediatest::Sample("mp4");
    ASSERT_FALSE(path.empty());
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    ASSERT_TRUE(graph);
    ASSERT_TRUE(SUCCEEDED(graph->RenderFile(Wide(path).c_str(), nullptr)));
    ComPtr<IEnumFilters> filters;
    graph->EnumFilters(filters.GetAddressOf());
    ComPtr<IBaseFilter> f;
    ULONG fetched = 0;
    // ReleaseAndGetAddressOf drops the filter of the previous round before the next one is stored;
    // otherwise each round would leak a reference.
    while (filters->Next(1, f.ReleaseAndGetAddressOf(), &fetched) == S_OK) {
        CLSID clsid{};
        f->GetClassID(&clsid);
        EXPECT_NE(clsid, CLSID_YvfFilter);
    }
    // Yet it can be created through COM once registered.
    ComPtr<IBaseFilter> created;
    // Merit counts only when a graph searches for a filter. Creation by class identifier does not
    // look at it.
    EXPECT_EQ(CoCreateInstance(CLSID_YvfFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(created.GetAddressOf())),
              S_OK);
}

// The subtypes of the output table in order.
const GUID* const kTable[16] = {&MEDIASUBTYPE_YV12,   &MEDIASUBTYPE_YUY2,   &MEDIASUBTYPE_YVYU,   &MEDIASUBTYPE_UYVY,
                                &MEDIASUBTYPE_NV12,   &MEDIASUBTYPE_IYUV,   &MEDIASUBTYPE_RGB32,  &MEDIASUBTYPE_RGB32,
                                &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB24,  &MEDIASUBTYPE_RGB24,
                                &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB555};

// Reads the output pin's types in the order they are offered, which is the order of preference. An
// absent pin or a failed enumeration gives an empty list, which the caller's size check then
// reports.
std::vector<CMediaType> OfferedTypes(IBaseFilter* filter) {
    std::vector<CMediaType> types;
    ComPtr<IPin> out = PinOf(filter, PINDIR_OUTPUT);
    ComPtr<IEnumMediaTypes> list;
    if (!out || out->EnumMediaTypes(list.GetAddressOf()) != S_OK) return types;
    AM_MEDIA_TYPE* t = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &t, &fetched) == S_OK) {
        // CMediaType makes its own copy, format block included, so the enumerated type can be
        // freed right after.
        types.emplace_back(*t);
        DeleteMediaType(t);
    }
    return types;
}

// Each of the 16 table entries is offered twice, with a VideoInfo2 and with a VideoInfo format
// block. The entry the settings prefer moves to the front and the others keep their table order.
TEST(YvfModule, OutputTypesOfferEveryEntryOnceInEachFormPreferredFirst) {
    struct Case {
        const char* name;
        int mode, fourcc, width, height, rotate;
        int preferred;
        int outWidth, outHeight;
    };
    // Sizes are rounded up to a width divisible by four and an even height: 718 x 577 becomes 720
    // x 578. Turned, that is 578 x 720, and the new width is rounded once more to 580.
    const Case cases[] = {
        {"input's own format (none: YV12)", 0, 0, 720, 576, 0, 0, 720, 576},
        {"by screen depth, 1920 wide", 1, 0, 1920, 1080, 0, 0, 1920, 1080},
        {"chosen index", 2, 6, 718, 577, 0, 6, 720, 578},
        {"chosen index, turned", 2, 12, 718, 577, 1, 12, 580, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IBaseFilter> filter = CreateYvf();
        ComPtr<IYvf> yvf = YvfOf(filter.Get());
        ASSERT_TRUE(PinOf(filter.Get(), PINDIR_OUTPUT));
        yvf->setOutputMode(c.mode);
        yvf->setOutputFOURCC(c.fourcc);
        yvf->setRotateSrc(c.rotate);
        // Nothing is connected to the input here. This call supplies the picture size that a
        // connection would bring, so it comes before the types are listed.
        ASSERT_EQ(yvf->setForceConnection(1, c.width, c.height), S_OK);
        const auto types = OfferedTypes(filter.Get());
        ASSERT_EQ(types.size(), 32u);
        std::vector<int> order;
        for (int rank = 0; rank < 16; ++rank) {
            // Rank 0 is the preferred entry, the ranks up to its old place move back by one, and
            // later ones are unchanged. With 6 preferred the order is 6, 0, 1, 2, 3, 4, 5, 7 and
            // so on to 15; with 0 it is the plain table.
            const int index = rank == 0 ? c.preferred : (rank <= c.preferred ? rank - 1 : rank);
            order.push_back(index);
        }
        for (size_t i = 0; i < types.size(); ++i) {
            SCOPED_TRACE(i);
            const CMediaType& t = types[i];
            // Two types in a row belong to one entry, so i / 2 is the rank and an even i is the
            // VideoInfo2 form.
            EXPECT_EQ(*t.Subtype(), *kTable[order[i / 2]]);
            EXPECT_EQ(*t.FormatType(), i % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
            const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(t);
            ASSERT_TRUE(bmi);
            EXPECT_EQ(bmi->biWidth, c.outWidth);
            EXPECT_EQ(bmi->biHeight, c.outHeight);
            // From index 6 on the table holds each RGB subtype twice. The odd one of a pair is the
            // form that states its colour masks.
            const bool bitfields = order[i / 2] >= 6 && order[i / 2] % 2 == 1;
            EXPECT_EQ(bmi->biCompression == BI_BITFIELDS, bitfields);
            // VIDEOINFOHEADER2 has 112 bytes and VIDEOINFOHEADER 88. The bitfields forms add three
            // masks of 4 bytes, 12 in all.
            EXPECT_EQ(t.FormatLength(), (i % 2 == 0 ? 112u : 88u) + (bitfields ? 12u : 0u));
        }
    }
}

TEST(YvfModule, FrameRateLimitShowsInTheOfferedFrameTime) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // One second at 25 frames a second, so 25 pictures go in. A key frame every five pictures
    // keeps the groups short.
    const std::string path = mediatest::MakeMedia(
        "limit.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-g", "5"});
    ASSERT_FALSE(path.empty());
    DecodeOptions options;
    // Half the source's rate, so exactly every second picture has to be dropped.
    options.configure = [](IYvf* yvf) { yvf->setFpsLimite(12.5); };
    const DecodeResult result = DecodeFile(path, options);
    ASSERT_EQ(result.outputConnect, S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(result.outputType.Format());
    ASSERT_TRUE(vih);
    // Times are in units of 100 ns: 10000000 / 12.5 = 800000.
    EXPECT_EQ(vih->AvgTimePerFrame, 800000);
    // Every second frame passes, also among the pictures drained at the end.
    ASSERT_EQ(result.samples.size(), 13u);
    for (size_t i = 1; i < result.samples.size(); ++i)
        EXPECT_EQ(result.samples[i].start - result.samples[i - 1].start, 800000);
}

} // namespace moduletest
