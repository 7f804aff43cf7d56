# Handles as numbers: a window can ask for its handle value (handle=), and a
# call can name a window by its handle written as a number, as an argument or
# in a hook record. The values are the simulated Windows' own, so this story
# runs only there: Wine gives its windows handles of its own.

heading A window with a handle value asked for, and one with the lowest free value
task app
task tutor
window app.main                       # the lowest free value: 0x0020
window tutor.main
window app.fixed handle=0x0100        # a handle value asked for
load tutor

heading A permission pushed on the number of a window covers it
call tutor TUTOR_PUSHPERMISSION 0x0100 tutor.main WM_USER+1 0 0
activate app.fixed
click app.fixed
expect swallowed app.fixed WM_LBUTTONDOWN
expect received tutor.main WM_USER+1
call tutor TUTOR_POPPERMISSION

heading A hook record that names a window by its handle
call app TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
note 0x0020 is app.main: the lookup finds its permission.
call app HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(0x0020)
expect result 1
expect posted tutor.main WM_USER+1
