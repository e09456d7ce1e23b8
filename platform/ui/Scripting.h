#pragma once
// The scripted answers of tests (UiLayer.h), for the modal pieces of the layer.

#include "platform/ui/UiLayer.h"

#include <optional>

namespace vek::ui::detail {

using MenuShownRecord = vek::ui::testing::MenuShown;

bool ScriptedOnly();
// Each records what was shown and answers the queued answer, when there is one.
std::optional<int> ScriptedMessageBox(const vek::ui::testing::MessageBoxShown& shown);
std::optional<vek::ui::testing::FileDialogAnswer> ScriptedFileDialog(const vek::ui::testing::FileDialogShown& shown);
// The outer optional: whether an answer was queued; the inner: the folder or a cancel.
std::optional<std::optional<std::wstring>> ScriptedFolder();
void RecordFolder(const vek::ui::testing::FolderShown& shown);
std::optional<std::optional<COLORREF>> ScriptedColor(const vek::ui::testing::ColorShown& shown);
std::optional<UINT> ScriptedMenuChoice(HMENU menu, const MenuShownRecord& shown);

} // namespace vek::ui::detail
