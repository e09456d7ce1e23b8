#include "filters/yvf/YvfSettings.h"

namespace yvf {

YvfSettings::YvfSettings() {
    subFontStyle.SetDefaults();
    MsgFontStyle.SetDefaults();
    WaterMarkFontStyle.SetDefaults();
}

} // namespace yvf
