// Bars, video rectangle, half view and pan and scan of the video window.

#include "engine/VideoLayout.h"

namespace {

// The half of a side-by-side or top-and-bottom picture, as the picture is turned.
int HalfViewForOrientation(const PanScanParams& p) {
    // In CalcVideoDisplayRect, 1 to 4 show the left, right, top and bottom half; other values show
    // the whole picture and pass through unchanged.
    int half = p.halfView;
    switch (p.rotation) {
    // A clockwise quarter turn: the left half (1) ends up on top (3), and the top half (3) on the
    // right (2). Case 3 is the opposite turn.
    case 1: {
        static const int map[] = {0, 3, 4, 2, 1};
        return half >= 1 && half <= 4 ? map[half] : half;
    }
    case 2: {
        static const int map[] = {0, 2, 1, 4, 3};
        return half >= 1 && half <= 4 ? map[half] : half;
    }
    case 3: {
        static const int map[] = {0, 4, 3, 1, 2};
        return half >= 1 && half <= 4 ? map[half] : half;
    }
    default:
        // Flip and mirror count only without one of the three turns; each swaps its own pair of
        // halves, so both can apply.
        if (p.flipV) half = half == 3 ? 4 : half == 4 ? 3 : half;
        if (p.mirrorH) half = half == 1 ? 2 : half == 2 ? 1 : half;
        return half;
    }
}

} // namespace

// An override of 1, 2 or 3 gives 1, 0 or 2 whatever keepRatio says; any other value returns
// keepRatio unchanged.
int EffectiveAspectMode(int aspectOverride, int keepRatio) {
    switch (aspectOverride) {
    case 1:
        return 1;
    case 2:
        return 0;
    case 3:
        return 2;
    default:
        return keepRatio;
    }
}

// Each bar is the total of both sides. For a 16:9 picture in a 1000 x 1000 window, fitting gives
// vbar 1000 - 563 = 437; filling gives hbar 1000 - 1778 = -778, a negative bar for the part that
// overhangs the window.
bool CalcVideoBars(const VideoLayoutInput& in, int width, int height, bool fill, int* hbar, int* vbar,
                   int* windowNarrower) {
    int h = 0, v = 0, narrower = 0;
    auto store = [&] {
        if (hbar) *hbar = h;
        if (vbar) *vbar = v;
        if (windowNarrower) *windowNarrower = narrower;
    };
    // Sets the outputs to 0 first, so they are defined on every early return.
    store();
    if (!in.attached) return false;
    if (width == 0 || height == 0) return true;

    const double videoWidth = in.video.cx;
    const double videoHeight = in.video.cy;
    double num = 0, den = 0;
    double ratioX = 0, ratioY = 0;
    double displayWidth = 0;
    bool fixedWidth = false;
    switch (in.ratioOutputType) {
    case 0:
        ratioX = in.userRatio.cx;
        ratioY = in.userRatio.cy;
        num = videoWidth;
        den = videoHeight;
        break;
    // Corrects the width for a screen taken to be 4:3: on 1280 x 1024, a video 720 wide gets 720 *
    // 1280 * 3 / (1024 * 4) = 675. Case 2 does the same for 16:9.
    case 1:
        num = videoWidth * in.screen.cx * 3;
        den = videoHeight * in.screen.cy * 4;
        break;
    case 2:
        num = videoWidth * in.screen.cx * 9;
        den = videoHeight * in.screen.cy * 16;
        break;
    default:
        displayWidth = 720;
        fixedWidth = true;
        break;
    }
    if (!fixedWidth) {
        if (ratioX != 0 && ratioY != 0) {
            // A quarter turn swaps the sides of the user's ratio.
            const bool turned = in.panScan.rotation == 1 || in.panScan.rotation == 3;
            displayWidth = static_cast<int>(turned ? videoHeight * ratioY / ratioX : videoHeight * ratioX / ratioY);
        } else if (den > 0) {
            displayWidth = static_cast<int>(videoHeight * num / den);
        } else {
            displayWidth = 720;
        }
    }
    // Guards the divisions below, which use both values as divisors.
    if (displayWidth <= 0 || videoHeight <= 0) return false;
    const double aspect = displayWidth / videoHeight;
    if (static_cast<double>(width) / height > aspect) {
        narrower = 0;
        if (fill)
            v = height - static_cast<int>(videoHeight / displayWidth * width + 0.5);
        else
            h = width - static_cast<int>(height * aspect + 0.5);
    } else {
        narrower = 1;
        if (fill)
            h = width - static_cast<int>(height * aspect + 0.5);
        else
            v = height - static_cast<int>(videoHeight / displayWidth * width + 0.5);
    }
    store();
    return true;
}

RECT CalcVideoDisplayRect(const VideoLayoutInput& in, int width, int height, int mode) {
    if (!in.attached) return RECT{-1, -1, -1, -1};
    RECT r{0, 0, width, height};
    int hbar = 0, vbar = 0;
    // Mode 1 fits, mode 2 fills, and any other mode, or a failed calculation, uses the whole
    // window.
    const bool barred = (mode == 1 || mode == 2) && CalcVideoBars(in, width, height, mode == 2, &hbar, &vbar, nullptr);
    if (barred) r = RECT{hbar / 2, vbar / 2, width - hbar / 2, height - vbar / 2};
    // Measured before the half view doubles the rectangle, so the pan and scan percentages refer
    // to the undoubled size.
    const int vw = r.right - r.left;
    const int vh = r.bottom - r.top;

    // Doubles the rectangle away from the wanted half, so that the other half falls beyond the
    // area computed above.
    switch (HalfViewForOrientation(in.panScan)) {
    case 1:
        r.right += vw;
        break;
    case 2:
        r.left -= vw;
        break;
    case 3:
        r.bottom += vh;
        break;
    case 4:
        r.top -= vh;
        break;
    default:
        break;
    }

    if (mode == 1 && barred) {
        const PanScanParams& p = in.panScan;
        if (p.posX != 100) {
            // 100 percent is the neutral position: with vw 800, a posX of 110 moves the picture 80
            // to the right.
            const int dx = vw * p.posX / 100 - vw;
            r.left += dx;
            r.right += dx;
        }
        if (p.posY != 100) {
            const int dy = vh * p.posY / 100 - vh;
            r.top += dy;
            r.bottom += dy;
        }
        if (p.sizeX != 100) {
            // The change is split over both sides to keep the centre: with vw 800, a sizeX of 120
            // adds 80 on each side.
            const int d = (vw * p.sizeX / 100 - vw) / 2;
            r.left -= d;
            r.right += d;
        }
        if (p.sizeY != 100) {
            const int d = (vh * p.sizeY / 100 - vh) / 2;
            r.top -= d;
            r.bottom += d;
        }
    }
    return r;
}

bool CalcLogoFitBars(int logoWidth, int logoHeight, int width, int height, int* hbar, int* vbar) {
    if (hbar) *hbar = 0;
    if (vbar) *vbar = 0;
    if (logoWidth <= 0 || logoHeight <= 0 || width <= 0 || height <= 0) return false;
    // At most one bar is set, again as the total of both sides: a 400 x 300 logo in 1000 x 600
    // gives hbar 1000 - 800 = 200.
    if (static_cast<double>(width) / height > static_cast<double>(logoWidth) / logoHeight) {
        if (hbar) *hbar = width - static_cast<int>(static_cast<double>(height) * logoWidth / logoHeight);
    } else {
        if (vbar) *vbar = height - static_cast<int>(static_cast<double>(logoHeight) / logoWidth * width);
    }
    return true;
}
