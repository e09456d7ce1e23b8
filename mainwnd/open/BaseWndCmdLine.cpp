// The command line inside the running window: the program's own line, lines
// handed over by a second instance, dropped paths and the rest of "vekcmd://"
// links. Also the command document, the subtitle and logo links, skin packages
// named on the line and the advertisement descriptor the line can build.
//
// Absolute paths begin with '/' here, so a token counts as a switch only when
// it is one of the switch words the player knows; every other token is a path.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/LogFile.h"
#include "app/MediaFiles.h"
#include "app/ProgramIdentity.h"
#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/TextFunctions.h"
#include "common/UrlFunctions.h"
#include "common/YXmp.h"
#include "engine/CheckMediaFormat.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BannerShare.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "mainwnd/SubtitleModule.h"
#include "online/PlayListMain.h"
#include "online/PlaylistLinks.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "skin/SkinList.h"
#include "skin/YXConBrowser.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <sys/stat.h>

namespace mainwnd::cmdline {

// Works on its own copy, character by character. Switch words and schemes are compared through it,
// so the words in the tables have to be written in lower case.
std::wstring LowerText(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Only the first prefix.size() characters are lowered and compared; a text shorter than the prefix
// fails before substr is reached.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && LowerText(text.substr(0, prefix.size())) == LowerText(prefix);
}

// Every switch word the player knows (lower case): the command line's own and
// those the program start handles before the window exists.
const wchar_t* const kSwitchWords[] = {
    L"/onstop", L"/add", L"/clearlist", L"/closeallfile", L"/play", L"/playfirst", L"/showplaylist",
    L"/hideplaylist", L"/showchannel", L"/showtv", L"/hidechannel", L"/hidetv", L"/hidedmb", L"/showdmb",
    L"/title", L"/link", L"/sub", L"-embedding", L"/embedding", L"/fromvektray", L"/navchannel", L"/navtv",
    L"/navweb", L"/adandplay", L"/adlink", L"/pushad", L"/innerad", L"/controlpage", L"/vektvwm",
    L"/setauthinfo", L"/showeztv", L"/hideeztv", L"/fullscreen", L"/maximize", L"/starttime", L"/intro",
    L"/introlnk", L"/randompl_on", L"/randompl_off", L"/shuffleonceon", L"/shuffleonceoff", L"/align_down",
    L"/align_up", L"/sortlist", L"/open",
    // handled at program start
    L"-regserver", L"-unregserver", L"/regserver", L"/unregserver", L"/downloadmanager", L"/hideicon",
    L"/nosetup", L"/regassoc", L"/regassocchsdef", L"/regassocchtdef", L"/regassocdef", L"/reinstall",
    L"/showicon", L"/unregassoc", L"/vekbridge", L"/vekpicker"};

// The whole token has to match, in any case: "/Play" is a switch, while "/home/film.avi" also
// begins with '/' but is in no table and so counts as a path.
bool IsSwitchWord(const std::wstring& token) {
    if (token.empty() || (token[0] != L'/' && token[0] != L'-')) return false;
    const std::wstring lower = LowerText(token);
    return std::any_of(std::begin(kSwitchWords), std::end(kSwitchWords),
                       [&](const wchar_t* word) { return lower == word; });
}

// A path that cannot be queried counts as no folder and goes on to be treated as a file or an
// address. stat follows symbolic links, so a link to a folder is a folder.
bool IsFolderPath(const std::wstring& path) {
    struct stat st {};
    return stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XML character references and the five entities.
std::wstring DecodeXmlText(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            const size_t end = text.find(L';', i);
            // The ';' has to come within 10 characters of the '&'; otherwise the '&' is taken as
            // plain text. "&#x1F600;" has it at distance 8 and fits.
            if (end != std::wstring::npos && end - i <= 10) {
                const std::wstring name = text.substr(i + 1, end - i - 1);
                wchar_t c = 0;
                if (name == L"amp") c = L'&';
                else if (name == L"lt") c = L'<';
                else if (name == L"gt") c = L'>';
                else if (name == L"quot") c = L'"';
                else if (name == L"apos") c = L'\'';
                else if (name.size() > 1 && name[0] == L'#') {
                    wchar_t* stop = nullptr;
                    const bool hex = name[1] == L'x' || name[1] == L'X';
                    // Skips "#" or "#x" and reads the rest as a number: "&#65;" and "&#x41;" both
                    // give 'A'.
                    const unsigned long v = std::wcstoul(name.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
                    // Trailing characters, as in "&#12z;", zero and values past the last Unicode
                    // code point leave c at 0, and the text is then copied undecoded.
                    if (stop && *stop == 0 && v > 0 && v <= 0x10FFFF) c = static_cast<wchar_t>(v);
                }
                if (c) {
                    out += c;
                    // Goes on after the ';', so decoded text is not decoded a second time:
                    // "&amp;lt;" becomes "&lt;" and not "<".
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// Non-ASCII characters as percent escapes of their bytes in the code page of
// the system (UTF-8 here), as the server expects them.
std::wstring EncodeNonAsciiUrl(const std::wstring& url) {
    std::wstring out;
    for (wchar_t c : url) {
        if (c < 0x80) {
            out += c;
            continue;
        }
        // One character can give several bytes, each with an escape of its own: U+00E9 becomes
        // "%C3%A9". ASCII, including '%', passes unchanged, so escapes already in the address are
        // not escaped again.
        for (unsigned char b : vek::text::WideToUtf8(std::wstring(1, c))) {
            // Room for '%', two digits and the closing NUL.
            wchar_t buf[4];
            std::swprintf(buf, 4, L"%%%02X", b);
            out += buf;
        }
    }
    return out;
}

// Each search starts behind the text just inserted, so a replacement that contains the searched
// text is not replaced again. The searched text must not be empty: it would be found at every
// position and the loop would not end.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (size_t p = text.find(from); p != std::wstring::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

// A name from outside that becomes a file inside one of the program's folders:
// a plain file name, no separators, no parent reference, no leading dot.
bool IsPlainFileName(const std::wstring& name) {
    if (name.empty() || name[0] == L'.' || name == L"..") return false;
    // A NUL would end the name early once it is passed on as a C string, and so name another file.
    return name.find_first_of(L"/\\") == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

// The link's file part: after the last '/', without query or fragment.
std::wstring LinkFileName(const std::wstring& url) {
    // Cuts at the first '?' or '#', so "logo.jpg?v=2" gives "logo.jpg".
    std::wstring name = Yul::GetFileNameFromPath(url);
    const size_t cut = name.find_first_of(L"?#");
    if (cut != std::wstring::npos) name.erase(cut);
    return name;
}

// The callers start status at 0, so 0 stands for a transfer that reported no status and is
// accepted. Otherwise only 200 to 299 pass: 204 does, 404 does not.
bool DownloadOk(int result, int status) {
    return result == 1 && (status == 0 || (status >= 200 && status < 300));
}

// A scheme is a scheme in any case: "VEKCMD://" is a command link too, never a path.
bool IsOutsideCommandLink(const std::wstring& text) {
    return StartsWithNoCase(text, L"vekcmd://");
}

// The schemes a stream comes by: the addresses an outside link may open (the
// same that a playlist from the network may name).
bool IsStreamAddress(const std::wstring& token) {
    return vek::online::IsPlayableStreamAddress(token);
}

namespace {

// The switch words of a command line with the operands they take, and whether
// a link from outside the player may use them: only those that decide how the
// media it names play. The others install, write, post commands, navigate the
// control (whose pages run command links), open pages or local pictures.
struct OutsideSwitch {
    // In lower case, since it is compared with the lowered token.
    const wchar_t* word;
    // How many tokens after the word move with it to the allowed or the refused side.
    int operands;
    bool allowed;
};
// The operand counts have to agree with what RunCmdArguments takes for the same word; with a
// smaller count, an operand would be sorted as a path of its own. A switch word that is not listed
// here is refused and takes no operands.
constexpr OutsideSwitch kOutsideSwitches[] = {
    {L"/add", 0, true},           {L"/open", 0, true},
    {L"/play", 0, true},          {L"/playfirst", 0, true},
    {L"/onstop", 0, true},        {L"/title", 1, true},
    {L"/starttime", 1, true},     {L"/sub", 1, true},
    {L"/fullscreen", 0, true},    {L"/maximize", 0, true},
    {L"/randompl_on", 0, true},   {L"/randompl_off", 0, true},
    {L"/shuffleonceon", 0, true}, {L"/shuffleonceoff", 0, true},
    {L"/showplaylist", 0, true},  {L"/hideplaylist", 0, true},
    {L"/link", 1, false},         {L"/navchannel", 1, false},
    {L"/navtv", 1, false},        {L"/navweb", 1, false},
    {L"/adandplay", 4, false},    {L"/adlink", 1, false},
    {L"/pushad", 3, false},       {L"/innerad", 1, false},
    {L"/controlpage", 1, false},
};

} // namespace

// Splits a link's tokens into those that may run and those that are only reported, keeping the
// order within each. An allowed switch keeps its operand beside it, so RunCmdArguments can read
// the allowed list like any other line.
void SortOutsideArguments(const std::vector<std::wstring>& args, std::vector<std::wstring>& allowed,
                          std::vector<std::wstring>& refused) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (IsSwitchWord(arg)) {
            const std::wstring word = LowerText(arg);
            // The entry for a switch word that the table lacks, such as "/clearlist": refused,
            // alone.
            OutsideSwitch entry{nullptr, 0, false};
            for (const OutsideSwitch& s : kOutsideSwitches)
                if (word == s.word) entry = s;
            // Limited to the tokens that are left: "/adandplay" wants 4, but with 2 tokens behind
            // it takes just those 2, and the copy below stays inside the list.
            const size_t operands = std::min<size_t>(size_t(entry.operands), args.size() - i - 1);
            // A subtitle comes by a stream address too, never from a local file.
            const bool allowedHere =
                entry.allowed && (word != L"/sub" || operands == 0 || IsStreamAddress(args[i + 1]));
            std::vector<std::wstring>& to = allowedHere ? allowed : refused;
            for (size_t k = 0; k <= operands; ++k)
                to.push_back(args[i + k]);
            // Steps over the operands, so that they are not judged again as switches or paths.
            i += operands;
            continue;
        }
        // A token that is no switch passes only as a stream address whose kind is video, audio or
        // unknown. Local paths, and addresses of skins or subtitles, end up among the refused.
        const int kind = GetMediaFileKind(arg);
        const bool media = kind == MEDIA_KIND_NONE || kind == MEDIA_KIND_VIDEO || kind == MEDIA_KIND_AUDIO;
        (IsStreamAddress(arg) && media ? allowed : refused).push_back(arg);
    }
}

} // namespace mainwnd::cmdline

// Entry point for a whole line. Returns 0 when nothing was run: a snapshot dialog is open, the
// line is blank or it holds no token. Otherwise it returns 1, also when a link or document was
// refused or failed. Documents and links are recognised in the raw text first, because splitting
// at blanks would tear them apart.
int CBaseWnd::OpenCmdLine(const std::wstring& commandLine) {
    namespace cl = mainwnd::cmdline;
    if (m_bSnapshotDialogModal) return 0;
    Yul::TraceToReceiver(L"OpenCmdLine : %s", commandLine);
    std::wstring text = commandLine;
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return 0;
    // The line is not blank here, so the result has at least one character and text[0] below
    // exists.
    text = text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);

    // A command document, bare or with a quotation mark in front. It is handed on whole;
    // RunCommandDocument strips the marks.
    if (text[0] == L'<' || (text.size() > 1 && text[0] == L'"' && text[1] == L'<')) {
        RunCommandDocument(text);
        return 1;
    }
    // A link that reaches the line (the desktop's handler for the scheme, a
    // second instance) comes from outside the player: the control's pages run
    // theirs through RunPageCommandUrl.
    if (cl::IsOutsideCommandLink(text)) {
        RunOutsideCommandUrl(text, false);
        return 1;
    }
    if (cl::StartsWithNoCase(text, L"ydmbrec://")) {
        // A timed recording of a mobile-TV channel: its dialog, filled in.
        OpenDmbTimerRecordLink(text);
        return 1;
    }

    std::vector<std::wstring> args;
    // Splitting removes the quotes around a token, so a quoted link is recognised only after it,
    // in the two checks below.
    if (Yul::SplitArguments(text, args) <= 0 || args.empty()) return 0;
    // A link with blanks arrives quoted; a second instance started right after
    // another hands its link over as "/add link".
    if (args.size() == 1 && cl::IsOutsideCommandLink(args[0])) {
        RunOutsideCommandUrl(args[0], false);
        return 1;
    }
    // The second argument keeps the "/add": the link's media are then appended and not started.
    if (args.size() == 2 && cl::LowerText(args[0]) == L"/add" && cl::IsOutsideCommandLink(args[1])) {
        RunOutsideCommandUrl(args[1], true);
        return 1;
    }
    return RunCmdArguments(args);
}

// Runs tokens that are already split, from a line or from the allowed part of an outside link. A
// few short forms of one or two tokens are handled at once; whatever they do not settle, including
// a failed OpenPathByKind, falls through to the general loop.
int CBaseWnd::RunCmdArguments(const std::vector<std::wstring>& args) {
    namespace cl = mainwnd::cmdline;
    auto isSwitch = [](const std::wstring& a) { return cl::IsSwitchWord(a); };
    if (args.size() == 1) {
        const int kind = GetMediaFileKind(args[0]);
        Yul::TraceToReceiver(L"type:%d", kind);
        if (kind == MEDIA_KIND_VIDEO || kind == MEDIA_KIND_AUDIO) {
            if (OpenPathByKind(args[0], kind)) return 1;
        } else if (kind == MEDIA_KIND_JAMAK_LINK) {
            BringToForeground();
            // Only starts the download and returns, so playback goes on without waiting and the
            // subtitle is loaded when it has arrived.
            OpenSubtitleUrl(args[0]);
            StartPlayback();
            return 1;
        } else if (kind == MEDIA_KIND_LOGO_LINK) {
            BringToForeground();
            InstallLogoUrl(args[0]);
            return 1;
        }
    } else if (args.size() == 2) {
        const int k0 = GetMediaFileKind(args[0]);
        const int k1 = GetMediaFileKind(args[1]);
        if (cl::LowerText(args[0]) == L"/open" && (k1 == MEDIA_KIND_VIDEO || k1 == MEDIA_KIND_AUDIO)) {
            if (OpenPathByKind(args[1], k1)) return 1;
        } else if (!isSwitch(args[0]) && !isSwitch(args[1])) {
            auto media = [](int k) { return k == MEDIA_KIND_VIDEO || k == MEDIA_KIND_AUDIO; };
            // A media file and a subtitle in either order: for "film.smi film.avi" mediaIndex
            // becomes 1, and 1 - mediaIndex picks the subtitle at 0. Two media files leave it at
            // -1 and go through the loop.
            int mediaIndex = -1;
            if (media(k0) && k1 == MEDIA_KIND_SUBTITLE) mediaIndex = 0;
            if (media(k1) && k0 == MEDIA_KIND_SUBTITLE) mediaIndex = 1;
            if (mediaIndex >= 0) {
                ClearPlaylist();
                AddUrlToPlaylist(args[mediaIndex], args[1 - mediaIndex]);
                if (!HasCurrentPlaylistItem()) PlayFirstPlaylistItem(FALSE);
                return 1;
            }
        }
    }

    // Values given by switches, waiting for the next media path; that path takes them and
    // clearPending empties them.
    std::wstring title, subtitle, link, mark1, mark2;
    // appending: the list is no longer to be cleared. addOnly: nothing is started at the end.
    // adSequence: a "/pushad" was seen, so a media path is wrapped together with the ads.
    // startStep: cleared when the line is broken off.
    bool added = false, appending = false, addOnly = false, adSequence = false, startStep = true;
    int innerAd = 0;
    auto clearPending = [&] {
        title.clear();
        subtitle.clear();
        link.clear();
        mark1.clear();
        mark2.clear();
    };
    // Clears the list for the first path of a line only: with "a.avi b.avi", a clears and is
    // added, b is just added. "/add" sets the flag beforehand, so nothing is cleared.
    auto clearUnlessAppending = [&] {
        if (!appending) ClearPlaylist();
        appending = true;
    };

    // The index is moved inside the body as well: operand() and the switches with several operands
    // step over what they have used.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (isSwitch(arg)) {
            const std::wstring sw = cl::LowerText(arg);
            const bool hasNext = i + 1 < args.size();
            // Takes the next token and moves i, so call it once per operand. At the end of the
            // line it gives an empty text.
            auto operand = [&]() -> std::wstring { return hasNext ? args[++i] : std::wstring(); };
            if (sw == L"/onstop") {
                // While the playback state is above 2, the rest of the line is dropped and nothing
                // is started. Switches before "/onstop" have already taken effect.
                if (HasGraphObject() && GraphPlaybackState() > 2) {
                    startStep = false;
                    break;
                }
            } else if (sw == L"/add") {
                // Both flags: the list is kept, and the last step of this method does not start
                // playback.
                appending = addOnly = true;
            } else if (sw == L"/clearlist") {
                ClearPlaylist();
            } else if (sw == L"/closeallfile") {
                RequestCloseMedia(TRUE);
            } else if (sw == L"/playfirst") {
                PlayFirstPlaylistItem(FALSE);
            } else if (sw == L"/showplaylist") {
                // Sent and not posted, so the command has been handled before the next token is
                // read.
                SendMessage(WM_COMMAND, ID_PLAYLIST_SHOW, 0);
            } else if (sw == L"/hideplaylist") {
                SendMessage(WM_COMMAND, ID_PLAYLIST_HIDE, 0);
            } else if (sw == L"/showchannel" || sw == L"/showtv") {
                RequestOfflineRefresh();
                ShowChannelWindow(TRUE);
            } else if (sw == L"/showdmb") {
                SetChannelPanelMobileTv();
                ShowChannelWindow(TRUE);
            } else if (sw == L"/hidechannel" || sw == L"/hidetv" || sw == L"/hidedmb") {
                SendMessage(WM_COMMAND, ID_CHANNEL_HIDE, 0);
            } else if (sw == L"/title") {
                // A title may carry XML references, for example &quot; for a quotation mark, which
                // would otherwise interfere with splitting the line.
                title = cl::DecodeXmlText(operand());
            } else if (sw == L"/link") {
                link = operand();
            } else if (sw == L"/sub") {
                subtitle = operand();
            } else if (sw == L"/navchannel" || sw == L"/navtv") {
                if (hasNext) NavigateMiniWebFromLine(operand());
            } else if (sw == L"/navweb") {
                if (hasNext) {
                    const std::wstring url = operand();
                    // Only web addresses reach the browser; any other operand is used up without
                    // effect.
                    if (Yul::IsValidUrl(url) &&
                        (cl::StartsWithNoCase(url, L"http://") || cl::StartsWithNoCase(url, L"https://")))
                        Yul::OpenUrlInBrowser(url);
                }
            } else if (sw == L"/adandplay") {
                // Needs four operands: two for the ad, then the title and the address of the film,
                // which go to the same places that WriteAdDescriptor reads. With fewer tokens
                // behind it, only the next one is skipped.
                if (i + 4 < args.size()) {
                    ClearPlaylist();
                    ClearAdPlay();
                    SADInfo ad;
                    ad.text1 = args[i + 1];
                    ad.text2 = args[i + 2];
                    m_adPlay.items.push_back(ad);
                    m_adPlay.texts[0] = args[i + 3];
                    m_adPlay.texts[1] = args[i + 4];
                    m_adPlay.texts[2] = subtitle;
                    m_adPlay.texts[3] = link;
                    m_adPlay.texts[4] = mark1;
                    m_adPlay.texts[5] = mark2;
                    m_adPlay.active = 1;
                    // The pending values now belong to the ad data; left in place, they would also
                    // go to the next path on the line.
                    subtitle.clear();
                    link.clear();
                    mark1.clear();
                    mark2.clear();
                    i += 4;
                } else if (hasNext) {
                    ++i;
                }
            } else if (sw == L"/adlink") {
                if (hasNext) {
                    const std::wstring value = operand();
                    // Completes the ad added last; without one, the value is dropped.
                    if (!m_adPlay.items.empty()) m_adPlay.items.back().text3 = value;
                }
            } else if (sw == L"/pushad") {
                if (i + 3 < args.size()) {
                    // Only the first "/pushad" of a line clears the list and the old ads. Two of
                    // them followed by a film give two ad entries and then the film.
                    if (!adSequence) {
                        ClearPlaylist();
                        ClearAdPlay();
                    }
                    SADInfo ad;
                    ad.text1 = args[i + 1];
                    ad.text2 = args[i + 2];
                    ad.text3 = args[i + 3];
                    ad.inner = innerAd;
                    m_adPlay.items.push_back(ad);
                    m_adPlay.active = 1;
                    adSequence = true;
                    i += 3;
                } else if (hasNext) {
                    ++i;
                }
                // "/innerad" counts for the next "/pushad" alone, so the mark is taken back after
                // each.
                innerAd = 0;
            } else if (sw == L"/innerad") {
                // The operand is read only to step over it; otherwise it would be taken for a
                // path.
                operand();
                innerAd = 1;
            } else if (sw == L"/controlpage") {
                if (hasNext) NavigateControlPage(operand(), 0);
            } else if (sw == L"/vektvwm") {
                // The two pictures become the marks of the next media path.
                mark1 = GetProgramFolderText() + L"watermark/vektv.bmp";
                mark2 = GetProgramFolderText() + L"watermark/vektv_mk.bmp";
            } else if (sw == L"/setauthinfo") {
                ShowPreferences(0, 8);
            } else if (sw == L"/fullscreen") {
                EnterFullScreen();
            } else if (sw == L"/maximize") {
                // Sent only from screen mode 0; in another mode the switch does nothing.
                if (g_setting.nScreenMode == 0) SendMessage(WM_COMMAND, ID_SYS_MAXIMIZE, 0);
            } else if (sw == L"/starttime") {
                if (hasNext) {
                    const std::string value = vek::text::WideToUtf8(operand());
                    double seconds = 0;
                    // Ten million units make a second: "90.5" is stored as 905000000. Text that
                    // does not begin with a number, zero and negative values leave the setting
                    // alone.
                    if (std::sscanf(value.c_str(), "%lf", &seconds) == 1 && seconds > 0)
                        g_setting.llCmdLineStartTime = static_cast<LONGLONG>(seconds * 10000000.0);
                }
            } else if (sw == L"/randompl_on") {
                // The button and the on-screen message follow only when the setting really
                // changes.
                if (!g_setting.bShuffle) {
                    g_setting.bShuffle = 1;
                    UpdateShuffleButton();
                    ShowOsdMessage(0, mainwnd::StringTable(L"lang_PLShuffleOn"));
                }
            } else if (sw == L"/randompl_off") {
                if (g_setting.bShuffle) {
                    g_setting.bShuffle = 0;
                    UpdateShuffleButton();
                    ShowOsdMessage(0, mainwnd::StringTable(L"lang_PLShuffleOff"));
                }
            } else if (sw == L"/align_down" || sw == L"/align_up") {
                SortPlaylist(sw == L"/align_down" ? TRUE : FALSE);
            } else if (sw == L"/sortlist") {
                if (m_pPlayList) m_pPlayList->SortByName();
            } else if (sw == L"/shuffleonceon" || sw == L"/shuffleonceoff") {
                if (m_pPlayList) m_pPlayList->m_bShuffleOnce = sw == L"/shuffleonceon" ? 1 : 0;
            }
            // "/play", "/embedding", "-embedding", "/fromvektray", "/showeztv", "/hideeztv",
            // "/intro", "/introlnk" and the start-up switches have
            // nothing to do here.
            continue;
        }

        // A path.
        if (cl::IsOutsideCommandLink(arg)) {
            // A command link among other tokens is reported and not run; the tokens around it
            // still are.
            ReportRefusedOutsideLink(arg, {arg});
            continue;
        }
        if (cl::IsFolderPath(arg)) {
            // An optical drive's folder (the drive root of this system) holding
            // a DVD opens the disc instead of listing its files.
            std::wstring root = arg;
            // The drives are compared without a trailing '/', but "/" itself is kept.
            while (root.size() > 1 && root.back() == L'/')
                root.pop_back();
            const std::vector<std::wstring> drives = OpticalDriveRoots();
            if (std::find(drives.begin(), drives.end(), root) != drives.end()) {
                std::list<std::wstring> disc;
                if (DiscInDrive(root, disc) == 3 && !disc.empty()) {
                    OpenPathByKind(disc.front(), 0);
                    // The disc is opened at once, and the rest of the line is not read.
                    break;
                }
            }
            std::list<std::wstring> files;
            CollectFolderMediaFiles(arg, files, TRUE);
            // A folder without media files does not clear the list, so what was there stays.
            if (!files.empty()) {
                clearUnlessAppending();
                added = true;
                AddFileToPlaylist(files);
            }
            continue;
        }
        // The pattern is handed to the playlist as it stands. Whether anything came of it is
        // judged by the list no longer being empty.
        if (IsWildcardPath(arg)) {
            clearUnlessAppending();
            AddUrlToPlaylist(arg, L"");
            if (GetPlaylistCount() > 0) added = true;
            continue;
        }
        const int kind = GetMediaFileKind(arg);
        if (kind == MEDIA_KIND_SKIN) {
            if (!InstallSkinPackage(arg)) {
                // A package that cannot be used ends the line, and paths added before it are not
                // started.
                startStep = false;
                break;
            }
            continue;
        }
        // An unknown kind is still tried as media; subtitles, links and the other kinds are
        // skipped here.
        if (kind != MEDIA_KIND_NONE && kind != MEDIA_KIND_VIDEO && kind != MEDIA_KIND_AUDIO) continue;
        if (!adSequence) {
            clearUnlessAppending();
            AddToPlaylist(title, arg, subtitle, FALSE, link, mark1, mark2, FALSE, 2);
            added = true;
        } else {
            // With ads waiting, the film is not added itself: its data goes into the descriptor as
            // the last entry, and the descriptor is added in its place. The list was already
            // cleared by "/pushad".
            m_adPlay.texts[0] = title;
            m_adPlay.texts[1] = arg;
            m_adPlay.texts[2] = subtitle;
            m_adPlay.texts[3] = link;
            m_adPlay.texts[4] = mark1;
            m_adPlay.texts[5] = mark2;
            const std::wstring temp = Yul::MakeTempFileName();
            const bool written = !temp.empty() && WriteAdDescriptor(temp);
            ClearAdPlay();
            if (written) {
                AddToPlaylist(title, temp, L"", FALSE, L"", L"", L"", FALSE, 2);
                // The descriptor exists only until AddToPlaylist has returned.
                DeleteFileW(temp.c_str());
                added = true;
            }
        }
        // The values count for one path: in "/title A x.avi y.avi" only x gets the title. Folders,
        // patterns and skins leave the loop body earlier, so values given before them wait for the
        // next media path.
        clearPending();
    }

    // Starts only when a path was added, "/add" was not given, the line was not broken off and the
    // playlist has no current item yet.
    if (startStep && added && !addOnly && !HasCurrentPlaylistItem()) PlayFirstPlaylistItem(FALSE);
    return 1;
}

// Callers append "SKINS/" or "LOGOS/" directly, so the text has to end with a separator.
std::wstring CBaseWnd::GetProgramFolderText() {
    return Yul::GetProgramFolder();
}

void CBaseWnd::NavigateMiniWebFromLine(const std::wstring& url) {
    // Not every skin has this control; without it, the address is dropped.
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!browser) return;
    // The address comes from outside (a command line, a page, a live command):
    // the skin's page shows web pages only, never a local file or a script.
    if (!mainwnd::IsTriggerScheme(url)) {
        Yul::TraceToReceiver(L"navchannel refused : %s", url);
        return;
    }
    NavigateBrowserControl(browser, url);
}

// Only copies the setting to the button, so it is called after the setting has been changed.
void CBaseWnd::UpdateShuffleButton() {
    SetSkinStateValue(ID_PL_SHUFFLE, g_setting.bShuffle ? 1 : 0);
}

// The result tells RunCmdArguments whether to go on with the line. A missing file shows its
// message but returns true; a file of 100 bytes or less, or one whose SKIN.XML cannot be read,
// returns false and ends the line.
bool CBaseWnd::InstallSkinPackage(const std::wstring& path) {
    namespace cl = mainwnd::cmdline;
    const std::wstring fileName = Yul::GetFileNameFromPath(path);
    const LONGLONG size = Yul::GetFileSize64(path);
    if (!Yul::FileExistsAtPath(path) || size < 0) {
        MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_SkinFileIsNotExist"), GetProductDisplayName(), 0, 0);
        return true;
    }
    if (size <= 100) {
        MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_CantOpenSkin"), GetProductDisplayName(), 0, 0);
        return false;
    }
    std::wstring name;
    int failed = 0;
    if (!ReadSkinFileName(path, L"SKIN.XML", name, &failed) || failed) {
        MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_DamagedSkinFile"), GetProductDisplayName(), 0, 0);
        return false;
    }
    // The package may carry the name to install under; without one, it keeps its own file name.
    if (name.empty()) name = fileName;
    // The name comes from inside the package: it must stay a file of the skins folder.
    if (!cl::IsPlainFileName(name)) {
        Yul::TraceToReceiver(L"skin name refused : %s", name);
        name = fileName;
    }
    const std::wstring target = vek::ProgramFileForWriting(GetProgramFolderText() + L"SKINS/" + name);
    Yul::EnsureFolderExists(Yul::GetFolderFromPath(target));
    Yul::TraceToReceiver(L"skin copy : %s -> %s", path, target);
    // FALSE lets the copy replace a package of the same name.
    const BOOL copied = CopyFileW(path.c_str(), target.c_str(), FALSE);
    Yul::TraceToReceiver(L"after copy : ret-%d lasterr-%d", static_cast<int>(copied),
                         static_cast<int>(GetLastError()));
    ChangeSkin(name, L"SKIN.XML");
    return true;
}

// Runs a small XML document: "AddFiles" fills the playlist, "Command" posts a command by its name.
// False for text that does not parse, another root element or an unknown command.
bool CBaseWnd::RunCommandDocument(const std::wstring& document) {
    std::wstring text = document;
    if (!text.empty() && text.front() == L'"') text.erase(0, 1);
    if (!text.empty() && text.back() == L'"') text.pop_back();
    // Attributes may be written with single quotes, since the document itself can arrive inside
    // double ones. The swap covers the whole text, before it is parsed.
    std::replace(text.begin(), text.end(), L'\'', L'"');
    Yul::YXmp xml;
    if (!xml.LoadText(text) || !xml.root) return false;
    const Yul::YXmpData& root = *xml.root;
    if (root.GetName() == L"AddFiles") {
        // Without "Run" the files are played.
        int clearFirst = 0, run = 1;
        root.GetAttributeInt(L"ClearFirst", &clearFirst);
        root.GetAttributeInt(L"Run", &run);
        if (clearFirst) ClearPlaylist();
        for (const auto& child : root.children) {
            std::wstring path;
            // Other elements, and a File without FilePath, are passed over.
            if (child->kind == Yul::XmpElement && child->GetName() == L"File" && child->GetAttribute(L"FilePath", path))
                AddUrlToPlaylist(path, L"");
        }
        if (run) {
            // After clearing, the first new file is started. Without it, the files are only
            // appended, and play/pause is triggered just when the playback state is below 4.
            if (clearFirst) PlayFirstPlaylistItem(FALSE);
            else if (HasGraphObject() && GraphPlaybackState() < 4) OnPlayPause();
        }
        return true;
    }
    if (root.GetName() == L"Command") {
        std::wstring name;
        if (!root.GetAttribute(L"ID", name)) return false;
        int id = 0;
        if (!LookUpControlId(name, id)) return false;
        // Posted, so the command runs from the message queue after this method has returned.
        PostMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
        return true;
    }
    return false;
}

// Names are known to the skin window only, so without one no name is found.
bool CBaseWnd::LookUpControlId(const std::wstring& name, int& id) {
    return m_pSkinWnd && m_pSkinWnd->GetControlIdByName(name, &id, true);
}

void CBaseWnd::RunPageCommandUrl(const std::wstring& url) {
    std::wstring rest = url.size() > 9 ? url.substr(9) : std::wstring();
    mainwnd::cmdline::ReplaceAll(rest, L"%20", L" ");
    // The rest goes through the full line handling, with documents and every switch word, unlike a
    // link handled by RunOutsideCommandUrl.
    OpenCmdLine(rest);
}

// The narrow way for links from outside: the tokens are sorted first, the refused ones reported
// and the others still run. A link with a stream address and "/clearlist" opens the address and
// reports the switch.
void CBaseWnd::RunOutsideCommandUrl(const std::wstring& url, bool add) {
    namespace cl = mainwnd::cmdline;
    std::wstring rest = url.size() > 9 ? url.substr(9) : std::wstring();
    // Only the escaped blank is decoded, since blanks separate the tokens; other escapes stay part
    // of the addresses.
    cl::ReplaceAll(rest, L"%20", L" ");
    const size_t first = rest.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return;
    rest = rest.substr(first, rest.find_last_not_of(L" \t\r\n") - first + 1);
    // A command document adds local files and posts commands by name.
    if (rest[0] == L'<' || (rest.size() > 1 && rest[0] == L'"' && rest[1] == L'<')) {
        ReportRefusedOutsideLink(url, {rest});
        return;
    }
    std::vector<std::wstring> args, allowed, refused;
    if (Yul::SplitArguments(rest, args) <= 0 || args.empty()) return;
    cl::SortOutsideArguments(args, allowed, refused);
    if (!refused.empty()) ReportRefusedOutsideLink(url, refused);
    if (allowed.empty()) return;
    // Put in front because RunCmdArguments reads from left to right: the flag has to be set before
    // the first path would clear the list.
    if (add) allowed.insert(allowed.begin(), L"/add");
    RunCmdArguments(allowed);
}

// Writes the refused tokens with the whole link to stderr, the log and the trace, and shows the
// user the tokens alone. The dialog comes last, so the records exist before it waits for an
// answer.
void CBaseWnd::ReportRefusedOutsideLink(const std::wstring& url, const std::vector<std::wstring>& refused) {
    std::wstring parts;
    for (const std::wstring& part : refused)
        parts += (parts.empty() ? L"" : L" ") + part;
    const std::wstring line =
        L"refused from a vekcmd link from outside the player: " + parts + L" (link: " + url + L")";
    std::fprintf(stderr, "vek: %s\n", vek::text::WideToUtf8(line).c_str());
    WriteLogLine(g_log, L"%s", line);
    Yul::TraceToReceiver(L"%s", line);
    MessageDlg(m_hWnd, vek::text::FormatPrintf(mainwnd::StringTable(L"lang_LinkCommandRefused"), {parts}),
               GetProductDisplayName(), 0, 0);
}

namespace {

// A downloaded file that goes when the last of its holders does (the
// download's thread or the answer on the UI thread, whichever ends last).
struct LinkFile {
    std::wstring path;
    // Set by the download's thread and read by the answer that follows it; it stays false when the
    // download fails or is given up early.
    bool ok = false;
    bool subtitle = false; // what came reads as a subtitle
    ~LinkFile() {
        if (!path.empty()) DeleteFileW(path.c_str());
    }
};

} // namespace

bool CBaseWnd::OpenSubtitleUrl(const std::wstring& linkText) {
    namespace cl = mainwnd::cmdline;
    const std::wstring extension = cl::LowerText(Yul::GetFileExtension(cl::LinkFileName(linkText)));
    std::wstring url = linkText.size() > 8 ? linkText.substr(8) : std::wstring();
    if (!cl::StartsWithNoCase(url, L"http://") && !cl::StartsWithNoCase(url, L"https://")) url = L"http://" + url;
    // In an address '#' begins the fragment, which is not sent to the server: "a#1.smi" has to be
    // asked for as "a%231.smi".
    cl::ReplaceAll(url, L"#", L"%23");
    url = cl::EncodeNonAsciiUrl(url);
    // Shared by the download and its answer, so the temporary file exists until both are done with
    // it.
    auto file = std::make_shared<LinkFile>();
    file->path = Yul::MakeTempFileName();
    if (file->path.empty()) return false;
    // The download runs on a thread of its own; the rest is done when it is in.
    // A link still downloading is replaced by this one.
    if (m_subtitleLinkDownload) m_subtitleLinkDownload->Cancel();
    const std::wstring agent = GetVersionText();
    // Read here and copied into the thread's function, so the thread does not touch the settings
    // while the UI may change them.
    const std::array<int, 2> codePages{g_setting.nForceSubCodePage, LanguageCodePageOf(g_setting.nBuiltLanguage)};
    m_subtitleLinkDownload = Yul::BackgroundWork::Start(
        [file, url, agent, codePages] {
            int status = 0;
            const int got =
                Yul::HttpGetFile(url.c_str(), file->path.c_str(), nullptr, nullptr, TRUE, agent.c_str(), -1,
                                 TRUE, nullptr, nullptr, &status, Yul::kSubtitleDownloadLimit);
            file->ok = mainwnd::cmdline::DownloadOk(got, status);
            // Whatever the server sent is kept only when it reads as a subtitle.
            file->subtitle = file->ok && mainwnd::ReadsAsSubtitle(file->path, codePages.data());
        },
        [this, file, linkText, extension] {
            // Comes before the dialogs below: a link opened while one of them is up stores its own
            // download here, which a later reset would drop.
            m_subtitleLinkDownload.reset();
            // A failed download ends silently; only a file that arrived but does not read as a
            // subtitle is reported.
            if (!file->ok) return;
            if (file->subtitle)
                FinishSubtitleUrl(linkText, extension, file->path);
            else
                MessageDlg(m_hWnd,
                           vek::text::FormatPrintf(mainwnd::StringTable(L"lang_JamakNotSubtitle"),
                                                   {mainwnd::cmdline::LinkFileName(linkText)}),
                           GetProductDisplayName(), 0, 0);
        });
    return m_subtitleLinkDownload != nullptr;
}

// Loads the downloaded subtitle, if the setting asks for it from a copy beside the open media.
// When the user declines to replace a file or the copy fails, the temporary file is loaded
// instead.
void CBaseWnd::FinishSubtitleUrl(const std::wstring& linkText, const std::wstring& extension,
                                 const std::wstring& downloaded) {
    namespace cl = mainwnd::cmdline;
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_OpenSubMsg"), cl::LinkFileName(linkText));
    const std::wstring media = GetCurrentMediaPath();
    std::wstring load = downloaded;
    if (g_setting.bCreateJamak && !media.empty()) {
        // Takes the media's name: "film.mkv" with a ".srt" link gives "film.srt"; any other
        // extension gives "film.smi".
        const std::wstring target = Yul::ReplaceFileExtension(media, extension == L".srt" ? L"srt" : L"smi");
        bool write = true;
        if (Yul::FileExistsAtPath(target))
            write = MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_JamakFileExist"), GetProductDisplayName(), 4, 0) ==
                    IDYES;
        if (write) {
            // FALSE replaces an existing file, which the user has agreed to above.
            if (CopyFileW(downloaded.c_str(), target.c_str(), FALSE)) {
                load = target;
            } else {
                MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_FailToCreateJamakFile"), GetProductDisplayName(), 0,
                           0);
            }
        }
    }
    LoadSubtitleFile(load);
}

// Starts the download of a logo picture; true means started. The name is checked before anything
// is fetched, and the logo in use changes only after the picture has been copied to its folder.
bool CBaseWnd::InstallLogoUrl(const std::wstring& linkText) {
    namespace cl = mainwnd::cmdline;
    std::wstring url = linkText.size() > 10 ? linkText.substr(10) : std::wstring();
    if (!cl::StartsWithNoCase(url, L"http://") && !cl::StartsWithNoCase(url, L"https://")) url = L"http://" + url;
    // With a trailing '/', the part after the last separator would be empty and give no file name.
    if (!url.empty() && url.back() == L'/') url.pop_back();
    cl::ReplaceAll(url, L"#", L"%23");
    const std::wstring name = cl::LinkFileName(url);
    if (name.size() >= 3) {
        // Compares the last three characters, without asking for a dot before them.
        const std::wstring last = cl::LowerText(name.substr(name.size() - 3));
        if (last == L"exe" || last == L"msi") return false;
    }
    // The name becomes a file of the logos folder.
    if (!cl::IsPlainFileName(name)) return false;
    auto file = std::make_shared<LinkFile>();
    file->path = Yul::MakeTempFileName();
    if (file->path.empty()) return false;
    // Both downloads (the head that shows a picture, then the file) run on a
    // thread of their own; the logo changes when the file is in. A link still
    // downloading is replaced by this one.
    if (m_logoLinkDownload) m_logoLinkDownload->Cancel();
    const std::wstring agent = GetVersionText();
    m_logoLinkDownload = Yul::BackgroundWork::Start(
        [file, url, agent] {
            namespace cl = mainwnd::cmdline;
            // This first request has no file name and returns the beginning of the data in memory,
            // to be judged before the whole is fetched.
            BYTE* head = nullptr;
            DWORD headSize = 0;
            int status = 0;
            const int got = Yul::HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, agent.c_str(), 16, FALSE,
                                             &head, &headSize, &status);
            // FF D8 begins a JPEG and "BM" a Windows bitmap. With fewer than 2 bytes the data is
            // not looked at.
            const bool picture = cl::DownloadOk(got, status) && head && headSize >= 2 &&
                                 ((head[0] == 0xFF && head[1] == 0xD8) || (head[0] == 'B' && head[1] == 'M'));
            // Freed before the early return, so both outcomes release it; delete[] accepts null.
            delete[] head;
            // ok is still false here, so the answer leaves the present logo alone.
            if (!picture) return;
            // Cleared so that the second result is not judged by the status of the first.
            status = 0;
            file->ok = cl::DownloadOk(Yul::HttpGetFile(url.c_str(), file->path.c_str(), nullptr, nullptr, TRUE,
                                                       agent.c_str(), -1, TRUE, nullptr, nullptr, &status,
                                                       Yul::kPictureDownloadLimit),
                                      status);
        },
        [this, file, name] {
            m_logoLinkDownload.reset();
            if (!file->ok) return;
            const std::wstring target = vek::ProgramFileForWriting(GetProgramFolderText() + L"LOGOS/" + name);
            Yul::EnsureFolderExists(Yul::GetFolderFromPath(target));
            // The setting below changes only after a successful copy, so it does not name a logo
            // that could not be written. An existing file of the same name is replaced.
            if (!CopyFileW(file->path.c_str(), target.c_str(), FALSE)) return;
            g_setting.sLogoFileName = name;
            SetLogoImage(g_setting.sLogoFileName,
                         MapVideoRendererOption(g_setting.iLogoType, g_setting.bLogoImageIP),
                         static_cast<COLORREF>(g_setting.dwLogoBkColor));
        });
    return m_logoLinkDownload != nullptr;
}

// Empties all parts together, so no text of an earlier film or ad gets into the next descriptor.
void CBaseWnd::ClearAdPlay() {
    m_adPlay.active = 0;
    for (auto& t : m_adPlay.texts) t.clear();
    m_adPlay.items.clear();
}

// Writes the collected ads and the film as one playlist document: an entry for each ad in the
// order given, then the film with its marks as banner. False when the file cannot be opened or
// written completely.
bool CBaseWnd::WriteAdDescriptor(const std::wstring& file) {
    std::ofstream out(vek::PathToNative(file), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // The markup below puts no quotation marks around these values, so it relies on mode 0 for
    // them; element text goes through mode 1.
    auto attr = [](const std::wstring& v) { return Yul::XmlEscape(v, 0); };
    auto bare = [](const std::wstring& v) { return Yul::XmlEscape(v, 1); };
    std::wstring text = L"<kez version = \"1.0\" >\r\n";
    text += L"<title>" + bare(m_adPlay.texts[0]) + L"</title>\r\n";
    for (const auto& ad : m_adPlay.items) {
        text += L"\t<entry clientskip=\"no\">\r\n\t\t<banner href = " + attr(L"$AD_BANNER_HREF$") + L" mask = " +
                attr(L"$AD_BANNER_MASK$") + L"  Pos = " + attr(L"50,100") + L" Margin = " + attr(L"5") +
                L" >\r\n\t\t\t<moreinfo href = " + attr(ad.text3) + L" target = " +
                attr(ad.inner ? L"vektv" : L"web") + L" />\r\n\t\t</banner>\r\n\t\t<title>" + bare(ad.text1) +
                L"</title>\r\n\t\t<author>vektv</author>\r\n\t\t<copyright>quindle</copyright>\r\n\t\t<ref href = " +
                attr(ad.text2) + L" />\r\n\t</entry>\r\n";
    }
    text += L"\t<entry>\r\n\t\t<banner href = " + attr(m_adPlay.texts[4]) + L" mask = " + attr(m_adPlay.texts[5]) +
            L"  Pos = " + attr(L"100,0") + L" Margin = " + attr(L"5") + L" Fade = " + attr(L"1") + L" Alpha = " +
            attr(L"10") + L" StartMS = " + attr(L"1000") + L" StopMS = " + attr(L"10000") +
            L"/>\r\n\t\t<title>" + bare(m_adPlay.texts[0]) +
            L"</title>\r\n\t\t<author>vektv</author>\r\n\t\t<copyright>quindle</copyright>\r\n\t\t<ref href = " +
            attr(m_adPlay.texts[1]) + L" sub = " + attr(m_adPlay.texts[2]) + L" />\r\n\t</entry>\r\n";
    text += L"</kez>\r\n";
    // The byte order mark of UTF-16 little-endian, ahead of the converted text.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        // UTF-16 little-endian, with surrogate pairs above the basic plane.
        auto put = [&bytes](unsigned u) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>((u >> 8) & 0xFF);
        };
        const unsigned u = static_cast<unsigned>(c);
        if (u >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper part 0x3D gives D83D and its lower ten
            // bits, 0x200, give DE00.
            put(0xD800 + ((u - 0x10000) >> 10));
            put(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            put(u);
        }
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the check, so an error that shows only when the buffered data is written
    // still makes the result false.
    return static_cast<bool>(out.flush());
}
