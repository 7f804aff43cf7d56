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
