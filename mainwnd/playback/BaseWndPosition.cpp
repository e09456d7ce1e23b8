// The play position and duration as the handlers read them, in seconds.

#include "mainwnd/BaseWnd.h"

double CBaseWnd::GetPositionSeconds() {
    return static_cast<double>(GraphPosition()) / 10000000.0;
}

double CBaseWnd::GetDurationSeconds() {
    const LONGLONG duration = GraphDuration();
    return duration > 0 ? static_cast<double>(duration) / 10000000.0 : 0.0;
}
