#pragma once
// The dialog templates of the layered windows and of their settings dialog,
// registered with the program's resources on first use.

namespace skin_layered {

inline constexpr int kTemplateLayered = 2826; // overlay and notification windows
inline constexpr int kTemplateShadow = 2839;  // snap preview
inline constexpr int kTemplateSetting = 2841; // clock and logo settings
void RegisterLayeredTemplates();

} // namespace skin_layered
