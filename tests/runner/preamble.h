// The opening of the scripts the runner's tests tell: lines 1 to 7, a watched
// application window and its tutor, each task driven by the script.
#pragma once

namespace runnertest {

inline constexpr const char* kWatchedApp =
    "task app\n"
    "task tutor\n"
    "window app.main\n"
    "window tutor.main\n"
    "load tutor\n"
    "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 7 0\n"
    "activate app.main\n";

}  // namespace runnertest
