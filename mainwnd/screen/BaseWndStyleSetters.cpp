// The picture, subtitle and message settings as the preference pages set
// them: each value is stored in the settings and handed to the playing graph
// (the video decoder filter, the renderer's presenter, the video window).
// Values the filter takes only while it is built rebuild it where the media
// was opened.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "online/SubBrowserWnd.h"
#include "prefs/ThemeFontManager.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

// The condition the setters use before they touch a built filter. A null graph counts as not
// ready.
bool StyleGraphAtLeastStopped(CGraphMain* graph) {
    return graph && graph->GetPlaybackState() >= 2;
}

// A font size for a line of `chars` characters across `width` pixels.
int StyleAutoFontSize(int width, int chars) {
    // Each character is taken to be about two parts of the width per unit of size: 1280 pixels and
    // 40 characters give 64. The lower bound of 1 avoids a division by zero, and the clamp keeps
    // the result between 10 and 100.
    return std::clamp(width * 2 / std::max(1, chars), 10, 100);
}

} // namespace

void CBaseWnd::RebuildVideoFilter() {
    // The setters store their value in g_setting before they call this, so that the filter can
    // take it up while it is rebuilt. Below state 2 nothing is rebuilt.
    if (StyleGraphAtLeastStopped(m_pGraph)) RefreshFilterWhereOpened(true);
}

// ---- subtitles ----

void CBaseWnd::ToggleSubtitles() {
    // Only the switch changes. Running SetSubtitleRenderMode with the stored mode then turns the
    // right layer on or off.
    g_setting.bActiveSub = !g_setting.bActiveSub;
    SetSubtitleRenderMode(g_setting.subDrawType);
}

void CBaseWnd::SetSubtitleRenderMode(int mode) {
    // The mode is stored before the early return, so it is kept while nothing plays. It also has
    // to precede CanScaleSubtitleToVideo, which reads it.
    g_setting.subDrawType = mode;
    CGraphMain* graph = m_pGraph;
    if (!graph || !m_pSubtitle) return;
    const bool overVideo = CanScaleSubtitleToVideo();
    const bool shown = g_setting.bActiveSub != 0;
    // The graph stops drawing the cues itself when they go over the video, otherwise they would
    // appear twice.
    graph->SetSubActive(overVideo ? 0 : (shown ? 1 : 0));
    // The 3D pair goes to whichever of the two draws the cues.
    if (overVideo)
        graph->SetRenderer3DSubtitleMode(g_setting.n3DSubMode, g_setting.b3DSubSideBySide);
    else
        graph->Set3DSubtitleMode(g_setting.n3DSubMode, g_setting.b3DSubSideBySide);
    // Over the video the renderer's presenter (or the video window itself) draws
    // the cues, and only the video window's subtitle timer moves that layer's
    // clock: without it the layer stays at the position it had when loaded.
    if (PresenterPtr presenter = graph->GetPresenter()) presenter->setSubActive(overVideo && shown ? TRUE : FALSE);
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetSubtitleActive(overVideo && shown ? TRUE : FALSE);
    // The style comes last because SubtitleStyleSize depends on the mode just chosen.
    ApplySubtitleStyle(&g_setting);
}

bool CBaseWnd::CanScaleSubtitleToVideo() {
    CGraphMain* graph = m_pGraph;
    if (!m_pSubtitle || !graph) return false;
    // Bitmap cues need the presenter. Cues of other kinds can also be drawn by the video window,
    // so they pass without one.
    const bool drawable = graph->HasPresenter() || m_pSubtitle->GetKind() != SubtitleKindBitmap;
    return drawable && g_setting.subDrawType != 0 && graph->IsWindowedOverlay();
}

// The style is copied into the settings and passed on from there. A null pointer changes nothing
// and gives false.
bool CBaseWnd::SetSubtitleFont(const SFontStyle* style) {
    if (!style) return false;
    g_setting.subFontStyle = *style;
    ApplySubtitleStyle(&g_setting);
    return true;
}

void CBaseWnd::SetSubtitlePosition(int x, int y, BOOL showMessage) {
    // A negative coordinate means "keep this one": (-1, 90) moves only the vertical position. The
    // margin setters and the message position follow the same rule.
    if (x >= 0) g_setting.subPosX = x;
    if (y >= 0) g_setting.subPosY = y;
    if (CGraphMain* graph = m_pGraph) {
        PresenterPtr presenter = graph->GetPresenter();
        if (x >= 0) {
            graph->SetSubPosX(x);
            if (presenter) presenter->setSubPosX(x);
        }
        if (y >= 0) {
            graph->SetSubPosY(y);
            if (presenter) presenter->setSubPosY(y);
        }
    }
    // The window takes both coordinates in one call, so it gets the stored pair and not the
    // arguments, one of which may be negative.
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetSubtitlePosition(g_setting.subPosX, g_setting.subPosY);
    if (showMessage) ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubPos"), g_setting.subPosX, g_setting.subPosY);
}

void CBaseWnd::SetSubtitleMargins(int x, int y) {
    // Negative values leave a margin as it is, and only the margins that were given go to the
    // graph and the presenter.
    if (x >= 0) g_setting.subMarginX = x;
    if (y >= 0) g_setting.subMarginY = y;
    if (CGraphMain* graph = m_pGraph) {
        PresenterPtr presenter = graph->GetPresenter();
        if (x >= 0) {
            graph->SetSubMarginX(x);
            if (presenter) presenter->setSubMarginX(x);
        }
        if (y >= 0) {
            graph->SetSubMarginY(y);
            if (presenter) presenter->setSubMarginY(y);
        }
    }
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetSubtitleMargin(g_setting.subMarginX, g_setting.subMarginY);
    if (m_pLayeredWnd) {
        // The layered window holds its own copies of the margins, so they are written before it is
        // asked to redraw.
        m_pLayeredWnd->m_nSubMarginX = g_setting.subMarginX;
        m_pLayeredWnd->m_nSubMarginY = g_setting.subMarginY;
        m_pLayeredWnd->RedrawLayer();
    }
}

void CBaseWnd::SetSubtitleExtraStyle(int charSpacing, int lineSpacing) {
    g_setting.subSpaceChar = charSpacing;
    g_setting.subSpaceLine = lineSpacing;
    ApplySubtitleStyle(&g_setting);
}

void CBaseWnd::SetSubtitleAlignment(BOOL leftAligned) {
    // ApplySubtitleStyle turns this round into the centred flag that the subtitle objects take.
    g_setting.subLeftAlign = leftAligned ? 1 : 0;
    ApplySubtitleStyle(&g_setting);
}

int CBaseWnd::SetSubtitleAutoSize(BOOL on, int charsPerLine) {
    g_setting.bSubAutoSize = on ? 1 : 0;
    // The line length is held between 20 and 100 characters and stored even when the size cannot
    // be worked out yet.
    g_setting.nCharsInSubLine = std::clamp(charsPerLine, 20, 100);
    // The size needs the width of a picture. Without a graph or video window, or with the
    // automatic size off, the font size stays as it was and is returned unchanged.
    if (m_pGraph && on && m_wndVideo) {
        g_setting.subFontStyle.Size = StyleAutoFontSize(m_wndVideo->GetVideoSize().cx, g_setting.nCharsInSubLine);
        ApplySubtitleStyle(&g_setting);
    }
    return g_setting.subFontStyle.Size;
}

// ---- messages ----

void CBaseWnd::ToggleMessages() {
    // As with the subtitles, the switch is flipped and the stored mode is run again to bring the
    // layers into line.
    g_setting.bActiveMsg = !g_setting.bActiveMsg;
    SetMessageRenderMode(g_setting.msgDrawType);
}

void CBaseWnd::SetMessageRenderMode(int mode) {
    // Stored also while nothing plays: the message page shows the stored mode.
    g_setting.msgDrawType = mode;
    CGraphMain* graph = m_pGraph;
    if (!graph) return;
    const int active = g_setting.bActiveMsg ? 1 : 0;
    // A window object without a handle is treated as no window, so the tests below need to check
    // only this one pointer.
    CVideoWnd* video = m_wndVideo && m_wndVideo->m_hWnd ? m_wndVideo : nullptr;
    // Drawing outside the graph needs a mode other than 0 and a renderer that is either an overlay
    // mixer or has a presenter. If one of these is lacking, the graph draws the messages itself,
    // whatever mode is stored.
    if (mode != 0 && (graph->IsOverlayMixerRenderer() || graph->HasPresenter())) {
        graph->SetMsgActive(0);
        if (mode == 1) {
            // Over the video: the presenter draws the message, and the video
            // window while no picture covers it.
            graph->SetRenderer3DSubtitleMode(g_setting.n3DSubMode, g_setting.b3DSubSideBySide);
            graph->SetRendererMessageActive(active);
            if (video) video->SetMessageActive(active);
        } else {
            // The layered window shows the messages.
            graph->SetRendererMessageActive(0);
            if (video) video->SetMessageActive(FALSE);
        }
        return;
    }
    // The graph draws the messages here, so the renderer and the video window are switched off to
    // avoid a second copy.
    graph->SetMsgActive(active);
    graph->Set3DSubtitleMode(g_setting.n3DSubMode, g_setting.b3DSubSideBySide);
    graph->SetRendererMessageActive(0);
    if (video && video->IsMessageActive()) video->SetMessageActive(FALSE); // repaints
}

// HandMessageFontOn reads the style from the settings, so the copy has to be made before the call.
// A null pointer changes nothing.
bool CBaseWnd::SetMessageFont(const SFontStyle* style) {
    if (!style) return false;
    g_setting.msgFontStyle = *style;
    HandMessageFontOn();
    return true;
}

void CBaseWnd::SetMessagePosXY(int x, int y) {
    // Negative values keep the stored coordinate. The video window below gets the stored pair, so
    // a kept coordinate is sent again with its old value.
    if (x >= 0) g_setting.msgPosX = x;
    if (y >= 0) g_setting.msgPosY = y;
    if (CGraphMain* graph = m_pGraph) {
        PresenterPtr presenter = graph->GetPresenter();
        if (x >= 0) {
            graph->SetMsgPosX(x);
            if (presenter) presenter->setMsgPosX(x);
        }
        if (y >= 0) {
            graph->SetMsgPosY(y);
            if (presenter) presenter->setMsgPosY(y);
        }
    }
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetMessagePosition(g_setting.msgPosX, g_setting.msgPosY);
}

void CBaseWnd::SetMessageMarginXY(int x, int y) {
    // Same rule as for the position: a negative margin is left alone.
    if (x >= 0) g_setting.msgMarginX = x;
    if (y >= 0) g_setting.msgMarginY = y;
    if (CGraphMain* graph = m_pGraph) {
        PresenterPtr presenter = graph->GetPresenter();
        if (x >= 0) {
            graph->SetMsgMarginX(x);
            if (presenter) presenter->setMsgMarginX(x);
        }
        if (y >= 0) {
            graph->SetMsgMarginY(y);
            if (presenter) presenter->setMsgMarginY(y);
        }
    }
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetMessageMargin(g_setting.msgMarginX, g_setting.msgMarginY);
}

void CBaseWnd::SetMessageSpacing(int charSpacing, int lineSpacing) {
    // Here a negative number does not mean "keep": both spacings are stored and passed on as
    // given.
    g_setting.msgSpaceChar = charSpacing;
    g_setting.msgSpaceLine = lineSpacing;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetMsgSpaceChar(charSpacing);
        graph->SetMsgSpaceLine(lineSpacing);
        if (PresenterPtr presenter = graph->GetPresenter()) {
            presenter->setMsgSpaceChar(charSpacing);
            presenter->setMsgSpaceLine(lineSpacing);
        }
    }
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetMessageSpacing(charSpacing, lineSpacing);
}

void CBaseWnd::SetMessageExtraStyle(int milliseconds) {
    // Only stored. Nothing is handed to the graph or the windows here.
    g_setting.msgKeepTime = milliseconds;
}

void CBaseWnd::SetMessageMarginValues(int x, int y) {
    SetMessageMarginXY(x, y);
}

void CBaseWnd::SetMessageDisplayTime(int milliseconds) {
    SetMessageExtraStyle(milliseconds);
}

void CBaseWnd::SetMessageAutoSize(BOOL on, int charsPerLine) {
    g_setting.bMsgAutoSize = on ? 1 : 0;
    // Message lines are held between 50 and 150 characters, longer than subtitle lines. A picture
    // 1280 pixels wide with 80 characters gives a size of 32.
    g_setting.nCharsInMsgLine = std::clamp(charsPerLine, 50, 150);
    CGraphMain* graph = m_pGraph;
    // The switch and the length are already stored at this point. Only the font size has to wait
    // for a graph and a video window.
    if (!graph || !on || !m_wndVideo) return;
    g_setting.msgFontStyle.Size = StyleAutoFontSize(m_wndVideo->GetVideoSize().cx, g_setting.nCharsInMsgLine);
    HandMessageFontOn();
}

void CBaseWnd::HandMessageFontOn() {
    if (CGraphMain* graph = m_pGraph) {
        // The receivers get a pointer into g_setting, so callers must have stored the new font
        // there first.
        graph->SetMsgFontStyle(&g_setting.msgFontStyle);
        if (PresenterPtr presenter = graph->GetPresenter()) presenter->setMsgFontStyle(&g_setting.msgFontStyle);
    }
    if (m_wndVideo && m_wndVideo->m_hWnd) {
        m_wndVideo->SetTextStyle(&g_setting.msgFontStyle, CVideoWnd::kLayerMessage);
        // A hidden message layer takes the style without being repainted.
        if (m_wndVideo->IsMessageActive()) m_wndVideo->RepaintText(CVideoWnd::kLayerMessage);
    }
}

// ---- crop and zoom ----

void CBaseWnd::SetResizeMethod(int cropMethod) {
    // Must be worked out before the new value is stored, as the comparison would otherwise always
    // find them equal.
    const bool changed = g_setting.iCropMethod != cropMethod;
    g_setting.iCropMethod = cropMethod;
    CGraphMain* graph = m_pGraph;
    // A rebuild happens only if the setting changed and the filter does not already report the
    // wanted method. A filter that cannot answer counts as different.
    int current = -1;
    if (changed && StyleGraphAtLeastStopped(graph) && (FAILED(graph->GetCropMethod(&current)) || current != cropMethod))
        RebuildVideoFilter();
}

SZoomRatio CBaseWnd::SetZoomRatio(int r1, int r2) {
    const bool changed = g_setting.cropRatio.r1 != r1 || g_setting.cropRatio.r2 != r2;
    g_setting.cropRatio.r1 = r1;
    g_setting.cropRatio.r2 = r2;
    CGraphMain* graph = m_pGraph;
    double ratio = 0;
    // Testing r2 also guards the division below. A ratio with 0 as its second part is stored but
    // causes no rebuild.
    if (changed && StyleGraphAtLeastStopped(graph) && r2 != 0 &&
        (FAILED(graph->GetCropRatio(&ratio)) || ratio != static_cast<double>(r1) / r2))
        RebuildVideoFilter();
    return SZoomRatio{g_setting.cropRatio.r1, g_setting.cropRatio.r2};
}

int CBaseWnd::SetZoomPosition(int position) {
    g_setting.cropPos = position;
    // Unlike the crop method and the ratio, the position is passed straight to the graph without a
    // rebuild.
    if (CGraphMain* graph = m_pGraph) graph->SetCropImgPos(position);
    return g_setting.cropPos;
}

SZoomPixels CBaseWnd::SetZoomPixels(int left, int right, int top, int bottom) {
    RECT& pixels = g_setting.cropPixel;
    // Pixel crops are taken only under crop method 3. Under another method the arguments are
    // dropped, and the caller gets back the stored values.
    if (g_setting.iCropMethod == 3 &&
        (pixels.left != left || pixels.right != right || pixels.top != top || pixels.bottom != bottom)) {
        // RECT lists its fields as left, top, right, bottom, while the parameters come as left,
        // right, top, bottom.
        pixels = RECT{left, top, right, bottom};
        CGraphMain* graph = m_pGraph;
        int l = -1, r = -1, t = -1, b = -1;
        // The two directions are asked for separately. One failed answer or one differing edge is
        // enough for a rebuild.
        if (StyleGraphAtLeastStopped(graph) && (FAILED(graph->GetCropPixelH(&l, &r)) || FAILED(graph->GetCropPixelV(&t, &b)) ||
                                                l != left || r != right || t != top || b != bottom))
            RebuildVideoFilter();
    }
    return SZoomPixels{pixels.left, pixels.right, pixels.top, pixels.bottom};
}

void CBaseWnd::SetBorderColor(COLORREF colour) {
    g_setting.cropSpcColor = static_cast<int>(colour);
    if (CGraphMain* graph = m_pGraph) graph->SetCropSpcColor(static_cast<int>(colour));
}

// ---- processing and colour ----

void CBaseWnd::SetDeblocking(int cx, int cy, int quality) {
    // The size and the strength are stored whether or not a graph exists, and an existing graph
    // gets both at once.
    g_setting.sizeDeblock = SIZE{cx, cy};
    g_setting.nDeblockValue = quality;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetPostProcSize(cx, cy);
        graph->SetPostProcQuant(quality);
    }
}

void CBaseWnd::SetSoften(BOOL on, int value) {
    g_setting.bActiveSoften = on ? 1 : 0;
    g_setting.nSoftenValue = value;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetSoftenActive(on ? 1 : 0);
        graph->SetSoftenValue(value);
    }
}

void CBaseWnd::SetSharpen(BOOL on, int value) {
    g_setting.bActiveSharpen = on ? 1 : 0;
    g_setting.nSharpenValue = value;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetSharpenActive(on ? 1 : 0);
        graph->SetSharpenValue(value);
    }
}

void CBaseWnd::SetNoise(BOOL on, int value, BOOL colour) {
    g_setting.bActiveNoise = on ? 1 : 0;
    g_setting.nNoiseValue = value;
    g_setting.bNoiseColor = colour ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetNoiseActive(on ? 1 : 0);
        graph->SetNoiseValueY(value);
        // Without colour noise the chroma planes get strength 0 and only the luma plane gets the
        // value, so the noise stays grey.
        graph->SetNoiseValueUV(colour ? value : 0);
    }
}

void CBaseWnd::SetDeinterlace(int mode) {
    g_setting.nDeintMode = mode;
    if (CGraphMain* graph = m_pGraph) graph->SetDeinterlaceActive(mode);
}

// moveSlider is for calls that come from elsewhere than the slider. The slider's own handler
// passes 0 there, as its knob is already in place. SetContrast and SetSaturation work alike.
void CBaseWnd::SetBrightness(int value, BOOL moveSlider, BOOL showMessage) {
    g_setting.adjustBright = value;
    if (CGraphMain* graph = m_pGraph) graph->SetBright(value);
    if (moveSlider) SetSkinSliderPos(CID_SLIDER_BRIGHTNESS, value);
    if (showMessage) ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustBright"), value);
}

void CBaseWnd::SetContrast(int value, BOOL moveSlider, BOOL showMessage) {
    g_setting.adjustContrast = value;
    if (CGraphMain* graph = m_pGraph) graph->SetContrast(value);
    if (moveSlider) SetSkinSliderPos(CID_SLIDER_CONTRAST, value);
    if (showMessage) ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustContrast"), value);
}

void CBaseWnd::SetSaturation(int value, BOOL moveSlider, BOOL showMessage) {
    g_setting.adjustSaturation = value;
    if (CGraphMain* graph = m_pGraph) graph->SetSaturation(value);
    if (moveSlider) SetSkinSliderPos(CID_SLIDER_SATURATION, value);
    if (showMessage) ShowOsdMessage(0, mainwnd::StringTable(L"lang_AdjustSat"), value);
}

void CBaseWnd::SetHue(int value) {
    g_setting.adjustHue = value;
    if (CGraphMain* graph = m_pGraph) graph->SetHue(value);
}

// ---- flips and rotation ----

void CBaseWnd::SetFlipInput(BOOL on) {
    // Flips and mirrors exclude rotation, so switching one on ends the rotation first.
    // SetRotation(FALSE) does not touch the flips, so it does not call back into this setter.
    if (on && g_setting.bRotate) SetRotation(FALSE);
    g_setting.bFlipSrc = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetFlipSrc(g_setting.bFlipSrc);
}

void CBaseWnd::SetFlipOutput(BOOL on) {
    if (on && g_setting.bRotate) SetRotation(FALSE);
    g_setting.bFlipDst = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetFlipDst(g_setting.bFlipDst);
}

void CBaseWnd::SetMirrorInput(BOOL on) {
    if (on && g_setting.bRotate) SetRotation(FALSE);
    g_setting.bMirrorSrc = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetMirrorSrc(g_setting.bMirrorSrc);
}

void CBaseWnd::SetMirrorOutput(BOOL on) {
    if (on && g_setting.bRotate) SetRotation(FALSE);
    g_setting.bMirrorDst = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetMirrorDst(g_setting.bMirrorDst);
}

void CBaseWnd::SetRotation(BOOL on) {
    // Before a graph was built there is nothing to rotate: nothing is stored.
    CGraphMain* graph = m_pGraph;
    // The settings stay as they were too, so a rotation asked for too early is not remembered.
    if (!graph || !graph->HasGraph()) return;
    g_setting.bRotate = on ? 1 : 0;
    if (on) {
        // Each of these is called with FALSE, and the setters call SetRotation only when switching
        // on, so the two sides cannot call each other endlessly.
        if (g_setting.bFlipSrc) SetFlipInput(FALSE);
        if (g_setting.bFlipDst) SetFlipOutput(FALSE);
        if (g_setting.bMirrorSrc) SetMirrorInput(FALSE);
        if (g_setting.bMirrorDst) SetMirrorOutput(FALSE);
    }
    if (!graph->GetVideoFilter()) {
        // No filter has been built yet.
        std::fprintf(stderr, "ROTATE YVF FAIL\n");
        return;
    }
    if (m_wndVideo) {
        const int angle = g_setting.nRotateAngle;
        // The pan and scan state counts quarter turns: 90 gives 1, 180 gives 2 and 270 gives 3.
        // Rotation switched off, or another angle, gives 0.
        const int quarters = !on ? 0 : angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0;
        m_wndVideo->PanScan().rotation = quarters;
    }
    // The layout is worked out after the quarter turns are set.
    UpdateVideoLayout();
    RebuildVideoFilter();
    // The automatic sizes follow the width of the picture, so they are worked out again after the
    // layout and the filter. With automatic size off these calls leave the font sizes alone.
    SetMessageAutoSize(g_setting.bMsgAutoSize, g_setting.nCharsInMsgLine);
    SetSubtitleAutoSize(g_setting.bSubAutoSize, g_setting.nCharsInSubLine);
}

// ---- output ----

void CBaseWnd::SetResizeOption1(BOOL on) {
    // Stored first and then rebuilt without asking whether the value changed, so each call costs a
    // rebuild while a graph is at least stopped. SetResizeOption2 does the same.
    g_setting.bActiveResize = on ? 1 : 0;
    RebuildVideoFilter();
}

void CBaseWnd::SetResizeOption2(BOOL on) {
    g_setting.bActiveRatio = on ? 1 : 0;
    RebuildVideoFilter();
}

void CBaseWnd::SetOutputOffsetEnabled(BOOL on) {
    g_setting.bActiveOffet = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetOffetActive(g_setting.bActiveOffet);
}

void CBaseWnd::SetLumaOffsetX(int offset) {
    g_setting.offsetY_X = offset;
    if (CGraphMain* graph = m_pGraph) graph->SetOffsetY_X(offset);
}

void CBaseWnd::SetLumaOffsetY(int offset) {
    g_setting.offsetY_Y = offset;
    if (CGraphMain* graph = m_pGraph) graph->SetOffsetY_Y(offset);
}

void CBaseWnd::SetChromaOffsetX(int offset) {
    // One offset serves both chroma planes, so U and V always move together here.
    g_setting.offsetU_X = g_setting.offsetV_X = offset;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetOffsetU_X(offset);
        graph->SetOffsetV_X(offset);
    }
}

void CBaseWnd::SetChromaOffsetY(int offset) {
    g_setting.offsetU_Y = g_setting.offsetV_Y = offset;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetOffsetU_Y(offset);
        graph->SetOffsetV_Y(offset);
    }
}

void CBaseWnd::SetColorSpaceMode(int fourccChoice) {
    g_setting.iOutputFOURCC = fourccChoice;
    CGraphMain* graph = m_pGraph;
    int current = -1;
    // The filter's own answer decides and not the old setting, so choosing the same format again
    // still rebuilds if the filter is using another.
    if (StyleGraphAtLeastStopped(graph) && (FAILED(graph->GetOutputFOURCC(&current)) || current != fourccChoice))
        RebuildVideoFilter();
}

void CBaseWnd::SetVideoOutputOption(int colourKey) {
    // Compared before storing. There is no question to the graph here, so the old setting alone
    // decides on the rebuild.
    const bool changed = g_setting.dwColorKey != colourKey;
    g_setting.dwColorKey = colourKey;
    if (changed) RebuildVideoFilter();
}

BOOL CBaseWnd::SetDvdSubtitleGuard(BOOL flag) {
    g_setting.bBlockOutsideSubFilters = flag ? 1 : 0;
    // The caller gets its own flag back, not the 0 or 1 that was stored.
    return flag;
}

// ---- subtitle style, the layered subtitle position and the sync shift ----

namespace style_setters {

// A stored colour (0x00BBGGRR) with its transparency byte as 0xAARRGGBB.
uint32_t ArgbOf(COLORREF colour, BYTE transparency) {
    // Transparency and alpha run in opposite directions: 0 becomes 255 and 55 becomes 200. Red and
    // blue also change places, so 0x00112233 with transparency 0 gives 0xFF332211.
    const uint32_t alpha = 255u - transparency;
    return (alpha << 24) | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
           (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

SubtitleRenderStyle RenderStyleOf(const CGlobalSetting& s, int size) {
    SubtitleRenderStyle style{};
    const SFontStyle& f = s.subFontStyle;
    std::wcsncpy(style.face, f.szFont, 255);
    // wcsncpy writes no terminator when the name fills all 255 places, so the last place is set by
    // hand.
    style.face[255] = L'\0';
    style.size = size;
    // Bit 0 stands for a weight above 400 and bit 1 for italic, so a weight of 700 in italic gives
    // 3.
    style.flags = (f.Weight > 400 ? 1 : 0) | (f.Italic ? 2 : 0);
    style.charSpacing = s.subSpaceChar;
    style.lineSpacing = s.subSpaceLine;
    style.shadowDepth = static_cast<int>(f.ShadowDepth);
    style.outlineWidth = static_cast<float>(f.OutlineWidth);
    for (int i = 0; i < 3; ++i) style.colours[i] = ArgbOf(f.Color[i], f.Alpha[i]);
    style.reserved = 0;
    style.blur = f.Blur != 0 ? 1 : 0;
    return style;
}

} // namespace style_setters

int CBaseWnd::SubtitleStyleSize(const CGlobalSetting& setting) {
    int size = setting.subFontStyle.Size;
    if (CanScaleSubtitleToVideo() && m_wndVideo) {
        // The size follows the width of the picture on the screen.
        const RECT video = m_wndVideo->GetVideoRect();
        int source = m_wndVideo->GetVideoSize().cx;
        // A width below 1 would mean a division by zero. With -1 the result cannot be positive for
        // a picture of normal width, so the lower limit below makes it 12.
        if (source < 1) source = -1;
        // With 960 pixels on the screen for a picture 1920 wide, size 40 becomes 20. The product
        // is formed in long long so that it cannot overflow an int.
        size = static_cast<int>(static_cast<long long>(video.right - video.left) * size / source);
        // Scaled sizes do not go below 12, so cues in a small window do not shrink further. Sizes
        // that are not scaled skip this limit.
        if (size < 13) size = 12;
    }
    return size;
}

void CBaseWnd::ApplySubtitleStyle(CGlobalSetting* setting) {
    if (!setting || !m_pSubtitle) return;
    // The theme-font list is made by the first conversion of a style, and
    // every conversion registers the theme fonts again first.
    if (!CurrentThemeFontList()) BuildThemeFontList();
    RegisterThemeFont(L"");
    const SubtitleRenderStyle style = style_setters::RenderStyleOf(*setting, SubtitleStyleSize(*setting));
    const int centred = setting->subLeftAlign ? 0 : 1;
    m_pSubtitle->SetStyle(&style);
    m_pSubtitle->SetCentered(&centred);
    // The layered window may hold a subtitle object of its own, which has to get the same style
    // and alignment as the main one.
    if (m_pLayeredWnd && m_pLayeredWnd->Subtitle()) {
        m_pLayeredWnd->Subtitle()->SetStyle(&style);
        m_pLayeredWnd->Subtitle()->SetCentered(&centred);
    }
    // The refresh follows the new style, so that the graph draws the cues with it.
    if (CGraphMain* graph = m_pGraph) graph->RefreshSubtitle();
    if (m_wndVideo && m_wndVideo->m_hWnd) {
        // The video window gets the font with its stored size, not the size worked out by
        // SubtitleStyleSize.
        m_wndVideo->SetTextStyle(&setting->subFontStyle, CVideoWnd::kLayerSubtitle);
        if (m_wndVideo->IsSubtitleActive()) m_wndVideo->RepaintText(CVideoWnd::kLayerSubtitle);
    }
}

void CBaseWnd::SetSubtitleExPosY(int y, BOOL showMessage) {
    // This height is separate from subPosY and goes only to the layered window. The message pairs
    // it with the ordinary horizontal position.
    g_setting.subExPosY = y;
    if (m_pLayeredWnd) m_pLayeredWnd->RedrawLayer();
    if (showMessage) ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubPos"), g_setting.subPosX, y);
}

bool CBaseWnd::ShiftSubtitleSync(LONGLONG offset) {
    if (!m_pSubtitle) return false;
    m_pSubtitle->SetSyncOffset(offset);
    // Sending the current position again after the new offset lets the renderer pick the matching
    // cue at once.
    if (CGraphMain* graph = m_pGraph) graph->SetRendererSubtitleTime(graph->GetCurrentPosition());
    // The browser window lists times that depend on the offset, so its column is refreshed after
    // the change.
    if (m_pSubBrowserWnd) m_pSubBrowserWnd->m_wndView.RefreshSyncColumn();
    return true;
}
