// An in-process subtitle provider handed to the filter: its entry for each
// frame's time is blended into the output picture, texts in the subtitle
// font and pictures as drawn by the provider.

#include "YvfTestSupport.h"

#include "tests/platform/media/MediaTestSupport.h"

#include "subtitle/ISubPicProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace subpicprovidertest {

using namespace yvftest;

// Entry times count in 100 ns units, so 400 * kMs is 4,000,000, the moment the first entry gives
// way to the blank one.
constexpr int64_t kMs = 10000;

// Two entries: the first from 0 to 400 ms, then a blank one. Kind 0 gives
// texts, kind 2 a white bar drawn across the lower part of the target.
class FakeProvider final : public ISubPicProvider {
public:
    explicit FakeProvider(int kind, std::wstring text = L"HELLO WORLD") : kind_(kind), text_(std::move(text)) {}

    // Answers for the two interfaces the provider has and clears the out pointer for all others. A
    // successful call counts a reference, which the caller pays back through Release.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISubPicProvider) {
            *ppv = static_cast<ISubPicProvider*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0 and never destroys the object, so the provider has to outlive the
    // graph that uses it. The tests declare it before calling Decode, which drops its graph before
    // it returns.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; } // lives on the test's stack

    // Positions 1 and 2 are the entries and 0 ends a walk: forward runs 1, 2, 0 and backward 2, 1,
    // 0.
    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override { return 1; }
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override { return 2; }
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override { return pos == 1 ? 2 : 0; }
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override { return pos == 2 ? 1 : 0; }
    // The position passed in is ignored and the time alone decides. Frame 5 at 200 ms asks for
    // 2,000,000, which is below 4,000,000 and gives entry 1; frame 15 at 600 ms gives the blank
    // entry 2.
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION, int64_t time) override {
        ++finds_;
        return time < 400 * kMs ? 1 : 2;
    }
    STDMETHODIMP_(int) GetKind() override { return kind_; }
    // The pointer handed out leads into text_ itself, so it is good only while the provider lives.
    // The blank entry succeeds with a null text instead of failing.
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override {
        if (kind_ == 2) return E_NOTIMPL;
        *text = pos == 1 ? text_.data() : nullptr;
        return S_OK;
    }
    // Draws only for kind 2, into a 32-bit target and for entry 1. Every other request fails
    // before a pixel or the bounds are written, so the blank entry leaves the target as it was.
    STDMETHODIMP RenderEntry(SUBPOSITION pos, SubPicDesc* target, RECT* bounds) override {
        if (kind_ != 2) return E_NOTIMPL;
        if (!target || target->bpp != 32 || pos != 1) return E_FAIL;
        // Rows bottom-up: the bar's top-down rows h*3/4 .. h*3/4+12.
        const int top = target->h * 3 / 4;
        // Row y is stored at h - 1 - y. In a 320x240 target the bar covers rows 180 to 191, stored
        // as rows 59 down to 48, and columns 80 to 239. The second condition keeps the loop inside
        // a low target: with h = 40 the bar starts at 30 and ends after 10 rows.
        for (int y = top; y < top + 12 && y < target->h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->bits) +
                                                    size_t(target->h - 1 - y) * target->pitch);
            for (int x = target->w / 4; x < target->w * 3 / 4; ++x)
                row[x] = 0xFFFFFFFFu;
        }
        *bounds = RECT{target->w / 4, top, target->w * 3 / 4, top + 12};
        return S_OK;
    }
    // The start times must agree with the 400 ms limit in FindEntryAt, or the two answers would
    // place the change of entries at different times.
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override {
        *start = pos == 1 ? 0 : 400 * kMs;
        return S_OK;
    }
    STDMETHODIMP GetEntryDuration(SUBPOSITION, int64_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDelay(int64_t) override { return S_OK; }
    STDMETHODIMP_(int64_t) GetDelay() override { return 0; }

    // Counts the lookups so that a test can tell whether the filter asked at all. It is atomic
    // because lookups can come from a streaming thread.
    std::atomic<int> finds_{0};

private:
    int kind_;
    std::wstring text_;
    std::atomic<ULONG> refs_{0};
};

// Bright luma pixels of a 320x240 YV12 sample between two rows.
int BrightPixels(const std::vector<uint8_t>& data, int fromRow, int toRow) {
    int count = 0;
    // toRow is exclusive. Rows are taken to lie 320 bytes apart from the start of the data, so the
    // count holds only for samples without row padding.
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < 320; ++x)
            count += data[size_t(y) * 320 + x] > 128;
    return count;
}

class ProviderLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        // 0.8 s of black at 25 fps: frame 5 is at 200 ms, frame 15 at 600 ms.
        path = mediatest::MakeMedia("black08.mkv", {"-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=0.8",
                                                   "-c:v", "libx264"});
        ASSERT_FALSE(path.empty());
    }
    // The configure callback runs once the filter exists but before its video input is connected,
    // so a provider set there is in place from the first frame.
    DecodeResult Decode(std::function<void(IYvf*)> configure) {
        DecodeOptions options;
        options.configure = std::move(configure);
        return DecodeFile(path, options);
    }
    std::string path;
};

TEST_F(ProviderLayer, EntriesOfBothKindsAreBlendedForTheirTime) {
    struct Case {
        int kind;
        const char* name;
    } cases[] = {{0, "text"}, {2, "picture"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider for each case starts finds_ at 0, so the last check speaks for this kind
        // alone.
        FakeProvider provider(c.kind);
        const DecodeResult result = Decode([&](IYvf* yvf) {
            ASSERT_EQ(yvf->setSubPicProvider(&provider), S_OK);
            void* held = nullptr;
            ASSERT_EQ(yvf->getSubPicProvider(&held), S_OK);
            EXPECT_EQ(held, &provider);
        });
        // 0.8 s at 25 fps makes 20 frames; the check also guards the indexes 5 and 15 below.
        ASSERT_EQ(result.samples.size(), 20u);
        // Shown in the lower part while the first entry lasts, never above it,
        // and gone once the blank entry starts.
        EXPECT_GT(BrightPixels(result.samples[5].data, 160, 240), 50);
        EXPECT_EQ(BrightPixels(result.samples[5].data, 0, 120), 0);
        EXPECT_EQ(BrightPixels(result.samples[15].data, 0, 240), 0);
        EXPECT_GT(provider.finds_.load(), 0);
    }
}

TEST_F(ProviderLayer, SwitchedOffOrWithdrawnProvidersDrawNothing) {
    FakeProvider provider(0);
    const DecodeResult off = Decode([&](IYvf* yvf) {
        yvf->setSubPicProvider(&provider);
        yvf->setSubActive(0);
    });
    ASSERT_EQ(off.samples.size(), 20u);
    EXPECT_EQ(BrightPixels(off.samples[5].data, 0, 240), 0);

    FakeProvider withdrawn(0);
    const DecodeResult cleared = Decode([&](IYvf* yvf) {
        yvf->setSubPicProvider(&withdrawn);
        yvf->setSubPicProvider(nullptr);
        // Starting from a non-null value shows that the call itself wrote the null.
        void* held = &withdrawn;
        EXPECT_EQ(yvf->getSubPicProvider(&held), S_OK);
        EXPECT_EQ(held, nullptr);
    });
    ASSERT_EQ(cleared.samples.size(), 20u);
    EXPECT_EQ(BrightPixels(cleared.samples[5].data, 0, 240), 0);
    EXPECT_EQ(withdrawn.finds_.load(), 0);
}

TEST_F(ProviderLayer, TheSubtitleFontSizesTheText) {
    auto drawn = [&](int size) {
        FakeProvider provider(0, L"MMMM");
        const DecodeResult result = Decode([&](IYvf* yvf) {
            SFontStyle style;
            style.Size = size;
            ASSERT_EQ(yvf->setSubFontStyle(&style), S_OK);
            SFontStyle back;
            ASSERT_EQ(yvf->getSubFontStyle(&back), S_OK);
            EXPECT_EQ(back.Size, size);
            yvf->setSubPicProvider(&provider);
        });
        // A decode with the wrong number of frames returns -1, which fails the comparisons below
        // instead of passing as an empty picture.
        return result.samples.size() == 20u ? BrightPixels(result.samples[5].data, 0, 240) : -1;
    };
    const int small = drawn(14);
    const int large = drawn(40);
    EXPECT_GT(small, 20);
    // Glyph area grows roughly with the square of the size, here (40 / 14)², about 8, so a factor
    // of 3 leaves ample room for font differences.
    EXPECT_GT(large, small * 3);
}

} // namespace subpicprovidertest
