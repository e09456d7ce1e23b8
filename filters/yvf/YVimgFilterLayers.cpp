/*
 * Turns text, bitmaps and overlay items into planes with blending weights, placed and time-stamped
 * as items of an ImageOverlay stage. On one path BuildTextLayerRecord takes a snapshot of the
 * settings and Draw uses up the pending text or bitmap, which is then kept as the last one for
 * later redraws. On the other, DrawItems lays out the groups first, then goes through the pictures
 * and the texts, each list under its manager's lock. Work is done only on change: Draw needs
 * something pending, a picture needs a new opacity and a text its needsDrawing flag.
 */
#include "filters/yvf/YVimgFilterLayers.h"

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/YvfSettings.h"
#include "subtitle/PictureBands.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace yvf {

namespace {
int RoundHalfUp(double v) {
    // The cast cuts toward zero, so this rounds to the nearest integer from -0.5 upwards: 2.5
    // gives 3.
    return static_cast<int>(v + 0.5);
}

struct Band {
    int left = 0, top = 0, right = 0, bottom = 0; // picture rows from the top
};

// The parts of a 32-bit subtitle picture that hold anything, as the whole
// picture would be cut to a box of boxW x boxH (cw x ch, even sides): bands on
// even coordinates with a margin of two pixels, so that their chroma samples
// are those of the whole picture. False for a picture that is not drawn
// unscaled from its corner (it is then made whole).
bool FindBitmapBands(const BITMAPINFOHEADER* dib, int boxW, int boxH, int& cw, int& ch,
                     std::vector<Band>& bands) {
    DibLayout layout;
    if (!dib || !GetDibLayout(dib, layout) || dib->biBitCount != 32 || boxW < 2 || boxH < 2) return false;
    const int w = dib->biWidth, h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    // The box side and the picture side are both made even, because a chroma sample covers two
    // pixels each way. A 721-wide picture in a 650-wide box is cut to 650, in an 800-wide box to
    // 720.
    cw = std::min(w, boxW & ~1) & ~1;
    ch = std::min(h, boxH & ~1) & ~1;
    if (cw < 2 || ch < 2) return false;
    const bool bottomUp = dib->biHeight > 0;
    const auto* bits = reinterpret_cast<const uint8_t*>(dib) + layout.PixelOffset();
    // Only the kept columns are searched, but all h rows: in a bottom-up DIB the cut rows come
    // first in memory, so the row flip below needs the full height.
    for (const vek::subtitle::PictureBand& found :
         vek::subtitle::FindPictureBands(bits, cw, h, static_cast<ptrdiff_t>(layout.rowBytes))) {
        Band b;
        b.left = found.left;
        b.right = found.right;
        // Bands are found in memory order. For bottom-up rows the two ends change places: with h =
        // 100, stored rows 10 to 20 are picture rows 80 to 90.
        b.top = bottomUp ? h - found.bottom : found.top;
        b.bottom = bottomUp ? h - found.top : found.bottom;
        // Left and top round down and right and bottom round up, so the margin is at least two
        // pixels: columns 7 to 11 become 4 to 14. The clamps keep the band inside the cut picture.
        b.left = std::max(0, (b.left - 2) & ~1);
        b.top = std::max(0, (b.top - 2) & ~1);
        b.right = std::min(cw, (b.right + 3) & ~1);
        b.bottom = std::min(ch, (b.bottom + 3) & ~1);
        // A band wholly below the cut ends up with its bottom above its top and is dropped here.
        if (b.right - b.left >= 2 && b.bottom - b.top >= 2) bands.push_back(b);
    }
    // True with no bands means an empty picture: the caller then draws nothing and does not fall
    // back to making it whole.
    return true;
}

// The pixels of a band of a 32-bit DIB, top row first.
bool CopyBitmapBand(const BITMAPINFOHEADER* dib, const Band& band, PixelBlock& block) {
    DibLayout layout;
    if (!GetDibLayout(dib, layout)) return false;
    const int h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    const bool bottomUp = dib->biHeight > 0;
    const auto* bits = reinterpret_cast<const uint8_t*>(dib) + layout.PixelOffset();
    block.width = band.right - band.left;
    block.height = band.bottom - band.top;
    block.pixels.resize(size_t(block.width) * block.height * 4);
    for (int y = band.top; y < band.bottom; ++y) {
        const uint8_t* row = bits + layout.rowBytes * size_t(bottomUp ? h - 1 - y : y);
        std::memcpy(block.pixels.data() + size_t(y - band.top) * block.width * 4, row + size_t(band.left) * 4,
                    size_t(block.width) * 4);
    }
    return true;
}
} // namespace

TextLayerRecord BuildTextLayerRecord(YvfSettings& s, int kind) {
    TextLayerRecord r;
    switch (kind) {
    case TextLayerSubtitles:
        r.active = s.SubActive, r.posX = s.SubPosX, r.posY = s.SubPosY;
        r.marginX = s.SubMarginX, r.marginY = s.SubMarginY;
        r.leftAlign = s.SubLeftAlign, r.charSpacing = s.SubSpaceChar, r.lineSpacing = s.SubSpaceLine;
        break;
    case TextLayerMessage:
        r.active = s.MsgActive, r.posX = s.MsgPosX, r.posY = s.MsgPosY;
        r.marginX = s.MsgMarginX, r.marginY = s.MsgMarginY;
        r.leftAlign = 1, r.charSpacing = s.MsgSpaceChar, r.lineSpacing = s.MsgSpaceLine;
        break;
    default:
        r.active = s.WaterMarkActive, r.posX = s.WaterMarkPosX, r.posY = s.WaterMarkPosY;
        r.marginX = s.WaterMarkMarginX, r.marginY = s.WaterMarkMarginY;
        r.leftAlign = 1, r.charSpacing = s.WaterMarkSpaceChar, r.lineSpacing = s.WaterMarkSpaceLine;
        break;
    }
    {
        // The font styles are copied under textLock, so the record holds its own copy and drawing
        // can go on without the lock.
        std::lock_guard<std::mutex> guard(s.textLock);
        r.font.CopyFrom(kind == TextLayerSubtitles
                            ? s.subFontStyle
                            : (kind == TextLayerMessage ? s.MsgFontStyle : s.WaterMarkFontStyle));
    }
    // Reading and clearing the flag is one atomic step, so a redraw requested after it stays set
    // for the next record.
    r.redraw = s.redraw[kind >= 0 && kind < 3 ? kind : 0].exchange(0);
    r.mode3D = s.mode3D, r.sideBySide = s.sideBySide;
    r.frameTime = s.frameTime;
    r.textMaker = s.services.textImageMaker.get();
    return r;
}

void YVimgFilterSubtitles::Draw(const TextLayerRecord& r, ImageOverlay* stage) {
    if (!stage) return;
    // What is pending stays pending while the layer is inactive, and is drawn by the first call
    // that finds it active again.
    if (!r.active) {
        stage->RemoveAll();
        return;
    }
    struct Area {
        int left, top, right, bottom;
    };
    std::vector<Area> areas;
    // In 3D each eye has its own half of the layer, and the same content is laid into both halves.
    if (!r.mode3D)
        areas.push_back({0, 0, width, height});
    else if (r.sideBySide)
        areas = {{0, 0, width / 2, height}, {width / 2, 0, width, height}};
    else
        areas = {{0, 0, width, height / 2}, {0, height / 2, width, height}};
    // A redraw makes the last content pending again, unless newer content already waits, which
    // then wins.
    if (r.redraw) {
        if (pendingText.empty()) pendingText = lastText;
        if (pendingBitmap.empty()) pendingBitmap = lastBitmap;
        stage->RemoveAll();
    }
    // Keys restart at firstKey on each call and run on through all areas and sets, so no two items
    // of one drawing share a key.
    int64_t key = firstKey;
    auto place = [&](const TextLayerRecord& rec, int aw, int ah, int mx, int my, int tw, int th, int& x,
                     int& y) {
        int boxW = aw - 2 * mx, boxH = ah - 2 * my;
        // The centre goes to the given percentage of the free area, then the item is pushed inside
        // the margins. With aw = 720, mx = 36, posX = 50 and tw = 200 this is 324 + 36 - 100 =
        // 260. The far margin is applied last, so an item wider than the free area sticks out at
        // the left or top, unlike in PlaceItem.
        x = std::max(mx, RoundHalfUp(rec.posX * double(boxW) / 100.0) + mx - tw / 2);
        x = std::min(x, aw - mx - tw);
        y = std::max(my, RoundHalfUp(rec.posY * double(boxH) / 100.0) + my - th / 2);
        y = std::min(y, ah - my - th);
    };
    if (!pendingText.empty()) {
        stage->RemoveAll();
        for (const Area& a : areas) {
            int aw = a.right - a.left, ah = a.bottom - a.top;
            TextStyle style = BuildTextStyle(pendingText, r.font, r.charSpacing, r.lineSpacing, r.leftAlign,
                                             r.mode3D != 0, r.sideBySide != 0);
            int mx = RoundHalfUp(aw * r.marginX / 100.0), my = RoundHalfUp(ah * r.marginY / 100.0);
            int boxW = aw - 2 * mx, boxH = ah - 2 * my;
            int size[2] = {0, 0};
            std::vector<PlaneVector> planeSets, weightSets;
            if (!r.textMaker ||
                !r.textMaker->Make(style, boxW & ~1, boxH & ~1, size, planeSets, weightSets, pixelAspect))
                continue;
            int x, y;
            place(r, aw, ah, mx, my, size[0], size[1], x, y);
            size_t sets = std::min(planeSets.size(), weightSets.size());
            for (size_t i = 0; i < sets; ++i) {
                // When the text maker gives two sets, the first is shifted right and down by the
                // shadow depth and the second stays at the text position. A single set is not
                // shifted.
                int d = (sets == 2 && i == 0) ? style.font.shadowDepth : 0;
                OverlayItem item;
                item.planes = std::move(planeSets[i]);
                item.weights = std::move(weightSets[i]);
                item.x = a.left + x + d, item.y = a.top + y + d;
                item.width = size[0], item.height = size[1];
                item.start = r.frameTime, item.end = INT64_MAX;
                stage->SetItem(key++, std::move(item));
            }
        }
        // The text counts as used even if the maker failed for an area, so it is not tried again
        // until a redraw or a new text.
        lastText = pendingText;
        pendingText.clear();
    }
    if (!pendingBitmap.empty()) {
        // A bitmap is handled after the text and clears the stage, so when both are pending only
        // the bitmap remains.
        stage->RemoveAll();
        auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(pendingBitmap.data());
        for (const Area& a : areas) {
            int aw = a.right - a.left, ah = a.bottom - a.top;
            int mx = RoundHalfUp(aw * r.marginX / 100.0), my = RoundHalfUp(ah * r.marginY / 100.0);
            int boxW = aw - 2 * mx, boxH = ah - 2 * my;
            if (!r.mode3D) {
                // Placed as a whole, made and blended only where it holds anything.
                std::vector<Band> bands;
                int cw = 0, ch = 0;
                if (FindBitmapBands(dib, boxW, boxH, cw, ch, bands)) {
                    int x, y;
                    place(r, aw, ah, mx, my, cw, ch, x, y);
                    for (const Band& band : bands) {
                        OverlayItem item;
                        PixelBlock block;
                        if (!CopyBitmapBand(dib, band, block) ||
                            !ToOverlayPlanes(1.0f, block.pixels.data(), block.width, block.height,
                                             item.planes, item.weights))
                            continue;
                        item.x = a.left + x + band.left, item.y = a.top + y + band.top;
                        item.width = block.width, item.height = block.height;
                        item.start = r.frameTime, item.end = INT64_MAX;
                        stage->SetItem(key++, std::move(item));
                    }
                    // The bands have replaced the whole picture for this area. Only 3D pictures,
                    // and those FindBitmapBands refuses, go on to the ImageMaker below.
                    continue;
                }
            }
            int bw = dib->biWidth, bh = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
            // The full source is squeezed into a target of half the width or half the height,
            // matching the halved area of each eye.
            if (r.mode3D) {
                if (r.sideBySide)
                    bw /= 2;
                else
                    bh /= 2;
            }
            ImageMaker maker(boxW, boxH);
            RECT source = {0, 0, dib->biWidth, dib->biHeight < 0 ? -dib->biHeight : dib->biHeight};
            RECT dest = {0, 0, bw, bh};
            OverlayItem item;
            if (!maker.MakePlanesFromDib(dib, true, source, dest, 1.0f, item.planes, item.weights)) continue;
            // The size is read back from dest after the call, not taken from bw and bh, so that
            // placing follows whatever rectangle the maker left there.
            int cw = dest.right - dest.left, ch = dest.bottom - dest.top;
            int x, y;
            place(r, aw, ah, mx, my, cw, ch, x, y);
            item.x = a.left + x, item.y = a.top + y;
            item.width = cw, item.height = ch;
            item.start = r.frameTime, item.end = INT64_MAX;
            stage->SetItem(key++, std::move(item));
        }
        // The buffers change places: the next picture is copied into memory already in use.
        lastBitmap.swap(pendingBitmap);
        // After the swap this buffer holds the picture before last. Unless emptied it would be
        // taken for a new one on the next call; clearing keeps its memory for reuse.
        pendingBitmap.clear();
    }
}

void PlaceItem(int W, int H, int posX, int posY, int marginX, int marginY, int& w, int& h, int& x, int& y) {
    int mx = RoundHalfUp(W * double(marginX) / 100.0), my = RoundHalfUp(H * double(marginY) / 100.0);
    // The sizes are references, so the caller gets the filled-in values back. They must be settled
    // before the centring below uses them.
    if (w == 0) w = W - 2 * mx;
    if (h == 0) h = H - 2 * my;
    x = RoundHalfUp((W - 2 * mx) * double(posX) / 100.0) + mx - w / 2;
    // The near margin is applied last and wins when the item does not fit. With W = 720, marginX =
    // 5, posX = 100 and w = 200, the centred x of 584 is pulled back to 720 - 36 - 200 = 484.
    x = std::min(x, W - mx - w);
    x = std::max(x, mx);
    y = RoundHalfUp((H - 2 * my) * double(posY) / 100.0) + my - h / 2;
    y = std::min(y, H - my - h);
    y = std::max(y, my);
}

float LayerScale(int W, int H, int refWidth, int refHeight) {
    // One factor serves both directions, and the reference height counts only when there is no
    // reference width: a layer 1920 wide with refWidth 1280 gives 1.5 whatever its height.
    if (refWidth > 0) return float(W) / float(refWidth);
    if (refHeight > 0) return float(H) / float(refHeight);
    return 1.0f;
}

namespace {

std::map<int, OverlayGroupPlace> LayOutGroups(COverlayGroupMgr& groups, int W, int H) {
    std::map<int, OverlayGroupPlace> out;
    // The places are returned as copies, so the group lock is released before the item lists are
    // locked.
    std::lock_guard<std::mutex> guard(groups.Lock());
    for (auto& g : groups.Items()) {
        OverlayGroupPlace p;
        p.scale = LayerScale(W, H, g->refWidth, g->refHeight);
        p.w = int(g->width * p.scale);
        p.h = int(g->height * p.scale);
        // A group whose scaled width or height is 0 comes back with the free area as its size.
        PlaceItem(W, H, g->posX, g->posY, g->marginX, g->marginY, p.w, p.h, p.x, p.y);
        p.active = g->active;
        p.height = g->height;
        out[GroupKey(g->id)] = p;
    }
    return out;
}

bool MaskIsLowerHalf(const wchar_t* mask) {
    // The mask text doubles as a flag. When its first character is this letter, the mask is taken
    // from the lower half of the picture itself and no mask file is opened.
    return mask[0] == L'm';
}

bool IsEmptyRect(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

bool YVimgFilterOverlay::GetGroupRect(YvfSettings& settings, int groupId, RECT& rect) {
    // Laid out afresh with the same function DrawItems uses, so the rectangle agrees with where
    // the items go for the current settings.
    auto groups = LayOutGroups(settings.groupOverlays, width, height);
    auto it = groups.find(groupId);
    if (it == groups.end()) return false;
    const OverlayGroupPlace& g = it->second;
    rect = {g.x, g.y, g.x + g.w, g.y + g.h};
    return true;
}

OverlayItemBox YVimgFilterOverlay::LayoutImage(const COverlayImage& pic, const OverlayGroupPlace* group,
                                               IPictureFileDecoder* decoder, int& a, int& b) const {
    const int W = width, H = height;
    a = pic.width, b = pic.height;
    // The picture is measured only when neither side was given; one given side is enough to skip
    // it.
    if (a < 1 && b < 1) {
        if (pic.picturePath[0] != 0)
            GetImageFileSize(decoder, pic.picturePath, a, b);
        else if (pic.pictureDib)
            a = pic.pictureDib->biWidth, b = std::abs(pic.pictureDib->biHeight);
    }
    // Given and measured sizes alike are taken to span picture and mask together, so the height is
    // halved in both cases.
    if (MaskIsLowerHalf(pic.mask)) b /= 2;
    OverlayItemBox box;
    if (group) {
        const OverlayGroupPlace& g = *group;
        box.width = int(a * g.scale), box.height = int(b * g.scale);
        // Positions inside a group are offset by 100: posX = 100 is the group's left edge, and 120
        // at scale 1.5 lies 30 pixels to the right of it. Smaller values are held at the edge;
        // nothing limits the right or bottom side. Margins and sizeMode play no part in a group.
        box.x = std::max(g.x, int(g.x + (pic.posX - 100) * g.scale));
        box.y = std::max(g.y, int(g.y + (pic.posY - 100) * g.scale));
        return box;
    }
    float s = LayerScale(W, H, pic.refWidth, pic.refHeight);
    // Modes 1 to 3 stretch the width, the height or both to the layer, and the side that is not
    // stretched keeps its unscaled size. Only the default applies the scale.
    switch (pic.sizeMode) {
    case 1:
        box.width = W, box.height = b;
        break;
    case 2:
        box.width = a, box.height = H;
        break;
    case 3:
        box.width = W, box.height = H;
        break;
    default:
        box.width = int(a * s), box.height = int(b * s);
        break;
    }
    PlaceItem(W, H, pic.posX, pic.posY, pic.marginX, pic.marginY, box.width, box.height, box.x, box.y);
    return box;
}

OverlayItemBox YVimgFilterOverlay::LayoutText(const COverlayText& txt, const OverlayGroupPlace* group) const {
    const int W = width, H = height;
    OverlayItemBox box;
    if (group) {
        const OverlayGroupPlace& g = *group;
        // Without a height of its own the text takes the group's reference height. That is still
        // unscaled, so it goes through the same scaling as a given height.
        int boxHeight = txt.boxHeight ? txt.boxHeight : g.height;
        box.x = std::max(g.x, int(g.x + (txt.posX - 100) * g.scale));
        box.y = std::max(g.y, int(g.y + (txt.posY - 100) * g.scale));
        box.width = int(txt.boxWidth * g.scale), box.height = int(boxHeight * g.scale);
        return box;
    }
    float s = LayerScale(W, H, txt.refWidth, txt.refHeight);
    int boxHeight = txt.boxHeight ? txt.boxHeight : H;
    box.width = int(txt.boxWidth * s), box.height = int(boxHeight * s);
    PlaceItem(W, H, txt.posX, txt.posY, txt.marginX, txt.marginY, box.width, box.height, box.x, box.y);
    return box;
}

void YVimgFilterOverlay::DrawItems(YvfSettings& settings, ImageOverlay* stage) {
    if (!stage) return;
    int W = width, H = height;
    int64_t now = settings.frameTime;
    IPictureFileDecoder* decoder = settings.services.pictureDecoder.get();
    ITextImageMaker* textMaker = settings.services.textImageMaker.get();
    auto groups = LayOutGroups(settings.groupOverlays, W, H);

    {
        std::lock_guard<std::mutex> guard(settings.imageOverlays.Lock());
        for (auto& item : settings.imageOverlays.Items()) {
            COverlayImage& pic = *item;
            auto group = groups.find(GroupKey(pic.groupId));
            bool inGroup = GroupKey(pic.groupId) != -1 && group != groups.end();
            if (inGroup && !group->second.active) {
                stage->RemoveItem(pic.id);
                // Zero never equals an opacity that gets drawn, so resetting it makes the picture
                // be drawn again once its group is active.
                pic.lastOpacity = 0;
                continue;
            }
            bool hasPath = pic.picturePath[0] != 0;
            if (!pic.pictureDib && !hasPath) continue;
            if (now < pic.start || now > pic.end) {
                pic.lastOpacity = 0;
                continue;
            }
            // Kept within 16 bits to match the division by 65535 below, and held in 64 bits
            // because the fade product reaches about 6.5e11.
            int64_t o = pic.opacity & 0xFFFF;
            if (pic.fade) {
                // The fade is linear over 10000000 time units at either end, and fading in has
                // precedence when the item is too short for both. A full opacity of 65535, 2500000
                // units after the start, gives 16383.
                if (now - pic.start < 10000000)
                    o = o * (now - pic.start) / 10000000;
                else if (pic.end - now < 10000000)
                    o = o * (pic.end - now) / 10000000;
            }
            // An unchanged opacity means the stage already has this picture, so a picture without
            // a fade is made once and a fading one at each new step.
            if (o == 0 || o == pic.lastOpacity) continue;
            // Stored before the picture is made, so one that cannot be made is not tried again on
            // every frame.
            pic.lastOpacity = static_cast<uint16_t>(o);

            int a = 0, b = 0;
            const OverlayItemBox box = LayoutImage(pic, inGroup ? &group->second : nullptr, decoder, a, b);
            const bool lowerHalfMask = MaskIsLowerHalf(pic.mask);
            const int x = box.x, y = box.y, w = box.width, h = box.height;
            RECT source = IsEmptyRect(pic.sourceRect) ? RECT{0, 0, a, b} : pic.sourceRect;
            ImageMaker maker(W, H);
            OverlayItem overlay;
            bool hasMask = pic.mask[0] != 0 || pic.maskDib;
            if (hasMask) {
                PixelBlock maskPicture, block;
                RECT maskSource = source;
                bool got = false;
                if (lowerHalfMask) {
                    // b is already the halved height: in a file 960 rows high the picture is rows
                    // 0 to 480 and the mask rows 480 to 960.
                    maskSource.top += b, maskSource.bottom += b;
                    got = ImageMaker::LoadFileToCanvas(decoder, pic.picturePath, maskPicture);
                } else if (pic.mask[0] != 0) {
                    got = ImageMaker::LoadFileToCanvas(decoder, pic.mask, maskPicture);
                } else {
                    got = ImageMaker::LoadDibToCanvas(pic.maskDib, false, maskPicture);
                }
                if (!got) maskPicture = PixelBlock{};
                RECT dest = {x, y, x + w, y + h};
                // The mask comes first because the picture calls below are handed overlay.weights
                // with the mask's values already in it.
                if (maker.DrawToCanvas(maskPicture, maskSource, dest, block))
                    MaskWeightPlanes(block, overlay.weights);
            }
            RECT dest = {x, y, x + w, y + h};
            float opacity = float(o) / 65535.0f;
            bool made = hasPath ? maker.MakePlanesFromFile(decoder, pic.picturePath, source, dest, opacity,
                                                           overlay.planes, overlay.weights)
                                : maker.MakePlanesFromDib(pic.pictureDib, false, source, dest, opacity,
                                                          overlay.planes, overlay.weights);
            if (!made) continue;
            overlay.x = dest.left, overlay.y = dest.top;
            overlay.width = dest.right - dest.left, overlay.height = dest.bottom - dest.top;
            overlay.start = pic.start, overlay.end = pic.end;
            stage->SetItem(pic.id, std::move(overlay));
        }
    }

    // The picture lock ended with the block above, so the two item locks are never held together
    // here.
    std::lock_guard<std::mutex> guard(settings.textOverlays.Lock());
    for (auto& item : settings.textOverlays.Items()) {
        COverlayText& txt = *item;
        auto group = groups.find(GroupKey(txt.groupId));
        bool inGroup = GroupKey(txt.groupId) != -1 && group != groups.end();
        if (inGroup && !group->second.active) {
            // Hidden with its group, and drawn again when the group comes back.
            stage->RemoveItem(TextKey(txt.id, 0));
            stage->RemoveItem(TextKey(txt.id, 1));
            txt.needsDrawing = 1;
            continue;
        }
        // Texts do not fade, so one drawing lasts for the whole time range that is passed to the
        // stage with it.
        if (now < txt.start || now > txt.end || !txt.needsDrawing) continue;
        TextStyle style = BuildTextStyle(std::wstring(txt.text, wcsnlen(txt.text, 260)), txt.font, 0, 0,
                                         txt.leftAlign, false, false);
        const OverlayItemBox box = LayoutText(txt, inGroup ? &group->second : nullptr);
        const int x = box.x, y = box.y, bw = box.width, bh = box.height;
        int size[2] = {0, 0};
        std::vector<PlaneVector> planeSets, weightSets;
        if (textMaker && textMaker->Make(style, bw & ~1, bh & ~1, size, planeSets, weightSets, pixelAspect)) {
            size_t sets = std::min(planeSets.size(), weightSets.size());
            for (size_t i = 0; i < sets; ++i) {
                int d = (sets == 2 && i == 0) ? style.font.shadowDepth : 0;
                OverlayItem overlay;
                overlay.planes = std::move(planeSets[i]);
                overlay.weights = std::move(weightSets[i]);
                overlay.x = x + d, overlay.y = y + d;
                overlay.width = size[0], overlay.height = size[1];
                overlay.start = txt.start, overlay.end = txt.end;
                stage->SetItem(TextKey(txt.id, int(i)), std::move(overlay));
            }
        }
        // Cleared even when no text maker is set or it failed, so such a text is not retried on
        // each frame.
        txt.needsDrawing = 0;
    }
}

} // namespace yvf
