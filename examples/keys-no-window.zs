# Keys while no window is active: Windows 3.1 hands them to a task for no
# window (to= names it), and the hook finds no window to look up. On Win32 a
# key goes to a window, or to none when no window is active, so this story
# runs only on the simulated Windows.

heading An application with a child control, both watched
task app
task tutor
window app.main
window app.edit parent=app.main
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.edit tutor.main WM_USER+1 0 0
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 0 0

heading No active window: every key passes on
activate none
key C to=app
expect passed 0 WM_KEYDOWN
expect no posted
