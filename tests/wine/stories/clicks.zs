# Clicks on an application with a child control, and a tutor that watches it.
# Each click is real mouse input on Wine; `--on both` compares it with the
# simulated Windows.

heading With nothing watched, the child control takes clicks
task app
task tutor
window app.main
window app.child parent=app.main
window tutor.main
load tutor
click app.child
expect received app.child WM_LBUTTONDOWN
expect received app.child WM_LBUTTONUP

heading A click on the child control is swallowed with one notification; its release is delivered
call tutor TUTOR_PUSHPERMISSION app.child tutor.main 0x0501 1 2
activate app.main
click app.child
expect swallowed app.child WM_LBUTTONDOWN
expect received tutor.main 0x0501 1 2 times=1
expect received app.child WM_LBUTTONUP
expect no received app.child WM_LBUTTONDOWN

heading A click on the caption of a watched window is swallowed and notified; its non-client release passes on
call tutor TUTOR_PUSHPERMISSION app.main tutor.main 0x0502 3 4
click app.main area=nc
expect swallowed app.main WM_NCLBUTTONDOWN
expect received tutor.main 0x0502 3 4
expect received app.main WM_NCLBUTTONUP

heading Nearness before age: the child's older permission answers for the child, the main window's newer one for the main window
click app.child
expect received tutor.main 0x0501
click app.main
expect received tutor.main 0x0502

heading Among permissions for one window the newest answers, and the older one again once it is popped
call tutor TUTOR_PUSHPERMISSION app.child tutor.main 0x0503 5 6
click app.child
expect received tutor.main 0x0503 5 6
call tutor TUTOR_POPPERMISSION
expect result 1
click app.child
expect received tutor.main 0x0501 1 2

heading Every button and area: presses and double-clicks are swallowed, releases and moves pass
click app.main button=right
expect swallowed app.main WM_RBUTTONDOWN
expect passed app.main WM_RBUTTONUP
click app.main button=middle area=nc
expect swallowed app.main WM_NCMBUTTONDOWN
expect passed app.main WM_NCMBUTTONUP
dblclick app.main
expect swallowed app.main WM_LBUTTONDOWN
expect swallowed app.main WM_LBUTTONDBLCLK
expect received tutor.main 0x0502 times=2
expect passed app.main WM_LBUTTONUP times=2
move app.main
expect passed app.main WM_MOUSEMOVE
expect no posted
press app.child
expect swallowed app.child WM_LBUTTONDOWN
release app.child
expect passed app.child WM_LBUTTONUP
