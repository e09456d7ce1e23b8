// The keyboard map of the main window: the two accelerator tables (the main
// map, 107, and the playlist window's, 106) as resources of the program; the
// program's icons.

#include "lang/ResourceIds.h"
#include "mainwnd/MainWndResources.h"
#include "platform/ui/WinResources.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <vector>

namespace mainwnd {

namespace {

// Every entry keeps the menu from flashing the item (FNOINVERT). Entries
// without FVIRTKEY match a typed character, whatever key produced it.
const std::vector<ACCEL>& MainAccelerators() {
    // Built at the first call and then kept until the program ends, so the reference handed out
    // stays valid. With FVIRTKEY the key is a virtual key code, for which letters are written in
    // upper case whether or not Shift is part of the combination. The modifier flags are part of
    // the match: S alone sends 1044, with Shift ID_3D_ACTIVE, with Alt ID_SUB_SYNC_SAVE and with
    // Ctrl+Shift ID_VIDEO_ROTATE. Number pad keys have their own codes, so '2' sends ID_SIZE_10
    // but VK_NUMPAD2 sends ID_PS_BOTTOM. Several rows may share a command, but a new row needs a
    // combination not yet taken.
    static const std::vector<ACCEL> table = {
    {FVIRTKEY | FSHIFT | FNOINVERT, 'S', ID_3D_ACTIVE},
    {FVIRTKEY | FNOINVERT, VK_F1, ID_ABOUT},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'G', ID_ACAP_EXPERT},
    {FVIRTKEY | FNOINVERT, 'W', ID_ADJUST_BRIGHT_CONTRAST_UP},
    {FVIRTKEY | FNOINVERT, 'E', ID_ADJUST_BRIGHT_DN},
    {FVIRTKEY | FNOINVERT, 'R', ID_ADJUST_BRIGHT_UP},
    {FVIRTKEY | FNOINVERT, 'T', ID_ADJUST_CONTRAST_DN},
    {FVIRTKEY | FNOINVERT, 'Y', ID_ADJUST_CONTRAST_UP},
    {FVIRTKEY | FNOINVERT, 'Q', ID_ADJUST_DEFAULT},
    {FVIRTKEY | FNOINVERT, 'O', ID_ADJUST_HUE_DN},
    {FVIRTKEY | FNOINVERT, 'P', ID_ADJUST_HUE_UP},
    {FVIRTKEY | FNOINVERT, 'U', ID_ADJUST_SATURATION_DN},
    {FVIRTKEY | FNOINVERT, 'I', ID_ADJUST_SATURATION_UP},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'V', ID_ALL_FLIP},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'J', ID_ALL_MIRROR},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'A', ID_ALWAYS_ONTOP},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'P', ID_AUDIO_EXPERT},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_RIGHT, ID_BIGFF},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_LEFT, ID_BIGREW},
    {FVIRTKEY | FNOINVERT, 'N', ID_BM_ADD},
    {FVIRTKEY | FNOINVERT, VK_F9, ID_CHANNEL_TOGGLESHOWVK},
    {FVIRTKEY | FNOINVERT, VK_F4, ID_CLOSE_ALL},
    {FVIRTKEY | FNOINVERT, VK_F7, ID_CONTROLPANEL_TOGGLESHOW},
    {FNOINVERT, 29, ID_CROP_PIXEL_ADD_H},
    {FNOINVERT, 27, ID_CROP_PIXEL_DEL_H},
    {FVIRTKEY | FALT | FNOINVERT, VK_F9, ID_DMB_TOGGLESHOW},
    {FVIRTKEY | FNOINVERT, 'D', ID_DVDCONTROL},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_BACK, ID_DVD_ROOTMENU},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'N', ID_EFFECT_NOISE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'M', ID_EFFECT_SHARPEN},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'L', ID_EFFECT_SOFTEN},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, 'Z', ID_ENABLE_SKIPAD},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'E', ID_EQ_ACTIVE},
    {FVIRTKEY | FNOINVERT, VK_ESCAPE, ID_ESCAPE},
    {FVIRTKEY | FALT | FNOINVERT, 'G', ID_FAVORITE_ADDFILE},
    {FVIRTKEY | FALT | FNOINVERT, 'D', ID_FAVORITE_ADDFOLDER},
    {FVIRTKEY | FALT | FNOINVERT, 'F', ID_FAVORITE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'F', ID_FFORSEARCH},
    {FVIRTKEY | FNOINVERT, VK_RIGHT, ID_FF},
    {FVIRTKEY | FNOINVERT, 'G', ID_GO},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'T', ID_INPLAY_ONTOP},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, VK_DOWN, ID_MASTERVOLDN},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, VK_UP, ID_MASTERVOLUP},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_RIGHT, ID_MOREBIGFF},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_LEFT, ID_MOREBIGREW},
    {FVIRTKEY | FNOINVERT, 'M', ID_MUTE},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'N', ID_NM_ACTIVE},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_DOWN, ID_NM_VOLDN},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_UP, ID_NM_VOLUP},
    {FVIRTKEY | FALT | FNOINVERT, VK_F10, ID_OPENSKINBROWSER},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, '5', ID_OPEN_EASY_TV},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, '9', ID_OPEN_EASY_TV},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, 'O', ID_OPEN_EASY_TV},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'I', ID_OPEN_EASY},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'O', ID_OPEN_FILE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'D', ID_OPEN_FOLDER},
    {FVIRTKEY | FALT | FNOINVERT, 'I', ID_OPEN_SUB_EASY},
    {FVIRTKEY | FALT | FNOINVERT, 'O', ID_OPEN_SUB},
    {FVIRTKEY | FNOINVERT, VK_F3, ID_OPEN_SUB},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'U', ID_OPEN_URL},
    {FVIRTKEY | FNOINVERT, VK_F2, ID_OPEN},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, VK_TAB, 1299},
    {FVIRTKEY | FNOINVERT, VK_TAB, 32884},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F1, ID_PLAYINFO},
    {FVIRTKEY | FNOINVERT, VK_NEXT, ID_PLAYLISTNEXT},
    {FVIRTKEY | FNOINVERT, VK_PRIOR, ID_PLAYLISTPREV},
    {FVIRTKEY | FNOINVERT, VK_F8, ID_PLAYLIST_TOGGLESHOW},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'P', ID_PLAYPAUSE},
    {FVIRTKEY | FNOINVERT, VK_SPACE, ID_PLAYPAUSE},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, 'N', ID_PLAY_RATE_DEFAULT},
    {FVIRTKEY | FNOINVERT, 'Z', ID_PLAY_RATE_DEFAULT},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, 'B', ID_PLAY_RATE_DN},
    {FVIRTKEY | FNOINVERT, 'X', ID_PLAY_RATE_DN},
    {FVIRTKEY | FNOINVERT, 'C', ID_PLAY_RATE_UP},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, 'F', ID_PLAY_RATE_UP},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, 'G', ID_PLAY_RATE_UP},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, 'B', ID_PL_REPEAT},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, 'F', ID_PL_SHUFFLE},
    {FVIRTKEY | FNOINVERT, VK_F5, ID_PREFERENCE},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD2, ID_PSW_BOTTOM},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD5, ID_PSW_CENTER},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD1, ID_PSW_LEFTBOTTOM},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD7, ID_PSW_LEFTTOP},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD4, ID_PSW_LEFT},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD3, ID_PSW_RIGHTBOTTOM},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD9, ID_PSW_RIGHTTOP},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD6, ID_PSW_RIGHT},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_SUBTRACT, ID_PSW_SIZE_DN},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_ADD, ID_PSW_SIZE_UP},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_NUMPAD8, ID_PSW_TOP},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD2, ID_PS_BOTTOM},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD5, ID_PS_DEFAULT},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_DOWN, ID_PS_HEIGHT_DN},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD2, ID_PS_HEIGHT_DN},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD8, ID_PS_HEIGHT_UP},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_UP, ID_PS_HEIGHT_UP},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD1, ID_PS_LEFTBOTTOM},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD7, ID_PS_LEFTTOP},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD4, ID_PS_LEFT},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD3, ID_PS_RIGHTBOTTOM},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD9, ID_PS_RIGHTTOP},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD6, ID_PS_RIGHT},
    {FNOINVERT, '-', ID_PS_SIZE_DN},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD1, ID_PS_SIZE_DN},
    {FVIRTKEY | FNOINVERT, VK_SUBTRACT, ID_PS_SIZE_DN},
    {FNOINVERT, '+', ID_PS_SIZE_UP},
    {FNOINVERT, '=', ID_PS_SIZE_UP},
    {FVIRTKEY | FNOINVERT, VK_ADD, ID_PS_SIZE_UP},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD9, ID_PS_SIZE_UP},
    {FVIRTKEY | FNOINVERT, '0', ID_PS_TOGGLE},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD0, ID_PS_TOGGLE},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD5, ID_PS_TOGGLE},
    {FVIRTKEY | FNOINVERT, VK_NUMPAD8, ID_PS_TOP},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD4, ID_PS_WITH_DN},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_NUMPAD6, ID_PS_WITH_UP},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F11, ID_RATE_USER},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F8, ID_RATIO_16X9},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F9, ID_RATIO_185X100},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F10, ID_RATIO_235X100},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F7, ID_RATIO_4X3},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F6, ID_RATIO_DEFAULT},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_F5, ID_RATIO_KEEP},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'R', ID_RB_ACTIVE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'R', ID_REOPENSKIN},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'B', ID_REW},
    {FVIRTKEY | FNOINVERT, VK_LEFT, ID_REW},
    {FVIRTKEY | FNOINVERT, VK_F6, ID_RUNVEKMANAGER},
    {FNOINVERT, ']', ID_SECTIONRPT_SET_E},
    {FNOINVERT, '[', ID_SECTIONRPT_SET_S},
    {FNOINVERT, '\\', ID_SECTIONRPT_UNSET_ALL},
    {FNOINVERT, '}', ID_SECTIONRPT_UNSET_E},
    {FNOINVERT, '{', ID_SECTIONRPT_UNSET_S},
    {FNOINVERT, '\'', ID_SECTIONSKIPSET},
    {FNOINVERT, '"', ID_SECTIONSKIP},
    {FVIRTKEY | FNOINVERT, 'A', ID_SELECT_AUDIO},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'F', ID_SET_FILTER},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'Z', ID_SHUTDOWN},
    {FVIRTKEY | FNOINVERT, '1', ID_SIZE_05},
    {FVIRTKEY | FALT | FNOINVERT, '1', ID_SIZE_05},
    {FVIRTKEY | FNOINVERT, '2', ID_SIZE_10},
    {FVIRTKEY | FALT | FNOINVERT, '2', ID_SIZE_10},
    {FVIRTKEY | FNOINVERT, '3', ID_SIZE_15},
    {FVIRTKEY | FALT | FNOINVERT, '3', ID_SIZE_15},
    {FVIRTKEY | FNOINVERT, '4', ID_SIZE_20},
    {FVIRTKEY | FALT | FNOINVERT, '4', ID_SIZE_20},
    {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_RETURN, ID_SIZE_FULLRATIO},
    {FVIRTKEY | FNOINVERT, '8', ID_SIZE_FULLSCREEN},
    {FVIRTKEY | FALT | FNOINVERT, VK_RETURN, ID_SIZE_FULLSCREEN},
    {FVIRTKEY | FNOINVERT, '9', ID_SIZE_FULLSTRETCH},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_RETURN, ID_SIZE_FULLSTRETCH},
    {FVIRTKEY | FNOINVERT, VK_OEM_3, ID_SIZE_MINSIZE},
    {FVIRTKEY | FNOINVERT, '7', ID_SIZE_TOFIT},
    {FVIRTKEY | FALT | FNOINVERT, '7', ID_SIZE_TOFIT},
    {FVIRTKEY | FNOINVERT, VK_DELETE, ID_SIZE_TOFIT},
    {FVIRTKEY | FNOINVERT, '5', ID_SIZE_WIDTH},
    {FVIRTKEY | FALT | FNOINVERT, '5', ID_SIZE_WIDTH},
    {FVIRTKEY | FALT | FNOINVERT, VK_F12, ID_SKIN_NEXTCOLORTHEME},
    {FVIRTKEY | FALT | FNOINVERT, VK_F11, ID_SKIN_PREVCOLORTHEME},
    {FNOINVERT, '<', ID_SOUND_SYNC_01B},
    {FNOINVERT, '>', ID_SOUND_SYNC_01F},
    {FNOINVERT, '?', ID_SOUND_SYNC_DEFAULT},
    {FVIRTKEY | FNOINVERT, VK_BACK, ID_STARTPOS},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_OEM_COMMA, ID_STEP_FRAME_BACK},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_OEM_PERIOD, ID_STEP_FRAME},
    {FVIRTKEY | FNOINVERT, 'F', ID_STEP_FRAME},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_PROCESSKEY, ID_STOP},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_SPACE, ID_STOP},
    {FVIRTKEY | FNOINVERT, VK_END, ID_SUBFF},
    {FVIRTKEY | FNOINVERT, VK_HOME, ID_SUBREW},
    {FVIRTKEY | FALT | FNOINVERT, 'B', ID_SUB_BOLD},
    {FVIRTKEY | FALT | FNOINVERT, 'E', ID_SUB_BROWSER},
    {FVIRTKEY | FALT | FNOINVERT, 'L', ID_SUB_LANG_NEXT},
    {FVIRTKEY | FALT | FNOINVERT, VK_NUMPAD4, ID_SUB_MARGIN_X_DN},
    {FVIRTKEY | FALT | FNOINVERT, VK_NUMPAD6, ID_SUB_MARGIN_X_UP},
    {FVIRTKEY | FALT | FNOINVERT, VK_NUMPAD2, ID_SUB_MARGIN_Y_DN},
    {FVIRTKEY | FALT | FNOINVERT, VK_NUMPAD8, ID_SUB_MARGIN_Y_UP},
    {FVIRTKEY | FALT | FNOINVERT, VK_HOME, ID_SUB_POS_DEF},
    {FVIRTKEY | FALT | FNOINVERT, VK_DOWN, ID_SUB_POS_DN},
    {FVIRTKEY | FALT | FNOINVERT, VK_LEFT, ID_SUB_POS_LEFT},
    {FVIRTKEY | FALT | FNOINVERT, VK_RIGHT, ID_SUB_POS_RIGHT},
    {FVIRTKEY | FALT | FNOINVERT, VK_UP, ID_SUB_POS_UP},
    {FVIRTKEY | FALT | FNOINVERT, 'H', ID_SUB_SHOW},
    {FVIRTKEY | FALT | FNOINVERT, VK_NEXT, ID_SUB_SIZE_DN},
    {FVIRTKEY | FALT | FNOINVERT, VK_PRIOR, ID_SUB_SIZE_UP},
    {FNOINVERT, ',', ID_SUB_SYNC_05B},
    {FNOINVERT, '.', ID_SUB_SYNC_05F},
    {FNOINVERT, '/', ID_SUB_SYNC_DEF},
    {FVIRTKEY | FALT | FNOINVERT, 'S', ID_SUB_SYNC_SAVE},
    {FVIRTKEY | FALT | FNOINVERT, 'Q', ID_SYS_CLOSE},
    {FVIRTKEY | FALT | FNOINVERT, 'X', ID_SYS_CLOSE},
    {FVIRTKEY | FNOINVERT, '6', ID_SYS_MAXIMIZE},
    {FVIRTKEY | FALT | FNOINVERT, '6', ID_SYS_MAXIMIZE},
    {FVIRTKEY | FALT | FNOINVERT, 'T', ID_TTS_ACTIVE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'E', ID_VCAP_BITMAP},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'C', ID_VCAP_CLIPBOARD},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'G', ID_VCAP_EXPERT},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'Q', ID_VCAP_SNAPSHOT},
    {FVIRTKEY | FCONTROL | FNOINVERT, '7', ID_VCAP_WP_CENTER},
    {FVIRTKEY | FCONTROL | FNOINVERT, '0', ID_VCAP_WP_DELETE},
    {FVIRTKEY | FCONTROL | FNOINVERT, '9', ID_VCAP_WP_STRETCH},
    {FVIRTKEY | FCONTROL | FNOINVERT, '8', ID_VCAP_WP_TILE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'Y', ID_VIDEO_FLIP},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'H', ID_VIDEO_MIRROR},
    {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, 'S', ID_VIDEO_ROTATE},
    {FVIRTKEY | FNOINVERT, VK_DOWN, ID_VOLDN},
    {FVIRTKEY | FNOINVERT, VK_UP, ID_VOLUP},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_DOWN, ID_WAVVOLDN},
    {FVIRTKEY | FCONTROL | FNOINVERT, VK_UP, ID_WAVVOLUP},
    {FVIRTKEY | FNOINVERT, VK_F12, 1043},
    {FVIRTKEY | FNOINVERT, 'S', 1044},
    {FVIRTKEY | FNOINVERT, 'K', 1045},
    {FVIRTKEY | FNOINVERT, 'V', 1066},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'X', 1091},
    {FVIRTKEY | FNOINVERT, 'B', 1110},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, 'S', 1280},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, 'A', 1281},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_F9, 1300},
    {FVIRTKEY | FSHIFT | FNOINVERT, 'X', 1301},
    {FVIRTKEY | FNOINVERT, VK_F11, 1314},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'W', 1314},
    {FVIRTKEY | FNOINVERT, VK_PROCESSKEY, 32770},
    {FVIRTKEY | FNOINVERT, 'L', 33041},
    {FVIRTKEY | FNOINVERT, VK_RETURN, 33108},
    {FVIRTKEY | FCONTROL | FALT | FSHIFT | FNOINVERT, VK_F9, 33394},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_DELETE, 33535},    };
    return table;
}

} // namespace

// Gives code outside this file the key map itself, without a lookup by resource number. It is the
// same table that RegisterMainWindowResources registers, so the two can't differ. The reference is
// const and stays valid until the program ends.
const std::vector<ACCEL>& MainAcceleratorTable() {
    return MainAccelerators();
}

namespace {

// A square picture of `side` pixels drawn by `paint`, as PNG data.
std::vector<uint8_t> DrawnPng(int side, const std::function<void(QPainter&)>& paint) {
    // The format has an alpha channel, which the icons need for their transparent surroundings,
    // and its premultiplied form is the one QPainter blends into efficiently.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels. Without this fill, whatever was in memory would show
    // around the shapes and through their smoothed edges.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter's life before the image is saved. A QPainter has to
        // finish with its device before the pixels are read, and its destructor does that.
        QPainter p(&image);
        // Off by default. It smooths the slanted and rounded edges, and it is also the reason why
        // the outlined shapes below use coordinates ending in .5.
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
    }
    QByteArray bytes;
    // The buffer writes straight into `bytes` and doesn't own it. `bytes` is declared first and is
    // therefore destroyed last, so the buffer never points to a dead array.
    QBuffer buffer(&bytes);
    // The device has to be open for writing before the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer, unlike a file, has no name with an extension to derive
    // it from. PNG keeps the alpha channel and loses no colour.
    image.save(&buffer, "PNG");
    // Copies the data out as unsigned bytes. QByteArray holds `char`, which may be signed: the
    // first byte of a PNG, 0x89, would then read as -119, and the conversion to uint8_t turns it
    // back into 137.
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The program's blue play mark: a triangle pointing right, `depth` deep,
// its left edge from (left, top) down 5/4 of the depth.
void DrawPlayMark(QPainter& p, qreal left, qreal top, qreal depth) {
    // Half of the left edge's length, and so the height of the tip below `top`. A depth of 8 gives
    // 5 and an edge of 10; a depth of 24 gives 15 and an edge of 30. `depth` is a qreal, so the
    // division doesn't cut off a fraction.
    const qreal half = depth * 5 / 8;
    QPainterPath play;
    play.moveTo(left, top);
    play.lineTo(left + depth, top + half);
    play.lineTo(left, top + 2 * half);
    play.closeSubpath();
    // Changes the painter's brush and leaves it changed, so a caller that goes on drawing must set
    // its own brush again. The pen is the caller's: both callers turn it off beforehand, or the
    // triangle would get an outline.
    p.setBrush(QColor(0x4D, 0xA3, 0xFF));
    p.drawPath(play);
}

// The file navigator's row icons (32 pixels: the list leaves 33 before a
// row's text): a folder, a film frame with a play mark, and a sheet of paper,
// in colours that tell them apart on the navigator's dark and light themes.
std::vector<uint8_t> FolderIconPng() {
    return DrawnPng(kNavigatorIconSide, [](QPainter& p) {
        // A pen one pixel wide reaches half a pixel to either side of its path. The rectangles
        // therefore lie on half coordinates: an edge at 3.5 covers exactly the pixel from 3 to 4.
        // At a whole number, smoothing would spread it faintly over two pixels.
        p.setPen(QPen(QColor(0x8A, 0x62, 0x10), 1));
        p.setBrush(QColor(0xE0, 0xA8, 0x2E));
        // Drawn before the body, because the body has to cover its lower part. The tab reaches
        // from y 6.5 to 12.5 and the body begins at 9.5, so the tab's top 3 pixels stay visible
        // and its rounded lower corners vanish. In the reverse order the tab would lie on top of
        // the folder.
        p.drawRoundedRect(QRectF(3.5, 6.5, 11, 6), 2, 2); // the tab
        p.setBrush(QColor(0xF6, 0xC3, 0x4A));
        p.drawRoundedRect(QRectF(2.5, 9.5, 27, 18), 2, 2);
    });
}

std::vector<uint8_t> VideoIconPng() {
    return DrawnPng(kNavigatorIconSide, [](QPainter& p) {
        // A fresh painter has a thin black pen. Turning it off here also covers the perforations
        // and the play mark, which would otherwise get outlines. Without an outline, whole
        // coordinates give sharp edges, so this icon doesn't need the half pixels of the folder.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x25, 0x2B, 0x33));
        p.drawRoundedRect(QRectF(2, 5, 28, 22), 3, 3);
        p.setBrush(QColor(0xD8, 0xDE, 0xE6)); // the film's perforations
        // Runs for x = 5, 10, 15, 20 and 25, which makes five holes per row. The last one ends at
        // 27.5, inside the frame's right edge at 30. The rows cover y 7 to 9 and 23 to 25, 2
        // pixels in from the frame's edges at 5 and 27.
        for (int x = 5; x < 28; x += 5) {
            p.drawRect(QRectF(x, 7, 2.5, 2));
            p.drawRect(QRectF(x, 23, 2.5, 2));
        }
        // Gives a triangle with the corners (13, 11), (21, 16) and (13, 21). Its tip is at half
        // the icon's height of 32, and it stays clear of the hole rows, which leave y 9 to 23
        // free. It comes last so that it lies on the frame.
        DrawPlayMark(p, 13, 11, 8);
    });
}

std::vector<uint8_t> OtherFileIconPng() {
    return DrawnPng(kNavigatorIconSide, [](QPainter& p) {
        QPainterPath sheet;
        sheet.moveTo(7.5, 2.5);
        sheet.lineTo(19.5, 2.5);
        // Cuts off the upper right corner: from (19.5, 2.5) the outline slants down to (25.5,
        // 8.5). The fold drawn later starts and ends at these two points, so they have to be
        // changed together.
        sheet.lineTo(25.5, 8.5);
        sheet.lineTo(25.5, 29.5);
        sheet.lineTo(7.5, 29.5);
        sheet.closeSubpath();
        p.setPen(QPen(QColor(0x6B, 0x72, 0x7A), 1));
        p.setBrush(QColor(0xFA, 0xFB, 0xFC));
        p.drawPath(sheet);
        // The folded corner, a triangle below the slanted edge. The path is left open: filling
        // closes it by itself, while the pen draws just the two new edges, as the slanted one is
        // already there from the sheet. It must follow the sheet, whose fill would otherwise cover
        // it.
        QPainterPath corner;
        corner.moveTo(19.5, 2.5);
        corner.lineTo(19.5, 8.5);
        corner.lineTo(25.5, 8.5);
        p.setBrush(QColor(0xC9, 0xCF, 0xD6));
        p.drawPath(corner);
        // Draws lines of text at y = 13.5, 17.5, 21.5 and 25.5, with the pen still set from the
        // sheet's outline. They begin below the fold, which ends at 8.5, and keep 3 pixels from
        // the sheet's sides at 7.5 and 25.5.
        for (int y = 13; y <= 25; y += 4) p.drawLine(QPointF(10.5, y + 0.5), QPointF(22.5, y + 0.5));
    });
}

} // namespace

// The application icon: a play mark on the skin's dark panel colour, drawn
// once and kept as PNG data (the window class, the tray and the program's own
// message boxes load it by its number).
std::vector<uint8_t> ApplicationIconPng() {
    // The size is a compile-time constant, so the lambda can use it without capturing it. The
    // function stores nothing itself: another call draws the picture again.
    constexpr int kSide = 64;
    return DrawnPng(kSide, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1B, 0x1F, 0x24));
        // Leaves a transparent margin of 2 pixels on all sides: the panel covers 2 to 62 of the 64
        // pixels.
        p.drawRoundedRect(QRectF(2, 2, kSide - 4, kSide - 4), 14, 14);
        // The corners are (24, 17), (48, 32) and (24, 47). The triangle's centre of gravity is at
        // x = (24 + 48 + 24) / 3 = 32 and y = 32, the middle of the icon. Centring its bounding
        // box instead would make it look shifted to the left, since most of its area lies near the
        // left edge.
        DrawPlayMark(p, 24, 17, 24);
    });
}

// Puts the main window's resources in place under their numbers: icons, both accelerator tables,
// the menus and the version text. The icons are drawn during this call, so its cost includes four
// PNG encodings.
void RegisterMainWindowResources() {
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(kMainIcon), ApplicationIconPng());
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(kNavigatorFolderIcon), FolderIconPng());
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(kNavigatorVideoIcon), VideoIconPng());
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(kNavigatorFileIcon), OtherFileIconPng());
    vek::ui::RegisterAcceleratorResource(MAKEINTRESOURCEW(kAcceleratorsMain), MainAccelerators());
    // The same keys have other meanings in the main map: Delete sends ID_SIZE_TOFIT there and
    // Shift+Delete sends 33535. The table that is applied to a key press thus decides what
    // happens, and the two must not be merged. Here Delete and Shift+Delete send two different
    // commands, so the FSHIFT flag is what keeps them apart.
    vek::ui::RegisterAcceleratorResource(MAKEINTRESOURCEW(kAcceleratorsPlaylist),
                                         {{FVIRTKEY | FNOINVERT, VK_DELETE, ID_PL_DELSEL},
                                          {FVIRTKEY | FSHIFT | FNOINVERT, VK_DELETE, ID_PL_REALDELSEL}});
    // The menus are built in their own source file but registered from here, so a caller needs
    // this one function for the whole set.
    RegisterMainMenuResource();
    vek::ui::RegisterStringResource(kVersionString, kVersionText);
}

} // namespace mainwnd
