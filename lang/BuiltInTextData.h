/*
 * Declares the constant key and text rows behind the built-in English tables, an array for each
 * section, and the section list that ties them together. BuiltInTables.cpp walks kSections,
 * follows the row spans of an entry and copies the rows into maps on first use, while ShippedTexts
 * keeps views into the same literals. The bounds stand here because a span made from an array
 * takes its length from the array's type, so a bound and the rows of its definition have to change
 * together.
 */
#pragma once
// Row arrays of the built-in English tables, defined in the BuiltInText*.cpp data files.
#include "lang/BuiltInTables.h"

namespace vek::lang_detail {

// Also sizes the table and flag arrays in GetBuiltInEnglishTables. The kRows arrays below number
// 71 as well, so a new section needs its array, its kSections entry and a higher count in one
// change.
inline constexpr size_t kBuiltInSectionCount = 71;

extern const BuiltInTextRow kRows_IDD_PAGE_PLAYBACK[20];
extern const BuiltInTextRow kRows_IDD_PAGE_LOG[9];
extern const BuiltInTextRow kRows_IDD_ADDBOOKMARK[5];
extern const BuiltInTextRow kRows_IDD_PAGE_SUBETC[15];
extern const BuiltInTextRow kRows_IDD_PAGE_NAVIGATOR[13];
extern const BuiltInTextRow kRows_IDD_PAGE_ASSOC[11];
extern const BuiltInTextRow kRows_IDD_NOTIFYUPDATE[6];
extern const BuiltInTextRow kRows_IDD_SEARCH_PLAYLIST[3];
extern const BuiltInTextRow kRows_IDD_PAGE_VIDEOEFFECT[23];
extern const BuiltInTextRow kRows_IDD_ERROR_MEDIATYPE2[7];
extern const BuiltInTextRow kRows_IDD_PAGE_CODEC[13];
extern const BuiltInTextRow kRows_IDD_DLG_OPEN_DIR[1];
extern const BuiltInTextRow kRows_IDD_HWCODEC_ADVANCED[6];
extern const BuiltInTextRow kRows_IDD_SHUTDOWN[4];
extern const BuiltInTextRow kRows_IDD_TAB_FILEINFO[1];
extern const BuiltInTextRow kRows_IDD_PAGE_VIDRATIO[9];
extern const BuiltInTextRow kRows_IDD_PAGE_FILTERADVANCE[15];
extern const BuiltInTextRow kRows_IDD_PAGE_UPDATE[8];
extern const BuiltInTextRow kRows_IDD_CAPAUDIO[24];
extern const BuiltInTextRow kRows_IDD_PAGE_AUDIOEFFECT[23];
extern const BuiltInTextRow kRows_IDD_PAGE_ONLINE[16];
extern const BuiltInTextRow kRows_IDD_PAGE_SKIN[12];
extern const BuiltInTextRow kRows_IDD_PAGE_KEYBOARDCUSTOM[10];
extern const BuiltInTextRow kRows_IDD_SETTING_MAIN[12];
extern const BuiltInTextRow kRows_IDD_GRABBITMAP[36];
// Together with the 101 added rows this section offers up to 894 entries, fewer if a key repeats.
extern const BuiltInTextRow kRows_STRINGTABLE[793];
extern const BuiltInTextRow kRows_IDD_PAGE_UNINSTALL[4];
extern const BuiltInTextRow kRows_IDD_TAB_PLAYINFO[25];
extern const BuiltInTextRow kRows_IDD_PAGE_DVD[10];
extern const BuiltInTextRow kRows_IDD_PAGE_FILTER[8];
extern const BuiltInTextRow kRows_IDD_FAVORITE_EDIT[5];
extern const BuiltInTextRow kRows_IDD_PAGE_SUBFOLDER[6];
extern const BuiltInTextRow kRows_IDD_GALLERYANDSNAPSHOT[16];
extern const BuiltInTextRow kRows_IDD_GO[4];
extern const BuiltInTextRow kRows_IDD_PAGE_MOUSECUSTOM[15];
extern const BuiltInTextRow kRows_IDD_PAGE_TOUCH[11];
extern const BuiltInTextRow kRows_IDD_FAVORITE[11];
extern const BuiltInTextRow kRows_IDD_TAB_SNAPSHOT[13];
extern const BuiltInTextRow kRows_IDD_PAGE_ACCESSIBILITY[14];
extern const BuiltInTextRow kRows_IDD_WIDI_MINI[3];
extern const BuiltInTextRow kRows_IDD_PS_PRESET[20];
extern const BuiltInTextRow kRows_IDD_PAGE_VIDEOOUTPUT[24];
extern const BuiltInTextRow kRows_IDD_PAGE_VIDEO[38];
extern const BuiltInTextRow kRows_IDD_PAGE_GEN[21];
extern const BuiltInTextRow kRows_IDD_BM_EDIT[15];
extern const BuiltInTextRow kRows_IDD_NAVIGATOR_DIALOG[4];
extern const BuiltInTextRow kRows_IDD_PAGE_AUDIO[36];
extern const BuiltInTextRow kRows_IDD_SECTIONEDIT[6];
extern const BuiltInTextRow kRows_IDD_PAGE_VIDEORESIZE[23];
extern const BuiltInTextRow kRows_IDD_TAB_GALLERY[9];
extern const BuiltInTextRow kRows_IDD_PAGE_LOGO[20];
extern const BuiltInTextRow kRows_IDD_ABOUT_THANKS[1];
extern const BuiltInTextRow kRows_IDD_PLAYINFO[3];
extern const BuiltInTextRow kRows_IDD_ABOUT_HISTORY[2];
extern const BuiltInTextRow kRows_IDD_WIDI[9];
extern const BuiltInTextRow kRows_IDD_ABOUT_COPYRIGHT[2];
extern const BuiltInTextRow kRows_IDD_PAGE_AUDIOPLUGIN[7];
extern const BuiltInTextRow kRows_IDD_PAGE_SUBTITLE[41];
extern const BuiltInTextRow kRows_IDD_PAGE_MUSIC[5];
extern const BuiltInTextRow kRows_MENU[635];
extern const BuiltInTextRow kRows_IDD_PAGE_SEEKTIME[16];
extern const BuiltInTextRow kRows_IDD_SET_SECTIONSKIP[16];
extern const BuiltInTextRow kRows_IDD_OPEN_URL[8];
extern const BuiltInTextRow kRows_IDD_PAGE_FILTERBLACKLIST[9];
extern const BuiltInTextRow kRows_IDD_FILTERCHOOSER[4];
extern const BuiltInTextRow kRows_IDD_CODEC_CHOOSER[3];
extern const BuiltInTextRow kRows_IDD_NEWEQPRESET[4];
extern const BuiltInTextRow kRows_IDD_ABOUT_VEK[5];
extern const BuiltInTextRow kRows_IDD_SET_CUSTOMIZE_ADD[8];
extern const BuiltInTextRow kRows_IDD_ABOUT_SHORTCUT[2];
extern const BuiltInTextRow kRows_IDD_PAGE_MESSAGE[40];
// Added rows form a second list beside the shipped ones. FillSection enters them afterwards, so an
// added row cannot replace a shipped text that has the same key.
extern const BuiltInTextRow kAddedRows_STRINGTABLE[101];
extern const BuiltInTextRow kAddedRows_MENU[22];
// Entry i fills tables[i] in GetBuiltInEnglishTables, and its name becomes the index key. Names
// must differ: with two equal names the index would keep the first table only, while ShippedTexts
// would merge the rows of both.
extern const BuiltInSectionInfo kSections[kBuiltInSectionCount];

} // namespace vek::lang_detail
