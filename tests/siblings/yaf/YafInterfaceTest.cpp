// The module and the control interface: the class comes from the module's
// class factory, and every operation sits at its slot with the argument
// checks it promises.

#include "tests/siblings/yaf/YafTestSupport.h"

#include "platform/dshow/FilterRegistry.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace yaftest {
namespace {

// Calls slot n of the interface directly, the way a caller compiled against
// the slot numbers does.
template <class... Args> HRESULT CallSlot(IYaf* yaf, int slot, Args... args) {
    // The first word of a COM object points at its method table. Args is deduced from the call, so
    // a test must pass exactly the types the method takes: an int given for a double would call it
    // with the wrong signature.
    void** vtable = *reinterpret_cast<void***>(yaf);
    using Fn = HRESULT (*)(IYaf*, Args...);
    return reinterpret_cast<Fn>(vtable[slot])(yaf, args...);
}

TEST(YafModule, Identifiers) {
    // The two texts differ only in the last digit of the first group, so mixing up class and
    // interface fails here.
    EXPECT_EQ(GuidToString(CLSID_YAF), L"{7CA92689-F7AA-4067-B7EE-8693FB265085}");
    EXPECT_EQ(GuidToString(IID_IYaf), L"{7CA92688-F7AA-4067-B7EE-8693FB265085}");
}

TEST(YafModule, TheClassComesFromTheModulesFactory) {
    ComPtr<IBaseFilter> filter = CreateYaf();
    ASSERT_TRUE(filter);
    CLSID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YAF);
    EXPECT_TRUE(YafOf(filter.Get()));
    // One input and the output to begin with.
    EXPECT_TRUE(PinOf(filter.Get(), PINDIR_INPUT, 0));
    EXPECT_FALSE(PinOf(filter.Get(), PINDIR_INPUT, 1));
    EXPECT_TRUE(PinOf(filter.Get(), PINDIR_OUTPUT, 0));
}

TEST(YafModule, RegistrationMakesTheClassCreatableButNeverPickedByTheMapper) {
    ASSERT_EQ(CallYafExport("DllRegisterServer"), S_OK);
    const auto entry =
        vek::dshow::FilterRegistry::Get().Find(CLSID_LegacyAmFilterCategory, GuidToString(CLSID_YAF));
    ASSERT_TRUE(entry.has_value());
    // This merit keeps the graph from trying the filter when it renders a pin by itself, while
    // creation by class identifier, checked next, still works.
    EXPECT_EQ(entry->registration.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    // The player's fallback when the module file is not where it looks.
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_YAF, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_TRUE(YafOf(filter.Get()));
    filter = nullptr;
    ASSERT_EQ(CallYafExport("DllUnregisterServer"), S_OK);
    // Unregistering has to undo the entry fully: the same call that succeeded above must now find
    // no class.
    EXPECT_EQ(CoCreateInstance(CLSID_YAF, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

// Slots 0 to 2 belong to IUnknown, so the interface's own methods begin at 3.
TEST(YafModule, EverySettingSitsAtItsSlot) {
    ComPtr<IYaf> yaf = YafOf(CreateYaf().Get());
    ASSERT_TRUE(yaf);
    // Each getter sits one slot above its setter, and each value must lie in the range of its
    // setting or the setter would refuse it. The last row joins two mode bits and has to come back
    // as 10.
    struct IntSlot {
        int set, get, value;
    } ints[] = {
        {5, 6, 1},      {7, 8, 6},     {9, 10, 24}, {17, 18, 0},   {19, 20, 44100}, {21, 22, 1},
        {35, 36, 2},    {39, 40, 1},   {43, 44, 1}, {45, 46, 55},  {47, 48, 1},     {49, 50, 2},
        {51, 52, 1},    {53, 54, 450}, {55, 56, 1}, {57, 58, 10},  {59, 60, 9000},  {61, 62, 1200},
        {67, 68, -300}, {71, 72, 630}, {73, 74, 1}, {3, 4, 2 | 8},
    };
    for (const IntSlot& s : ints) {
        ASSERT_EQ(CallSlot(yaf.Get(), s.set, s.value), S_OK) << "slot " << s.set;
        // 12345 is none of the expected values, so a getter that returns S_OK without writing is
        // noticed.
        int read = 12345;
        ASSERT_EQ(CallSlot(yaf.Get(), s.get, &read), S_OK) << "slot " << s.get;
        EXPECT_EQ(read, s.value) << "slot " << s.set;
    }

    ASSERT_EQ(CallSlot(yaf.Get(), 23, 1.995), S_OK);
    double gain = 0;
    ASSERT_EQ(CallSlot(yaf.Get(), 24, &gain), S_OK);
    // 1.995 has no exact form as a float. A gain stored in single precision would miss this
    // comparison, which allows only a few units in the last place of a double.
    EXPECT_DOUBLE_EQ(gain, 1.995);

    // The rate goes to the graph: alone, the filter has none to ask.
    EXPECT_EQ(CallSlot(yaf.Get(), 15, 2.0), VFW_E_NOT_IN_GRAPH);
    double rate = 0;
    ASSERT_EQ(CallSlot(yaf.Get(), 16, &rate), S_OK);
    // The refused rate left no trace: the getter still gives normal speed.
    EXPECT_DOUBLE_EQ(rate, 1.0);

    // All ten values differ and both ends of the range occur, so a shifted, shortened or reordered
    // copy shows up.
    int32_t bands[10] = {-100, -50, 0, 10, 20, 30, 40, 50, 60, 100};
    ASSERT_EQ(CallSlot(yaf.Get(), 41, static_cast<const int32_t*>(bands)), S_OK);
    int32_t read[10] = {};
    ASSERT_EQ(CallSlot(yaf.Get(), 42, static_cast<int32_t*>(read)), S_OK);
    EXPECT_TRUE(std::equal(std::begin(bands), std::end(bands), std::begin(read)));

    winampDSPModule module{};
    ASSERT_EQ(CallSlot(yaf.Get(), 37, &module), S_OK);
    winampDSPModule* held = nullptr;
    ASSERT_EQ(CallSlot(yaf.Get(), 38, &held), S_OK);
    EXPECT_EQ(held, &module);
    // The filter holds the caller's address and not a copy, as the check above shows. The local
    // module is destroyed before yaf, which was declared earlier, so it is taken out first.
    ASSERT_EQ(CallSlot(yaf.Get(), 37, static_cast<winampDSPModule*>(nullptr)), S_OK);

    int count = -1;
    ASSERT_EQ(CallSlot(yaf.Get(), 31, &count), S_OK);
    // With no input connected there are no streams, so even index 0 is out of range for the two
    // calls below.
    EXPECT_EQ(count, 0);
    wchar_t name[260] = L"x";
    int length = 260;
    EXPECT_EQ(CallSlot(yaf.Get(), 32, 0, static_cast<wchar_t*>(name), &length), E_INVALIDARG);
    EXPECT_EQ(CallSlot(yaf.Get(), 33, 0), E_INVALIDARG);

    // Capture: nothing runs; a capture cannot start before the output is connected.
    YafCaptureInfo info{};
    // Filled in beforehand, so that an empty name afterwards proves the call wrote the structure.
    info.fileName[0] = L'x';
    ASSERT_EQ(CallSlot(yaf.Get(), 66, &info), S_OK);
    EXPECT_EQ(info.fileName[0], L'\0');
    // Stopping when nothing runs counts as success with nothing done, unlike the two starts that
    // follow.
    EXPECT_EQ(CallSlot(yaf.Get(), 65), S_FALSE);
    EXPECT_EQ(CallSlot(yaf.Get(), 63, static_cast<const wchar_t*>(L"/tmp/never.wav")), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(CallSlot(yaf.Get(), 64, static_cast<const wchar_t*>(L"/tmp/never.ogg"), 128),
              VFW_E_NOT_CONNECTED);

    // The reserved slots have to exist and answer, because leaving one out would move each later
    // method down a position.
    for (int reserved : {11, 12, 13, 14, 25, 26, 27, 28, 29, 30, 69, 70})
        EXPECT_EQ(CallSlot(yaf.Get(), reserved), E_NOTIMPL) << "slot " << reserved;
}

TEST(YafModule, SettersRefuseWhatTheyCannotTake) {
    ComPtr<IYaf> yaf = YafOf(CreateYaf().Get());
    ASSERT_TRUE(yaf);
    // Calls are wrapped so that one loop can check methods with different argument types. Several
    // values lie one step outside a limit, such as 1501 for a reverb delay that may be 1500, which
    // pins the limit itself. NaN has its own row because it fails every ordered comparison, so a
    // check for "below 0" alone would let it through.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    } cases[] = {
        {"mode 3", [&] { return yaf->SetAudioFilterMode(3); }},
        {"channels 9", [&] { return yaf->SetAudioOutputChannels(9); }},
        {"channels -1", [&] { return yaf->SetAudioOutputChannels(-1); }},
        {"bits 20", [&] { return yaf->SetAudioOption9(20); }},
        {"rate 0", [&] { return yaf->SetAudioFilterRate(0.0); }},
        {"rate 20", [&] { return yaf->SetAudioFilterRate(20.0); }},
        {"output rate 100", [&] { return yaf->SetAudioOption19(100); }},
        {"gain -1", [&] { return yaf->SetAudioGain(-1.0); }},
        {"gain NaN", [&] { return yaf->SetAudioGain(std::nan("")); }},
        {"channel 3", [&] { return yaf->SetActiveAudioChannel(3); }},
        {"normaliser 101", [&] { return yaf->SetNormalizerVolume(101); }},
        {"voice 3", [&] { return yaf->SetVoiceFilter(3); }},
        {"3D 99", [&] { return yaf->Set3DSoundLevel(99); }},
        {"reverb level 33", [&] { return yaf->SetReverbLevel(33); }},
        {"reverb frequency 1999", [&] { return yaf->SetReverbFrequency(1999); }},
        {"reverb delay 1501", [&] { return yaf->SetReverbDelay(1501); }},
        {"delay 10001", [&] { return yaf->SetAudioDelay(10001); }},
        {"amplification -1", [&] { return yaf->SetAmplification(-1); }},
        {"quality 0", [&] { return yaf->StartAudioCapture(L"/tmp/x.ogg", 0); }},
        {"quality 256", [&] { return yaf->StartAudioCapture(L"/tmp/x.ogg", 256); }},
    };
    // The filter is in no graph and has no connection, yet E_INVALIDARG is expected throughout.
    // The argument checks must therefore come before the state checks, which would give
    // VFW_E_NOT_IN_GRAPH for the rate and VFW_E_NOT_CONNECTED for the capture.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), E_INVALIDARG) << c.what;
    // A null pointer has an error code of its own, apart from a value out of range.
    EXPECT_EQ(yaf->SetEqualizerValues(nullptr), E_POINTER);
    EXPECT_EQ(yaf->GetAudioCaptureInfo(nullptr), E_POINTER);
    EXPECT_EQ(yaf->PrepareAudioCapture(nullptr), E_POINTER);
    // Equaliser bands beyond the range are clamped, not refused.
    const int32_t wild[10] = {500, -500, 0, 0, 0, 0, 0, 0, 0, 0};
    // One band lies beyond each end, so both the upper and the lower clamp are exercised.
    ASSERT_EQ(yaf->SetEqualizerValues(wild), S_OK);
    int32_t read[10] = {};
    yaf->GetEqualizerValues(read);
    EXPECT_EQ(read[0], 100);
    EXPECT_EQ(read[1], -100);
}

} // namespace
} // namespace yaftest
