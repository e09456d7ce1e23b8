// The context menu (menu resource 107): one pop-up, "MAIN MENU", whose item
// texts are language keys replaced when the menu is shown. Positions matter:
// the menu's building steps and the keys that show one submenu alone address
// the pop-ups by position. Also the pop-up menus of the skin's menu buttons.

#include "lang/ResourceIds.h"
#include "mainwnd/MainWndResources.h"
#include "platform/ui/WinResources.h"

#include <utility>

namespace mainwnd {

namespace {

// Builds one command entry: the text is a language key or literal text, and `id` is the command
// sent when the entry is chosen. Key and id are independent, so one command can appear under
// several texts: ID_PLAYLISTPREV is shown through the key ID_PLAYLISTPREV_1. Most callers leave
// `flags` at 0. The placeholders in the audio menu pass id 0 with MF_GRAYED, which shows a line
// that can't be chosen.
MenuTemplateItem Item(const wchar_t* key, UINT id, UINT flags = 0) {
    MenuTemplateItem item;
    item.text = key;
    item.id = id;
    item.flags = flags;
    return item;
}

// A separator has neither text nor id, yet it takes up a position like a command does. Adding or
// removing one therefore shifts the entries after it, and code that addresses those by position
// would then reach the wrong one.
MenuTemplateItem Separator() {
    MenuTemplateItem item;
    item.flags = MF_SEPARATOR;
    return item;
}

// Builds an entry that opens a submenu. `items` is taken by value and moved on, so nested calls
// pass their lists along without another copy here. No command id is set, which is why submenus
// have to be found by position and not by command.
MenuTemplateItem Popup(const wchar_t* key, std::vector<MenuTemplateItem> items) {
    MenuTemplateItem item;
    item.text = key;
    item.popup = std::move(items);
    // Set explicitly because the item list can't tell a submenu from a command: ID_CHAPTERPOS,
    // ID_DVD_SELAUDIO and others are created with an empty list and must still count as submenus.
    item.isPopup = true;
    return item;
}

// Builds `count` commands whose keys end in a two-digit number starting at 00 and whose ids rise
// in step. With the prefix ID_SUB_LANG_, the first id ID_SUB_LANG_00 and a count of 10, i = 0
// gives the key ID_SUB_LANG_00 and i = 9 gives ID_SUB_LANG_09 with the id ID_SUB_LANG_00 + 9. The
// ids must therefore be consecutive in the id header. A count of 0 gives an empty list.
std::vector<MenuTemplateItem> Numbered(const wchar_t* prefix, UINT firstId, int count) {
    std::vector<MenuTemplateItem> items;
    for (int i = 0; i < count; ++i) {
        wchar_t key[64];
        // The limit of 64 counts the terminating null. The longest prefix passed in here,
        // ID_SUB_EX_LANG_, needs 15 characters plus 2 digits, so it fits well. `%02d` keeps the
        // leading zero that the keys have; a plain `%d` would ask for ID_SUB_LANG_0. The buffer is
        // gone after each pass, so the item's text must not be a pointer into it.
        swprintf(key, 64, L"%ls%02d", prefix, i);
        items.push_back(Item(key, firstId + i));
    }
    return items;
}

// Strings several lists together in the order given, so that a numbered run can stand between
// fixed entries inside one submenu. An empty part adds nothing. The elements of an initializer
// list are const, so the items are copied, not moved.
std::vector<MenuTemplateItem> Join(std::initializer_list<std::vector<MenuTemplateItem>> parts) {
    std::vector<MenuTemplateItem> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The aspect commands: keeping the ratio, the ratio itself, the output type.
MenuTemplateItem AspectRatioPopup() {
    // Both the main menu and the skin's ratio button (IDR_POPUP_RATIO) are built from this one
    // list, so an edit here changes the two together. The positions are 0 to 2 for keeping the
    // ratio, 3 a separator, 4 to 9 for the ratio, 10 a separator and 11 to 13 for the output type.
    // A new entry in the middle moves the later groups in both menus.
    return Popup(L"ID_RATIO", {Item(L"ID_RATIOKEEP_NORMAL", ID_RATIOKEEP_NORMAL),
                               Item(L"ID_RATIOKEEP_FULL", ID_RATIOKEEP_FULL),
                               Item(L"ID_RATIOKEEP_NONE", ID_RATIOKEEP_NONE), Separator(),
                               Item(L"ID_RATIO_DEFAULT", ID_RATIO_DEFAULT), Item(L"ID_RATIO_4X3", ID_RATIO_4X3),
                               Item(L"ID_RATIO_16X9", ID_RATIO_16X9), Item(L"ID_RATIO_185X100", ID_RATIO_185X100),
                               Item(L"ID_RATIO_235X100", ID_RATIO_235X100), Item(L"ID_RATE_USER", ID_RATE_USER),
                               Separator(), Item(L"ID_RATIOTYPE_MONITOR", ID_RATIOTYPE_MONITOR),
                               Item(L"ID_RATIOTYPE_TV43", ID_RATIOTYPE_TV43),
                               Item(L"ID_RATIOTYPE_TV169", ID_RATIOTYPE_TV169)});
}

// Items with consecutive ids from `firstId`, one for each language key.
std::vector<MenuTemplateItem> Run(UINT firstId, std::initializer_list<const wchar_t*> keys) {
    std::vector<MenuTemplateItem> items;
    // The id comes from the place in the list alone; the key has no part in it. Inserting,
    // removing or reordering a key gives the later texts other commands, so the list has to follow
    // the order of the ids in the header. `firstId` is a by-value parameter, so counting it up
    // doesn't affect the caller.
    for (const wchar_t* key : keys) items.push_back(Item(key, firstId++));
    return items;
}

// Wraps a submenu as the single top-level entry of a menu. The entries that a user sees are thus
// one level down, inside item 0, which is the same shape that MainMenu gives its result.
MenuTemplate OnePopup(MenuTemplateItem popup) {
    MenuTemplate menu;
    menu.items.push_back(std::move(popup));
    return menu;
}

// The pop-up menus of the skin's menu buttons (a skin names them by their
// resource ids). The audio stream menu (4530) has no resource: its button's
// pop-up starts empty and is filled when it opens, as the equaliser's preset
// list is, which holds one empty placeholder item until then.
std::vector<std::pair<UINT, MenuTemplate>> SkinButtonMenus() {
    // The one-finger and two-finger menus have the same five texts and differ in the first id
    // only, so the lambda takes that id. With `first` = ID_TWO_VOLUM_CONTROL, the inverse volume
    // entry gets first + 1, the play rate entries first + 2 and first + 3, and the disabling entry
    // first + 4. Both id blocks must keep this order.
    const auto vertical = [](UINT first) {
        return OnePopup(Popup(L"TOUCH_VERTICAL", Run(first, {L"ID_VOLUM_CONTROL", L"ID_VOLUM_CONTROL_INVERSE",
                                                               L"ID_PLAY_RATE_CONTROL", L"ID_PLAY_RATE_CONTROL_INVERSE",
                                                               L"ID_VERTICAL_DISABLE"})));
    };
    // Works like `vertical`, but with seven texts: the last one, ID_HORIZON_DISABLE, gets first +
    // 6. The blocks that begin at ID_FF_REW_MOVE and ID_TWO_FF_REW_MOVE each need seven
    // consecutive ids in this order.
    const auto horizontal = [](UINT first) {
        return OnePopup(Popup(L"TOUCH_HORIZON",
                              Run(first, {L"ID_FF_REW_MOVE", L"ID_FF_REW_MOVE_INVERSE", L"ID_BIG_FF_REW_MOVE",
                                          L"ID_BIG_FF_REW_MOVE_INVERSE", L"ID_PREV_NEXT_MOVE", L"ID_PREV_NEXT_INVERSE",
                                          L"ID_HORIZON_DISABLE"})));
    };
    // Pairs each resource id with its menu for RegisterMainMenuResource to register. The two seek
    // menus share some text keys but not their ids: ID_PLAY_SEEK_TIME_10SEC is the second entry of
    // the first menu and the first entry of the second, where it sends
    // ID_PLAY_SEEK_TIME_BIG_10SEC. The subtitle sizes use literal texts, and their ids follow from
    // the order, so 200% is ID_SUB_SIZE_50PER + 6. The subtitle language list has its numbered
    // entries at positions 2 to 11, as in the main menu, but ends there without the separator and
    // ID_SUB_LANG_KEEP.
    return {
        {IDR_POPUP_EQ_LIST, OnePopup(Popup(L"eq popup menu", {Item(L"", 0)}))},
        {IDR_POPUP_PLAY_SEEK_TIME,
         OnePopup(Popup(L"SEEK_TIME", Run(ID_PLAY_SEEK_TIME_5SEC,
                                          {L"ID_PLAY_SEEK_TIME_5SEC", L"ID_PLAY_SEEK_TIME_10SEC", L"ID_PLAY_SEEK_TIME_20SEC",
                                           L"ID_PLAY_SEEK_TIME_30SEC", L"ID_PLAY_SEEK_TIME_60SEC"})))},
        {IDR_POPUP_PLAY_SEEK_BIG_TIME,
         OnePopup(Popup(L"SEEK_TIME", Run(ID_PLAY_SEEK_TIME_BIG_10SEC,
                                          {L"ID_PLAY_SEEK_TIME_10SEC", L"ID_PLAY_SEEK_TIME_30SEC", L"ID_PLAY_SEEK_TIME_60SEC",
                                           L"ID_PLAY_SEEK_TIME_120SEC", L"ID_PLAY_SEEK_TIME_300SEC"})))},
        {IDR_POPUP_SUB_SIZE,
         OnePopup(Popup(L"SUB_SIZE", Run(ID_SUB_SIZE_50PER, {L"50%", L"75%", L"100%", L"125%", L"150%", L"175%", L"200%"})))},
        {IDR_POPUP_RATIO, OnePopup(AspectRatioPopup())},
        {IDR_POPUP_SELECT_SUB, OnePopup(Popup(L"ID_SUB_LANG", Join({{Item(L"ID_SUB_LANG_ALL", ID_SUB_LANG_ALL), Separator()},
                                                                    Numbered(L"ID_SUB_LANG_", ID_SUB_LANG_00, 10)})))},
        {IDR_POPUP_SUB_FONT, OnePopup(Popup(L"ID_SEL_FONT", Run(ID_SUB_FONT1, {L"ID_SUB_FONT1", L"ID_SUB_FONT2",
                                                                               L"ID_SUB_FONT3", L"ID_SUB_FONT4",
                                                                               L"ID_SUB_FONT5"})))},
        {IDR_POPUP_TOUCH_VERTICAL, vertical(ID_VOLUM_CONTROL)},
        {IDR_POPUP_TOUCH_TWO_VERTICAL, vertical(ID_TWO_VOLUM_CONTROL)},
        {IDR_POPUP_TOUCH_HORIZON, horizontal(ID_FF_REW_MOVE)},
        {IDR_POPUP_TOUCH_TWO_HORIZON, horizontal(ID_TWO_FF_REW_MOVE)},
        {IDR_POPUP_TOUCH_TAB,
         OnePopup(Popup(L"TOUCH_TWO_TAB", Run(ID_TAB_FULLSCREEN, {L"ID_TOUCH_FULL_SCREEN", L"ID_TOUCH_CAPTURE",
                                                                 L"ID_TAB_DISABLE"})))},
    };
}

// Builds the submenus as locals first and puts them in order at the end, in the list for `main`.
// The number that opens a comment below is the submenu's position in that final list, and the
// numbers in brackets are positions inside the submenu. They count from 0 and include separators.
// Whoever moves an entry has to update these numbers and the code that uses them. Submenus with an
// empty list, or with a separator last, are the places where entries are added later.
MenuTemplate MainMenu() {
    // 1: open
    auto open = Popup(L"ID_OPEN2", {Item(L"ID_OPEN_EASY", ID_OPEN_EASY), Item(L"ID_OPEN_FILE", ID_OPEN_FILE),
                                    Item(L"ID_OPEN_FOLDER", ID_OPEN_FOLDER), Item(L"ID_OPEN_URL", ID_OPEN_URL),
                                    Popup(L"ID_OPEN_BASIC", {Item(L"ID_DEFOPEN_EASY", ID_DEFOPEN_EASY),
                                                             Item(L"ID_DEFOPEN_FILE", ID_DEFOPEN_FILE),
                                                             Item(L"ID_DEFOPEN_URL", ID_DEFOPEN_URL),
                                                             Item(L"ID_DEFOPEN_FOLDER", ID_DEFOPEN_FOLDER)}),
                                    Separator(), Item(L"ID_OPEN_SUB", ID_OPEN_SUB),
                                    Item(L"ID_OPEN_SUB_EASY", ID_OPEN_SUB_EASY), Separator(),
                                    Item(L"ID_OPEN_DVD", ID_OPEN_DVD), Item(L"ID_OPEN_DVDIFO", ID_OPEN_DVDIFO)});
    // 3: favourites
    auto favorites = Popup(L"ID_FAVORITE_1", {Item(L"ID_FAVORITE_ADDFILE", ID_FAVORITE_ADDFILE),
                                              Item(L"ID_FAVORITE_ADDFOLDER", ID_FAVORITE_ADDFOLDER),
                                              Item(L"ID_FAVORITE_2", ID_FAVORITE), Separator()});
    // 5: DVD (title and chapter 2, audio 4, subpictures 5, angles 6)
    auto dvd = Popup(L"ID_DVD", {Item(L"ID_DVD_ROOTMENU", ID_DVD_ROOTMENU), Separator(),
                                 Popup(L"ID_CHAPTERPOS", {}), Separator(), Popup(L"ID_DVD_SELAUDIO", {}),
                                 Popup(L"ID_DVD_SELSUB", {Item(L"ID_DVD_ENABLESUBPIC", ID_DVD_ENABLESUBPIC), Separator()}),
                                 Popup(L"ID_DVD_SELANGLE_1", {}), Separator(),
                                 Item(L"ID_DVD_TITLEMENU", ID_DVD_TITLEMENU), Item(L"ID_DVD_SUBPICMENU", ID_DVD_SUBPICMENU),
                                 Item(L"ID_DVD_AUDIOMENU", ID_DVD_AUDIOMENU), Item(L"ID_DVD_ANGLEMENU", ID_DVD_ANGLEMENU),
                                 Item(L"ID_DVD_CHAPTERMENU", ID_DVD_CHAPTERMENU), Separator(),
                                 Item(L"ID_CHAPTERPREV", ID_CHAPTERPREV), Item(L"ID_CHAPTERNEXT", ID_CHAPTERNEXT)});
    // 6: mobile TV
    auto dmb = Popup(L"ID_DMB", {Item(L"ID_DMB_SHOW", ID_DMB_SHOW), Item(L"ID_DMB_HIDE", ID_DMB_HIDE), Separator(),
                                 Item(L"ID_DMB_RECNOW", ID_DMB_RECNOW), Item(L"ID_DMB_RECTIMER", ID_DMB_RECTIMER),
                                 Item(L"ID_DMB_TIMER_RECORD", ID_DMB_TIMER_RECORD), Separator(),
                                 Item(L"ID_DMB_RESCAN", ID_DMB_RESCAN)});
    // 8: playback (bookmarks 0; thumbnails item at 6 of the bookmarks)
    auto bookmarks = Popup(L"ID_BM", {Item(L"ID_BM_ADD", ID_BM_ADD), Item(L"ID_BM_EDIT", ID_BM_EDIT),
                                      Item(L"ID_BM_PREV", ID_BM_PREV), Item(L"ID_BM_NEXT", ID_BM_NEXT),
                                      Item(L"ID_BM_DEL", ID_BM_DEL), Separator(),
                                      Item(L"ID_BM_SHOWTHUMBNAIL", ID_BM_SHOWTHUMBNAIL)});
    // The bookmarks submenu goes first, at position 0, followed by a separator, so ID_PLAYPAUSE
    // stands at 2 and the section repeat submenu at 23. The playlist entries at the end use keys
    // with the suffix _1 but send the plain commands, the same ones as the keyboard map sends.
    auto playback = Popup(
        L"ID_PLAY_1",
        {bookmarks, Separator(), Item(L"ID_PLAYPAUSE", ID_PLAYPAUSE), Item(L"ID_STOP", ID_STOP),
         Item(L"ID_STARTPOS", ID_STARTPOS), Separator(), Item(L"ID_REW", ID_REW), Item(L"ID_FF", ID_FF),
         Item(L"ID_BIGREW", ID_BIGREW), Item(L"ID_BIGFF", ID_BIGFF), Item(L"ID_MOREBIGREW", ID_MOREBIGREW),
         Item(L"ID_MOREBIGFF", ID_MOREBIGFF), Item(L"ID_KEYFRAME", ID_KEYFRAME), Item(L"ID_GO", ID_GO),
         Item(L"ID_STEP_FRAME", ID_STEP_FRAME), Item(L"ID_STEP_FRAME_BACK", ID_STEP_FRAME_BACK), Separator(),
         Item(L"ID_PLAY_RATE_UP", ID_PLAY_RATE_UP), Item(L"ID_PLAY_RATE_DN", ID_PLAY_RATE_DN),
         Item(L"ID_PLAY_RATE_DEFAULT", ID_PLAY_RATE_DEFAULT), Item(L"ID_PLAY_RATE_MAINTAIN", ID_PLAY_RATE_MAINTAIN),
         Item(L"ID_PLAY_RATE_PITCH", ID_PLAY_RATE_PITCH), Separator(),
         Popup(L"ID_SECTIONRPT", {Item(L"ID_SECTIONRPT_SET_S", ID_SECTIONRPT_SET_S),
                                  Item(L"ID_SECTIONRPT_SET_E", ID_SECTIONRPT_SET_E),
                                  Item(L"ID_SECTIONRPT_UNSET_S", ID_SECTIONRPT_UNSET_S),
                                  Item(L"ID_SECTIONRPT_UNSET_E", ID_SECTIONRPT_UNSET_E),
                                  Item(L"ID_SECTIONRPT_UNSET_ALL", ID_SECTIONRPT_UNSET_ALL)}),
         Item(L"ID_SECTIONSKIP", ID_SECTIONSKIP), Item(L"ID_SECTIONSKIPSET", ID_SECTIONSKIPSET), Separator(),
         Item(L"ID_PLAYLISTPREV_1", ID_PLAYLISTPREV), Item(L"ID_PLAYLISTNEXT_1", ID_PLAYLISTNEXT),
         Item(L"ID_PL_REPEAT_1", ID_PL_REPEAT), Item(L"ID_PL_SHUFFLE_1", ID_PL_SHUFFLE)});
    // 9: subtitles (language 0, second subtitles 13, 3D 25)
    auto language = Popup(L"ID_SUB_LANG", Join({{Item(L"ID_SUB_LANG_ALL", ID_SUB_LANG_ALL), Separator()},
                                                Numbered(L"ID_SUB_LANG_", ID_SUB_LANG_00, 10),
                                                {Separator(), Item(L"ID_SUB_LANG_KEEP", ID_SUB_LANG_KEEP)}}));
    // Resembles the first language list but has more entries before the numbered run: opening, a
    // separator, showing, all languages and another separator take positions 0 to 4. The ten
    // languages therefore stand at 5 to 14 here, against 2 to 11 in `language`. Code that handles
    // both lists can't use the same offset for them.
    auto second = Popup(L"ID_SUB_EX", Join({{Item(L"ID_OPEN_SUB_EX", ID_OPEN_SUB_EX), Separator(),
                                             Item(L"ID_SUB_EX_SHOW", ID_SUB_EX_SHOW),
                                             Item(L"ID_SUB_EX_LANG_ALL", ID_SUB_EX_LANG_ALL), Separator()},
                                            Numbered(L"ID_SUB_EX_LANG_", ID_SUB_EX_LANG_00, 10),
                                            {Separator(), Item(L"ID_SUB_EX_LANG_KEEP", ID_SUB_EX_LANG_KEEP)}}));
    // Counting the separators, `language` is at 0, the position commands at 5 to 9, the sizes at
    // 11 and 12, `second` at 13 and the 3D submenu at 25. An entry added anywhere before `second`
    // moves both later submenus. Inside the 3D submenu the modes are at 0, 2 and 3, because a
    // separator stands at 1.
    auto subtitles = Popup(
        L"ID_SUB",
        {language, Separator(), Item(L"ID_SUB_SHOW", ID_SUB_SHOW), Item(L"ID_SUB_BROWSER", ID_SUB_BROWSER),
         Separator(), Item(L"ID_SUB_POS_UP", ID_SUB_POS_UP), Item(L"ID_SUB_POS_DN", ID_SUB_POS_DN),
         Item(L"ID_SUB_POS_LEFT", ID_SUB_POS_LEFT), Item(L"ID_SUB_POS_RIGHT", ID_SUB_POS_RIGHT),
         Item(L"ID_SUB_POS_DEF", ID_SUB_POS_DEF), Separator(), Item(L"ID_SUB_SIZE_UP", ID_SUB_SIZE_UP),
         Item(L"ID_SUB_SIZE_DN", ID_SUB_SIZE_DN), second, Separator(), Item(L"ID_SUB_AUTOSIZE", ID_SUB_AUTOSIZE),
         Item(L"ID_SUB_BOLD", ID_SUB_BOLD), Separator(), Item(L"ID_SUB_SYNC_05F", ID_SUB_SYNC_05F),
         Item(L"ID_SUB_SYNC_05B", ID_SUB_SYNC_05B), Item(L"ID_SUB_SYNC_DEF", ID_SUB_SYNC_DEF),
         Item(L"ID_SUB_SYNC_SAVE", ID_SUB_SYNC_SAVE), Separator(), Item(L"ID_SUBREW", ID_SUBREW),
         Item(L"ID_SUBFF", ID_SUBFF),
         Popup(L"ID_SUB_3DSUBMODE", {Item(L"ID_SUB_3D_DISABLE", ID_SUB_3D_DISABLE), Separator(),
                                     Item(L"ID_SUB_3D_LEFT_RIGHT", ID_SUB_3D_LEFT_RIGHT),
                                     Item(L"ID_SUB_3D_TOP_BOTTOM", ID_SUB_3D_TOP_BOTTOM)})});
    // 10: video (rotation 0, flips 1-4, crop methods 6-9, crop ratio 10, pixels 11)
    auto video = Popup(
        L"ID_VIDEO",
        {Popup(L"ID_ROTATE", {Item(L"ID_VIDEO_ROTATECANCEL", ID_VIDEO_ROTATECANCEL),
                              Item(L"ID_VIDEO_ROTATE90", ID_VIDEO_ROTATE90), Item(L"ID_VIDEO_ROTATE180", ID_VIDEO_ROTATE180),
                              Item(L"ID_VIDEO_ROTATE270", ID_VIDEO_ROTATE270)}),
         Item(L"ID_VIDEO_FLIP", ID_VIDEO_FLIP), Item(L"ID_ALL_FLIP", ID_ALL_FLIP),
         Item(L"ID_VIDEO_MIRROR", ID_VIDEO_MIRROR), Item(L"ID_ALL_MIRROR", ID_ALL_MIRROR), Separator(),
         Item(L"ID_CROP_NONE", ID_CROP_NONE), Item(L"ID_CROP_RATIORDU", ID_CROP_RATIORDU),
         Item(L"ID_CROP_RATIOEXP", ID_CROP_RATIOEXP), Item(L"ID_CROP_PIXELOFFSET", ID_CROP_PIXELOFFSET),
         Popup(L"ID_RATIO", {Item(L"ID_CROP_RATIO_1X1", ID_CROP_RATIO_1X1), Item(L"ID_CROP_RATIO_4X3", ID_CROP_RATIO_4X3),
                                  Item(L"ID_CROP_RATIO_16X9", ID_CROP_RATIO_16X9),
                                  Item(L"ID_CROP_RATIO_185X100", ID_CROP_RATIO_185X100),
                                  Item(L"ID_CROP_RATIO_235X100", ID_CROP_RATIO_235X100),
                                  Item(L"ID_CROP_RATIO_SCREEN", ID_CROP_RATIO_SCREEN), Separator(),
                                  Item(L"ID_CROP_IMAGE_UP", ID_CROP_IMAGE_UP), Item(L"ID_CROP_IMAGE_DN", ID_CROP_IMAGE_DN),
                                  Item(L"ID_CROP_IMAGE_VCENTER", ID_CROP_IMAGE_VCENTER)}),
         Popup(L"ID_CROP_PIXELOFFSET", {Item(L"ID_CROP_PIXEL_ADD_H", ID_CROP_PIXEL_ADD_H),
                                  Item(L"ID_CROP_PIXEL_DEL_H", ID_CROP_PIXEL_DEL_H),
                                  Item(L"ID_CROP_PIXEL_ADD_V", ID_CROP_PIXEL_ADD_V),
                                  Item(L"ID_CROP_PIXEL_DEL_V", ID_CROP_PIXEL_DEL_V)}),
         Popup(L"ID_VIDEO_2DTO3D", {}), Separator(), Item(L"ID_ADJUST_BRIGHT_UP", ID_ADJUST_BRIGHT_UP),
         Item(L"ID_ADJUST_BRIGHT_DN", ID_ADJUST_BRIGHT_DN), Item(L"ID_ADJUST_CONTRAST_UP", ID_ADJUST_CONTRAST_UP),
         Item(L"ID_ADJUST_CONTRAST_DN", ID_ADJUST_CONTRAST_DN), Item(L"ID_ADJUST_DEFAULT", ID_ADJUST_DEFAULT),
         Separator(), Item(L"ID_EFFECT_SOFTEN", ID_EFFECT_SOFTEN), Item(L"ID_EFFECT_SHARPEN", ID_EFFECT_SHARPEN),
         Item(L"ID_EFFECT_NOISE", ID_EFFECT_NOISE), Separator(), Item(L"ID_VCAP_EXPERT", ID_VCAP_EXPERT),
         Item(L"ID_VCAP_CLIPBOARD", ID_VCAP_CLIPBOARD), Item(L"ID_VCAP_BITMAP", ID_VCAP_BITMAP),
         Item(L"ID_VCAP_SNAPSHOT", ID_VCAP_SNAPSHOT),
         Popup(L"ID_VIDEO_SETWALLPAPER", {Item(L"ID_VCAP_WP_CENTER", ID_VCAP_WP_CENTER),
                                          Item(L"ID_VCAP_WP_TILE", ID_VCAP_WP_TILE),
                                          Item(L"ID_VCAP_WP_STRETCH", ID_VCAP_WP_STRETCH),
                                          Item(L"ID_VCAP_WP_DELETE", ID_VCAP_WP_DELETE)}),
         Item(L"ID_VCAP_BROWSE", ID_VCAP_BROWSE), Separator(), Item(L"ID_VIDEO_EXPERT", ID_VIDEO_EXPERT)});
    // 11: audio (presets 8, normaliser 11-12, voice filter 15, streams 23)
    auto audio = Popup(
        L"ID_AUDIO",
        {Item(L"ID_MUTE", ID_MUTE), Separator(), Item(L"ID_AUDIO_EXPERT", ID_AUDIO_EXPERT),
         Item(L"ID_ACAP_EXPERT", ID_ACAP_EXPERT), Item(L"ID_ACAP_BROWSE", ID_ACAP_BROWSE), Separator(),
         Item(L"ID_EQ_ACTIVE", ID_EQ_ACTIVE), Separator(), Popup(L"ID_EQPRESET", {Item(L"ID_SEL_AUDIO_1", 0, MF_GRAYED)}),
         Separator(), Item(L"ID_NM_ACTIVE", ID_NM_ACTIVE), Item(L"ID_NM_VOLDN", ID_NM_VOLDN),
         Item(L"ID_NM_VOLUP", ID_NM_VOLUP), Separator(), Item(L"ID_RB_ACTIVE", ID_RB_ACTIVE),
         Popup(L"ID_AUDIO_FILTER", {Item(L"ID_VOICE_NORMAL", ID_VOICE_NORMAL), Item(L"ID_VOICE_REMOVE", ID_VOICE_REMOVE),
                                    Item(L"ID_VOICE_PASS", ID_VOICE_PASS)}),
         Item(L"ID_3D_ACTIVE", ID_3D_ACTIVE), Separator(), Item(L"ID_SOUND_SYNC_01F", ID_SOUND_SYNC_01F),
         Item(L"ID_SOUND_SYNC_01B", ID_SOUND_SYNC_01B), Item(L"ID_SOUND_SYNC_DEFAULT", ID_SOUND_SYNC_DEFAULT),
         Separator(), Item(L"ID_SEL_AUDIO_2", 0, MF_GRAYED),
         Popup(L"ID_SELAUDIO", {Item(L"ID_SELAUDIO", 0, MF_GRAYED)})});
    // 12: filters (the filters from position 2)
    auto filters = Popup(L"ID_FILTER", {Item(L"ID_SET_FILTER", ID_SET_FILTER), Separator()});
    // Takes position 13 in the main list, between the filters and a separator at 14, and holds its
    // two commands at positions 0 and 1.
    auto accessibility = Popup(L"ID_ACCESSIBILITY", {Item(L"ID_TTS_ACTIVE", ID_TTS_ACTIVE), Item(L"ID_TTS_SETTING", ID_TTS_SETTING)});
    // 15: aspect ratio (keep 0-2, ratio 4-9, output 11-13)
    auto ratio = AspectRatioPopup();
    // 16: pan and scan (presets 1)
    auto panScan = Popup(L"ID_PANSCAN", {Item(L"ID_PS_PRESET", ID_PS_TOGGLE), Popup(L"ID_SEL_AUDIO_1", {}),
                                         Item(L"ID_PSPRESET_EDIT", ID_PSPRESET_EDIT), Separator(),
                                         Item(L"ID_PS_SIZE_UP", ID_PS_SIZE_UP), Item(L"ID_PS_SIZE_DN", ID_PS_SIZE_DN),
                                         Item(L"ID_PS_TOP", ID_PS_TOP), Item(L"ID_PS_BOTTOM", ID_PS_BOTTOM),
                                         Item(L"ID_PS_LEFT", ID_PS_LEFT), Item(L"ID_PS_RIGHT", ID_PS_RIGHT),
                                         Item(L"ID_PS_DEFAULT_2", ID_PS_DEFAULT)});
    // Takes position 17 in the main list. The window sizes are at 0 to 5, the full screen modes at
    // 7 to 9 and ID_SYS_MAXIMIZE at 11. ID_SIZE_FULLSCREEN and ID_SIZE_FULLSTRETCH occur again at
    // the top level under keys ending in _1 where these end in _2. The command id alone thus
    // doesn't tell which of the two entries is meant.
    auto size = Popup(L"ID_SETSIZE", {Item(L"ID_SIZE_05", ID_SIZE_05), Item(L"ID_SIZE_10", ID_SIZE_10),
                                      Item(L"ID_SIZE_15", ID_SIZE_15), Item(L"ID_SIZE_20", ID_SIZE_20),
                                      Item(L"ID_SIZE_WIDTH", ID_SIZE_WIDTH), Item(L"ID_SIZE_TOFIT", ID_SIZE_TOFIT),
                                      Separator(), Item(L"ID_SIZE_FULLSCREEN_2", ID_SIZE_FULLSCREEN),
                                      Item(L"ID_SIZE_FULLSTRETCH_2", ID_SIZE_FULLSTRETCH),
                                      Item(L"ID_SIZE_FULLRATIO", ID_SIZE_FULLRATIO), Separator(),
                                      Item(L"ID_SYS_MAXIMIZE", ID_SYS_MAXIMIZE)});
    // 18: skins (the skins from position 0)
    auto skins = Popup(L"ID_SETSKIN", {Separator(), Item(L"ID_SKIN_NEXTCOLORTHEME_2", ID_SKIN_NEXTCOLORTHEME),
                                       Item(L"ID_SKIN_PREVCOLORTHEME_2", ID_SKIN_PREVCOLORTHEME), Separator(),
                                       Item(L"ID_OPENSKINBROWSER", ID_OPENSKINBROWSER),
                                       Item(L"ID_OPENSKINPAGE", ID_OPENSKINPAGE), Item(L"ID_OPENSKINFOLDER", ID_OPENSKINFOLDER)});
    // 19: others (on top 0-1, shutdown 3-6)
    auto others = Popup(L"ID_SETETC", {Item(L"ID_ALWAYS_ONTOP", ID_ALWAYS_ONTOP), Item(L"ID_INPLAY_ONTOP", ID_INPLAY_ONTOP),
                                       Separator(), Item(L"ID_SHUTDOWN_EOF", ID_SHUTDOWN_EOF),
                                       Item(L"ID_SHUTDOWN_EOL", ID_SHUTDOWN_EOL),
                                       Item(L"ID_SHUTDOWN_VEK_EOF", ID_SHUTDOWN_VEK_EOF),
                                       Item(L"ID_SHUTDOWN_VEK_EOL", ID_SHUTDOWN_VEK_EOL), Separator(),
                                       Item(L"ID_SHOW_TASKBAR", ID_SHOW_TASKBAR), Item(L"ID_RECENTPLAYPOS", ID_RECENTPLAYPOS)});
    // This list fixes the top-level positions. Counted from 0 it gives ID_OPEN 0, `open` 1,
    // ID_CLOSE_ALL 2, `favorites` 3, a separator 4, `dvd` 5, `dmb` 6, a separator 7, then
    // `playback` to `accessibility` at 8 to 13, a separator 14, and `ratio` to `others` at 15 to
    // 19. Entries added after `others` leave these numbers alone; one added earlier shifts the
    // submenus behind it. The submenus are copied in, so a later change to a local would not reach
    // the menu.
    MenuTemplateItem main = Popup(
        L"MAIN MENU",
        {Item(L"ID_OPEN", ID_OPEN), open, Item(L"ID_CLOSE_ALL", ID_CLOSE_ALL), favorites, Separator(), dvd, dmb,
         Separator(), playback, subtitles, video, audio, filters, accessibility, Separator(), ratio, panScan, size,
         skins, others, Item(L"ID_SIZE_FULLSCREEN_1", ID_SIZE_FULLSCREEN),
         Item(L"ID_SIZE_FULLSTRETCH_1", ID_SIZE_FULLSTRETCH), Separator(), Item(L"ID_PREFERENCE", ID_PREFERENCE),
         Item(L"ID_CONTROLPANEL_TOGGLESHOW", ID_CONTROLPANEL_TOGGLESHOW),
         Item(L"ID_PLAYLIST_TOGGLESHOW", ID_PLAYLIST_TOGGLESHOW), Item(L"ID_PLAYINFO", ID_PLAYINFO),
         Item(L"ID_ABOUT", ID_ABOUT), Separator(), Item(L"ID_EXIT", ID_EXIT)});
    MenuTemplate menu;
    // The pop-up becomes item 0 of the menu, so the positions above apply to its own list and not
    // to the menu's top level, which has one entry.
    menu.items.push_back(main);
    return menu;
}

} // namespace

// Registers the main menu and the menus of the skin's buttons under their numbers.
// MAKEINTRESOURCEW packs a number into the pointer type used for resource names and keeps its low
// 16 bits, so the ids must stay below 65536 and must differ from one another.
void RegisterMainMenuResource() {
    vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(kMainMenu), MainMenu());
    // The list returned by SkinButtonMenus is a temporary, but the range-based for keeps it alive
    // until the loop ends, so the references to `id` and `menu` stay valid in the body.
    for (const auto& [id, menu] : SkinButtonMenus()) vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(id), menu);
}

} // namespace mainwnd
