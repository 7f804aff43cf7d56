# Destroyed windows: the library validates no handle, so a permission names a
# handle value, not a window.

heading A permission on a control, then the control is destroyed
task app
task tutor
window app.main
window app.ok parent=app.main
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.ok tutor.main WM_USER+1 0 0
activate app.main
destroy app.ok
note The permission stays on the stack.
expect state permissions 1

heading A new control gets the freed handle value, and the old permission covers it
window app.cancel parent=app.main
click app.cancel
expect swallowed app.cancel WM_LBUTTONDOWN
expect received tutor.main WM_USER+1

heading The notify window is destroyed: input is still swallowed, the notification arrives nowhere
destroy tutor.main
click app.cancel
expect swallowed app.cancel WM_LBUTTONDOWN
expect posted tutor.main WM_USER+1
expect no received tutor.main

heading Destroying a window takes its children with it
destroy app.main
call tutor TUTOR_PUSHPERMISSION app.main app.cancel WM_USER+2 0 0
expect result 1
note Pushing names of gone windows is allowed: they are only numbers to the library.
