# The library's own Windows calls, seen alike on both platforms: each step
# below with the calls it makes, in order and no others, whichever process
# makes them.

heading A lesson request with no tutor yet: the text goes into a command line, and the tutor starts
program DURIZUZ.EXE as tutor
task app
window app.main
window app.panel parent=app.main
window app.button parent=app.panel
load app
lesson app "Calls"
expect calls
  wsprintf "DURIZUZ.EXE \"%s\"" * result="DURIZUZ.EXE \"Calls\""
  WinExec "DURIZUZ.EXE \"Calls\"" SW_SHOW
end

heading A request while the tutor lives is sent to its window, in its own process
lesson app "Again"
expect calls
  IsWindow tutor.main result=1
  SendMessage tutor.main WM_USER+256 1 "Again"
end

heading The first push installs both hooks, in the tutor's process
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
expect calls
  GetProcAddress * "HOOKMOUSEPROC" result=HOOKMOUSEPROC
  SetWindowsHookEx WH_MOUSE HOOKMOUSEPROC * 0
  GetProcAddress * "HOOKKEYPROC" result=HOOKKEYPROC
  SetWindowsHookEx WH_KEYBOARD HOOKKEYPROC * 0
end

heading A press on a watched window's grandchild climbs to it, in the application's process, and posts
activate app.main
press app.button
expect calls
  GetParent app.button result=app.panel
  GetParent app.panel result=app.main
  PostMessage tutor.main WM_USER+1 0 0
end

heading A release is passed on down the chain with its own hook handle
release app.button
expect calls
  CallNextHookEx mouse HC_ACTION WM_LBUTTONUP
end

heading A key asks for the active window, which is watched: swallowed and posted
key A
expect call GetActiveWindow result=app.main times=2
expect call PostMessage tutor.main WM_USER+1 times=2
expect no call CallNextHookEx

heading A press on a window nobody watches climbs to the top and passes on
task other
window other.main
activate other.main
press other.main
expect calls
  GetParent other.main result=0
  CallNextHookEx mouse HC_ACTION WM_LBUTTONDOWN
end
release other.main

heading The pop that empties the stack removes the mouse hook, then the keyboard hook
call tutor TUTOR_POPPERMISSION
expect calls
  UnhookWindowsHookEx mouse result=1
  UnhookWindowsHookEx keyboard result=1
end
