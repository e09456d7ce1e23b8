#pragma once
// A subtitle object that passes every call on to the one it wraps; tests
// derive from it to note or slow down the calls they look at. The test owns
// the wrapper: the window's attempt to end it is refused.

#include "subtitle/ISubtitle.h"

namespace mainwndtest {

class ForwardingSubtitle : public ISubtitle {
public:
    explicit ForwardingSubtitle(ISubtitle* inner) : inner_(inner) {}

    bool SetSyncOffset(int64_t offset) override { return inner_->SetSyncOffset(offset); }
    int64_t GetSyncOffset() override { return inner_->GetSyncOffset(); }
    bool GetLanguages(int* count, SubtitleLanguageEntry* entries) override {
        return inner_->GetLanguages(count, entries);
    }
    bool GetTracks(int* count, SubtitleTrackEntry* entries) override { return inner_->GetTracks(count, entries); }
    bool SelectLanguage(int id) override { return inner_->SelectLanguage(id); }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override {
        return inner_->GetCurrentLanguage(out);
    }
    int GetKind() override { return inner_->GetKind(); }
    bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) override {
        return inner_->GetText(time, text, start, stop);
    }
    int Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
               float scale) override {
        return inner_->Render(time, header, bits, start, stop, scale);
    }
    bool SetFrameSize(int width, int height) override { return inner_->SetFrameSize(width, height); }
    bool SetStyle(const SubtitleRenderStyle* style) override { return inner_->SetStyle(style); }
    bool SetCentered(const int* centred) override { return inner_->SetCentered(centred); }
    int64_t GetAdjacentCueTime(int direction, int64_t time, int kind) override {
        return inner_->GetAdjacentCueTime(direction, time, kind);
    }
    ISubtitle* DeletingDestructor(unsigned) override { return this; }

protected:
    ISubtitle* inner_;
};

} // namespace mainwndtest
