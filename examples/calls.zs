# Calls of any export from any task: by name in any case, or by ordinal, with
# windows by name, texts in the caller's memory and numbers or Windows names.

heading The frame's exports
task tutor
task app
window app.main
window tutor.main
load tutor
call tutor TUTOR_LOCKKEYS 0
expect result 1
call tutor @7 0xFFFF                 # ordinal 7; any non-zero value locks
expect result 0
call app tutor_lockkeys 2
expect result 1
expect state fUnlocked 0
call tutor WEP 0
expect result 1

heading Popping an empty stack returns 0 and calls nothing
call tutor TUTOR_POPPERMISSION
expect result 0

heading The hook procedures are exports too
call app TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
call app HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(app.main)
expect result 1
expect posted tutor.main WM_USER+1
call app HOOKMOUSEPROC HC_NOREMOVE WM_LBUTTONDOWN mousehook(app.main)
expect no posted
call app HOOKMOUSEPROC -1 WM_LBUTTONDOWN 0
expect no posted
note A null MOUSEHOOKSTRUCT pointer passes on instead of faulting.
call app HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN 0
expect result 0
expect no posted
note A hook record naming window 0: 0 ends the lookup before any climb.
call app HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(0)
expect result 0
expect no call GetParent
expect call CallNextHookEx mouse HC_ACTION WM_LBUTTONDOWN
note A hook record naming a window by its handle, as a number: handles.zs.
activate app.main
call app HOOKKEYPROC HC_ACTION VK_RETURN 0x001C0001
expect result 1
expect posted tutor.main WM_USER+1

heading Registering and forgetting the tutor window
call tutor TUTOR_INITIALIZE tutor.main WM_USER+100 3
expect state hwndTutor tutor.main
expect state msgTutor WM_USER+100
call tutor TUTOR_TERMINATE
expect state hwndTutor 0
expect state msgTutor WM_USER+100
expect state permissions 0

heading LIBMAIN records whatever instance handle it is given
call tutor LIBMAIN 0x0100 0 0 "command line"
expect result 1
expect state hInstLib 0x0100
