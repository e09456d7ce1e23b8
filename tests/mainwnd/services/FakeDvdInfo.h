/*
 * Implements the DVD information interface with inert methods, so a test can derive a class and
 * override just the queries its case needs. The reference methods keep a plain public count that
 * the test can read afterwards; they have no part in the object's lifetime, which belongs to the
 * test that made it. The data queries answer with a failure code and leave their output arguments
 * as they were. Code under test therefore meets a failure for each question the derived class
 * leaves alone.
 */
#pragma once
// A DVD navigator's information interface for the pop-up tests: every query
// fails unless a test answers it.

#include "platform/dshow/DvdInterfaces.h"

namespace services_test {

// The interface's methods all have a body here, so a derived class can be created after overriding
// a few of them. Each one is marked override, so a signature that drifts from the interface stops
// the build instead of adding an unrelated method.
class DvdInfoBase : public IDvdInfo2 {
public:
    virtual ~DvdInfoBase() = default;
    // Clears the output before refusing, as COM asks of a failed query, so a caller that looks at
    // the pointer alone sees null. No interface is handed out, not even IUnknown, and the count is
    // left as it was.
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Returns the count after the increment: the first call on a fresh object gives 2.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, which lets a test keep the object as a local variable.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Starts at 1 for the test's own reference. After balanced use it is 1 again; a higher value
    // means a reference was kept, a lower one that too many were released.
    ULONG refs = 1;
    // E_NOTIMPL is a failure HRESULT, and neither this query nor the ones below write through
    // their pointers. A caller has to test the result before reading an output, or it reads
    // whatever its variable held before.
    STDMETHODIMP GetCurrentDomain(DVD_DOMAIN* pDomain) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) override { return E_NOTIMPL; }
    STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentUOPS(ULONG* pulUOPs) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllSPRMs(SPRMARRAY* pRegisterArray) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllGPRMs(GPRMARRAY* pRegisterArray) override { return E_NOTIMPL; }
    STDMETHODIMP GetAudioLanguage(ULONG ulStream, LCID* pLanguage) override { return E_NOTIMPL; }
    STDMETHODIMP GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) override { return E_NOTIMPL; }
    STDMETHODIMP GetTitleAttributes(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) override { return E_NOTIMPL; }
    STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes* pATR) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) override { return E_NOTIMPL; }
    STDMETHODIMP GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) override { return E_NOTIMPL; }
    STDMETHODIMP GetKaraokeAttributes(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) override { return E_NOTIMPL; }
    STDMETHODIMP GetSubpictureAttributes(ULONG ulStream, DVD_SubpictureAttributes* pATR) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide, ULONG* pulNumOfTitles) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG* pulNumOfLangs) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDTextLanguageInfo(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode, DVD_TextCharSet* pbCharacterSet) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDTextStringAsNative(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize, ULONG* pulActualSize, DVD_TextStringType* pType) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDTextStringAsUnicode(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer, ULONG ulMaxBufferSize, ULONG* pulActualSize, DVD_TextStringType* pType) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDTextStringType(ULONG ulLangIndex, ULONG ulStringIndex, DVD_TextStringType* pType) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) override { return E_NOTIMPL; }
    STDMETHODIMP GetTitleParentalLevels(ULONG ulTitle, ULONG* pulParentalLevels) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDDirectory(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) override { return E_NOTIMPL; }
    STDMETHODIMP IsAudioStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override { return E_NOTIMPL; }
    STDMETHODIMP GetDiscID(LPCWSTR pszwPath, ULONGLONG_DVD* pullDiscID) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(IDvdState** pStateData) override { return E_NOTIMPL; }
    STDMETHODIMP GetMenuLanguages(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) override { return E_NOTIMPL; }
    STDMETHODIMP GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) override { return E_NOTIMPL; }
    STDMETHODIMP GetCmdFromEvent(LONG_PTR lParam1, IDvdCmd** pCmdObj) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultMenuLanguage(LCID* pLanguage) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultSubpictureLanguage(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) override { return E_NOTIMPL; }
    STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS* pCaps) override { return E_NOTIMPL; }
    STDMETHODIMP GetButtonRect(ULONG ulButton, RECT* pRect) override { return E_NOTIMPL; }
    STDMETHODIMP IsSubpictureStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override { return E_NOTIMPL; }
};

} // namespace services_test
