# The end of a task: a tutor that ends without TUTOR_TERMINATE leaves its
# permissions and hooks in force until the next lesson request notices.

heading The tutor starts, pushes two permissions and ends
program DURIZUZ.EXE as tutor
task app
window app.main
load app
lesson app "First"
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 0 0
end tutor
expect state permissions 2
expect state hwndTutor not 0

heading Clicks are still swallowed; their notifications go nowhere
activate app.main
click app.main
expect swallowed app.main WM_LBUTTONDOWN
expect no received tutor.main

heading The next request finds the window gone: everything is popped, the tutor starts again
lesson app "Second"
expect state permissions 0
expect state hhkKeyboard 0
expect started "DURIZUZ.EXE \"Second\""
click app.main
expect received app.main WM_LBUTTONDOWN

heading An application that ends leaves the library's state alone
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+3 0 0
end app
expect state permissions 1
