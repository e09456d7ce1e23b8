// An ASS/SSA stream as a container's pass-through filter hands it to the
// subtitle object: the script header, then samples queued between renders, so
// that the track grows while it is drawn and each picture is drawn again in
// place over the last. The input is the header up to its first NUL byte, then
// steps of six bytes and a text: the first byte chooses a sample (0 and 1), a
// render (2) or a text query (3), the next two give a time in tenths of a
// second, the fourth a duration in tenths, the last two the length of the
// sample's text (UTF-8) that follows.
#include "subtitle/StreamSubtitle.h"

#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace {

class FuzzAssStream final : public ISubtitleStream {
public:
    explicit FuzzAssStream(std::string_view header) : header_(header) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }
    STDMETHODIMP GetFormat(int* format) override {
        *format = 1;
        return S_OK;
    }
    STDMETHODIMP GetNextSample(wchar_t** text, int64_t* start, int64_t* stop) override {
        *text = nullptr;
        if (queue_.empty()) return S_FALSE;
        current_ = std::move(queue_.front().text);
        *text = current_.data();
        *start = queue_.front().start;
        *stop = queue_.front().stop;
        queue_.pop_front();
        return S_OK;
    }
    STDMETHODIMP GetCodecPrivate(const void** data, int* size) override {
        if (header_.empty()) return S_FALSE;
        *data = header_.data();
        *size = static_cast<int>(header_.size());
        return S_OK;
    }
    STDMETHODIMP GetTrackName(wchar_t**) override { return S_FALSE; }
    void Push(std::wstring text, int64_t start, int64_t stop) {
        queue_.push_back({std::move(text), start, stop});
    }

private:
    struct Sample {
        std::wstring text;
        int64_t start, stop;
    };
    std::string header_;
    std::deque<Sample> queue_;
    std::wstring current_;
    ULONG refs_ = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\0');
    FuzzAssStream stream(input.substr(0, end));
    {
        vek::subtitle::StreamSubtitle subtitle;
        ISubtitleStream* list[1] = {&stream};
        subtitle.AddStreams(list, 1);
        if (!subtitle.SelectLanguage(1)) return 0;
        subtitle.SetFrameSize(192, 108);
        size_t at = end == std::string_view::npos ? input.size() : end + 1;
        for (int steps = 0; input.size() - at >= 6 && steps < 256; ++steps) {
            const auto byte = [&](size_t i) { return static_cast<uint8_t>(input[at + i]); };
            const int64_t time = int64_t((byte(1) << 8) | byte(2)) * 1000000;
            const int64_t duration = int64_t(byte(3)) * 1000000;
            const size_t length = std::min<size_t>((size_t(byte(4)) << 8) | byte(5), input.size() - at - 6);
            const std::string_view text = input.substr(at + 6, length);
            const int op = byte(0) & 3;
            at += 6 + length;
            switch (op) {
            case 2: {
                BITMAPINFOHEADER header{};
                void* bits = nullptr;
                int64_t start = 0, stop = 0xFFFFFFFFLL;
                subtitle.Render(time, &header, &bits, &start, &stop, 1.0f);
                break;
            }
            case 3: {
                wchar_t* shown = nullptr;
                subtitle.GetText(time, &shown, nullptr, nullptr);
                break;
            }
            default:
                stream.Push(vek::text::Utf8ToWide(text), time, time + duration);
                break;
            }
        }
    }
    return 0;
}
