#include "app/AppSeams.h"

#include "lang/BuiltInTables.h"

namespace vek::app {

namespace {

std::wstring BuiltInText(const std::wstring& section, const std::wstring& key) {
    const BuiltInTableIndex* index = GetBuiltInEnglishTables();
    if (index) {
        if (const std::wstring* text = FindBuiltInText(*index, section, key)) return *text;
    }
    return kNoLanguageText;
}

AppSeams MakeDefaults() {
    AppSeams s;
    s.uiText = BuiltInText;
    s.isInternetConnected = [] { return true; };
    s.resolveShellShortcut = [](const std::wstring&, std::wstring&) { return false; };
    s.setCookie = [](const std::wstring&, const std::wstring&, const std::wstring&) { return false; };
    s.httpGetAndForget = [](const std::wstring&, const std::wstring&) { return false; };
    s.loadBookmarks = [] {};
    s.saveBookmarks = [] {};
    s.removeAllBookmarks = [] {};
    s.checkNetDmbReceiver = [] { return 2; };
    s.checkUsbDmbReceiver = [] { return 2; };
    s.scanNetDmbEnsembles = [](const std::vector<DWORD>&, CDMBEnsembleList&) { return false; };
    s.getEnsembleInfo = [](const std::vector<DWORD>&, CDMBEnsembleList&) { return 0; };
    return s;
}

} // namespace

AppSeams& Seams() {
    static AppSeams seams = MakeDefaults();
    return seams;
}

void ResetSeams() {
    Seams() = MakeDefaults();
}

std::wstring UiText(const std::wstring& section, const std::wstring& key) {
    const AppSeams& s = Seams();
    return s.uiText ? s.uiText(section, key) : BuiltInText(section, key);
}

bool IsInternetConnected() {
    const AppSeams& s = Seams();
    return s.isInternetConnected ? s.isInternetConnected() : true;
}

} // namespace vek::app
