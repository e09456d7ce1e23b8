// The context menu: loaded afresh from menu resource 107 every time, its texts
// translated, each submenu brought up to date with the player's state, and
// tracked at a point. The same operation shows one submenu alone.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/KeyNames.h"
#include "mainwnd/MainWndResources.h"
#include "mainwnd/OsdTexts.h"
#include "platform/core/ThreadOwner.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Interfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/text/Format.h"
#include "platform/ui/AfxCmn.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <cwchar>

namespace mainwnd {

// Top-level positions of the context menu.
enum MainMenuPosition : int {
    // These positions count the top-level items as the resource loads them. They stop holding once
    // ShowContextMenu begins deleting items, so work that uses them has to come before that.
    kMenuOpen = 1,
    kMenuFavorites = 3,
    kMenuDvdSeparator = 4,
    // OnDvdControl passes this position and the next one as the plain numbers 5 and 6, so a change
    // here has to be made there too.
    kMenuDvd = 5,
    kMenuDmb = 6,
    kMenuPlayback = 8,
    kMenuSubtitles = 9,
    kMenuVideo = 10,
    kMenuAudio = 11,
    kMenuFilters = 12,
    kMenuAccessibility = 13,
    kMenuRatio = 15,
    kMenuPanScan = 16,
    kMenuSize = 17,
    kMenuSkins = 18,
    kMenuOthers = 19,
    kMenuFullScreen = 20,
    kMenuFullStretch = 21,
};

// Turns the keep-ratio setting into a position in the first radio group of the ratio pop-up. The
// two orders differ: setting 1 is the top item, 2 the second and 0 the third. An unknown value
// falls back to the top item.
int KeepRatioRadio(int keepRatio) {
    switch (keepRatio) {
    case 1: return 0;
    case 2: return 1;
    case 0: return 2;
    default: return 0;
    }
}

// Gives a position in the ratio pop-up, where the sizes stand at 4 to 9. The pair is compared as
// stored and is not reduced: 16 by 9 gives 6, while 32 by 18 gives 9, the place for sizes not
// listed.
int RatioSizeRadio(SIZE ratio) {
    if (ratio.cx == 0 && ratio.cy == 0) return 4;
    if (ratio.cx == 4 && ratio.cy == 3) return 5;
    if (ratio.cx == 16 && ratio.cy == 9) return 6;
    if (ratio.cx == 185 && ratio.cy == 100) return 7;
    if (ratio.cx == 235 && ratio.cy == 100) return 8;
    return 9;
}

// The same kind of exact comparison as RatioSizeRadio, but for the crop ratio pop-up, whose group
// starts at 0. There is no 0 by 0 case here, so such a pair ends at 5 with the other unlisted
// ratios.
int CropRatioRadio(int r1, int r2) {
    if (r1 == 1 && r2 == 1) return 0;
    if (r1 == 4 && r2 == 3) return 1;
    if (r1 == 16 && r2 == 9) return 2;
    if (r1 == 185 && r2 == 100) return 3;
    if (r1 == 235 && r2 == 100) return 4;
    return 5;
}

// Takes the code GraphFormatCode returns. BuildVideoMenu greys the snapshot item for the codes
// listed here, whatever the playback state is.
bool FormatCodeWithoutSnapshot(int code) {
    return code == 0 || code == 1 || code == 2 || code == 7 || code == 26 || code == 27 || code == 46;
}

} // namespace mainwnd

namespace {

// A null menu is accepted, so callers can hand over the result of GetSubMenu untested. Lookup by
// command also reaches items inside nested pop-ups.
void CheckById(CMenu* menu, UINT id, bool on) {
    if (menu) menu->CheckMenuItem(id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void GreyById(CMenu* menu, UINT id) {
    if (menu) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
}

void GreyByPosition(CMenu* menu, int position) {
    if (menu) menu->EnableMenuItem(position, MF_BYPOSITION | MF_GRAYED);
}

// An item outside first to last leaves the group as it was loaded, with no mark moved. Callers
// rely on this when they add an offset to a stored setting that may be out of range.
void RadioByPosition(CMenu* menu, int first, int last, int item) {
    if (menu && item >= first && item <= last) menu->CheckMenuRadioItem(first, last, item, MF_BYPOSITION);
}

// Returns an empty string when the menu is null or the item has no text; BuildOpenMenu takes that
// as a reason to leave its item alone.
std::wstring MenuText(CMenu* menu, UINT item, UINT flags) {
    std::wstring text;
    if (menu) menu->GetMenuString(item, text, flags);
    return text;
}

// Keeps the part before the first double bar, so "Film||path" gives "Film". A text without the
// bars is returned whole.
std::wstring PairTextFirst(const std::wstring& text) {
    const size_t bar = text.find(L"||");
    return bar == std::wstring::npos ? text : text.substr(0, bar);
}

} // namespace

// Fills and marks the pop-ups of a freshly loaded menu. A negative value of only brings all of
// them up to date; otherwise just the pop-up at that top-level position is worked on, which spares
// the rest when one submenu is shown alone. It must run on a fresh menu, since many steps append
// items and would add them twice.
void CBaseWnd::BuildContextMenu(CMenu* main, int only) {
    using namespace mainwnd;
    auto wanted = [only](int position) { return only < 0 || only == position; };
    const int state = GraphPlaybackState();
    if (state == 1) GreyById(main, ID_OPEN);
    if (wanted(kMenuOpen)) BuildOpenMenu(main, main->GetSubMenu(kMenuOpen), state);
    if (wanted(kMenuFavorites)) {
        CMenu* favorites = main->GetSubMenu(kMenuFavorites);
        // Favorites get the ids 50400 to 50499 in list order, so entries after the hundredth are
        // not shown.
        UINT id = 50400;
        for (const std::wstring& entry : g_setting.lstFavorites) {
            if (!favorites || id > 50499) break;
            favorites->AppendMenu(MF_STRING, id++, PairTextFirst(entry).c_str());
        }
    }
    if (wanted(kMenuDvd)) {
        if (CMenu* dvd = main->GetSubMenu(kMenuDvd)) {
            // The same four positions are filled below and then checked: a pop-up that is still
            // empty after its builder ran is greyed, so that it cannot be opened to nothing.
            const int pops[] = {2, 4, 5, 6};
            BuildDvdTitleMenu(dvd->GetSubMenu(2));
            BuildDvdAudioMenu(dvd->GetSubMenu(4));
            BuildDvdSubtitleMenu(dvd->GetSubMenu(5));
            BuildDvdAngleMenu(dvd->GetSubMenu(6));
            for (int p : pops)
                if (CMenu* sub = dvd->GetSubMenu(p); sub && sub->GetMenuItemCount() == 0) GreyByPosition(dvd, p);
        }
    }
    if (wanted(kMenuPlayback)) BuildPlaybackMenu(main->GetSubMenu(kMenuPlayback));
    if (wanted(kMenuSubtitles)) BuildSubtitleMenu(main->GetSubMenu(kMenuSubtitles));
    if (wanted(kMenuVideo)) BuildVideoMenu(main->GetSubMenu(kMenuVideo), state);
    if (wanted(kMenuAudio)) BuildAudioMenu(main->GetSubMenu(kMenuAudio));
    if (wanted(kMenuFilters)) BuildFilterMenu(main->GetSubMenu(kMenuFilters));
    if (wanted(kMenuAccessibility)) CheckById(main->GetSubMenu(kMenuAccessibility), ID_TTS_ACTIVE, g_setting.bTTSActive);
    if (wanted(kMenuRatio)) {
        CMenu* ratio = main->GetSubMenu(kMenuRatio);
        RadioByPosition(ratio, 0, 2, KeepRatioRadio(g_setting.nKeepRatio));
        // A fixed size can be chosen just when a ratio is kept and the output type is 0. The
        // current size still gets its mark below, even while its item is greyed.
        if (g_setting.nKeepRatio == 0 || g_setting.nRatioOutputType != 0)
            for (UINT id : {ID_RATIO_DEFAULT, ID_RATIO_4X3, ID_RATIO_16X9, ID_RATIO_185X100, ID_RATIO_235X100, ID_RATE_USER})
                GreyById(ratio, id);
        RadioByPosition(ratio, 4, 9, RatioSizeRadio(g_setting.sizeRatio));
        if (g_setting.nKeepRatio == 0)
            for (UINT id : {ID_RATIOTYPE_MONITOR, ID_RATIOTYPE_TV43, ID_RATIOTYPE_TV169}) GreyById(ratio, id);
        // The output type group stands at 11 to 13, so type 0 marks 11 and type 2 marks 13.
        RadioByPosition(ratio, 11, 13, g_setting.nRatioOutputType + 11);
    }
    if (wanted(kMenuPanScan)) {
        if (CMenu* presets = main->GetSubMenu(kMenuPanScan) ? main->GetSubMenu(kMenuPanScan)->GetSubMenu(1) : nullptr) {
            // Ids follow the order of the records, because OnPanScanPresetItem finds the preset
            // again by subtracting 54000 from the id. Skipping or sorting records here would make
            // an item apply another preset. The range ends at 54499, which gives 500 presets.
            UINT id = 54000;
            UINT active = 0;
            for (const SPSPreset& preset : g_setting.psPresets.Records()) {
                if (id > 54499) break;
                presets->AppendMenu(MF_STRING, id, preset.name);
                // If several presets count as active, the last one wins, as the mark is set once
                // after the loop.
                if (IsPanScanPresetActive(preset.name)) active = id;
                ++id;
            }
            if (active) CheckById(presets, active, true);
        }
    }
    if (wanted(kMenuSize)) {
        CMenu* size = main->GetSubMenu(kMenuSize);
        const int mode = g_setting.nScreenMode;
        if (mode == 1) CheckById(size, ID_SIZE_FULLSCREEN, true);
        if (mode == 2) CheckById(size, ID_SIZE_FULLSTRETCH, true);
        if (mode == 3) CheckById(size, ID_SIZE_FULLRATIO, true);
    }
    if (wanted(kMenuSkins)) BuildSkinMenu(main->GetSubMenu(kMenuSkins));
    if (wanted(kMenuOthers)) {
        CMenu* others = main->GetSubMenu(kMenuOthers);
        // Mode 0 leaves both items unmarked; mode 1 marks position 0 and mode 2 position 1.
        if (g_setting.nOnTopMode != 0) RadioByPosition(others, 0, 1, g_setting.nOnTopMode - 1);
        // The mark is the reverse of the setting: the item is checked while the tray icon is off.
        CheckById(others, ID_SHOW_TASKBAR, g_setting.bShowTrayIcon == 0);
        CheckById(others, ID_RECENTPLAYPOS, g_setting.bUseRecentFilePosition == 1);
        // Shutdown mode 0 leaves the group unmarked; modes 1 to 4 fall on positions 3 to 6.
        if (g_setting.nShutdownMode != 0) RadioByPosition(others, 3, 6, g_setting.nShutdownMode + 2);
    }
}

// Works on two menus: the Open item in main takes its wording from the default open action, and
// the open pop-up gets its marks and the optical drives. The state is the one BuildContextMenu
// read, so both judge the same moment.
void CBaseWnd::BuildOpenMenu(CMenu* main, CMenu* open, int state) {
    if (!open) return;
    if (CMenu* basic = open->GetSubMenu(4)) {
        // The setting serves as a position in this pop-up. OnDefaultOpenChoice stores it as the
        // distance from ID_DEFOPEN_EASY, so the items must stay in the order of their ids.
        const std::wstring itemText = MenuText(basic, g_setting.nDefaultOpen, MF_BYPOSITION);
        if (!itemText.empty()) {
            const std::wstring openText = MenuText(main, ID_OPEN, MF_BYCOMMAND);
            // The action's text is put in front of the loaded text, which is kept. Running this
            // twice on one menu would put it there twice.
            main->ModifyMenu(ID_OPEN, MF_BYCOMMAND | MF_STRING, ID_OPEN, (itemText + openText).c_str());
        }
        RadioByPosition(basic, 0, 3, g_setting.nDefaultOpen);
    }
    if (state == 1) {
        for (UINT id : {ID_OPEN, ID_OPEN_EASY, ID_OPEN_FILE, ID_OPEN_FOLDER, ID_OPEN_URL, ID_OPEN_SUB, ID_OPEN_DVD,
                        ID_OPEN_DVDIFO}) {
            GreyById(main, id);
            GreyById(open, id);
        }
        // Leaving here also means that no drive items are added while opening is barred.
        return;
    }
    // The optical drives, each the disc item of its place in the list. A drive
    // is named by its folder here (there are no drive letters), so the text's
    // letter placeholder takes the folder.
    std::wstring format = mainwnd::StringTable(L"lang_CompactDisk");
    // The longer form is tried first so that the colon goes with the letter: "Disc (%c:)" becomes
    // "Disc (%s)". With the short form first, a stray colon would stay behind the folder. One
    // replacement is enough, hence the break.
    for (const wchar_t* letter : {L"%c:", L"%c"}) {
        const size_t at = format.find(letter);
        if (at == std::wstring::npos) continue;
        format.replace(at, std::wcslen(letter), L"%s");
        break;
    }
    UINT id = 50500;
    for (const std::wstring& drive : OpticalDriveRoots()) {
        if (id > 50599) break;
        std::wstring text = vek::text::FormatPrintf(format, {drive});
        // The separator comes with the first drive, so a machine without drives gets no dangling
        // line. The F12 hint also belongs to that first drive alone; the tab puts it in the menu's
        // key column.
        if (id == 50500) {
            open->AppendMenu(MF_SEPARATOR, 0, nullptr);
            text += L"  \tF12";
        }
        open->AppendMenu(MF_STRING, id++, text.c_str());
    }
}

// Fills the bookmark pop-up, sets the marks and rewrites the six seek items, so that they show the
// player's current step lengths in place of the texts from the resource.
void CBaseWnd::BuildPlaybackMenu(CMenu* playback) {
    if (!playback) return;
    BuildBookmarkMenu(playback->GetSubMenu(0));
    if (CMenu* bookmarks = playback->GetSubMenu(0)) {
        bookmarks->RemoveMenu(ID_BM_SHOWTHUMBNAIL, MF_BYCOMMAND);
        // Bookmark items use the ids 53000 to 53999. A remembered id outside that range, such as
        // -1, leaves the list without a mark.
        if (g_setting.nLastBookmarkId != -1 && g_setting.nLastBookmarkId >= 53000 && g_setting.nLastBookmarkId <= 53999)
            bookmarks->CheckMenuRadioItem(53000, 53999, g_setting.nLastBookmarkId, MF_BYCOMMAND);
    }
    CheckById(playback, ID_PLAY_RATE_MAINTAIN, g_setting.bMaintainPlayRate);
    CheckById(playback, ID_PLAY_RATE_PITCH, g_setting.bPlayRatePitch);
    CheckById(playback, ID_KEYFRAME, g_setting.bSeekKeyframe);
    CheckById(playback, ID_SECTIONSKIP, g_setting.bSectionSkip);
    CheckById(playback, ID_PL_REPEAT, g_setting.bRepeat);
    CheckById(playback, ID_PL_SHUFFLE, g_setting.bShuffle);
    // The table below points at these two strings, so they have to live until its loop has ended.
    const std::wstring rew = mainwnd::StringTable(L"IDS_REW"), ff = mainwnd::StringTable(L"IDS_FF");
    struct SeekItem {
        UINT id;
        int seconds;
        const wchar_t* key;
        const std::wstring* format;
    };
    // Three step lengths serve both directions: value 1 goes with the bare arrow key, value 2 with
    // Ctrl and value 3 with Shift. The formats receive the seconds first and the key name second.
    const SeekItem items[] = {
        {ID_REW, g_setting.dwSeekValue1, L"Left", &rew},          {ID_BIGREW, g_setting.dwSeekValue2, L"Ctrl+Left", &rew},
        {ID_MOREBIGREW, g_setting.dwSeekValue3, L"Shift+Left", &rew}, {ID_FF, g_setting.dwSeekValue1, L"Right", &ff},
        {ID_BIGFF, g_setting.dwSeekValue2, L"Ctrl+Right", &ff},    {ID_MOREBIGFF, g_setting.dwSeekValue3, L"Shift+Right", &ff},
    };
    for (const SeekItem& item : items)
        playback->ModifyMenu(item.id, MF_BYCOMMAND | MF_STRING, item.id,
                             vek::text::FormatPrintf(*item.format, {item.seconds, item.key}).c_str());
}

void CBaseWnd::BuildSubtitleMenu(CMenu* subtitles) {
    if (!subtitles) return;
    CheckById(subtitles, ID_SUB_SHOW, g_setting.bActiveSub);
    CheckById(subtitles, ID_SUB_BROWSER, m_pSubBrowserWnd != nullptr);
    CheckById(subtitles, ID_SUB_AUTOSIZE, g_setting.bSubAutoSize);
    CheckById(subtitles, ID_SUB_BOLD, g_setting.subFontStyle.Weight > 400);
    if (CMenu* mode3d = subtitles->GetSubMenu(25)) {
        // Mode 0 marks position 0. Otherwise the side-by-side flag chooses between 2 and 3, so
        // position 1 is not picked by this code.
        const int item = g_setting.n3DSubMode == 0 ? 0 : (g_setting.b3DSubSideBySide ? 2 : 3);
        RadioByPosition(mode3d, 0, 3, item);
    }
    // The base time is counted in tenths, so a base of 5 yields 0.51 for the text; the added 0.1
    // leaves the value slightly above the exact tenth.
    const double step = (g_setting.nSubSyncBaseTime + 0.1) / 10.0;
    subtitles->ModifyMenu(ID_SUB_SYNC_05F, MF_BYCOMMAND | MF_STRING, ID_SUB_SYNC_05F,
                          vek::text::FormatPrintf(mainwnd::StringTable(L"IDS_SUB_SYNC_FORWARD"), {step, L">"}).c_str());
    subtitles->ModifyMenu(ID_SUB_SYNC_05B, MF_BYCOMMAND | MF_STRING, ID_SUB_SYNC_05B,
                          vek::text::FormatPrintf(mainwnd::StringTable(L"IDS_SUB_SYNC_BACKWARD"), {step, L"<"}).c_str());
    // This comes last because it may delete two items at position 13, which would move the 3D
    // pop-up away from position 25 used above.
    BuildSubtitleLanguageMenu(subtitles);
}

// Rotation and flip or mirror shut each other out in this menu: while one is in use, the items of
// the other are greyed. The later steps go by position and depend on their order, since some of
// them take items out.
void CBaseWnd::BuildVideoMenu(CMenu* video, int state) {
    if (!video) return;
    const bool flipMirror = g_setting.bFlipSrc || g_setting.bFlipDst || g_setting.bMirrorSrc || g_setting.bMirrorDst;
    const bool rotation = g_setting.bRotate != 0;
    if (!flipMirror && !rotation) {
        RadioByPosition(video->GetSubMenu(0), 0, 3, 0);
    } else if (!rotation) {
        GreyByPosition(video, 0);
        // The order of these values has to match the items at positions 1 to 4.
        const int values[] = {g_setting.bFlipSrc, g_setting.bFlipDst, g_setting.bMirrorSrc, g_setting.bMirrorDst};
        for (int i = 0; i < 4; ++i) video->CheckMenuItem(1 + i, MF_BYPOSITION | (values[i] ? MF_CHECKED : MF_UNCHECKED));
    } else {
        video->CheckMenuItem(0, MF_BYPOSITION | MF_CHECKED);
        for (int i = 1; i <= 4; ++i) GreyByPosition(video, i);
        // 90, 180 and 270 degrees mark positions 1, 2 and 3; another angle marks 0, although the
        // pop-up itself stays checked as active.
        const int angle = g_setting.nRotateAngle;
        RadioByPosition(video->GetSubMenu(0), 0, 3, angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0);
    }
    // Crop methods 0 to 3 stand at positions 6 to 9. This group lies before the deletions, so they
    // do not move it.
    RadioByPosition(video, 6, 9, g_setting.iCropMethod + 6);
    // Removals by position from the back, so that earlier positions hold.
    // Pop-ups taken out are deleted with their items: the menu's own
    // destruction reaches only the pop-ups still attached to it.
    video->DeleteMenu(12, MF_BYPOSITION); // 2D to 3D
    // The first deletion moved this item up to 12, which is why the same position is given again.
    video->DeleteMenu(12, MF_BYPOSITION); // its separator
    // Positions 10 and 11 hold two alternatives, and one of them remains. Method 0 keeps 10 but
    // greys it, method 3 deletes 10 so that 11 moves up into its place, and the other methods keep
    // 10 and mark the current ratio in it.
    if (g_setting.iCropMethod == 0) {
        GreyByPosition(video, 10);
        video->DeleteMenu(11, MF_BYPOSITION);
    } else if (g_setting.iCropMethod == 3) {
        video->DeleteMenu(10, MF_BYPOSITION);
    } else {
        video->DeleteMenu(11, MF_BYPOSITION);
        RadioByPosition(video->GetSubMenu(10), 0, 5,
                        mainwnd::CropRatioRadio(g_setting.cropRatio.r1, g_setting.cropRatio.r2));
    }
    if (mainwnd::FormatCodeWithoutSnapshot(GraphFormatCode())) GreyById(video, ID_VCAP_SNAPSHOT);
    // The capture items are usable in states 3 and 4, the same two that OnDeleteCurrentFile asks
    // for.
    if (state != 4 && state != 3)
        for (UINT id : {ID_VCAP_EXPERT, ID_VCAP_CLIPBOARD, ID_VCAP_BITMAP, ID_VCAP_SNAPSHOT, ID_VCAP_WP_CENTER,
                        ID_VCAP_WP_TILE, ID_VCAP_WP_STRETCH})
            GreyById(video, id);
    CheckById(video, ID_EFFECT_SOFTEN, g_setting.bActiveSoften);
    CheckById(video, ID_EFFECT_SHARPEN, g_setting.bActiveSharpen);
    CheckById(video, ID_EFFECT_NOISE, g_setting.bActiveNoise);
}

// Sets the marks for the sound settings and rebuilds two lists, the equalizer presets and the
// audio streams. In both pop-ups the first item is taken out before the real entries are added.
void CBaseWnd::BuildAudioMenu(CMenu* audio) {
    if (!audio) return;
    CheckById(audio, ID_MUTE, g_setting.bMute);
    CheckById(audio, ID_EQ_ACTIVE, g_setting.bActiveEQ);
    if (!g_setting.bActiveEQ) {
        GreyByPosition(audio, 8);
    } else if (CMenu* presets = audio->GetSubMenu(8)) {
        presets->RemoveMenu(0, MF_BYPOSITION);
        UINT id = 50600;
        // The current preset is recognised by its values, then matched in the loop by address. The
        // loop must therefore go over the list by reference, as a copy would have another address
        // and no item would be checked.
        const SEQPreset* current = FindEqPresetByValues(g_setting.lstEQPresets, g_setting.sEQValues);
        for (const SEQPreset& preset : g_setting.lstEQPresets) {
            // The ids 50600 to 50699 leave room for a hundred presets.
            if (id > 50699) break;
            presets->AppendMenu(MF_STRING | (&preset == current ? MF_CHECKED : 0), id++, preset.name);
        }
    }
    if (g_setting.bActiveNM == 1) {
        CheckById(audio, ID_NM_ACTIVE, true);
    } else {
        GreyByPosition(audio, 11);
        GreyByPosition(audio, 12);
    }
    RadioByPosition(audio->GetSubMenu(15), 0, 2, g_setting.nVoiceFilter);
    CheckById(audio, ID_RB_ACTIVE, g_setting.bActiveRB);
    CheckById(audio, ID_3D_ACTIVE, g_setting.bActive3D);
    if (CMenu* streams = audio->GetSubMenu(23)) {
        streams->RemoveMenu(0, MF_BYPOSITION);
        BuildAudioStreamMenu(streams);
    }
}

// Loads, fills and tracks the menu, and returns after it has closed. A submenu of -1 shows the
// whole menu; otherwise that top-level pop-up is shown, or the one inside it that innerSubmenu
// names. The local menu owns the loaded tree and destroys it on return, so no pointer into it may
// be kept.
void CBaseWnd::ShowContextMenu(int x, int y, int submenu, int innerSubmenu, int skinControlId) {
    CMenu menu;
    if (!CUILanguage::GetInstance().LoadTranslatedMenu(menu, mainwnd::kMainMenu)) return;
    CMenu* main = menu.GetSubMenu(0);
    if (!main) return;
    // The language's texts may name a key the keyboard map gives another
    // command (the items the menu adds below name their keys themselves).
    mainwnd::MatchMenuKeyHints(main->GetSafeHmenu(), mainwnd::MainAcceleratorTable());
    BuildContextMenu(main, submenu);
    // These two marks go by position and have to be set before the DVD items are deleted further
    // down, or they would land on later items.
    if (g_setting.nScreenMode == 1) main->CheckMenuItem(mainwnd::kMenuFullScreen, MF_BYPOSITION | MF_CHECKED);
    if (g_setting.nScreenMode == 2) main->CheckMenuItem(mainwnd::kMenuFullStretch, MF_BYPOSITION | MF_CHECKED);
    m_bContextMenuOpen = 1;
    SetCursorShown(1);
    // The pop-up is looked up while the top-level positions still hold; the pointer then stays
    // good when items before it are deleted.
    CMenu* tracked = main;
    if (submenu >= 0) {
        tracked = main->GetSubMenu(submenu);
        if (tracked && innerSubmenu >= 0) tracked = tracked->GetSubMenu(innerSubmenu);
    }
    if (!tracked) {
        // The flag was already raised above, so this early way out has to lower it again.
        m_bContextMenuOpen = 0;
        return;
    }
    POINT point{x, y};
    // The pair -1, -1 asks for the middle of the window; Windows sends it too when the context
    // menu is called from the keyboard. Otherwise the cursor's present place is used, and the
    // given point serves just as the fallback if reading the cursor fails.
    if (x == -1 && y == -1) {
        CRect r;
        GetWindowRect(&r);
        point = r.CenterPoint();
    } else {
        GetCursorPos(&point);
    }
    UINT flags = TPM_RIGHTBUTTON;
    if (skinControlId != 0) {
        UINT extra = 0;
        // Extra alignment flags are added just when a place at the control was found.
        if (GetMenuPosBelowControl(static_cast<UINT>(skinControlId), tracked->GetMenuItemCount(), point, extra))
            flags |= extra;
    }
    const int code = GraphFormatCode();
    bool dvdRemoved = false;
    // Code 47 keeps the DVD pop-up and code 48 the one after it. This runs after the filling
    // because it shifts the positions. A caller that asks for submenu 5 or 6 must have checked the
    // code first, as OnDvdControl does, or its pop-up would be deleted here before it is tracked.
    if (code != 47) {
        main->DeleteMenu(mainwnd::kMenuDvd, MF_BYPOSITION);
        dvdRemoved = true;
    }
    if (code != 48) {
        // With the DVD pop-up gone, its neighbour has moved from 6 to 5. For a code such as 0 this
        // deletes 5, then 5 again, then the separator at 4; for 47 it deletes 6 and leaves the
        // separator.
        main->DeleteMenu(dvdRemoved ? mainwnd::kMenuDvd : mainwnd::kMenuDmb, MF_BYPOSITION);
        if (dvdRemoved) main->DeleteMenu(mainwnd::kMenuDvdSeparator, MF_BYPOSITION);
    }
    // The call runs its own message loop until the menu closes, and the chosen item reaches this
    // window as a WM_COMMAND. The bitmaps may be freed only afterwards, as the open menu can still
    // draw them.
    tracked->TrackPopupMenu(flags, point.x, point.y, this);
    FreeMenuBitmaps();
    m_bContextMenuOpen = 0;
}

void CBaseWnd::OnNcRButtonDown(UINT hit, CPoint point) {
    // Right clicks on other parts of the frame are ignored.
    if (hit == HTCAPTION) ShowContextMenu(point.x, point.y, -1, -1, 0);
}

void CBaseWnd::OnContextMenu(CWnd*, CPoint point) {
    ShowContextMenu(point.x, point.y, -1, -1, 0);
}

void CBaseWnd::OnPopupVideo() {
    POINT p{0, 0};
    GetCursorPos(&p);
    // The control id lets ShowContextMenu place the pop-up at the button; the cursor position
    // passed along is the fallback.
    ShowContextMenu(p.x, p.y, mainwnd::kMenuVideo, -1, ID_POPUP_VID);
}

void CBaseWnd::OnPopupSubtitle() {
    POINT p{0, 0};
    GetCursorPos(&p);
    ShowContextMenu(p.x, p.y, mainwnd::kMenuSubtitles, -1, ID_POPUP_SUB);
}

void CBaseWnd::OnPopupControl() {
    POINT p{0, 0};
    GetCursorPos(&p);
    ShowContextMenu(p.x, p.y, mainwnd::kMenuPlayback, -1, ID_POPUP_CON);
}

void CBaseWnd::OnPopupContext() {
    ShowContextMenu(-1, -1, -1, -1, 0);
}

void CBaseWnd::OnPopupContextButton() {
    POINT p{0, 0};
    GetCursorPos(&p);
    ShowContextMenu(p.x, p.y, -1, -1, ID_POPUP_CONTEXT_BTN);
}

// Fits the ten language slots of the pop-up to the loaded subtitle. Without a subtitle the pop-up
// is emptied; without language names the slots keep their loaded texts. The general items stay
// just for a text subtitle that is not embedded.
void CBaseWnd::BuildSubtitleLanguageMenu(CMenu* subtitles) {
    CMenu* language = subtitles->GetSubMenu(0);
    if (language) {
        if (!m_pSubtitle) {
            while (language->GetMenuItemCount() > 0) language->RemoveMenu(0, MF_BYPOSITION);
        } else {
            CheckById(language, ID_SUB_LANG_KEEP, g_setting.bKeepSubLanguage == 1);
            const auto names = CollectSubtitleLanguageNames(m_pSubtitle);
            int matched = -1;
            if (!names.empty()) {
                // With three names, slots 0 to 2 are renamed and 3 to 9 removed. Names after the
                // tenth get no slot, so a chosen language among them counts as unmatched.
                for (int i = 0; i < 10; ++i) {
                    const UINT id = ID_SUB_LANG_00 + i;
                    if (i < static_cast<int>(names.size())) {
                        language->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, names[i].second.c_str());
                        if (names[i].first == g_setting.nSubLanguage) matched = i;
                    } else {
                        language->RemoveMenu(id, MF_BYCOMMAND);
                    }
                }
                if (matched >= 0)
                    language->CheckMenuRadioItem(ID_SUB_LANG_00, ID_SUB_LANG_00 + 9, ID_SUB_LANG_00 + matched,
                                                 MF_BYCOMMAND);
            }
            if (m_pSubtitle->GetKind() == SubtitleKindText && !m_bEmbeddedSubtitle) {
                // The item for all languages is marked when the setting is 0 or names a language
                // this subtitle does not have.
                if (g_setting.nSubLanguage == 0 || matched < 0)
                    language->CheckMenuRadioItem(ID_SUB_LANG_ALL, ID_SUB_LANG_ALL, ID_SUB_LANG_ALL, MF_BYCOMMAND);
            } else {
                language->RemoveMenu(ID_SUB_LANG_ALL, MF_BYCOMMAND);
                language->RemoveMenu(ID_SUB_LANG_KEEP, MF_BYCOMMAND);
                // Takes out the first two separators, which would otherwise stand without the
                // items removed above. The index moves on just when nothing was removed, because a
                // removal brings the next item to the same position.
                for (int removed = 0, i = 0; removed < 2 && i < language->GetMenuItemCount();) {
                    if (language->GetMenuState(i, MF_BYPOSITION) & MF_SEPARATOR) {
                        language->RemoveMenu(i, MF_BYPOSITION);
                        ++removed;
                    } else {
                        ++i;
                    }
                }
                // There is no item for all languages in this case, so the first slot takes the
                // mark when nothing matched.
                if (matched < 0)
                    language->CheckMenuRadioItem(ID_SUB_LANG_00, ID_SUB_LANG_00, ID_SUB_LANG_00, MF_BYCOMMAND);
            }
        }
    }
    // The second subtitle lives in the layered window; without it the pop-up
    // and its separator go, without a second subtitle all but its open item.
    if (!m_pLayeredWnd) {
        subtitles->DeleteMenu(13, MF_BYPOSITION);
        subtitles->DeleteMenu(13, MF_BYPOSITION);
    } else {
        BuildSecondSubtitleMenu(subtitles->GetSubMenu(13));
    }
}

// ---- the filter submenu ----

namespace {

// The filter submenus and the pages and selectors they hold are the window
// thread's: a close on the graph thread leaves them to the close request.
void FilterMenuCheckThread(DWORD uiThread, const char* operation) {
    // A zero thread id means there is no thread to compare with, and the check is skipped.
    if (uiThread && GetCurrentThreadId() != uiThread)
        vek::ReportThreadFault(std::string("CBaseWnd::") + operation + " called outside the window's thread");
}

} // namespace

// Gives back what FillFilterMenu collected. It empties the vectors after releasing their contents,
// so a second call finds nothing to release.
void CBaseWnd::ClearFilterMenuLists() {
    FilterMenuCheckThread(m_dwUiThreadId, "ClearFilterMenuLists");
    for (SSppInfo* info : m_arrSppInfo) {
        if (info && info->pages) info->pages->Release();
        delete info;
    }
    m_arrSppInfo.clear();
    // One reference was taken per stream and not per filter, so a selector with three streams
    // stands here three times and is released three times.
    for (IAMStreamSelect* select : m_arrStreamSelect)
        if (select) select->Release();
    m_arrStreamSelect.clear();
    for (CMenu* menu : m_arrFilterMenus) {
        if (!menu) continue;
        menu->DestroyMenu();
        delete menu;
    }
    m_arrFilterMenus.clear();
}

namespace {

// Finds out whether the object offers at least one property page; supporting the interface is not
// enough, as the list may be empty. On true, pages holds a reference the caller may detach; on
// false it holds nothing.
bool HasPropertyPages(IUnknown* object, vek::ComPtr<ISpecifyPropertyPages>& pages) {
    if (!object || FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.GetAddressOf()))) ||
        !pages)
        return false;
    CAUUID uuids{};
    const HRESULT hr = pages->GetPages(&uuids);
    const bool any = SUCCEEDED(hr) && uuids.cElems > 0;
    // The array of page ids belongs to the caller of GetPages. It is freed whenever the pointer is
    // set, whatever the result was.
    if (uuids.pElems) CoTaskMemFree(uuids.pElems);
    if (!any) pages.Reset();
    return any;
}

} // namespace

// Adds one item per filter, and a pop-up where there is more to offer than a single property page.
// The lists it fills outlast the menu, because the chosen command arrives through the window's
// messages; they are emptied at the start of the next fill.
void CBaseWnd::FillFilterMenu(CMenu* menu, const std::vector<FilterMenuEntry>& filters) {
    FilterMenuCheckThread(m_dwUiThreadId, "FillFilterMenu");
    ClearFilterMenuLists();
    if (!menu) return;
    // An item's id is also its place in a list: property page ids minus 50000 index m_arrSppInfo,
    // and stream ids minus 52000 index m_arrStreamSelect. Every list entry must therefore be added
    // together with its id. A filter with its own page and two pin pages takes 50000 to 50002, and
    // the next filter starts at 50003.
    UINT p = 50000;
    UINT s = 52000;
    int i = 0;
    for (const FilterMenuEntry& entry : filters) {
        if (!entry.filter || p > 50099) break;
        auto popup = std::make_unique<CMenu>();
        popup->CreatePopupMenu();
        UINT k = 0;
        vek::ComPtr<ISpecifyPropertyPages> pages;
        const bool filterPages = HasPropertyPages(entry.filter, pages);
        if (filterPages) {
            m_arrSppInfo.push_back(new SSppInfo{entry.name, pages.Detach()});
            popup->AppendMenu(MF_STRING, p, mainwnd::StringTable(L"lang_FilterProp").c_str());
            k = 1;
        }
        vek::ComPtr<IEnumPins> pins;
        if (SUCCEEDED(entry.filter->EnumPins(pins.GetAddressOf())) && pins) {
            vek::ComPtr<IPin> pin;
            while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin) {
                PIN_INFO info{};
                std::wstring pinName;
                if (SUCCEEDED(pin->QueryPinInfo(&info))) {
                    pinName = info.achName;
                    // QueryPinInfo hands out a reference to the owning filter, which would keep
                    // the filter alive if it were not released.
                    if (info.pFilter) info.pFilter->Release();
                }
                vek::ComPtr<ISpecifyPropertyPages> pinPages;
                if (!HasPropertyPages(pin.Get(), pinPages)) continue;
                m_arrSppInfo.push_back(new SSppInfo{entry.name, pinPages.Detach()});
                popup->AppendMenu(MF_STRING, p + k, (pinName + L" " + mainwnd::StringTable(L"lang_PinProp")).c_str());
                ++k;
            }
        }
        vek::ComPtr<IAMStreamSelect> select;
        DWORD count = 0;
        const bool selector =
            SUCCEEDED(entry.filter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()))) &&
            select && SUCCEEDED(select->Count(&count)) && count > 0;
        if (selector) {
            if (k > 0) popup->AppendMenu(MF_SEPARATOR);
            DWORD previousGroup = 0;
            for (DWORD m = 0; m < count && s <= 52999; ++m) {
                // The list needs its own reference, since the smart pointer gives up the one it
                // holds at the end of this pass.
                select->AddRef();
                m_arrStreamSelect.push_back(select.Get());
                AM_MEDIA_TYPE* type = nullptr;
                DWORD flags = 0, group = 0;
                WCHAR* name = nullptr;
                // The media type and the name are allocated by the filter and have to be freed
                // here, the name after it has been copied.
                select->Info(static_cast<LONG>(m), &type, &flags, nullptr, &group, &name, nullptr, nullptr);
                if (type) DeleteMediaType(type);
                std::wstring text = name ? std::wstring(name) : std::wstring();
                if (name) CoTaskMemFree(name);
                // A line is drawn where the group number changes. The first stream is left out, as
                // there is no earlier group to compare with.
                if (m > 0 && group != previousGroup) popup->AppendMenu(MF_SEPARATOR);
                previousGroup = group;
                // A nameless stream is numbered from 1, so the first reads "Unknown Stream 1"; the
                // number stops at 999.
                if (text.empty())
                    text = vek::text::FormatPrintf(L"%s %d", {L"Unknown Stream", static_cast<int>(std::min<DWORD>(m + 1, 999))});
                popup->AppendMenu(MF_STRING, s, text.c_str());
                // An exclusive stream, the one choice of its group, gets a radio mark; one that is
                // merely enabled gets a check mark.
                if (flags & AMSTREAMSELECTINFO_EXCLUSIVE)
                    popup->CheckMenuRadioItem(s, s, s, MF_BYCOMMAND);
                else if (flags & AMSTREAMSELECTINFO_ENABLED)
                    popup->CheckMenuItem(s, MF_BYCOMMAND | MF_CHECKED);
                ++s;
            }
        }
        // A single property page needs no pop-up: the filter's item carries the page's id itself,
        // and the unused pop-up is destroyed with its unique_ptr.
        if (k == 1 && !selector) {
            menu->AppendMenu(MF_STRING, p, entry.displayName.c_str());
        } else {
            menu->AppendMenu(MF_STRING | MF_GRAYED, p, entry.displayName.c_str());
            if (k > 0 || selector) {
                const UINT enabled = filterPages || selector ? MF_ENABLED : MF_GRAYED;
                // The item appended just above is turned into a pop-up. Its position is i + 2, so
                // the menu must come in with exactly two items before the filters, and each pass
                // must add one item.
                menu->ModifyMenu(static_cast<UINT>(i + 2), MF_BYPOSITION | MF_POPUP | enabled,
                                 reinterpret_cast<UINT_PTR>(popup->m_hMenu), entry.displayName.c_str());
                // The CMenu object has to outlive this function, as its destructor would destroy
                // the handle now attached to the menu. ClearFilterMenuLists deletes it.
                m_arrFilterMenus.push_back(popup.release());
            }
        }
        p += k;
        ++i;
    }
}
