# What the Wine runner once got wrong, each heading one fault, each run on
# both platforms.

heading What is posted to the tutor while it handles a request arrives in the step that made the request
program DURIZUZ.EXE as tutor
task app
window app.main
load app
lesson app "First"
expect started "DURIZUZ.EXE \"First\""
on request tutor
call tutor TUTOR_PUSHPERMISSION tutor.main tutor.main WM_USER+1 7 8
click tutor.main
expect swallowed tutor.main WM_LBUTTONDOWN
note The notification waits in the tutor's queue until the request has returned.
expect no received tutor.main WM_USER+1
end
lesson app "Second"
expect received tutor.main WM_USER+1 7 8
lesson app "Third"
expect no received tutor.main WM_USER+1
call tutor TUTOR_POPPERMISSION

heading A key typed after a program start took the focus reaches the window activated again
activate app.main
key A
expect received app.main WM_KEYDOWN 0x41
call tutor TUTOR_TERMINATE
destroy tutor.main
lesson app "Again"
expect started "DURIZUZ.EXE \"Again\""
activate app.main
key B
expect received app.main WM_KEYDOWN 0x42

heading A tree of windows eight levels deep takes a click at every level, and on the deepest one's caption
task deep
window deep.w1
window deep.w2 parent=deep.w1
window deep.w3 parent=deep.w2
window deep.w4 parent=deep.w3
window deep.w5 parent=deep.w4
window deep.w6 parent=deep.w5
window deep.w7 parent=deep.w6
window deep.w8 parent=deep.w7
click deep.w1
expect received deep.w1 WM_LBUTTONDOWN
click deep.w2
expect received deep.w2 WM_LBUTTONDOWN
click deep.w3
expect received deep.w3 WM_LBUTTONDOWN
click deep.w4
expect received deep.w4 WM_LBUTTONDOWN
click deep.w5
expect received deep.w5 WM_LBUTTONDOWN
click deep.w6
expect received deep.w6 WM_LBUTTONDOWN
click deep.w7
expect received deep.w7 WM_LBUTTONDOWN
click deep.w8
expect received deep.w8 WM_LBUTTONDOWN
click deep.w8 area=nc
expect received deep.w8 WM_NCLBUTTONDOWN 2

heading Destroying the active window activates the top-level window next below it, which then takes the keys
task desk
window desk.main
window desk.dialog
window desk.button parent=desk.dialog
activate desk.main
activate desk.dialog
destroy desk.dialog
key A
expect received desk.main WM_KEYDOWN 0x41
expect received desk.main WM_KEYUP 0x41

heading A notification to a tutor window that has gone is the library's PostMessage, which fails, on both platforms
task watched
task coach
window watched.main
window coach.main
load coach
call coach TUTOR_PUSHPERMISSION watched.main coach.main WM_USER+1 3 4
destroy coach.main
activate watched.main
click watched.main
expect posted coach.main WM_USER+1 3 4
expect call PostMessage coach.main WM_USER+1 3 4 result=0
expect swallowed watched.main WM_LBUTTONDOWN
expect no received coach.main

heading A button pressed over one window and released over another is released where the script says
task hands
window hands.a
window hands.b
press hands.a
expect received hands.a WM_LBUTTONDOWN
release hands.b
expect received hands.b WM_LBUTTONUP
expect no received hands.a
press hands.b button=right
release hands.a button=right area=nc
expect received hands.a WM_NCRBUTTONUP
expect no received hands.b
click hands.a
expect received hands.a WM_LBUTTONDOWN
expect received hands.a WM_LBUTTONUP
