# The mouse: which messages are swallowed, which pass on.

heading A watched window
task app
task tutor
window app.main
window app.other
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
activate app.main

heading Presses of every button, in the client and the non-client area, are swallowed
click app.main button=right
expect swallowed app.main WM_RBUTTONDOWN
expect passed app.main WM_RBUTTONUP
click app.main button=middle area=nc
expect swallowed app.main WM_NCMBUTTONDOWN
expect passed app.main WM_NCMBUTTONUP
expect received tutor.main WM_USER+1

heading A double-click posts two notifications, one for each press
dblclick app.main
expect swallowed app.main WM_LBUTTONDOWN
expect swallowed app.main WM_LBUTTONDBLCLK
expect received tutor.main WM_USER+1 times=2
expect passed app.main WM_LBUTTONUP times=2

heading Moves pass on and post nothing
move app.main
expect no posted
expect passed app.main WM_MOUSEMOVE
move app.main area=nc
expect no posted

heading Any one mouse message through the hook alone
mouse app.main WM_NCLBUTTONUP
expect passed app.main WM_NCLBUTTONUP

heading A click that would activate a watched window is eaten whole
activate app.other
click app.main
note The activation goes through the hook first; swallowed, it takes the click with it.
expect swallowed app.main WM_MOUSEACTIVATE
expect no received app.main WM_LBUTTONDOWN
expect received tutor.main WM_USER+1
