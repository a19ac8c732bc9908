#pragma once
// Whether the display the environment names answers, so that a stale DISPLAY falls back
// to the terminal instead of ending the program inside Qt's start-up.
namespace app {

/// False only when DISPLAY or WAYLAND_DISPLAY names a local socket that does not accept
/// a connection; a remote display or anything it cannot tell is taken as there.
bool displayAnswers();

}  // namespace app
