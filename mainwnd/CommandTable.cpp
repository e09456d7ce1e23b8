#include "mainwnd/CommandTable.h"

namespace mainwnd {

std::vector<std::span<const CommandRow>> ExtraCommandRows() {
    return {HandlerCommandRows(), RepeatCommandRows(), TransportCommandRows(), PlayPauseCommandRows(), SizeCommandRows(), StateCommandRows(), PanScanCommandRows()};
}

} // namespace mainwnd
