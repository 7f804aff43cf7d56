# An application that peeks at each input message before it removes it: the
# hook sees HC_NOREMOVE first, and only the removal is notified.

task app peeks=yes
task tutor
window app.main
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
activate app.main
click app.main
expect received tutor.main WM_USER+1 times=1
expect swallowed app.main WM_LBUTTONDOWN
key A
expect received tutor.main WM_USER+1 times=2
