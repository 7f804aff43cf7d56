# Lesson requests between processes, and a request that finds the tutor's
# window gone.

heading A lesson request reaches the tutor in another process with the rewritten text
program DURIZUZ.EXE as tutor reply=0x0001ABCD
task app
window app.main
window app.child parent=app.main
load app
lesson app "First"
expect started "DURIZUZ.EXE \"First\""
lesson app "Hi! (rest!(x"
expect lesson "Hi' "
note The caller gets the low word of the tutor's reply.
expect result 0xABCD
expect no started

heading A request when the tutor's window is gone pops everything and starts the tutor with the text in quotes, unescaped
call tutor TUTOR_PUSHPERMISSION app.child tutor.main WM_USER+1 7 8
destroy tutor.main
expect state hwndTutor not 0
lesson app "Go! \"50%\" (x"
expect started "DURIZUZ.EXE \"Go' \"50%\" \""
expect lesson "Go' \"50%\" "
expect state permissions 0
expect state hhkMouse 0
expect state hwndTutor tutor.main

heading After that request the child control takes clicks again
activate app.main
click app.child
expect received app.child WM_LBUTTONDOWN
expect no posted
