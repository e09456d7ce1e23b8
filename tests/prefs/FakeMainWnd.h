/*
 * Implements IBaseWndControl without a player, playlist or window behind it, so code that drives
 * the main window can run alone and be checked by the calls it made. An override builds one line
 * of text and passes it to Record. Those with an int, bool or BOOL result then look it up through
 * Answer. A test fills answers first, runs its code and then reads calls, whole or through With.
 * Nothing is simulated: no setter changes what a getter returns later. The list has no lock, so
 * calls from several threads must not overlap.
 */
#pragma once
// A main window for the page tests: every operation of the control interface
// is recorded as "name arg ..." (number arguments only) and answers what the
// test set for its name (0 otherwise). Written from host/BaseWndControl.h.

#include "host/BaseWndControl.h"

#include <algorithm>
#include <type_traits>
#include <map>
#include <string>
#include <vector>

namespace prefs_test {

// Widening to long long gives one text form to bool, BOOL, enumerations of menu ids and colours
// alike: true becomes 1, and an unsigned value stays positive.
template <class T> std::wstring FakeArg(T value) {
    // Fractions are cut toward zero, so 12.9 is written as 12 and -0.5 as 0. The value must fit an
    // int.
    if constexpr (std::is_floating_point_v<T>) return std::to_wstring(static_cast<int>(value));
    else return std::to_wstring(static_cast<long long>(value));
}

// A new object has no calls and no answers. Nothing is cleared between steps, so a test that
// checks several steps with one object empties calls itself.
class FakeMainWnd : public IBaseWndControl {
public:
    // Keeps the order and the repeats, so a test can check that one operation came before another
    // or was called twice.
    std::vector<std::wstring> calls;
    // The key is the bare method name without arguments. One answer holds for all arguments and
    // all calls until the test changes it, and it has no effect for methods that return text,
    // pointers or seconds.
    std::map<std::wstring, int> answers;
    // Not owned and not deleted here. The test that sets it keeps the object alive as long as the
    // code under test may ask for it.
    YXWindowMain* skinWindow = nullptr;

    void Record(const std::wstring& call) { calls.push_back(call); }
    // Uses find because operator[] would insert missing names and can't be used in a const method.
    int Answer(const std::wstring& name) const {
        const auto found = answers.find(name);
        // For the bool methods a missing name therefore means false, so code that needs success
        // has to be given a nonzero answer first.
        return found == answers.end() ? 0 : found->second;
    }
    // The recorded calls whose text starts with `prefix`.
    std::vector<std::wstring> With(const std::wstring& prefix) const {
        std::vector<std::wstring> out;
        // The comparison is cut to the length of the call, so a call shorter than the prefix is
        // simply unequal.
        for (const auto& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
        return out;
    }

    // The numbers stand in the order of the parameters: mode 2 with a message gives "SetOnTopMode
    // 2 1".
    void SetOnTopMode(int mode, BOOL showMessage) override {
        Record(std::wstring(L"SetOnTopMode") + L" " + FakeArg(mode) + L" " + FakeArg(showMessage));
    }
    void SetTopMost(bool topMost) override {
        Record(std::wstring(L"SetTopMost") + L" " + FakeArg(topMost));
    }
    void SetAudioFilterMode(int mode) override {
        Record(std::wstring(L"SetAudioFilterMode") + L" " + FakeArg(mode));
    }
    // The 19 belongs to the name, so value 5 gives "SetAudioFilterOption19 5". The prefix
    // SetAudioFilterOption finds both options.
    void SetAudioFilterOption19(int value) override {
        Record(std::wstring(L"SetAudioFilterOption19") + L" " + FakeArg(value));
    }
    void SetAudioFilterOption21(int value) override {
        Record(std::wstring(L"SetAudioFilterOption21") + L" " + FakeArg(value));
    }
    // Negative numbers keep their sign, as in "SetAudioGainDb -6".
    void SetAudioGainDb(int decibels) override {
        Record(std::wstring(L"SetAudioGainDb") + L" " + FakeArg(decibels));
    }
    // Starts no thread. The line is in the list when the call returns, so a test has nothing to
    // wait for.
    void StartCaptureThread(int kind) override {
        Record(std::wstring(L"StartCaptureThread") + L" " + FakeArg(kind));
    }
    void CaptureAudioToFile() override {
        Record(L"CaptureAudioToFile");
    }
    void StopAudioCapture() override {
        Record(L"StopAudioCapture");
    }
    // The buffer is left as it is, even if the answer is true, so the caller then reads what it
    // put there itself.
    bool GetAudioCaptureFile(wchar_t* buffer) override {
        Record(L"GetAudioCaptureFile"); return Answer(L"GetAudioCaptureFile") != 0;
    }
    // Does not touch the count: GetPlaylistCount goes on returning its set answer.
    void ClearPlaylist() override {
        Record(L"ClearPlaylist");
    }
    // Neither string is recorded, so a test can see that an address was added but not which one.
    void AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitlePath) override {
        Record(L"AddUrlToPlaylist");
    }
    // One line for each call, whatever the length of the list, even for an empty one.
    void AddFileToPlaylist(const std::list<std::wstring>& paths) override {
        Record(L"AddFileToPlaylist");
    }
    // No folder is read and files stays as passed. The result is the set answer and need not agree
    // with the size of the list.
    int CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files, BOOL includeSubfolders) override {
        Record(std::wstring(L"CollectFolderMediaFiles") + L" " + FakeArg(includeSubfolders)); return Answer(L"CollectFolderMediaFiles");
    }
    int PlayFirstPlaylistItem(BOOL skipIfOpen) override {
        Record(std::wstring(L"PlayFirstPlaylistItem") + L" " + FakeArg(skipIfOpen)); return Answer(L"PlayFirstPlaylistItem");
    }
    int PlayNextPlaylistItem() override {
        Record(L"PlayNextPlaylistItem"); return Answer(L"PlayNextPlaylistItem");
    }
    // The index is not checked against a count, so -1 is recorded like any other.
    int PlayPlaylistItemAt(int index) override {
        Record(std::wstring(L"PlayPlaylistItemAt") + L" " + FakeArg(index)); return Answer(L"PlayPlaylistItemAt");
    }
    // The answer is passed on as it is and not reduced to 0 or 1.
    int HasCurrentPlaylistItem() override {
        Record(L"HasCurrentPlaylistItem"); return Answer(L"HasCurrentPlaylistItem");
    }
    int GetPlaylistCount() override {
        Record(L"GetPlaylistCount"); return Answer(L"GetPlaylistCount");
    }
    // Three of the nine arguments are numbers, so the line holds literal, keepAds and linkKind:
    // TRUE, FALSE and 2 give "AddToPlaylist 1 0 2".
    void AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath, BOOL literal, const std::wstring& text1, const std::wstring& text2, const std::wstring& text3, BOOL keepAds, int linkKind) override {
        Record(std::wstring(L"AddToPlaylist") + L" " + FakeArg(literal) + L" " + FakeArg(keepAds) + L" " + FakeArg(linkKind));
    }
    int PlayPlaylistItemByPath(const std::wstring& path) override {
        Record(L"PlayPlaylistItemByPath"); return Answer(L"PlayPlaylistItemByPath");
    }
    // The text is always empty. The answers are numbers, so a test can't set one for this method.
    std::wstring GetPlaylistTitle(const std::wstring& path) override {
        Record(L"GetPlaylistTitle"); return {};
    }
    std::wstring GetPlaylistPositionText() override {
        Record(L"GetPlaylistPositionText"); return {};
    }
    std::wstring GetMediaTitle() override {
        Record(L"GetMediaTitle"); return {};
    }
    // No menu opens and the call returns at once, so a test does not wait for a choice.
    void ShowPlaylistPopupMenu(UINT menuId) override {
        Record(std::wstring(L"ShowPlaylistPopupMenu") + L" " + FakeArg(menuId));
    }
    // Nobody is asked: the question is left out of the line, and the flags are recorded as if the
    // deletion went ahead.
    void DeletePlaylistEntries(BOOL selectedRows, BOOL toTrash, BOOL currentOnly, const wchar_t* question) override {
        Record(std::wstring(L"DeletePlaylistEntries") + L" " + FakeArg(selectedRows) + L" " + FakeArg(toTrash) + L" " + FakeArg(currentOnly));
    }
    // Nothing is random here, the same set answer comes back each time.
    int PlayRandomPlaylistItem() override {
        Record(L"PlayRandomPlaylistItem"); return Answer(L"PlayRandomPlaylistItem");
    }
    // The text is not split, so several lines in it still make one recorded call.
    void AddUrlLines(const std::wstring& text) override {
        Record(L"AddUrlLines");
    }
    // Anything but 0 counts as true, also a negative answer.
    bool IsPlaylistVisible() override {
        Record(L"IsPlaylistVisible"); return Answer(L"IsPlaylistVisible") != 0;
    }
    // The menu is neither read nor changed, so a test sees the id alone and may pass null.
    void PreparePlaylistMenu(CMenu* menu, UINT menuId) override {
        Record(std::wstring(L"PreparePlaylistMenu") + L" " + FakeArg(menuId));
    }
    int HandlePlaylistMenuCommand(UINT commandId) override {
        Record(std::wstring(L"HandlePlaylistMenuCommand") + L" " + FakeArg(commandId)); return Answer(L"HandlePlaylistMenuCommand");
    }
    void ShowPlaylistContextMenu(int screenX, int screenY) override {
        Record(std::wstring(L"ShowPlaylistContextMenu") + L" " + FakeArg(screenX) + L" " + FakeArg(screenY));
    }
    void RefreshBookmarks() override {
        Record(L"RefreshBookmarks");
    }
    void SetDeblocking(int cx, int cy, int quality) override {
        Record(std::wstring(L"SetDeblocking") + L" " + FakeArg(cx) + L" " + FakeArg(cy) + L" " + FakeArg(quality));
    }
    // The value is recorded even when the filter is switched off: FALSE with 30 gives "SetSoften 0
    // 30". The same holds for SetSharpen and SetNoise.
    void SetSoften(BOOL on, int value) override {
        Record(std::wstring(L"SetSoften") + L" " + FakeArg(on) + L" " + FakeArg(value));
    }
    void SetSharpen(BOOL on, int value) override {
        Record(std::wstring(L"SetSharpen") + L" " + FakeArg(on) + L" " + FakeArg(value));
    }
    void SetNoise(BOOL on, int value, BOOL colour) override {
        Record(std::wstring(L"SetNoise") + L" " + FakeArg(on) + L" " + FakeArg(value) + L" " + FakeArg(colour));
    }
    void SetDeinterlace(int mode) override {
        Record(std::wstring(L"SetDeinterlace") + L" " + FakeArg(mode));
    }
    void SetResizeOption1(BOOL on) override {
        Record(std::wstring(L"SetResizeOption1") + L" " + FakeArg(on));
    }
    void SetResizeOption2(BOOL on) override {
        Record(std::wstring(L"SetResizeOption2") + L" " + FakeArg(on));
    }
    // The preset name is not in the line, so calls for different presets look the same.
    bool ApplyPanScanPreset(const std::wstring& name) override {
        Record(L"ApplyPanScanPreset"); return Answer(L"ApplyPanScanPreset") != 0;
    }
    // Not linked to ApplyPanScanPreset. One answer serves all names, so with 1 set each preset
    // looks active.
    bool IsPanScanPresetActive(const std::wstring& name) override {
        Record(L"IsPanScanPresetActive"); return Answer(L"IsPanScanPresetActive") != 0;
    }
    // The four offset setters below record whether or not this was switched on, as no state is
    // kept.
    void SetOutputOffsetEnabled(BOOL on) override {
        Record(std::wstring(L"SetOutputOffsetEnabled") + L" " + FakeArg(on));
    }
    void SetLumaOffsetX(int offset) override {
        Record(std::wstring(L"SetLumaOffsetX") + L" " + FakeArg(offset));
    }
    void SetLumaOffsetY(int offset) override {
        Record(std::wstring(L"SetLumaOffsetY") + L" " + FakeArg(offset));
    }
    void SetChromaOffsetX(int offset) override {
        Record(std::wstring(L"SetChromaOffsetX") + L" " + FakeArg(offset));
    }
    void SetChromaOffsetY(int offset) override {
        Record(std::wstring(L"SetChromaOffsetY") + L" " + FakeArg(offset));
    }
    // Holds no on or off state. Calling it twice leaves two equal lines.
    void ToggleSubtitles() override {
        Record(L"ToggleSubtitles");
    }
    void SetSubtitleRenderMode(int mode) override {
        Record(std::wstring(L"SetSubtitleRenderMode") + L" " + FakeArg(mode));
    }
    // The style is neither read nor kept, so its fields can't be checked here and null does no
    // harm.
    bool SetSubtitleFont(const SFontStyle* style) override {
        Record(L"SetSubtitleFont"); return Answer(L"SetSubtitleFont") != 0;
    }
    void SetSubtitlePosition(int x, int y, BOOL showMessage) override {
        Record(std::wstring(L"SetSubtitlePosition") + L" " + FakeArg(x) + L" " + FakeArg(y) + L" " + FakeArg(showMessage));
    }
    void SetSubtitleExPosY(int y, BOOL showMessage) override {
        Record(std::wstring(L"SetSubtitleExPosY") + L" " + FakeArg(y) + L" " + FakeArg(showMessage));
    }
    void SetSubtitleMargins(int x, int y) override {
        Record(std::wstring(L"SetSubtitleMargins") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    void SetSubtitleExtraStyle(int charSpacing, int lineSpacing) override {
        Record(std::wstring(L"SetSubtitleExtraStyle") + L" " + FakeArg(charSpacing) + L" " + FakeArg(lineSpacing));
    }
    void SetSubtitleAlignment(BOOL leftAligned) override {
        Record(std::wstring(L"SetSubtitleAlignment") + L" " + FakeArg(leftAligned));
    }
    // Returns an answer, unlike SetMessageAutoSize, which takes the same arguments and returns
    // nothing.
    int SetSubtitleAutoSize(BOOL on, int charsPerLine) override {
        Record(std::wstring(L"SetSubtitleAutoSize") + L" " + FakeArg(on) + L" " + FakeArg(charsPerLine)); return Answer(L"SetSubtitleAutoSize");
    }
    // Characters per line come before the font size: 20 and 36 give "SetSubtitleSize 20 36".
    void SetSubtitleSize(int charsPerLine, int fontSize) override {
        Record(std::wstring(L"SetSubtitleSize") + L" " + FakeArg(charsPerLine) + L" " + FakeArg(fontSize));
    }
    void ToggleMessages() override {
        Record(L"ToggleMessages");
    }
    void SetMessageRenderMode(int mode) override {
        Record(std::wstring(L"SetMessageRenderMode") + L" " + FakeArg(mode));
    }
    bool SetMessageFont(const SFontStyle* style) override {
        Record(L"SetMessageFont"); return Answer(L"SetMessageFont") != 0;
    }
    void SetMessagePosXY(int x, int y) override {
        Record(std::wstring(L"SetMessagePosXY") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    // SetMessageMarginValues below takes the same pair of numbers, so the name alone tells the two
    // apart, and the prefix SetMessageMargin finds both.
    void SetMessageMarginXY(int x, int y) override {
        Record(std::wstring(L"SetMessageMarginXY") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    void SetMessageSpacing(int charSpacing, int lineSpacing) override {
        Record(std::wstring(L"SetMessageSpacing") + L" " + FakeArg(charSpacing) + L" " + FakeArg(lineSpacing));
    }
    // Takes one duration, where SetSubtitleExtraStyle takes two spacings. The spacings of messages
    // go through SetMessageSpacing.
    void SetMessageExtraStyle(int milliseconds) override {
        Record(std::wstring(L"SetMessageExtraStyle") + L" " + FakeArg(milliseconds));
    }
    void SetMessageAutoSize(BOOL on, int charsPerLine) override {
        Record(std::wstring(L"SetMessageAutoSize") + L" " + FakeArg(on) + L" " + FakeArg(charsPerLine));
    }
    void SetMessageMarginValues(int x, int y) override {
        Record(std::wstring(L"SetMessageMarginValues") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    void SetMessageDisplayTime(int milliseconds) override {
        Record(std::wstring(L"SetMessageDisplayTime") + L" " + FakeArg(milliseconds));
    }
    void SetResizeMethod(int cropMethod) override {
        Record(std::wstring(L"SetResizeMethod") + L" " + FakeArg(cropMethod));
    }
    // Returns an empty ratio. The numbers passed in are recorded but not handed back.
    SZoomRatio SetZoomRatio(int r1, int r2) override {
        Record(std::wstring(L"SetZoomRatio") + L" " + FakeArg(r1) + L" " + FakeArg(r2)); return {};
    }
    // The result is the set answer, not the position that was asked for.
    int SetZoomPosition(int position) override {
        Record(std::wstring(L"SetZoomPosition") + L" " + FakeArg(position)); return Answer(L"SetZoomPosition");
    }
    // The order is left, right, top, bottom, which is not that of a RECT. Here too the returned
    // struct is empty.
    SZoomPixels SetZoomPixels(int left, int right, int top, int bottom) override {
        Record(std::wstring(L"SetZoomPixels") + L" " + FakeArg(left) + L" " + FakeArg(right) + L" " + FakeArg(top) + L" " + FakeArg(bottom)); return {};
    }
    // A COLORREF keeps red in its low byte and is written in decimal: pure red is 255, pure blue
    // 16711680.
    void SetBorderColor(COLORREF colour) override {
        Record(std::wstring(L"SetBorderColor") + L" " + FakeArg(colour));
    }
    // Title and paths are left out, so opening two different files with the same autoPlay gives
    // equal lines.
    int OpenMediaItem(const std::wstring& title, const std::wstring& path, int autoPlay, const std::wstring& subtitlePath) override {
        Record(std::wstring(L"OpenMediaItem") + L" " + FakeArg(autoPlay)); return Answer(L"OpenMediaItem");
    }
    int LoadSubtitleFile(const std::wstring& path) override {
        Record(L"LoadSubtitleFile"); return Answer(L"LoadSubtitleFile");
    }
    // The pointer is not kept and no reference is taken. GetSubtitle goes on returning null.
    int SetSubtitle(ISubtitle* subtitle) override {
        Record(L"SetSubtitle"); return Answer(L"SetSubtitle");
    }
    void ShowContextMenu(int x, int y, int submenu, int innerSubmenu, int skinControlId) override {
        Record(std::wstring(L"ShowContextMenu") + L" " + FakeArg(x) + L" " + FakeArg(y) + L" " + FakeArg(submenu) + L" " + FakeArg(innerSubmenu) + L" " + FakeArg(skinControlId));
    }
    // Value, moveSlider and showMessage follow each other: 10, TRUE and FALSE give "SetBrightness
    // 10 1 0". SetContrast and SetSaturation use the same layout, while SetHue has the value
    // alone.
    void SetBrightness(int value, BOOL moveSlider, BOOL showMessage) override {
        Record(std::wstring(L"SetBrightness") + L" " + FakeArg(value) + L" " + FakeArg(moveSlider) + L" " + FakeArg(showMessage));
    }
    void SetContrast(int value, BOOL moveSlider, BOOL showMessage) override {
        Record(std::wstring(L"SetContrast") + L" " + FakeArg(value) + L" " + FakeArg(moveSlider) + L" " + FakeArg(showMessage));
    }
    void SetSaturation(int value, BOOL moveSlider, BOOL showMessage) override {
        Record(std::wstring(L"SetSaturation") + L" " + FakeArg(value) + L" " + FakeArg(moveSlider) + L" " + FakeArg(showMessage));
    }
    void SetHue(int value) override {
        Record(std::wstring(L"SetHue") + L" " + FakeArg(value));
    }
    // Input and output are separate methods for flip and for mirror, so code that changes both
    // leaves two lines.
    void SetFlipInput(BOOL on) override {
        Record(std::wstring(L"SetFlipInput") + L" " + FakeArg(on));
    }
    void SetFlipOutput(BOOL on) override {
        Record(std::wstring(L"SetFlipOutput") + L" " + FakeArg(on));
    }
    void SetMirrorInput(BOOL on) override {
        Record(std::wstring(L"SetMirrorInput") + L" " + FakeArg(on));
    }
    void SetMirrorOutput(BOOL on) override {
        Record(std::wstring(L"SetMirrorOutput") + L" " + FakeArg(on));
    }
    // Takes a flag, so the line ends in 0 or 1 for FALSE and TRUE and holds no angle.
    void SetRotation(BOOL on) override {
        Record(std::wstring(L"SetRotation") + L" " + FakeArg(on));
    }
    void SetVideoOutputOption(int colourKey) override {
        Record(std::wstring(L"SetVideoOutputOption") + L" " + FakeArg(colourKey));
    }
    void SetColorSpaceMode(int fourccChoice) override {
        Record(std::wstring(L"SetColorSpaceMode") + L" " + FakeArg(fourccChoice));
    }
    int MoveWindowByGeometry(const SWindowGeometry* record) override {
        Record(L"MoveWindowByGeometry"); return Answer(L"MoveWindowByGeometry");
    }
    // The record is not filled in, even after a nonzero answer. The caller keeps the values it had
    // there.
    int GetWindowGeometry(SWindowGeometry* record) override {
        Record(L"GetWindowGeometry"); return Answer(L"GetWindowGeometry");
    }
    // SetAspectRatioMode below also takes one number, and the prefix SetAspectRatio finds both, so
    // a test needs the full name.
    void SetAspectRatioType(int fit) override {
        Record(std::wstring(L"SetAspectRatioType") + L" " + FakeArg(fit));
    }
    void SetCustomAspectRatio(int cx, int cy) override {
        Record(std::wstring(L"SetCustomAspectRatio") + L" " + FakeArg(cx) + L" " + FakeArg(cy));
    }
    void SetAspectRatioMode(int type) override {
        Record(std::wstring(L"SetAspectRatioMode") + L" " + FakeArg(type));
    }
    // The rectangle is neither changed nor recorded. The caller goes on with the one it passed in.
    int FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) override {
        Record(std::wstring(L"FitWindowRectToVideo") + L" " + FakeArg(retried) + L" " + FakeArg(raw)); return Answer(L"FitWindowRectToVideo");
    }
    // Returns null whatever is in answers, so the code under test takes its path for a plugin that
    // did not load.
    CPlugin_dsp* LoadDspPlugin(const std::wstring& path, int moduleIndex) override {
        Record(std::wstring(L"LoadDspPlugin") + L" " + FakeArg(moduleIndex)); return nullptr;
    }
    void SetEqualizerEnabled(BOOL on) override {
        Record(std::wstring(L"SetEqualizerEnabled") + L" " + FakeArg(on));
    }
    // The band is not checked against a range. A loop over the bands leaves one line for each, in
    // the order of the loop.
    void SetEqualizerBand(int band, int value) override {
        Record(std::wstring(L"SetEqualizerBand") + L" " + FakeArg(band) + L" " + FakeArg(value));
    }
    void SetNormalizerEnabled(BOOL on) override {
        Record(std::wstring(L"SetNormalizerEnabled") + L" " + FakeArg(on));
    }
    void SetNormalizerLevel(int volume) override {
        Record(std::wstring(L"SetNormalizerLevel") + L" " + FakeArg(volume));
    }
    void SetNormalizerAmplify(BOOL on) override {
        Record(std::wstring(L"SetNormalizerAmplify") + L" " + FakeArg(on));
    }
    void SetVolumeLimit100(BOOL on) override {
        Record(std::wstring(L"SetVolumeLimit100") + L" " + FakeArg(on));
    }
    void SetVoiceFilter(int filter) override {
        Record(std::wstring(L"SetVoiceFilter") + L" " + FakeArg(filter));
    }
    void SetReverbEnabled(BOOL on) override {
        Record(std::wstring(L"SetReverbEnabled") + L" " + FakeArg(on));
    }
    // Recorded without regard to SetReverbEnabled, in the order level, frequency, delay.
    void SetReverbParams(int level, int frequency, int delay) override {
        Record(std::wstring(L"SetReverbParams") + L" " + FakeArg(level) + L" " + FakeArg(frequency) + L" " + FakeArg(delay));
    }
    void SetSurroundEnabled(BOOL on) override {
        Record(std::wstring(L"SetSurroundEnabled") + L" " + FakeArg(on));
    }
    void SetSurroundLevel(int level) override {
        Record(std::wstring(L"SetSurroundLevel") + L" " + FakeArg(level));
    }
    // Leaves no line in calls, unlike the other getters, so asking for the skin window does not
    // disturb a comparison of the whole list.
    YXWindowMain* GetSkinWindow() override { return skinWindow; }
    // Neither string is recorded, and skinWindow stays as the test set it.
    int ChangeSkin(const std::wstring& skinName, const std::wstring& descriptionFile) override {
        Record(L"ChangeSkin"); return Answer(L"ChangeSkin");
    }
    void SetColorTheme(int index) override {
        Record(std::wstring(L"SetColorTheme") + L" " + FakeArg(index));
    }
    void ResizeMainWindowBy(int dx, int dy) override {
        Record(std::wstring(L"ResizeMainWindowBy") + L" " + FakeArg(dx) + L" " + FakeArg(dy));
    }
    // The file is left out. The line holds the picture mode and then the background as a decimal
    // number.
    void SetLogoImage(const std::wstring& file, int pictureMode, COLORREF background) override {
        Record(std::wstring(L"SetLogoImage") + L" " + FakeArg(pictureMode) + L" " + FakeArg(background));
    }
    void ShowLogoScreen(BOOL show) override {
        Record(std::wstring(L"ShowLogoScreen") + L" " + FakeArg(show));
    }
    void UpdateVideoRegion(BOOL onlyWhenChanged) override {
        Record(std::wstring(L"UpdateVideoRegion") + L" " + FakeArg(onlyWhenChanged));
    }
    void SetHideSkinWhilePlaying(BOOL flag) override {
        Record(std::wstring(L"SetHideSkinWhilePlaying") + L" " + FakeArg(flag));
    }
    // Not changed by EnterFullScreen or LeaveFullScreen. A test for full screen sets the answer
    // itself.
    int GetScreenMode() override {
        Record(L"GetScreenMode");
        return Answer(L"GetScreenMode");
    }
    void RefreshVideoFilter() override {
        Record(L"RefreshVideoFilter");
    }
    void RefreshAudioFilter() override {
        Record(L"RefreshAudioFilter");
    }
    // The result is the set answer and not the previous flag.
    BOOL SetDvdSubtitleGuard(BOOL flag) override {
        Record(std::wstring(L"SetDvdSubtitleGuard") + L" " + FakeArg(flag)); return Answer(L"SetDvdSubtitleGuard");
    }
    // Seconds lose their fraction in the line: 61.8 with type 1 gives "SeekTo 61 1". A test can't
    // tell positions within the same second apart.
    bool SeekTo(double seconds, int seekType) override {
        Record(std::wstring(L"SeekTo") + L" " + FakeArg(seconds) + L" " + FakeArg(seekType)); return Answer(L"SeekTo") != 0;
    }
    double GetPositionSeconds() override {
        Record(L"GetPositionSeconds"); return 0.0;
    }
    // Fixed at 0.0 without asking answers, so code that divides by the duration meets a zero here.
    double GetDurationSeconds() override {
        Record(L"GetDurationSeconds"); return 0.0;
    }
    std::wstring GetPositionPercentText(double seconds) override {
        Record(std::wstring(L"GetPositionPercentText") + L" " + FakeArg(seconds)); return {};
    }
    void SetSeekPreview(BOOL on) override {
        Record(std::wstring(L"SetSeekPreview") + L" " + FakeArg(on));
    }
    // The offset is 64 bits wide and recorded in full, so 3000000000 is not cut.
    bool ShiftSubtitleSync(LONGLONG offset) override {
        Record(std::wstring(L"ShiftSubtitleSync") + L" " + FakeArg(offset)); return Answer(L"ShiftSubtitleSync") != 0;
    }
    void SetSubtitleSyncStep(int step) override {
        Record(std::wstring(L"SetSubtitleSyncStep") + L" " + FakeArg(step));
    }
    void SetSectionSkipEnabled(BOOL on) override {
        Record(std::wstring(L"SetSectionSkipEnabled") + L" " + FakeArg(on));
    }
    // The seconds are recorded even when the flag is off, as in SetSkipEnd.
    void SetSkipStart(BOOL on, int seconds) override {
        Record(std::wstring(L"SetSkipStart") + L" " + FakeArg(on) + L" " + FakeArg(seconds));
    }
    void SetSkipEnd(BOOL on, int seconds) override {
        Record(std::wstring(L"SetSkipEnd") + L" " + FakeArg(on) + L" " + FakeArg(seconds));
    }
    int EnableBluetoothKeys(BOOL on, BOOL store) override {
        Record(std::wstring(L"EnableBluetoothKeys") + L" " + FakeArg(on) + L" " + FakeArg(store)); return Answer(L"EnableBluetoothKeys");
    }
    int GetPagePlayState() override {
        Record(L"GetPagePlayState"); return Answer(L"GetPagePlayState");
    }
    // Opens nothing, and neither address nor title is in the line.
    void OpenYouTubeLink(const std::wstring& url, const std::wstring& title) override {
        Record(L"OpenYouTubeLink");
    }
    // Nothing is fetched and no target file appears, so code that reads the file afterwards must
    // have it from elsewhere.
    void DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) override {
        Record(L"DownloadAdIni");
    }
    // The word final is special only in certain places of a declaration and is a valid parameter
    // name here.
    void RequestCloseMedia(BOOL final) override {
        Record(std::wstring(L"RequestCloseMedia") + L" " + FakeArg(final));
    }
    void NotifyAdFlashPlayState() override {
        Record(L"NotifyAdFlashPlayState");
    }
    void ShowAdControls(BOOL show) override {
        Record(std::wstring(L"ShowAdControls") + L" " + FakeArg(show));
    }
    // Asking is recorded even though the result is null. A test that compares the whole list has
    // to expect these lines too.
    CGraphMain* GetGraph() override {
        Record(L"GetGraph"); return nullptr;
    }
    CCustomKeySet* GetCustomKeySet() override {
        Record(L"GetCustomKeySet"); return nullptr;
    }
    CVideoWnd* GetVideoWnd() override {
        Record(L"GetVideoWnd"); return nullptr;
    }
    void ShowTrayIcon(BOOL reshow) override {
        Record(std::wstring(L"ShowTrayIcon") + L" " + FakeArg(reshow));
    }
    ISubtitle* GetSubtitle() override {
        Record(L"GetSubtitle"); return nullptr;
    }
    // Format and arguments are left out, so the line shows that a message was asked for and with
    // which flags, but not its text.
    void ShowOsdMessageArgs(int flags, std::wstring_view format, std::span<const vek::text::FormatArg> args) override {
        Record(std::wstring(L"ShowOsdMessageArgs") + L" " + FakeArg(flags));
    }
    void ShowOsdText(int flags, const std::wstring& text) override {
        Record(std::wstring(L"ShowOsdText") + L" " + FakeArg(flags));
    }
    // The number is recorded in spite of its name, while the text is not.
    void SetOsdPrefix(int ignored, const std::wstring& text) override {
        Record(std::wstring(L"SetOsdPrefix") + L" " + FakeArg(ignored));
    }
    std::wstring GetCurrentMediaPath() override {
        Record(L"GetCurrentMediaPath"); return {};
    }
    std::wstring GetRequestSubtitlePath() override {
        Record(L"GetRequestSubtitlePath"); return {};
    }
    // Records the mode, also when the call comes from GetSubtitlePathForMediaLater.
    std::wstring GetSubtitlePathForMedia(int mode) override {
        Record(std::wstring(L"GetSubtitlePathForMedia") + L" " + FakeArg(mode)); return {};
    }
    // Answered at once with what GetSubtitlePathForMedia answers.
    std::shared_ptr<Yul::BackgroundWork>
    GetSubtitlePathForMediaLater(int mode, std::function<void(const std::wstring&)> answer) override {
        // The callback runs before this method returns, so the caller must be ready for it by
        // then. It must not be empty, as calling an empty std::function throws. The line in calls
        // carries the name GetSubtitlePathForMedia, none has the name of this method.
        answer(GetSubtitlePathForMedia(mode));
        // There is no work left to wait for or cancel, so the caller has to accept null.
        return nullptr;
    }
    // Just the drop point is recorded, not the lines or their number.
    void DropTextLines(const std::list<std::wstring>& lines, int x, int y) override {
        Record(std::wstring(L"DropTextLines") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    // Showing, updating and hiding the hint each leave a line of their own, so a test can check
    // that HideDropHint came last.
    void ShowDropHint(const std::list<std::wstring>& paths, int x, int y) override {
        Record(std::wstring(L"ShowDropHint") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    void UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) override {
        Record(std::wstring(L"UpdateDropHint") + L" " + FakeArg(x) + L" " + FakeArg(y));
    }
    void HideDropHint() override {
        Record(L"HideDropHint");
    }
    // The tab comes before the page: 2 and 0 give "ShowPreferences 2 0".
    void ShowPreferences(int tab, int page) override {
        Record(std::wstring(L"ShowPreferences") + L" " + FakeArg(tab) + L" " + FakeArg(page));
    }
    void ReloadChannelPage() override {
        Record(L"ReloadChannelPage");
    }
    // Changes no mode, so calling it twice in a row is recorded twice.
    void EnterFullScreen() override {
        Record(L"EnterFullScreen");
    }
    void LeaveFullScreen() override {
        Record(L"LeaveFullScreen");
    }
    void RestartMainTimer() override {
        Record(L"RestartMainTimer");
    }
    void ApplyTtsSettings() override {
        Record(L"ApplyTtsSettings");
    }
    void ApplySpeechSettings() override { Record(L"ApplySpeechSettings"); }
    void OpenAudioCaptureFolder() override {
        Record(L"OpenAudioCaptureFolder");
    }
    void CaptureFrameToClipboard() override {
        Record(L"CaptureFrameToClipboard");
    }
    void StepFrameBack() override {
        Record(L"StepFrameBack");
    }
    // The name is the beginning of StepFrameBack, so With finds the backward steps as well.
    // Comparing whole entries of calls keeps them apart.
    void StepFrame() override {
        Record(L"StepFrame");
    }
    void Pause() override {
        Record(L"Pause");
    }
    void CaptureFrameToFile() override {
        Record(L"CaptureFrameToFile");
    }
    void OpenCaptureFolder() override {
        Record(L"OpenCaptureFolder");
    }
    // Centre, tile and stretch are three methods without arguments, so the choice is read from the
    // name.
    void SetWallpaperCenter() override {
        Record(L"SetWallpaperCenter");
    }
    void SetWallpaperTile() override {
        Record(L"SetWallpaperTile");
    }
    void SetWallpaperStretch() override {
        Record(L"SetWallpaperStretch");
    }
    void RemoveWallpaper() override {
        Record(L"RemoveWallpaper");
    }
    // No dialog opens, so the test does not block here.
    void ShowSnapshotDialog() override {
        Record(L"ShowSnapshotDialog");
    }
    void OpenSkinBrowser() override {
        Record(L"OpenSkinBrowser");
    }
    void ResetSubtitleSync() override {
        Record(L"ResetSubtitleSync");
    }
    // The line holds no step width. It comes from SetSubtitleSyncStep, which is recorded on its
    // own.
    void SubtitleSyncForward() override {
        Record(L"SubtitleSyncForward");
    }
    void SubtitleSyncBackward() override {
        Record(L"SubtitleSyncBackward");
    }
    // The argument is recorded in spite of its name, so a test has to include it when it compares
    // the line.
    void HandleIntroLink(int ignored) override {
        Record(std::wstring(L"HandleIntroLink") + L" " + FakeArg(ignored));
    }
};

} // namespace prefs_test
