// IYvf: clamps, texts, codec lists, capture requests, the slots that do
// nothing, and the settings record behind them.

#include "TestFiles.h"
#include "YvfTestSupport.h"

#include "filters/yvf/ImageMaker.h"

#include "filters/yvf/YVF_Filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace controltest {

using vek::ComPtr;
using yvf::CYVF_Filter;

// A filter of the linked library, so that its settings can be looked at.
struct FilterFixture : ::testing::Test {
    // gtest runs this before each test, so no setting carries over from one test to the next. The
    // concrete pointer and the IYvf pointer lead to the same filter: tests change it through the
    // interface and look at the result through object.
    void SetUp() override {
        HRESULT hr = S_OK;
        object = static_cast<CYVF_Filter*>(CYVF_Filter::CreateInstance(nullptr, &hr));
        ASSERT_TRUE(object);
        // The fixture's own reference, apart from the one the query puts into yvf. TearDown gives
        // it back by hand because object is a raw pointer.
        object->NonDelegatingAddRef();
        object->NonDelegatingQueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
        ASSERT_TRUE(yvf);
    }
    // The interface goes first, while the filter behind it is still held by the fixture's
    // reference. gtest calls this even when an assertion in SetUp failed, so object may still be
    // null here.
    void TearDown() override {
        yvf.Reset();
        if (object) object->NonDelegatingRelease();
    }
    CYVF_Filter* object = nullptr;
    ComPtr<IYvf> yvf;
};

using IntSetter = HRESULT (IYvf::*)(int);
using IntGetter = HRESULT (IYvf::*)(int*);

// One row of the clamp table: after set(value), get must read back stored. Pointers to members let
// a single loop drive setters and getters of many different settings.
struct ClampCase {
    const char* name;
    IntSetter set;
    IntGetter get;
    int value;
    int stored;
};

// An out-of-range value is not an error: the setter answers S_OK and keeps a value within range.
// Mostly that is the nearest bound, so 150 becomes 100 and -40 becomes -32. The output index
// differs: 16 falls back to 0, not to 15, the highest index shown to be kept.
TEST_F(FilterFixture, SettersClampTheirValues) {
    const ClampCase cases[] = {
        {"sub pos x low", &IYvf::setSubPosX, &IYvf::getSubPosX, -5, 0},
        {"sub pos x high", &IYvf::setSubPosX, &IYvf::getSubPosX, 150, 100},
        {"sub margin y", &IYvf::setSubMarginY, &IYvf::getSubMarginY, 31, 30},
        {"msg space char", &IYvf::setMsgSpaceChar, &IYvf::getMsgSpaceChar, -31, -30},
        {"msg space line", &IYvf::setMsgSpaceLine, &IYvf::getMsgSpaceLine, 31, 30},
        {"watermark pos y", &IYvf::setWaterMarkPosY, &IYvf::getWaterMarkPosY, 101, 100},
        {"soften 0", &IYvf::setSoftenValue, &IYvf::getSoftenValue, 0, 1},
        {"soften 128", &IYvf::setSoftenValue, &IYvf::getSoftenValue, 128, 127},
        {"sharpen -9", &IYvf::setSharpenValue, &IYvf::getSharpenValue, -9, 1},
        {"noise y", &IYvf::setNoiseValueY, &IYvf::getNoiseValueY, 500, 127},
        {"noise y 0", &IYvf::setNoiseValueY, &IYvf::getNoiseValueY, 0, 1},
        // 0 (or less) is colourless noise, not the weakest colour noise.
        {"noise uv off", &IYvf::setNoiseValueUV, &IYvf::getNoiseValueUV, 0, 0},
        {"noise uv below", &IYvf::setNoiseValueUV, &IYvf::getNoiseValueUV, -3, 0},
        {"noise uv high", &IYvf::setNoiseValueUV, &IYvf::getNoiseValueUV, 500, 127},
        {"offset u x", &IYvf::setOffsetU_X, &IYvf::getOffsetU_X, 33, 32},
        {"offset v y", &IYvf::setOffsetV_Y, &IYvf::getOffsetV_Y, -40, -32},
        {"bright", &IYvf::setBright, &IYvf::getBright, 101, 100},
        {"hue", &IYvf::setHue, &IYvf::getHue, -1, 0},
        {"crop position", &IYvf::setCropImgPos, &IYvf::getCropImgPos, 120, 100},
        {"output index", &IYvf::setOutputFOURCC, &IYvf::getOutputFOURCC, 16, 0},
        {"output index ok", &IYvf::setOutputFOURCC, &IYvf::getOutputFOURCC, 15, 15},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((yvf.Get()->*c.set)(c.value), S_OK);
        // A start value that no row expects, so a getter that returns S_OK without writing still
        // fails the comparison.
        int got = -1234;
        EXPECT_EQ((yvf.Get()->*c.get)(&got), S_OK);
        EXPECT_EQ(got, c.stored);
        // Getters must refuse a null out-pointer rather than write through it.
        EXPECT_EQ((yvf.Get()->*c.get)(nullptr), E_POINTER);
    }
}

TEST_F(FilterFixture, OffsetStageGetsHalfTheChromaOffsets) {
    // 33 is one above the bound, so the settings record must hold 32, the same number the getter
    // gives in the clamp table.
    EXPECT_EQ(yvf->setOffsetU_X(33), S_OK);
    EXPECT_EQ(object->Settings().OffsetU_X.load(), 32);
}

// The two texts are kept differently: the message gains brackets and inner spaces, the watermark
// stays as given. Clearing is shown with an empty string for one and a null pointer for the other.
// In both cases the getter still succeeds and hands out null, not an empty string.
TEST_F(FilterFixture, MessageTextIsBracketedAndEmptyClearsIt) {
    EXPECT_EQ(yvf->setMsgText(L"hello"), S_OK);
    wchar_t* text = nullptr;
    EXPECT_EQ(yvf->getMsgText(&text), S_OK);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::wstring(text), L"[ hello ]");
    EXPECT_EQ(yvf->setMsgText(L""), S_OK);
    // text still points at the earlier message here, so the null check below proves that the
    // getter overwrites it.
    EXPECT_EQ(yvf->getMsgText(&text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(yvf->setWaterMarkText(L"mark"), S_OK);
    EXPECT_EQ(yvf->getWaterMarkText(&text), S_OK);
    EXPECT_EQ(std::wstring(text), L"mark");
    EXPECT_EQ(yvf->setWaterMarkText(nullptr), S_OK);
    EXPECT_EQ(yvf->getWaterMarkText(&text), S_OK);
    EXPECT_EQ(text, nullptr);
}

// The list keeps one entry per codec: 28, 28, 13 is stored as 0, 28, 13. Removing 28 then leaves
// 0, 13, with the order of the others unchanged.
TEST_F(FilterFixture, CodecListEditsAndTheMaskGetterEmptiesTheList) {
    const std::vector<int> first = {28, 28, 13};
    EXPECT_EQ(yvf->setSupportedCodecsVector(0, &first), S_OK);
    EXPECT_EQ(object->Settings().CodecList(), (std::vector<int>{0, 28, 13}));
    const int remove[] = {28};
    EXPECT_EQ(yvf->setSupportedCodecs3(1, remove, 1), S_OK);
    EXPECT_EQ(object->Settings().CodecList(), (std::vector<int>{0, 13}));
    EXPECT_EQ(yvf->setSupportedCodecs(0x1234), S_OK);
    int mask = 0;
    EXPECT_EQ(yvf->getSupportedCodecs(&mask), S_OK);
    EXPECT_EQ(mask, 0x1234);
    // The list held 0 and 13 before the mask was set and read, so after that pair of calls nothing
    // of it may remain.
    EXPECT_TRUE(object->Settings().CodecList().empty());
}

TEST_F(FilterFixture, CapturePathsAreCleanedAfterTheLastSlash) {
    // Only the part after the last slash is changed: a:b|c becomes a_b_c, one underscore for each
    // replaced character, so the length stays the same.
    EXPECT_EQ(yvf->captureBitmapFiles(L"/shots/a:b|c", 3, 40), S_OK);
    auto& s = object->Settings();
    {
        // capturePath is a plain string, unlike the atomic fields read below, so it is read under
        // its lock. The braces release the lock before the next capture call, which would hang if
        // it took the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(s.textLock);
        EXPECT_EQ(s.capturePath, L"/shots/a_b_c");
    }
    EXPECT_EQ(s.captureMode.load(), yvf::CaptureBmp);
    EXPECT_EQ(s.captureCount.load(), 3);
    // The interval is stored multiplied by 10,000, as when milliseconds become 100 ns units: 40
    // gives 400000.
    EXPECT_EQ(s.captureInterval.load(), 400000);
    // The folders keep their characters; the wallpaper path is not cleaned at all.
    EXPECT_EQ(yvf->captureJpegFiles(L"/odd:dir/x?y", 200, 1, 0), S_OK);
    {
        std::lock_guard<std::mutex> guard(s.textLock);
        EXPECT_EQ(s.capturePath, L"/odd:dir/x_y");
    }
    EXPECT_EQ(yvf->captureWallpaper(L"/w/a:b", 2), S_OK);
    {
        std::lock_guard<std::mutex> guard(s.textLock);
        EXPECT_EQ(s.capturePath, L"/w/a:b");
    }
    // A path longer than the field is cut to 519 characters.
    EXPECT_EQ(yvf->captureBitmapFiles(std::wstring(600, L'p').c_str(), 1, 0), S_OK);
    {
        std::lock_guard<std::mutex> guard(s.textLock);
        // The path has no slash at all, and the request is still accepted, only shortened.
        EXPECT_EQ(s.capturePath.size(), 519u);
    }
}

// The capture stage writes a frame into the caller's buffer only when it fits
// (a frame may have grown since the buffer was made): the bound it checks is
// the size the caller gave.
TEST_F(FilterFixture, BufferCaptureKeepsTheCallersSize) {
    // 6188 bytes in all. No frame passes through the filter in this test; only the recorded
    // request is checked.
    std::vector<uint8_t> buffer(4 + 40 + 64 * 3 * 32);
    auto& s = object->Settings();
    EXPECT_EQ(yvf->captureToBuffer(buffer.data(), buffer.size()), S_OK);
    EXPECT_EQ(s.captureMode.load(), yvf::CaptureBuffer);
    EXPECT_EQ(s.captureBuffer.load(), buffer.data());
    EXPECT_EQ(s.captureBufferSize.load(), buffer.size());
    EXPECT_EQ(s.captureCount.load(), 1);
    // A null buffer is accepted, but the stated size of 100 must not survive with it, or the
    // recorded bound would promise room that does not exist.
    EXPECT_EQ(yvf->captureToBuffer(nullptr, 100), S_OK);
    EXPECT_EQ(s.captureBufferSize.load(), 0u) << "no buffer, no room";
}

TEST_F(FilterFixture, GifSizeLimitIsComputedIn64Bits) {
    EXPECT_EQ(yvf->captureGif(L"/tmp/g", 100, -1, 100, 4096, 0x101, 0, 0), S_OK);
    auto& s = object->Settings();
    // 4096 shifted left by 20 is 4294967296, exactly 2 to the 32nd, which a 32-bit calculation
    // would turn into 0. The operand is widened before the shift for that reason.
    EXPECT_EQ(s.gifSizeLimit.load(), int64_t(4096) << 20);
    EXPECT_EQ(s.gifOwnSize.load(), 1);
    EXPECT_EQ(s.captureCount.load(), -1);
}

// The JPEG of saveBitmapAsJpeg is written with the caller's quality itself: it
// was rescaled as if it were a capture request's 0-255 value (90 became 35).
TEST_F(FilterFixture, SavedJpegHasTheCallersQuality) {
    const int w = 64, h = 48;
    // A row of 64 pixels takes 192 bytes, already a multiple of four, so the bitmap needs no row
    // padding.
    const size_t row = size_t(w) * 3;
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + row * h);
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, DWORD(row * h), 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, sizeof header);
    uint32_t noise = 12345; // detail, so that the quality shows in the size
    for (size_t i = sizeof header; i < dib.size(); ++i) {
        // The fixed seed gives the same pixels on every run, and unsigned overflow wraps by
        // definition. The top byte is used because the low bits of such a generator repeat
        // quickly.
        noise = noise * 1103515245u + 12345u;
        dib[i] = uint8_t(noise >> 24);
    }
    yvf::test::TempDir dir;
    auto* info = reinterpret_cast<BITMAPINFO*>(dib.data());
    ASSERT_EQ(yvf->saveBitmapAsJpeg(dir.Wide("through.jpg").c_str(), 90, info, "make", "model", "", "", L""),
              S_OK);
    auto* plain = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    ASSERT_TRUE(yvf::SaveDibToFile(yvf::ImageFileJpeg, 90, {"make", "model"}, plain, dir.Wide("q90.jpg")));
    ASSERT_TRUE(yvf::SaveDibToFile(yvf::ImageFileJpeg, 35, {"make", "model"}, plain, dir.Wide("q35.jpg")));
    const auto size = [&](const char* name) { return std::filesystem::file_size(dir.path / name); };
    // Guards the next comparison: if both qualities gave files of equal size, a match with q90.jpg
    // would prove nothing.
    ASSERT_NE(size("q90.jpg"), size("q35.jpg"));
    EXPECT_EQ(size("through.jpg"), size("q90.jpg"));
    // Nothing written is no success.
    EXPECT_EQ(yvf->saveBitmapAsJpeg(dir.Wide("missing/folder.jpg").c_str(), 90, info, "", "", "", "", L""), E_FAIL);
    // The failed save must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));
}

// Slots without an implementation answer E_NOTIMPL even for a null out-pointer, whereas the
// working getters answer E_POINTER. Callers can thus tell an absent feature from a bad argument.
TEST_F(FilterFixture, UnimplementedSlotsAndFixedAnswers) {
    // The provider and the subtitle font are kept; null out-pointers and records are refused.
    EXPECT_EQ(yvf->setSubPicProvider(nullptr), S_OK);
    EXPECT_EQ(yvf->getSubPicProvider(nullptr), E_POINTER);
    EXPECT_EQ(yvf->setSubFontStyle(nullptr), E_POINTER);
    EXPECT_EQ(yvf->getSubFontStyle(nullptr), E_POINTER);
    EXPECT_EQ(yvf->setSubSpaceChar(1), E_NOTIMPL);
    EXPECT_EQ(yvf->getSubSpaceChar(nullptr), E_NOTIMPL);
    EXPECT_EQ(yvf->setSubSpaceLine(1), E_NOTIMPL);
    EXPECT_EQ(yvf->getSubSpaceLine(nullptr), E_NOTIMPL);
    EXPECT_EQ(yvf->setSubLeftAlign(1), E_NOTIMPL);
    EXPECT_EQ(yvf->getSubLeftAlign(nullptr), E_NOTIMPL);
    EXPECT_EQ(yvf->setActiveDMOWrapper(1), E_NOTIMPL);
    EXPECT_EQ(yvf->setYvcPathName(L"x"), E_NOTIMPL);
    EXPECT_EQ(yvf->getYvcPathName(nullptr), E_NOTIMPL);
    EXPECT_EQ(yvf->reserved201(0), E_NOTIMPL);
    EXPECT_EQ(yvf->reserved202(0), E_NOTIMPL);
    EXPECT_EQ(yvf->noOp199(7), S_OK);
    int value = 5;
    EXPECT_EQ(yvf->getZero200(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(yvf->getZero200(nullptr), E_POINTER);
    // Set back to 5 because the getter before left 0, which would hide a call that writes nothing.
    value = 5;
    EXPECT_EQ(yvf->getActiveDMOWrapper(&value), S_OK);
    EXPECT_EQ(value, 0);
    RECT rect{};
    // With a valid pointer the call fails on this unconnected filter; the null pointer gets its
    // own answer.
    EXPECT_EQ(yvf->getTargetRect(&rect), E_FAIL);
    EXPECT_EQ(yvf->getTargetRect(nullptr), E_POINTER);
}

// Image records are kept by the number passed in. A record with an empty path, or a null record,
// asks for removal, which fails when that number holds nothing.
TEST_F(FilterFixture, OverlayRecordsAddRemoveAndFail) {
    IMGOVERLAYINFO2 empty{};
    EXPECT_EQ(yvf->setImgOverlayInfo(-1, &empty), E_INVALIDARG);
    EXPECT_EQ(yvf->setImgOverlayInfo(3, &empty), E_FAIL); // nothing to remove
    IMGOVERLAYINFO2 named{};
    std::wcscpy(named.picturePath, L"/nowhere/logo.png");
    named.groupId = -1;
    EXPECT_EQ(yvf->setImgOverlayInfo(3, &named), S_OK);
    IMGOVERLAYINFO2 read{};
    EXPECT_EQ(yvf->getImgOverlayInfo(3, &read), S_OK);
    // named.id was left at 0, so the 3 read back comes from the number given to the setter, not
    // from the caller's record.
    EXPECT_EQ(read.id, 3);
    EXPECT_EQ(std::wstring(read.picturePath), L"/nowhere/logo.png");
    EXPECT_EQ(yvf->setImgOverlayInfo(3, static_cast<IMGOVERLAYINFO2*>(nullptr)), S_OK);
    EXPECT_EQ(yvf->getImgOverlayInfo(3, &read), E_FAIL);
    // Slot 3 is already empty here, yet the answer is E_POINTER and not E_FAIL: the pointer check
    // decides first.
    EXPECT_EQ(yvf->getImgOverlayInfo(3, static_cast<IMGOVERLAYINFO2*>(nullptr)), E_POINTER);

    GROUPOVERLAYINFO group{};
    group.id = 9;
    group.active = 1;
    // Null is an error for a group, while for an image it means removal.
    EXPECT_EQ(yvf->setGroupOverlayInfo(9, nullptr), E_POINTER);
    EXPECT_EQ(yvf->setGroupOverlayInfo(9, &group), S_OK);
    EXPECT_EQ(yvf->setGroupOverlayActive(9, 0), S_OK);
    int active = 1;
    EXPECT_EQ(yvf->getGroupOverlayActive(9, &active), S_OK);
    EXPECT_EQ(active, 0);
    // Switching a group on or off does not create it: 10 was never set, so the call fails.
    EXPECT_EQ(yvf->setGroupOverlayActive(10, 0), E_FAIL);
    RECT rect{};
    EXPECT_EQ(yvf->getOverlayRect(77, &rect), E_INVALIDARG);
}

TEST_F(FilterFixture, ForceConnectionNeedsPinsAndAnUnconnectedInput) {
    EXPECT_EQ(yvf->setForceConnection(1, 640, 480), E_POINTER); // no pins yet
    int on = 0;
    EXPECT_EQ(yvf->getForceConnection(&on), E_POINTER);
    // Called for its effect as well: the same setForceConnection call that failed above succeeds
    // once the pins have been asked for.
    ASSERT_TRUE(object->GetPin(1));
    EXPECT_EQ(yvf->setForceConnection(1, 640, 480), S_OK);
    EXPECT_EQ(yvf->getForceConnection(&on), S_OK);
    EXPECT_EQ(on, 1);
    // The output offers 640 x 480 with no input.
    CMediaType type;
    ASSERT_EQ(object->GetMediaType(0, &type), S_OK);
    // vih points into the format block owned by type, so it is valid only while type lives and
    // keeps that block.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format());
    EXPECT_EQ(vih->bmiHeader.biWidth, 640);
    EXPECT_EQ(vih->bmiHeader.biHeight, 480);
}

} // namespace controltest
