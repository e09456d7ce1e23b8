// Texts of the other dialogs. One array per section, rows in key order.
#include "lang/BuiltInTextData.h"

namespace vek::lang_detail {

// The header declares this array with five elements, so adding or removing a row means changing
// the bound there too. constinit makes the compiler refuse a row that would need run-time
// initialization, so the texts are in place before any dynamic initializer could ask for one. Keys
// run in code-unit order: IDCANCEL precedes IDC_STATIC_106 because 'A' (0x41) sorts below '_'
// (0x5F). The maps filled from these rows sort for themselves, so the order helps the reader and
// not the lookup.
extern constinit const BuiltInTextRow kRows_IDD_ADDBOOKMARK[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_STATIC_106", L"Position:"},
    {L"IDC_STATIC_107", L"Description:"},
    {L"IDD_ADDBOOKMARK", L"Add Bookmark"},
    {L"IDOK", L"OK"},
};

// ID_UPDATESETTING comes after IDOK because '_' (0x5F) sorts above 'O' (0x4F). IDOK reads "Update
// Now" here and "OK" or "Close" elsewhere, which is why a lookup needs the section as well as the
// key.
extern constinit const BuiltInTextRow kRows_IDD_NOTIFYUPDATE[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_ST_NOTIFICATION", L"A newer version is available. Would you like to install it now?"},
    {L"IDC_ST_RECT", L"Update information"},
    {L"IDD_NOTIFYUPDATE", L"Update Notification"},
    {L"IDOK", L"Update Now"},
    {L"ID_UPDATESETTING", L"Update settings"},
};

// The search button has a key of its own and there is no IDOK row, so a table filled from these
// rows alone gives null for IDOK.
extern constinit const BuiltInTextRow kRows_IDD_SEARCH_PLAYLIST[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDD_SEARCH_PLAYLIST", L"Playlist Search"},
    {L"ID_BT_SEARCH", L"Search"},
};

// "Show Details" and "Hide Details" have separate keys, so either text can be fetched at any time.
// "Find Codec" is stored twice, for a button and for the dialog itself, and a new wording has to
// go into both rows.
extern constinit const BuiltInTextRow kRows_IDD_ERROR_MEDIATYPE2[] = {
    {L"IDC_BTN_CLOSE", L"Close"},
    {L"IDC_BTN_CODEC", L"Find Codec"},
    {L"IDC_BTN_CODECINFO", L"Codec Info"},
    {L"IDC_BTN_DOWNLOAD", L"Download"},
    {L"IDC_BTN_MORE", L"Show Details"},
    {L"IDC_BTN_NOMORE", L"Hide Details"},
    {L"IDD_ERROR_MEDIATYPE2", L"Find Codec"},
};

// The one check box is all that has a text here. The dialog's own key is absent, so a caller
// asking for it has to cope with null.
extern constinit const BuiltInTextRow kRows_IDD_DLG_OPEN_DIR[] = {
    {L"IDC_CHECK_RECURSIVE", L"Add subdirectories"},
};

// The compiler joins adjacent literals, so IDC_RD_AUTO holds a single string. The space at the end
// of the first piece is needed: without it "used" and "automatically" would run together.
extern constinit const BuiltInTextRow kRows_IDD_HWCODEC_ADVANCED[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_RD_AUTO", L"Auto - Choose one Hardware Decoder and the most suitable ones will be used "
                     L"automatically.(Recommended)"},
    {L"IDC_RD_MANUALLY", L"Custom - Select for each codec."},
    {L"IDC_ST_DESC", L"The decoders operated by the Hardware are assignable."},
    {L"IDD_HWCODEC_ADVANCED", L"Hardware Decode Settings"},
    {L"IDOK", L"OK"},
};

// IDOK reads "Cancel" and there is no IDCANCEL row, so in this dialog IDOK is what the user sees
// as the way to call the shutdown off. The message quotes that caption, so the two texts have to
// change together, in translations as well.
extern constinit const BuiltInTextRow kRows_IDD_SHUTDOWN[] = {
    {L"IDC_STATIC_24", L"Shutdown Reservation"},
    {L"IDC_STATIC_25", L"Files / Playlist have finished playing. Preparing to shutdown computer.\nPress "
                       L"'Cancel' if you do not want to shutdown at this time."},
    {L"IDD_SHUTDOWN", L"Shutdown Reservation"},
    {L"IDOK", L"Cancel"},
};

// The lone row is keyed by the page's own name; none of its controls has a text here.
extern constinit const BuiltInTextRow kRows_IDD_TAB_FILEINFO[] = {
    {L"IDD_TAB_FILEINFO", L"File Info"},
};

// The static numbers jump from 75 to 77, which does no harm because keys are matched whole and
// never counted through. The range "[ 1 ~ 255 ]" is plain text that the table code does not
// interpret, so a different limit in the dialog needs a new text here as well.
extern constinit const BuiltInTextRow kRows_IDD_CAPAUDIO[] = {
    {L"IDCANCEL", L"Close"},
    {L"IDC_BTN_CAPFOLDER", L"..."},
    {L"IDC_BTN_OPEN_CAPFOLDER", L"Open Folder"},
    {L"IDC_BTN_START", L"Start"},
    {L"IDC_BTN_STOP", L"Stop"},
    {L"IDC_CK_AUTOSTART", L"Start capture automatically when playback starts"},
    {L"IDC_SP_QUALITY", L"Spin1"},
    {L"IDC_STATIC_73", L"Capture Settings"},
    {L"IDC_STATIC_74", L"-"},
    {L"IDC_STATIC_75", L"Choose the directory for saving files."},
    {L"IDC_STATIC_77", L"Format:"},
    {L"IDC_STATIC_78", L"Audio Quality:"},
    {L"IDC_STATIC_79", L"[ 1 ~ 255 ]"},
    {L"IDC_STATIC_80", L"Capture Control"},
    {L"IDC_STATIC_81", L"File name:"},
    {L"IDC_STATIC_82", L"Sample rate:"},
    {L"IDC_STATIC_83", L"Sample/sec"},
    {L"IDC_STATIC_84", L"Capture channel:"},
    {L"IDC_STATIC_85", L"Channel"},
    {L"IDC_STATIC_86", L"Captured sample:"},
    {L"IDC_STATIC_87", L"Sample"},
    {L"IDC_STATIC_88", L"Capture time:"},
    {L"IDC_STATIC_89", L"hh:mm:ss"},
    {L"IDD_CAPAUDIO", L"Advanced Audio Capture"},
};

// Keys compare as text, not as numbers: IDC_STATIC_7 stands after IDC_STATIC_23 because '7' sorts
// above '2'. IDC_STATIC_FPS follows IDC_STATIC_9 since digits sort below letters, and the IDC_ST_
// keys follow the IDC_STATIC_ ones since 'A' sorts below '_'. "Spin1" appears three times under
// three keys; keys should be unique within a section, because a repeated one keeps its first text,
// but texts may repeat freely.
extern constinit const BuiltInTextRow kRows_IDD_GRABBITMAP[] = {
    {L"IDCANCEL", L"Close"},
    {L"IDC_BTN_BITMAP", L"Save Current Frame"},
    {L"IDC_BTN_CAPFOLDER", L"..."},
    {L"IDC_BTN_CLIPBOARD", L"Copy to Clipboard"},
    {L"IDC_BTN_GRAB", L"Burst Capture"},
    {L"IDC_BTN_OPEN_CAPFOLDER", L"Open Folder"},
    {L"IDC_BTN_WP_CENTER", L"Center"},
    {L"IDC_BTN_WP_ERASE", L"Remove"},
    {L"IDC_BTN_WP_STRETCH", L"Stretch"},
    {L"IDC_BTN_WP_TILE", L"Tile"},
    {L"IDC_CK_CREATEFOLDER",
     L"When saving continuous screenshots, create a folder with the name of the file."},
    {L"IDC_GB_SAVE", L"Storage Setting"},
    {L"IDC_SP_FRAME", L"Spin1"},
    {L"IDC_SP_INTERVAL", L"Spin1"},
    {L"IDC_SP_QUALITY", L"Spin1"},
    {L"IDC_STATIC_11", L"Image Format:"},
    {L"IDC_STATIC_12", L"Quality:"},
    {L"IDC_STATIC_13", L"[ 1 ~ 255 ]"},
    {L"IDC_STATIC_14", L"Burst Capture Images:"},
    {L"IDC_STATIC_15", L"[ 1 ~ 999 ]"},
    {L"IDC_STATIC_16", L"Burst Interval (sec):"},
    {L"IDC_STATIC_18", L"Set as Wallpaper"},
    {L"IDC_STATIC_19", L"-"},
    {L"IDC_STATIC_20", L"Set the current screen as Windows background image\n"},
    {L"IDC_STATIC_21", L"The captured images will be saved in JPG format."},
    {L"IDC_STATIC_23", L"[ 0 ~ 120 ]"},
    {L"IDC_STATIC_7", L"Screen Capture Settings"},
    {L"IDC_STATIC_8", L"-"},
    {L"IDC_STATIC_9", L"Captured file(s) will be saved in this folder:"},
    {L"IDC_STATIC_FPS", L"fps (frame / second) :"},
    {L"IDC_STATIC_FPS2", L"[ 1 ~ 24 ]"},
    {L"IDC_STATIC_MBYTE", L"Size Limit (MB) :"},
    {L"IDC_STATIC_MBYTE2", L"[ 1 ~ 200 ]"},
    {L"IDC_ST_FILENAME", L"File Name :"},
    {L"IDC_ST_RATIO", L"Output Ratio:"},
    {L"IDD_GRABBITMAP", L"Advanced Screen Capture"},
};

// Rows stand two to a line and are read across, not down: twelve pairs and the dialog's own row
// make the 25 of the header. "Decoder:" occurs under IDC_STATIC_33 for video and IDC_STATIC_43 for
// audio, so the number decides which group a label belongs to.
extern constinit const BuiltInTextRow kRows_IDD_TAB_PLAYINFO[] = {
    {L"IDC_BTN_AUDDEC", L"Audio Decoder"},      {L"IDC_BTN_VIDDEC", L"Video Decoder"},
    {L"IDC_STATIC_32", L"Video Info"},          {L"IDC_STATIC_33", L"Decoder:"},
    {L"IDC_STATIC_34", L"Input type:"},         {L"IDC_STATIC_35", L"Input size:"},
    {L"IDC_STATIC_36", L"Output type:"},        {L"IDC_STATIC_37", L"Output size:"},
    {L"IDC_STATIC_38", L"Frame rate:"},         {L"IDC_STATIC_39", L"frame/sec"},
    {L"IDC_STATIC_40", L"Current Frame:"},      {L"IDC_STATIC_41", L"Frame"},
    {L"IDC_STATIC_42", L"Audio Info"},          {L"IDC_STATIC_43", L"Decoder:"},
    {L"IDC_STATIC_44", L"Sample rate:"},        {L"IDC_STATIC_45", L"Sample/sec"},
    {L"IDC_STATIC_46", L"Bits per sample:"},    {L"IDC_STATIC_47", L"Bit/Sample"},
    {L"IDC_STATIC_48", L"Play channel:"},       {L"IDC_STATIC_49", L"Channel"},
    {L"IDC_STATIC_50", L"Bit rate:"},           {L"IDC_STATIC_51", L"KBit/sec"},
    {L"IDC_STATIC_52", L"Detail Info"},         {L"IDC_ST_DECODER_TYPE_KEY", L"Decoder Type:"},
    {L"IDD_TAB_PLAYINFO", L"Playback Info..."},
};

// The labels hang on numbered static controls. If a control gets another symbolic name, its key
// here has to follow, or the lookup returns null.
extern constinit const BuiltInTextRow kRows_IDD_FAVORITE_EDIT[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_STATIC_61", L"Title:"},
    {L"IDC_STATIC_62", L"URL:"},
    {L"IDD_FAVORITE_EDIT", L"Edit Favorite"},
    {L"IDOK", L"OK"},
};

// A key need not begin with ID: "0x0" comes first because digits sort below capitals, and
// "WS_BORDER" comes last. "Close" belongs to IDC_BT_CANCEL, and there is no IDCANCEL row to find.
extern constinit const BuiltInTextRow kRows_IDD_GALLERYANDSNAPSHOT[] = {
    {L"0x0", L"SysTabControl32"},
    {L"IDC_BT_CANCEL", L"Close"},
    {L"IDC_BT_OPENDIR", L"Open Folder"},
    {L"IDC_BT_SAVEDIR", L"Choose..."},
    {L"IDC_BT_START", L"Start"},
    {L"IDC_CHECK_OPENFOLDER", L"Open the folder when finished"},
    {L"IDC_GROUP_ETC", L"Others"},
    {L"IDC_GROUP_MAIN", L"General Settings"},
    {L"IDC_GROUP_SAVEPATH", L"Save Location"},
    {L"IDC_RADIO_SAVE_ORIGIN_DIR", L"Folder of the video file"},
    {L"IDC_RADIO_SAVE_SELDIR", L"Selected folder:"},
    {L"IDC_ST_FILE", L"File:"},
    {L"IDC_ST_FORMAT", L"Format:"},
    {L"IDC_ST_STATS", L"processing..."},
    {L"IDD_GALLERYANDSNAPSHOT", L"Image Output"},
    {L"WS_BORDER", L"msctls_progress32"},
};

extern constinit const BuiltInTextRow kRows_IDD_GO[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_STATIC_GO1", L"Input Specific Destination Time"},
    {L"IDD_GO", L"Input Destination Time"},
    {L"IDOK", L"OK"},
};

// The text of IDC_STATIC_60 explains the marks [F] and [D] to the user, so a change of those marks
// has to be repeated here. Its \n is a real line break in the stored text.
extern constinit const BuiltInTextRow kRows_IDD_FAVORITE[] = {
    {L"IDC_BTN_ADD", L"Add"},
    {L"IDC_BTN_ADDTOLIST", L"Add to PL"},
    {L"IDC_BTN_CLEAR", L"Clear All"},
    {L"IDC_BTN_DELETE", L"Delete"},
    {L"IDC_BTN_EDIT", L"Edit"},
    {L"IDC_BTN_OPEN", L"Open"},
    {L"IDC_STATIC_58", L"Favorites List"},
    {L"IDC_STATIC_59", L"-"},
    {L"IDC_STATIC_60",
     L"You can manage your saved favorites from this window.\n[F] = File, [D] = Directory."},
    {L"IDD_FAVORITE", L"Manage Favorites"},
    {L"IDOK", L"Close"},
};

// This page has no row for itself, unlike IDD_TAB_FILEINFO, so these rows give null for
// IDD_TAB_SNAPSHOT. The lone "x" of IDC_ST_MUL goes with the "(H x V)" of the arrangement label.
extern constinit const BuiltInTextRow kRows_IDD_TAB_SNAPSHOT[] = {
    {L"IDC_CHECK_PLAYTIME", L"Show play time on each thumbnail"},
    {L"IDC_GROUP_FILEINFO", L"File Info"},
    {L"IDC_GROUP_SIZE", L"Organization"},
    {L"IDC_RD_CHAR_BIG", L"Large"},
    {L"IDC_RD_CHAR_NORMAL", L"Normal"},
    {L"IDC_RD_CHAR_SMALL", L"Small"},
    {L"IDC_ST_FONT", L"Font:"},
    {L"IDC_ST_FONTSIZE", L"Font size:"},
    {L"IDC_ST_IMGSIZE", L"Image horizontal size:"},
    {L"IDC_ST_IMGSIZE_PIXEL", L"px"},
    {L"IDC_ST_MUL", L"x"},
    {L"IDC_ST_PERLINE_IMG_CNT", L"Arrangement (H x V):"},
    {L"IDC_ST_TOTAL_IMG_CNT", L"Total Snapshots:"},
};

// The table code trims nothing: the space before the first line break and the line break at the
// end reach the caller as they stand here.
extern constinit const BuiltInTextRow kRows_IDD_WIDI_MINI[] = {
    {L"IDCANCEL", L"Close"},
    {L"IDC_STATIC_437", L"Connected to WiDi device. \nVEK Player moved to the WiDi window.\n"},
    {L"IDD_WIDI_MINI", L"Connect to WiDi [Beta]"},
};

// The '&' of the title is stored single. Windows shows it as written in a title bar, but buttons,
// menus and ordinary static controls take it as a shortcut-letter prefix, so reusing the text
// there would need "&&".
extern constinit const BuiltInTextRow kRows_IDD_PS_PRESET[] = {
    {L"IDC_BTN_ADD", L"Add"},
    {L"IDC_BTN_APPLY", L"Apply"},
    {L"IDC_BTN_DEF_CXCY", L"Default Size"},
    {L"IDC_BTN_DEF_XY", L"Default Position"},
    {L"IDC_BTN_DEL", L"Delete"},
    {L"IDC_BTN_DN", L"Down"},
    {L"IDC_BTN_UP", L"Up"},
    {L"IDC_SP_CX", L"Spin3"},
    {L"IDC_SP_CY", L"Spin4"},
    {L"IDC_SP_X", L"Spin1"},
    {L"IDC_SP_Y", L"Spin2"},
    {L"IDC_STATIC_117", L"List"},
    {L"IDC_STATIC_118", L"Settings"},
    {L"IDC_STATIC_119", L"Name:"},
    {L"IDC_STATIC_120", L"Pos:"},
    {L"IDC_STATIC_121", L","},
    {L"IDC_STATIC_122", L"Size:"},
    {L"IDC_STATIC_123", L","},
    {L"IDD_PS_PRESET", L"Pan & Scan Preset"},
    {L"IDOK", L"Close"},
};

// IDOK reads "Close" and IDCANCEL reads "Cancel", so the two are different ways out. In
// IDD_CAPAUDIO and IDD_GRABBITMAP it is IDCANCEL that reads "Close"; the caption alone does not
// tell which identifier a button has.
extern constinit const BuiltInTextRow kRows_IDD_BM_EDIT[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_BTN_APPLY", L"Apply"},
    {L"IDC_BTN_BM_ADD", L"Add"},
    {L"IDC_BTN_BM_ARRANGE", L"Sort"},
    {L"IDC_BTN_BM_DELETE", L"Delete"},
    {L"IDC_BTN_BM_DELETEALL", L"Delete All"},
    {L"IDC_BTN_BM_EDIT", L"Edit"},
    {L"IDC_BTN_EXPORT", L"Export"},
    {L"IDC_BTN_IMPORT", L"Import"},
    {L"IDC_CK_BM_ADD_THUMB", L"Add thumbnail to Bookmarks"},
    {L"IDC_CK_BM_AUTONAME", L"Add default name to Bookmarks"},
    {L"IDC_CK_BM_MARK", L"Show bookmarks on the seek bar"},
    {L"IDC_CK_BM_SHOWMENUTHUMB", L"Show Bookmark Thumbnail in menu"},
    {L"IDD_BM_EDIT", L"Manage Bookmarks"},
    {L"IDOK", L"Close"},
};

// "Close" sits under IDC_BTN_CLOSE, and neither IDOK, IDCANCEL nor the dialog's own name has a row
// here.
extern constinit const BuiltInTextRow kRows_IDD_NAVIGATOR_DIALOG[] = {
    {L"IDC_BTN_CLOSE", L"Close"},
    {L"IDC_BTN_DN", L"Down"},
    {L"IDC_BTN_PLAY", L"Play"},
    {L"IDC_BTN_UP", L"Up"},
};

// Two rows to a line again, read across: the keys ending in END, START, SECTIONADD and SECTIONDEL
// follow one another in that order.
extern constinit const BuiltInTextRow kRows_IDD_SECTIONEDIT[] = {
    {L"IDC_BTN_ADD_END", L"Set End Point"},   {L"IDC_BTN_ADD_START", L"Set Start Point"},
    {L"IDC_BTN_SECTIONADD", L"Add Section"},  {L"IDC_BTN_SECTIONDEL", L"Delete Section"},
    {L"IDD_SECTIONEDIT", L"Edit A-B repeat"}, {L"IDOK", L"Confirm"},
};

// IDC_RADIO_FRAME and IDC_RADIO_TIME both read "Every"; only the unit rows, "frames" and
// "seconds", tell the choices apart. A translation has to split its phrase over the same two rows,
// whatever its word order.
extern constinit const BuiltInTextRow kRows_IDD_TAB_GALLERY[] = {
    {L"IDC_CHECK_SUBTITLE", L"Include subtitles"},
    {L"IDC_GROUP_IMAGE_OPT", L"Select Screencap Interval"},
    {L"IDC_RADIO_ALLFRAME", L"All frames"},
    {L"IDC_RADIO_FRAME", L"Every"},
    {L"IDC_RADIO_IMGCNT", L"Number of images:"},
    {L"IDC_RADIO_TIME", L"Every"},
    {L"IDC_ST_FRAME", L"frames"},
    {L"IDC_ST_RATIO", L"Output Ratio:"},
    {L"IDC_ST_TIME", L"seconds"},
};

extern constinit const BuiltInTextRow kRows_IDD_ABOUT_THANKS[] = {
    {L"IDD_ABOUT_THANKS", L"Special Thanks to..."},
};

// IDD_TAB_PLAYINFO stores the same title in its own section. Neither row refers to the other, so
// rewording one leaves the other as it was.
extern constinit const BuiltInTextRow kRows_IDD_PLAYINFO[] = {
    {L"IDC_BTN_COPY_TO_CLIPBOARD", L"Copy to clipboard"},
    {L"IDD_PLAYINFO", L"Playback Info..."},
    {L"IDOK", L"Close"},
};

// "Static" is a row like the others to the lookup: a caller asking for IDC_STATIC_29 gets that
// word, not null.
extern constinit const BuiltInTextRow kRows_IDD_ABOUT_HISTORY[] = {
    {L"IDC_STATIC_29", L"Static"},
    {L"IDD_ABOUT_HISTORY", L"Update History"},
};

// IDC_STATIC_MESSAGE holds one fixed text, the resetting message; texts for other connection
// states are not among these rows.
extern constinit const BuiltInTextRow kRows_IDD_WIDI[] = {
    {L"IDC_BTN_CLOSEWIDI", L"Return to Main Window"},
    {L"IDC_BTN_CONNECT", L"Connect"},
    {L"IDC_BTN_SCAN", L"Rescan"},
    {L"IDC_CK_AUTOCONNECT", L"Automatically connect to recent device"},
    {L"IDC_LIST_WIDIDEVICE", L"List1"},
    {L"IDC_STATIC_ABOUT", L"About the WiDi Feature[Beta]"},
    {L"IDC_STATIC_MESSAGE", L"Resetting WiDi..."},
    {L"IDC_STATIC_STATUS", L"Status:"},
    {L"IDD_WIDI", L"Connect to WiDi"},
};

extern constinit const BuiltInTextRow kRows_IDD_ABOUT_COPYRIGHT[] = {
    {L"IDC_STATIC_30", L"Static"},
    {L"IDD_ABOUT_COPYRIGHT", L"Copyright Info"},
};

// "Skip" and "seconds." are stored twice: IDC_STATIC_69 and 70 form one phrase, IDC_STATIC_71 and
// 72 the other. Change both pairs together to keep the intro and outro lines alike.
extern constinit const BuiltInTextRow kRows_IDD_SET_SECTIONSKIP[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_CK_INTRO", L"Intro (Beginning):"},
    {L"IDC_CK_OUTRO", L"Outro (Ending):"},
    {L"IDC_CK_SKIPACTIVE", L"Enable frame skip"},
    {L"IDC_SP_INTRO", L"Spin1"},
    {L"IDC_SP_OUTRO", L"Spin1"},
    {L"IDC_STATIC_65", L"Description"},
    {L"IDC_STATIC_66", L"-"},
    {L"IDC_STATIC_67",
     L"Automatically skip a pre-defined amount of time at the beginning and/or end of a video when played."},
    {L"IDC_STATIC_68", L"Settings"},
    {L"IDC_STATIC_69", L"Skip"},
    {L"IDC_STATIC_70", L"seconds."},
    {L"IDC_STATIC_71", L"Skip"},
    {L"IDC_STATIC_72", L"seconds."},
    {L"IDD_SET_SECTIONSKIP", L"Intro/Outro Frame Skip"},
    {L"IDOK", L"OK"},
};

// The text of IDC_STATIC_3 is again two joined literals, and the space after "net" keeps it apart
// from "radio".
extern constinit const BuiltInTextRow kRows_IDD_OPEN_URL[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_BUTTON_OPENFOLDER", L"Open URL-list file folder"},
    {L"IDC_LIST_URL", L"List1"},
    {L"IDC_STATIC_3", L"Enter the info of the file that you want to play. (Ex: A URL for YouTube or net "
                      L"radio and a full path for local file...etc.)"},
    {L"IDC_STATIC_4", L"Open:"},
    {L"IDC_STATIC_5", L"URL-List File"},
    {L"IDD_OPEN_URL", L"Open URL"},
    {L"IDOK", L"OK"},
};

// "OK" and "Cancel" are repeated in each dialog that needs them because a lookup does not fall
// back to another section. Dropping a row here would give null even though other sections have the
// same key.
extern constinit const BuiltInTextRow kRows_IDD_FILTERCHOOSER[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_BTN_BROWSE", L"Browse..."},
    {L"IDD_FILTERCHOOSER", L"Filters"},
    {L"IDOK", L"OK"},
};

// The title speaks of a filter while the key speaks of a codec, so look for this dialog by its key
// and not by the words on screen.
extern constinit const BuiltInTextRow kRows_IDD_CODEC_CHOOSER[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDD_CODEC_CHOOSER", L"Add Filter"},
    {L"IDOK", L"OK"},
};

extern constinit const BuiltInTextRow kRows_IDD_NEWEQPRESET[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_STATIC_64", L"Preset title:"},
    {L"IDD_NEWEQPRESET", L"New Preset"},
    {L"IDOK", L"OK"},
};

// IDC_STATIC_MAIL precedes IDC_STATIC_MAIL0 because a key that is the beginning of another sorts
// first. Matching is on the whole key, so the two cannot be confused.
extern constinit const BuiltInTextRow kRows_IDD_ABOUT_VEK[] = {
    {L"IDC_STATIC_27", L"All rights reserved."},
    {L"IDC_STATIC_28", L"Copyright (C) QUINDLE"},
    {L"IDC_STATIC_MAIL", L"VEK Player Support Center"},
    {L"IDC_STATIC_MAIL0", L"Visit our website for FAQ pages and customer support."},
    {L"IDD_ABOUT_VEK", L"Vek Player"},
};

// "Settings" is IDC_STATIC_53 here, IDC_STATIC_68 in IDD_SET_SECTIONSKIP and IDC_STATIC_118 in
// IDD_PS_PRESET. Each control has its own row, so a new wording has to be entered in each of them.
extern constinit const BuiltInTextRow kRows_IDD_SET_CUSTOMIZE_ADD[] = {
    {L"IDCANCEL", L"Cancel"},
    {L"IDC_HOTKEY_COMMAND", L"HotKey1"},
    {L"IDC_STATIC_53", L"Settings"},
    {L"IDC_STATIC_54", L"Command type"},
    {L"IDC_STATIC_55", L"Shortcut keys"},
    {L"IDC_STATIC_56", L"Description"},
    {L"IDD_SET_CUSTOMIZE_ADD", L"User-defined Keyboard"},
    {L"IDOK", L"OK"},
};

extern constinit const BuiltInTextRow kRows_IDD_ABOUT_SHORTCUT[] = {
    {L"IDC_STATIC_31", L"Static"},
    {L"IDD_ABOUT_SHORTCUT", L"Shortcut Keys"},
};

} // namespace vek::lang_detail
