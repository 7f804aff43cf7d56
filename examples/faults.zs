# Making Windows services fail: the library reports nothing, leaves the state
# empty and tries again next time.

heading The first load fails when the local heap cannot be set up
program DURIZUZ.EXE as tutor
task app
window app.main
fail LocalInit
load app
note Nothing is loaded now; the next load succeeds.
load app
expect state permissions 0

heading A keyboard hook that cannot be installed is tried again at the next push
fail SetWindowsHookEx nth=2         # the second call from now: the keyboard hook
lesson app "Faults"
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
expect result 1
expect state hhkMouse not 0
expect state hhkKeyboard 0
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 0 0
expect state hhkKeyboard not 0

heading A notification that cannot be posted still swallows the input
activate app.main
fail PostMessage
click app.main
expect swallowed app.main WM_LBUTTONDOWN
expect no received tutor.main

heading Without an active window from Windows, keys pass on
fail GetActiveWindow always
key A
expect passed app.main WM_KEYDOWN
expect passed app.main WM_KEYUP
clear GetActiveWindow

heading A failed removal clears the handle all the same
fail UnhookWindowsHookEx from=1
call tutor TUTOR_TERMINATE
expect state hhkMouse 0
expect state hhkKeyboard 0
clear all

heading A start that fails returns its error unchanged
fail WinExec
lesson app "Cannot start(now)"
expect result 8
expect no started

heading After the refused removal above no hook is left behind: a click passes on
click app.main
expect passed app.main WM_LBUTTONDOWN
