// The control's provider as the presenter's subtitle object: which entry a
// time shows, for how long, and the pictures handed out for texts and
// picture entries.

#include "vekx/PresenterSubtitle.h"

#include "platform/core/WinError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace presentersubtitle_test {

constexpr int64_t kMs = 10000;

// Entries at 1 s, 3 s and 6 s; kind 0 texts (the second blank), kind 2 a
// 20-row bar near the bottom of the target, with its own end.
class PresenterFakeProvider final : public ISubPicProvider {
public:
    explicit PresenterFakeProvider(int kind) : kind_(kind) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override { return 1; }
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override { return 3; }
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override { return pos < 3 ? pos + 1 : 0; }
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override { return pos > 1 ? pos - 1 : 0; }
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION, int64_t time) override {
        const int64_t t = time + delay_;
        return t < 1000 * kMs ? 0 : t < 3000 * kMs ? 1 : t < 6000 * kMs ? 2 : 3;
    }
    STDMETHODIMP_(int) GetKind() override { return kind_; }
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override {
        if (kind_ == 2) return E_NOTIMPL;
        static wchar_t first[] = L"First";
        static wchar_t last[] = L"@@<Last";
        *text = pos == 1 ? first : pos == 3 ? last : nullptr;
        return S_OK;
    }
    STDMETHODIMP RenderEntry(SUBPOSITION, SubPicDesc* target, RECT* bounds) override {
        if (kind_ != 2) return E_NOTIMPL;
        for (int row = 5; row < 25; ++row) // bottom-up: rows near the bottom of the picture
            std::memset(static_cast<uint8_t*>(target->bits) + size_t(row) * target->pitch, 0xFF, size_t(target->w) * 4);
        *bounds = RECT{0, target->h - 25, target->w, target->h - 5};
        return S_OK;
    }
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override {
        *start = (pos == 1 ? 1000 : pos == 2 ? 3000 : 6000) * kMs;
        return S_OK;
    }
    STDMETHODIMP GetEntryDuration(SUBPOSITION, int64_t* duration) override {
        if (kind_ != 2) return E_NOTIMPL;
        *duration = 500 * kMs;
        return S_OK;
    }
    STDMETHODIMP SetDelay(int64_t delay) override {
        delay_ = delay;
        return S_OK;
    }
    STDMETHODIMP_(int64_t) GetDelay() override { return delay_; }

private:
    int kind_;
    int64_t delay_ = 0;
};

int OpaquePixels(const BITMAPINFOHEADER& header, const void* bits) {
    const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    int count = 0;
    const auto* p = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < size_t(header.biWidth) * h; ++i)
        count += p[i * 4 + 3] > 128;
    return count;
}

TEST(PresenterSubtitle, TextEntriesBecomePicturesForTheirSpan) {
    PresenterFakeProvider provider(0);
    vek::vekx::PresenterSubtitle subtitle;
    EXPECT_EQ(subtitle.Render(0, nullptr, nullptr, nullptr, nullptr, 1.0f), RenderFinished); // no provider
    subtitle.SetProvider(&provider);
    SFontStyle font;
    font.SetFaceName(L"DejaVu Sans");
    font.Size = 30;
    subtitle.SetFont(font);
    subtitle.SetFrameSize(640, 480);
    EXPECT_EQ(subtitle.GetKind(), SubtitleKindText);

    struct Case {
        int64_t ms;
        int result;
        int64_t startMs, stopMs; // of the shown span
    } cases[] = {
        {500, RenderNothing, 0, 0},
        {1500, RenderNewPicture, 1000, 3000}, // a text lasts until the next entry
        {4000, RenderNothing, 0, 0},          // the blank entry ends it
        {7000, RenderNewPicture, 6000, -1},   // the last one lasts for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        int64_t start = -5, stop = -5;
        ASSERT_EQ(subtitle.Render(c.ms * kMs, &header, &bits, &start, &stop, 1.0f), c.result);
        if (c.result != RenderNewPicture) continue;
        EXPECT_EQ(start, c.startMs * kMs);
        EXPECT_EQ(stop, c.stopMs < 0 ? std::numeric_limits<int64_t>::max() : c.stopMs * kMs);
        EXPECT_EQ(header.biBitCount, 32);
        EXPECT_LT(header.biHeight, 0); // top-down
        EXPECT_GT(header.biWidth, 0);
        ASSERT_TRUE(bits);
        EXPECT_GT(OpaquePixels(header, bits), 50);
    }
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    ASSERT_TRUE(subtitle.GetText(2000 * kMs, &text, &start, &stop));
    EXPECT_STREQ(text, L"First");

    // A larger font makes a larger picture.
    auto width = [&](int size) {
        font.Size = size;
        subtitle.SetFont(font);
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        subtitle.Render(1500 * kMs, &header, &bits, nullptr, nullptr, 1.0f);
        return header.biWidth;
    };
    EXPECT_GT(width(48), width(16));

    // A positive delay shows every entry earlier by that much.
    ASSERT_TRUE(subtitle.SetSyncOffset(500 * kMs));
    EXPECT_EQ(subtitle.GetSyncOffset(), 500 * kMs);
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    ASSERT_EQ(subtitle.Render(600 * kMs, &header, &bits, &start, &stop, 1.0f), RenderNewPicture);
    EXPECT_EQ(start, 500 * kMs);
    EXPECT_EQ(stop, 2500 * kMs);
    EXPECT_EQ(subtitle.GetAdjacentCueTime(0, 600 * kMs, SubtitleKindText), 2500 * kMs);

    subtitle.SetProvider(nullptr);
    EXPECT_EQ(subtitle.Render(1500 * kMs, &header, &bits, nullptr, nullptr, 1.0f), RenderFinished);
}

TEST(PresenterSubtitle, PictureEntriesAreDrawnIntoTheFrame) {
    PresenterFakeProvider provider(2);
    vek::vekx::PresenterSubtitle subtitle;
    subtitle.SetProvider(&provider);
    EXPECT_EQ(subtitle.GetKind(), SubtitleKindBitmap);
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    int64_t start = 0, stop = 0;
    // Nothing to draw into before the frame size is known.
    EXPECT_EQ(subtitle.Render(1500 * kMs, &header, &bits, &start, &stop, 1.0f), RenderNothing);
    subtitle.SetFrameSize(320, 200);
    ASSERT_EQ(subtitle.Render(1500 * kMs, &header, &bits, &start, &stop, 1.0f), RenderNewPicture);
    EXPECT_EQ(header.biWidth, 320);
    EXPECT_EQ(header.biHeight, 200); // the provider's rows, bottom-up
    EXPECT_EQ(start, 1000 * kMs);
    EXPECT_EQ(stop, 1500 * kMs); // its own end
    EXPECT_EQ(OpaquePixels(header, bits), 320 * 20);
    // The rest of the frame stays transparent.
    EXPECT_EQ(static_cast<const uint8_t*>(bits)[3], 0);
    wchar_t* text = nullptr;
    EXPECT_FALSE(subtitle.GetText(1500 * kMs, &text, &start, &stop));
}

} // namespace presentersubtitle_test
