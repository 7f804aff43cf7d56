# The keyboard: every keystroke while the active window is watched.

heading An application with a child control
task app
task tutor
window app.main
window app.edit parent=app.main
window tutor.main
load tutor
activate app.main

heading A permission on the child control catches clicks on it, not the keys typed into it
call tutor TUTOR_PUSHPERMISSION app.edit tutor.main WM_USER+1 0 0
click app.edit
expect swallowed app.edit WM_LBUTTONDOWN
key A
expect no swallowed
expect received app.main WM_KEYDOWN

heading On the active window itself: down, autorepeat and up are each swallowed and notified
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 0 0
key B repeat=2
expect received tutor.main WM_USER+2 times=4
expect no received app.main
keydown VK_RETURN
expect swallowed app.main WM_KEYDOWN
keyup VK_RETURN
expect swallowed app.main WM_KEYUP

note Keys while no window is active: keys-no-window.zs.
