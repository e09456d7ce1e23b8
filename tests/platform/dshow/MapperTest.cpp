// The filter mapper (matching by merit and type, with wildcards; FilterData
// and IAMFilterData; the older IFilterMapper) and the system device
// enumerator with its monikers (display names parsed back, binding, property
// bags, empty categories).

#include "tests/platform/dshow/TestFilters.h"

#include "platform/dshow/DeviceMoniker.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/FilterRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace dshowtest;

// A fresh GUID on each call keeps a test's registrations apart from filters already known to the
// mapper, so Matching can pick them out by CLSID alone.
CLSID NewClsidMapper() {
    CLSID clsid{};
    CoCreateGuid(&clsid);
    return clsid;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed creation
// is therefore reported here, while the null pointer still goes back to the caller.
ComPtr<IFilterMapper2> Mapper() {
    ComPtr<IFilterMapper2> mapper;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(mapper.ReleaseAndGetAddressOf())),
              S_OK);
    return mapper;
}

// The result of BindToStorage is dropped, so a null bag is the only sign of failure. ClsidOf and
// ReadFilterData test for it; ReadString dereferences its bag and needs one that is not null.
ComPtr<IPropertyBag> BagOf(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf()));
    return bag;
}

// Gives an empty string for a missing value and for one that is not a BSTR, so a caller cannot
// tell these from a stored empty string. The text is copied out before VariantClear frees the
// BSTR.
std::wstring ReadString(IPropertyBag* bag, const wchar_t* name) {
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// Starts from GUID_NULL, so a moniker without a property bag compares unequal to every CLSID the
// tests look for and the enumeration loops pass over it.
CLSID ClsidOf(IMoniker* moniker) {
    CLSID clsid = GUID_NULL;
    ComPtr<IPropertyBag> bag = BagOf(moniker);
    if (bag) GuidFromString(ReadString(bag.Get(), L"CLSID"), clsid);
    return clsid;
}

// Copies the registration blob out of the moniker's property bag. A missing bag, a failed read or
// a value that is not a byte array all give an empty vector, which callers have to check before
// reading at fixed offsets.
std::vector<BYTE> ReadFilterData(IMoniker* moniker) {
    std::vector<BYTE> bytes;
    ComPtr<IPropertyBag> bag = BagOf(moniker);
    VARIANT value;
    VariantInit(&value);
    if (bag && SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1)) {
        // These starting bounds describe an empty array: if neither bound call writes its result,
        // the length below is -1 - 0 + 1 = 0.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            const BYTE* begin = static_cast<const BYTE*>(data);
            // SAFEARRAY bounds are inclusive, hence the + 1: bounds 0 and 95 mean 96 bytes. The
            // copy has to be made while the array is still locked for access.
            bytes.assign(begin, begin + (upper - lower + 1));
            SafeArrayUnaccessData(value.parray);
        }
    }
    // Destroys the array, which must be unlocked by now: a SAFEARRAY with an outstanding
    // SafeArrayAccessData lock cannot be freed.
    VariantClear(&value);
    return bytes;
}

// GetDisplayName hands over a task-allocated string that the caller must free. CoTaskMemFree
// accepts null, so the failure path needs no branch of its own and simply returns empty text.
std::wstring DisplayName(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    std::wstring text;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)) && name) text = name;
    CoTaskMemFree(name);
    return text;
}

// The mapper's answer, kept to the given classes, in order.
std::vector<CLSID> Matching(IFilterMapper2* mapper, const std::vector<CLSID>& among, BOOL exact, DWORD merit,
                            std::vector<GUID> inputTypes, BOOL render = FALSE, std::vector<GUID> outputTypes = {}) {
    ComPtr<IEnumMoniker> list;
    std::vector<CLSID> found;
    // Types arrive as a flat list of major and minor GUIDs, so {Audio, sub1, Video, other} is four
    // GUIDs but two types, hence the division by 2. An empty list passes FALSE, 0 and null, which
    // leaves that side of the filter out of the search. Mediums and pin categories are always null
    // here.
    HRESULT hr = mapper->EnumMatchingFilters(
        list.ReleaseAndGetAddressOf(), 0, exact, merit, !inputTypes.empty(), static_cast<DWORD>(inputTypes.size() / 2),
        inputTypes.empty() ? nullptr : inputTypes.data(), nullptr, nullptr, render, !outputTypes.empty(),
        static_cast<DWORD>(outputTypes.size() / 2), outputTypes.empty() ? nullptr : outputTypes.data(), nullptr,
        nullptr);
    // S_OK is expected even where a test wants no filter back: finding nothing is an empty
    // enumeration, not an error code.
    EXPECT_EQ(hr, S_OK);
    if (!list) return found;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        // Compares with S_OK rather than using SUCCEEDED, because Next reports the end with
        // S_FALSE, which is a success code and would keep the loop running.
        if (list->Next(1, moniker.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        const CLSID clsid = ClsidOf(moniker.Get());
        // Filters registered outside the test may match too, above all those with wildcard types.
        // Dropping them here lets the tests compare whole vectors, and appending in enumeration
        // order keeps the merit order visible.
        if (std::find(among.begin(), among.end(), clsid) != among.end()) found.push_back(clsid);
    }
    return found;
}

// A REGFILTER2 (version 2) with one input pin of a type and, optionally, an output pin.
struct Registration {
    // The structures point into this same object: rf2 to pins, pins to inType and outType, and
    // those to the GUID members. A copy would still point into the source object, so use a
    // Registration where it was built and keep it alive through the RegisterFilter call.
    REGPINTYPES inType;
    REGPINTYPES outType;
    REGFILTERPINS2 pins[2] = {};
    REGFILTER2 rf2{};
    // Own copies of the constructor's GUIDs, so that the pointers in inType and outType do not
    // depend on how long the arguments live.
    GUID inMajor, inMinor, outMajor, outMinor;

    Registration(DWORD merit, const GUID& major, const GUID& minor, bool rendered = false,
                 const GUID* outSubtype = nullptr)
        : inMajor(major), inMinor(minor), outMajor(major), outMinor(outSubtype ? *outSubtype : GUID_NULL) {
        inType = {&inMajor, &inMinor};
        outType = {&outMajor, &outMinor};
        pins[0].dwFlags = rendered ? REG_PINFLAG_B_RENDERER : 0;
        pins[0].nMediaTypes = 1;
        pins[0].lpMediaType = &inType;
        pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
        pins[1].nMediaTypes = 1;
        pins[1].lpMediaType = &outType;
        // Version 2 tells the reader of REGFILTER2 that the union holds cPins2 and rgPins2 rather
        // than the version 1 pin list.
        rf2.dwVersion = 2;
        rf2.dwMerit = merit;
        // pins[1] is filled in either way, but without an output subtype the count is 1 and the
        // mapper is not told of it. In the first test ra therefore registers one pin and rc two.
        rf2.cPins2 = outSubtype ? 2 : 1;
        rf2.rgPins2 = pins;
    }
};

TEST(FilterMapper, MatchesByMeritAndTypeWithWildcards) {
    ComPtr<IFilterMapper2> mapper = Mapper();
    const GUID sub1 = UniqueSubtype(), sub2 = UniqueSubtype(), other = UniqueSubtype();
    const CLSID a = NewClsidMapper(), b = NewClsidMapper(), c = NewClsidMapper(), d = NewClsidMapper(), e = NewClsidMapper();
    Registration ra(MERIT_NORMAL, MEDIATYPE_Video, sub1);
    Registration rb(MERIT_PREFERRED, MEDIATYPE_Video, GUID_NULL);             // any video subtype
    Registration rc(MERIT_UNLIKELY, MEDIATYPE_Video, sub1, false, &sub2);     // sub1 -> sub2
    Registration rd(MERIT_DO_NOT_USE, MEDIATYPE_Video, sub1);                 // never chosen
    // The + 1 puts e just ahead of a, so their order is settled by merit and not left to a tie.
    Registration re(MERIT_NORMAL + 1, MEDIATYPE_Video, sub1, true);           // a renderer
    // The null arguments are the moniker wanted back, the category and the instance name. With no
    // category given, the filter goes into the default one, which is why UnregisterFilter below is
    // also called with null.
    ASSERT_EQ(mapper->RegisterFilter(a, L"A", nullptr, nullptr, nullptr, &ra.rf2), S_OK);
    ASSERT_EQ(mapper->RegisterFilter(b, L"B", nullptr, nullptr, nullptr, &rb.rf2), S_OK);
    ASSERT_EQ(mapper->RegisterFilter(c, L"C", nullptr, nullptr, nullptr, &rc.rf2), S_OK);
    ASSERT_EQ(mapper->RegisterFilter(d, L"D", nullptr, nullptr, nullptr, &rd.rf2), S_OK);
    ASSERT_EQ(mapper->RegisterFilter(e, L"E", nullptr, nullptr, nullptr, &re.rf2), S_OK);
    const std::vector<CLSID> ours{a, b, c, d, e};

    // By merit, highest first; below the minimum left out.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, sub1}),
              (std::vector<CLSID>{b, e, a, c}));
    // The minimum is inclusive: a sits exactly at MERIT_NORMAL and stays, while c at
    // MERIT_UNLIKELY drops out.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_NORMAL, {MEDIATYPE_Video, sub1}),
              (std::vector<CLSID>{b, e, a}));
    // With a minimum of 0 even MERIT_DO_NOT_USE passes, so d appears, in last place. It was the
    // merit limit that kept it out above, not its type.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, 0, {MEDIATYPE_Video, sub1}),
              (std::vector<CLSID>{b, e, a, c, d}));
    // Exact: a registered wildcard no longer matches.
    EXPECT_EQ(Matching(mapper.Get(), ours, TRUE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, sub1}),
              (std::vector<CLSID>{e, a, c}));
    // The caller's wildcard matches every subtype.
    EXPECT_EQ(Matching(mapper.Get(), ours, TRUE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, GUID_NULL}),
              (std::vector<CLSID>{b, e, a, c}));
    // Another subtype: only the registered wildcard.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, other}),
              (std::vector<CLSID>{b}));
    // The wildcard of b covers only the subtype; its major type is still video, so an audio
    // request finds none of the five.
    EXPECT_TRUE(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Audio, sub1}).empty());
    // Several input types: any of them.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Audio, sub1, MEDIATYPE_Video, other}),
              (std::vector<CLSID>{b}));
    // Audio fails on the major type for all five. Video with sub2 fails too: exact matching rules
    // out the wildcard of b, and c has sub2 only on its output pin, which does not count as an
    // input.
    EXPECT_EQ(Matching(mapper.Get(), ours, TRUE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Audio, sub1, MEDIATYPE_Video, sub2}),
              (std::vector<CLSID>{}));
    // Renderers only.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, sub1}, TRUE),
              (std::vector<CLSID>{e}));
    // By output type.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {}, FALSE, {MEDIATYPE_Video, sub2}),
              (std::vector<CLSID>{c}));
    // Both sides must hold at once. a, b and e accept sub1 but registered no output pin, which
    // leaves c.
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, sub1}, FALSE,
                       {MEDIATYPE_Video, sub2}),
              (std::vector<CLSID>{c}));

    // Unregistering takes a filter out; a second time it is not found.
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, b), S_OK);
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, b), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Matching(mapper.Get(), ours, FALSE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Video, sub1}),
              (std::vector<CLSID>{e, a, c}));
    // b is missing from this list because it was unregistered above, and a further attempt would
    // return the not-found error.
    for (const CLSID& clsid : {a, c, d, e}) EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, clsid), S_OK);
}

TEST(FilterMapper, CategoriesBelowDoNotUseAreNotSearched) {
    ComPtr<IFilterMapper2> mapper = Mapper();
    const GUID sub = UniqueSubtype();
    const CLSID inCapture = NewClsidMapper(), category = NewClsidMapper();
    // One registration serves both filters below, so they differ only in category and a different
    // search result can come from nothing else.
    Registration r(MERIT_PREFERRED, MEDIATYPE_Video, sub);
    ASSERT_EQ(mapper->RegisterFilter(inCapture, L"Capture", nullptr, &CLSID_VideoInputDeviceCategory, nullptr, &r.rf2),
              S_OK);
    // Merit and type both fit and the minimum is 0, so only the category can be what keeps this
    // filter out.
    EXPECT_TRUE(Matching(mapper.Get(), {inCapture}, FALSE, 0, {MEDIATYPE_Video, sub}).empty());
    // A new category with a merit above MERIT_DO_NOT_USE is searched.
    ASSERT_EQ(mapper->CreateCategory(category, MERIT_NORMAL, L"Test category"), S_OK);
    const CLSID inNew = NewClsidMapper();
    ASSERT_EQ(mapper->RegisterFilter(inNew, L"New", nullptr, &category, nullptr, &r.rf2), S_OK);
    // inCapture is still registered and is among the classes looked for, so this also shows that
    // the new category did not bring the capture category into the search.
    EXPECT_EQ(Matching(mapper.Get(), {inCapture, inNew}, FALSE, 0, {MEDIATYPE_Video, sub}),
              std::vector<CLSID>{inNew});
    // Removal has to name the category used for registering. A filter left behind here could also
    // break CaptureAndTunerCategoriesAreEmpty, which expects this category to have no entries.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, inCapture), S_OK);
    EXPECT_EQ(mapper->UnregisterFilter(&category, nullptr, inNew), S_OK);
}

TEST(FilterMapper, FilterDataRoundTrip) {
    ComPtr<IFilterMapper2> mapper = Mapper();
    const GUID sub1 = UniqueSubtype(), sub2 = UniqueSubtype();
    const CLSID clsid = NewClsidMapper();
    // The offset makes the merit differ from any plain MERIT constant, so the checks below show
    // that this very value went through the blob.
    Registration r(MERIT_NORMAL + 0x123, MEDIATYPE_Audio, sub1, false, &sub2);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(mapper->RegisterFilter(clsid, L"Round trip", moniker.ReleaseAndGetAddressOf(), nullptr, nullptr, &r.rf2),
              S_OK);
    ASSERT_TRUE(moniker);
    ComPtr<IPropertyBag> bag = BagOf(moniker.Get());
    ASSERT_TRUE(bag);
    EXPECT_EQ(ReadString(bag.Get(), L"FriendlyName"), L"Round trip");
    EXPECT_EQ(ReadString(bag.Get(), L"CLSID"), GuidToString(clsid));
    const std::vector<BYTE> blob = ReadFilterData(moniker.Get());
    // Guards the fixed-offset reads that follow, since ReadFilterData returns an empty vector on
    // failure.
    ASSERT_GE(blob.size(), 16u);
    DWORD version = 0, merit = 0;
    // The blob opens with the version at byte 0 and the merit at byte 4. memcpy reads them without
    // assuming that the byte buffer is aligned for a DWORD.
    std::memcpy(&version, blob.data(), 4);
    std::memcpy(&merit, blob.data() + 4, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(merit, static_cast<DWORD>(MERIT_NORMAL + 0x123));

    ComPtr<IAMFilterData> data;
    // IAMFilterData is reached by QueryInterface on the mapper object itself, not by creating
    // another class.
    ASSERT_EQ(mapper->QueryInterface(IID_IAMFilterData, reinterpret_cast<void**>(data.ReleaseAndGetAddressOf())), S_OK);
    BYTE* out = nullptr;
    ASSERT_EQ(data->ParseFilterData(const_cast<BYTE*>(blob.data()), static_cast<ULONG>(blob.size()), &out), S_OK);
    ASSERT_TRUE(out);
    // out does not address the structure itself but a pointer to it, hence the extra dereference.
    REGFILTER2* parsed = *reinterpret_cast<REGFILTER2**>(out);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dwVersion, 2u);
    EXPECT_EQ(parsed->dwMerit, static_cast<DWORD>(MERIT_NORMAL + 0x123));
    // Fatal on a mismatch, because the checks below index rgPins2[0] and rgPins2[1].
    ASSERT_EQ(parsed->cPins2, 2u);
    // Zero means neither a renderer nor an output: the pin was registered with rendered set to
    // false.
    EXPECT_EQ(parsed->rgPins2[0].dwFlags, 0u);
    ASSERT_EQ(parsed->rgPins2[0].nMediaTypes, 1u);
    EXPECT_EQ(*parsed->rgPins2[0].lpMediaType[0].clsMajorType, MEDIATYPE_Audio);
    EXPECT_EQ(*parsed->rgPins2[0].lpMediaType[0].clsMinorType, sub1);
    EXPECT_EQ(parsed->rgPins2[1].dwFlags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
    EXPECT_EQ(*parsed->rgPins2[1].lpMediaType[0].clsMinorType, sub2);

    // CreateFilterData makes the same blob again.
    BYTE* again = nullptr;
    ULONG size = 0;
    ASSERT_EQ(data->CreateFilterData(parsed, &again, &size), S_OK);
    // Vector equality compares length as well as content, so trailing bytes would fail the check
    // too.
    EXPECT_EQ(std::vector<BYTE>(again, again + size), blob);
    CoTaskMemFree(again);
    // parsed is the input to CreateFilterData, so it can be released only after that call.
    CoTaskMemFree(parsed);

    // A damaged blob is refused.
    std::vector<BYTE> broken(blob.begin(), blob.begin() + 20);
    // Clears the pointer left from the successful parse; otherwise the null check below would be
    // looking at the old value.
    out = nullptr;
    // The first 20 bytes still hold an intact version and merit, so the refusal has to come from
    // the data cut off after them.
    EXPECT_TRUE(FAILED(data->ParseFilterData(broken.data(), static_cast<ULONG>(broken.size()), &out)));
    EXPECT_EQ(out, nullptr);
    mapper->UnregisterFilter(nullptr, nullptr, clsid);
}

TEST(FilterMapper, OlderInterface) {
    ComPtr<IFilterMapper> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void**>(mapper.ReleaseAndGetAddressOf())),
              S_OK);
    const CLSID clsid = NewClsidMapper();
    const GUID sub = UniqueSubtype();
    // The older interface builds a registration in steps, and the order matters: first the filter,
    // then a pin under its CLSID, then a type under the pin's name.
    ASSERT_EQ(mapper->RegisterFilter(clsid, L"Old style", MERIT_NORMAL), S_OK);
    // The four flags are rendered, output, zero instances allowed and many instances allowed, so
    // this is a single rendered input pin. That is what lets the searches for renderers below find
    // it.
    ASSERT_EQ(mapper->RegisterPin(clsid, L"In", TRUE, FALSE, FALSE, FALSE, GUID_NULL, nullptr), S_OK);
    ASSERT_EQ(mapper->RegisterPinType(clsid, L"In", MEDIATYPE_Text, sub), S_OK);
    // A type can be added only to a pin that was registered before; an unknown pin name gives the
    // not-found error.
    EXPECT_EQ(mapper->RegisterPinType(clsid, L"Missing", MEDIATYPE_Text, sub), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    ComPtr<IEnumRegFilters> list;
    // Asks for renderers with a matching input. The output side is switched off by FALSE, so the
    // two GUID_NULL values after it are only placeholders.
    ASSERT_EQ(mapper->EnumMatchingFilters(list.ReleaseAndGetAddressOf(), MERIT_DO_NOT_USE + 1, TRUE, MEDIATYPE_Text, sub,
                                          TRUE, FALSE, GUID_NULL, GUID_NULL),
              S_OK);
    bool found = false;
    for (;;) {
        REGFILTER* filter = nullptr;
        ULONG fetched = 0;
        if (list->Next(1, &filter, &fetched) != S_OK) break;
        if (filter->Clsid == clsid) {
            found = true;
            EXPECT_STREQ(filter->Name, L"Old style");
        }
        // The caller owns each returned REGFILTER. Name is read through it, so it is freed only
        // after the comparison.
        CoTaskMemFree(filter);
    }
    EXPECT_TRUE(found);
    // The same filter through the newer interface.
    EXPECT_EQ(Matching(Mapper().Get(), {clsid}, TRUE, MERIT_DO_NOT_USE + 1, {MEDIATYPE_Text, sub}, TRUE),
              std::vector<CLSID>{clsid});
    EXPECT_EQ(mapper->UnregisterFilter(clsid), S_OK);
    // The widest search, with no minimum merit and inexact matching, so an empty answer means the
    // filter is gone and not merely filtered out. It also shows that removal through the older
    // interface reaches the newer one.
    EXPECT_TRUE(Matching(Mapper().Get(), {clsid}, FALSE, 0, {MEDIATYPE_Text, sub}).empty());
}

// CreateClassEnumerator answers S_FALSE with a null enumerator for a category without entries.
// Callers name the result they expect and must check the pointer before calling Next.
ComPtr<IEnumMoniker> Category(const CLSID& category, HRESULT expected = S_OK) {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void**>(devices.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IEnumMoniker> list;
    EXPECT_EQ(devices->CreateClassEnumerator(category, list.ReleaseAndGetAddressOf(), 0), expected);
    return list;
}

TEST(DeviceEnumerator, MonikersRoundTripAndBind) {
    ComPtr<IEnumMoniker> list = Category(CLSID_LegacyAmFilterCategory);
    ASSERT_TRUE(list);
    ComPtr<IMoniker> fileSource;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (list->Next(1, moniker.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        // The assignment takes a reference of its own, so the moniker outlives this round of the
        // loop.
        if (ClsidOf(moniker.Get()) == CLSID_AsyncReader) fileSource = moniker;
    }
    ASSERT_TRUE(fileSource);
    const std::wstring name = DisplayName(fileSource.Get());
    // The sw form is made of the category GUID, a backslash and the filter's CLSID. The cm form in
    // the next test ends in a name instead.
    EXPECT_EQ(name, L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
    // The temporary bag lives until the end of the full expression, so the raw pointer from Get()
    // stays valid throughout ReadString.
    EXPECT_EQ(ReadString(BagOf(fileSource.Get()).Get(), L"FriendlyName"), L"File Source (Async)");

    // The display name parses back into an equal moniker that binds to the filter.
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMoniker> parsed;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context.Get(), name.c_str(), &eaten, parsed.ReleaseAndGetAddressOf()), S_OK);
    // The parser must consume the whole name; a smaller count would mean trailing text was left
    // unread.
    EXPECT_EQ(eaten, name.size());
    // IsEqual reports a difference as S_FALSE, also a success code, so the check needs S_OK
    // exactly.
    EXPECT_EQ(parsed->IsEqual(fileSource.Get()), S_OK);
    EXPECT_EQ(DisplayName(parsed.Get()), name);
    ComPtr<IBaseFilter> filter;
    // Binds the parsed moniker and not the enumerated one, which shows that the display name alone
    // is enough to create the filter.
    ASSERT_EQ(parsed->BindToObject(context.Get(), nullptr, IID_IBaseFilter,
                                   reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(ClassOf(filter.Get()), CLSID_AsyncReader);

    // Bad names.
    EXPECT_EQ(MkParseDisplayName(context.Get(), L"@device:xx:{nothing}", &eaten, parsed.ReleaseAndGetAddressOf()),
              MK_E_SYNTAX);
    // Neither the @device prefix nor a complete GUID, so this too is refused as a syntax error.
    EXPECT_EQ(MkParseDisplayName(context.Get(), L"clsid:1234", &eaten, parsed.ReleaseAndGetAddressOf()), MK_E_SYNTAX);
}

TEST(DeviceEnumerator, ClassManagerDevicesCarryTheirProperties) {
    // A device in the audio renderer category, as the audio output registers its sinks.
    const CLSID clsid = NewClsidMapper();
    vek::dshow::FilterRegistration registration;
    registration.merit = MERIT_PREFERRED;
    registration.pins.push_back(InputPin(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true));
    // Goes straight to the FilterRegistry singleton instead of through the mapper. The enumerator
    // created over COM finds the entry below, so both work on the same registry. The last argument
    // adds a value that later shows up in the property bag.
    vek::dshow::FilterRegistry::Get().Register(clsid, L"Test Speakers", CLSID_AudioRendererCategory, L"Test Speakers",
                                               registration, {{L"DevicePath", std::wstring(L"test:sink:1")}});
    ComPtr<IEnumMoniker> list = Category(CLSID_AudioRendererCategory);
    ASSERT_TRUE(list);
    ComPtr<IMoniker> device;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (list->Next(1, moniker.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        // Looks for the generated CLSID, since the category may hold other devices and a name need
        // not be unique.
        if (ClsidOf(moniker.Get()) == clsid) device = moniker;
    }
    ASSERT_TRUE(device);
    const std::wstring name = DisplayName(device.Get());
    EXPECT_EQ(name, L"@device:cm:{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}\\Test Speakers");
    ComPtr<IPropertyBag> bag = BagOf(device.Get());
    EXPECT_EQ(ReadString(bag.Get(), L"FriendlyName"), L"Test Speakers");
    EXPECT_EQ(ReadString(bag.Get(), L"DevicePath"), L"test:sink:1");
    VARIANT value;
    VariantInit(&value);
    // Calls Read directly because ReadString returns an empty string for a missing value and could
    // not show that the read failed.
    EXPECT_TRUE(FAILED(bag->Read(L"NoSuchValue", &value, nullptr)));
    ComPtr<IMoniker> parsed;
    ULONG eaten = 0;
    // A bind context is required for parsing: the same name that parses below is refused when the
    // context is null.
    EXPECT_EQ(MkParseDisplayName(nullptr, name.c_str(), &eaten, parsed.ReleaseAndGetAddressOf()), E_INVALIDARG);
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(MkParseDisplayName(context.Get(), name.c_str(), &eaten, parsed.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(parsed->IsEqual(device.Get()), S_OK);
    // DevicePath is not part of the display name, so reading it here shows that the parsed moniker
    // leads back to the registered entry.
    EXPECT_EQ(ReadString(BagOf(parsed.Get()).Get(), L"DevicePath"), L"test:sink:1");
    // The class is not creatable: binding fails without a crash.
    ComPtr<IBaseFilter> filter;
    // The CLSID was generated for this test and only registry data was stored for it, so there is
    // no class to create an object from.
    EXPECT_TRUE(FAILED(parsed->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()))));
    // The entry is identified by category, name and CLSID together. Removing it keeps the test
    // device from being listed by later enumerations of the category.
    EXPECT_TRUE(vek::dshow::FilterRegistry::Get().Unregister(CLSID_AudioRendererCategory, L"Test Speakers", clsid));
}

TEST(DeviceEnumerator, CaptureAndTunerCategoriesAreEmpty) {
    for (const CLSID* category : {&CLSID_VideoInputDeviceCategory, &CLSID_AudioInputDeviceCategory,
                                  &KSCATEGORY_CAPTURE, &KSCATEGORY_TVTUNER}) {
        // S_FALSE is what tells an empty category from a failed call, and it has to come with a
        // null enumerator.
        ComPtr<IEnumMoniker> list = Category(*category, S_FALSE);
        EXPECT_FALSE(list);
    }
}

} // namespace
