# Every kind of expectation. An expectation checks what happened since the
# last line that made something happen; a failed one names its line, and the
# run ends with exit status 1.

program DURIZUZ.EXE as tutor
task app
window app.main
load app

heading result: the last call's result, equal, not, above or below a value
lesson app "Expectations"
expect result above 31
expect result not 0
expect result below 0x8000

heading started and lesson: a command line, and the text the tutor got
expect started "DURIZUZ.EXE \"Expectations\""
expect started times=1
expect lesson "Expectations"

heading state: a field of TutorState; permissions is the number of records
expect state hwndTutor tutor.main
expect state msgTutor WM_USER+256
expect state permissions 0

heading posted and received: window, message, wParam and lParam, each optional, * for any
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 7 0x00010002
activate app.main
dblclick app.main
expect posted tutor.main WM_USER+1 7 0x00010002 times=2
expect posted * WM_USER+1 times=2
expect received tutor.main WM_USER+1 * 0x00010002 times=2
expect received app.main WM_LBUTTONUP times=2

heading swallowed and passed: window and message
expect swallowed app.main WM_LBUTTONDOWN
expect swallowed app.main WM_LBUTTONDBLCLK
expect passed app.main times=2

heading call and calls: the library's Windows calls, one kind of call or all of them in order
click app.main
expect call PostMessage tutor.main WM_USER+1 7
expect call CallNextHookEx mouse HC_ACTION WM_LBUTTONUP result=0
expect calls
  PostMessage tutor.main WM_USER+1 7 0x00010002 result=1
  CallNextHookEx mouse
end

heading text: the caller's text after the last call
lesson app "Hi(there)"
expect text "Hi\x00there)"

heading loaded and unloaded: whether the library is loaded, and how many uses it has
expect loaded uses=1

heading no: nothing of the kind matches
move app.main
expect no posted
expect no swallowed
expect no started
expect no lesson
expect no call PostMessage
