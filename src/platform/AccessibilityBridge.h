#pragma once
// Qt's own accessibility bridge, which lets screen readers see Corkle's windows, asks the
// session's accessibility bus launcher whether accessibility is on when the first window is
// shown: on the main thread, waiting for each of two answers up to D-Bus's 25 s. A launcher that
// does not answer (stopped, hung) would hold the start for 50 s.

namespace corkle {

// How long the launcher has to answer before the first window: plenty for a launcher that runs,
// on a busy machine too, and short of a start anyone waits for.
constexpr int kAccessibilityLauncherWaitMs = 500;

// Asks the launcher the bridge's questions without blocking on them, and gives it `waitMs` to
// answer. When it answers, or no launcher runs, nothing changes: the bridge asks in its turn and
// screen readers see Corkle. When it does not, the bridge is made now without an accessibility
// bus, for this run, so that nothing waits for the launcher; Corkle's own reading of other
// programs asks the launcher again on its own terms. Call on the main thread once the
// application object is made, before the first widget. Returns whether the launcher answered.
bool keepAccessibilityBridgeFromWaiting(int waitMs = kAccessibilityLauncherWaitMs);

} // namespace corkle
