#include "filters/yvf/YvfSettings.h"

#include "filters/yvf/DesktopTargets.h"
#include "filters/yvf/PictureFileDecoder.h"
#include "filters/yvf/TextImageMaker.h"

namespace yvf {

YvfSettings::YvfSettings() {
    subFontStyle.SetDefaults();
    MsgFontStyle.SetDefaults();
    WaterMarkFontStyle.SetDefaults();
    // Text and pictures are drawn by the drawing layer, and captures reach the
    // desktop, unless the host (or a test) puts others in their place.
    services.textImageMaker = std::make_shared<GdiTextImageMaker>();
    services.pictureDecoder = std::make_shared<GdiPictureFileDecoder>();
    services.desktop = std::make_shared<DesktopTargets>();
}

} // namespace yvf
