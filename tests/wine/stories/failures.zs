# Windows services made to fail, one after another, in whichever process
# makes the call: what the library does about each.

heading The local heap cannot be set up, planned before any task runs: the first load fails, the next succeeds
fail LocalInit
program DURIZUZ.EXE as tutor
task app
window app.main
window app.panel parent=app.main
load app
expect call LocalInit result=0
load app
expect call LocalInit result=1

heading A request that cannot be sent returns 0, and the tutor gets nothing
lesson app "Failures"
fail SendMessage
lesson app "Sent"
expect call SendMessage tutor.main WM_USER+256 1 "Sent" result=0
expect result 0
expect no lesson

heading The tutor's window taken for gone: the request starts the tutor again
fail IsWindow
lesson app "Again"
expect calls
  IsWindow * result=0
  wsprintf "DURIZUZ.EXE \"%s\"" * result="DURIZUZ.EXE \"Again\""
  WinExec "DURIZUZ.EXE \"Again\"" SW_SHOW
end
expect started "DURIZUZ.EXE \"Again\""

heading A mouse hook that cannot be installed: the push holds, with no mouse hook, and the next push tries again
fail SetWindowsHookEx
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
expect result 1
expect state hhkMouse 0
expect state hhkKeyboard not 0
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 0 0
expect call SetWindowsHookEx WH_MOUSE result=mouse
expect no call SetWindowsHookEx WH_KEYBOARD

heading A hook procedure that cannot be found: the hook is asked for with none, and Windows refuses it
call tutor TUTOR_POPPERMISSION
call tutor TUTOR_POPPERMISSION
fail GetProcAddress
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
expect call SetWindowsHookEx WH_MOUSE 0 result=0
expect state hhkMouse 0
expect state hhkKeyboard not 0
call tutor TUTOR_POPPERMISSION

heading No memory for the permission: the push fails and takes out the hooks it installed
fail AllocShared
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
expect result 0
expect state permissions 0
expect call UnhookWindowsHookEx times=2
expect state hhkMouse 0

heading A notification that cannot be posted: the press is swallowed all the same
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
activate app.main
fail PostMessage
press app.main
expect swallowed app.main WM_LBUTTONDOWN
expect call PostMessage tutor.main WM_USER+1 result=0
expect no received tutor.main

heading The next hook cannot be called: the release passes on with 0
fail CallNextHookEx
release app.main
expect call CallNextHookEx mouse HC_ACTION WM_LBUTTONUP result=0
expect passed app.main WM_LBUTTONUP

heading A parent that cannot be asked for ends the climb: a press on a child passes on
fail GetParent
press app.panel
expect calls
  GetParent app.panel result=0
  CallNextHookEx mouse HC_ACTION WM_LBUTTONDOWN
end
expect passed app.panel WM_LBUTTONDOWN
release app.panel

heading No active window from Windows: keys pass on
fail GetActiveWindow always
key A
expect call GetActiveWindow result=0 times=2
expect no posted
clear GetActiveWindow

heading A removal that Windows refuses still clears the handles
fail UnhookWindowsHookEx always
call tutor TUTOR_TERMINATE
expect call UnhookWindowsHookEx result=0 times=2
expect state hhkMouse 0
expect state hhkKeyboard 0
clear all

heading A command line that cannot be written: the start is asked for with an empty one
fail wsprintf
lesson app "Written"
expect calls
  wsprintf "DURIZUZ.EXE \"%s\"" * result=""
  WinExec "" SW_SHOW
end
expect no started

heading A start that fails returns its error unchanged
fail WinExec
lesson app "Started"
expect call WinExec "DURIZUZ.EXE \"Started\"" result=8
expect result 8
expect no started
