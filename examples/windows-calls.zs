# The library's Windows calls. expect call SERVICE [ARGUMENT...] holds when
# exactly one call (times=N: N calls; no: none) since the last step matches;
# expect calls ... end holds when the calls since the last step are exactly
# these, in this order. Arguments go in the order of the call; those left out
# at the end, and *, match anything; result=VALUE matches the result.

heading The first push installs both hooks, the mouse hook first
task app
task tutor
window app.main
window app.panel parent=app.main
window app.button parent=app.panel
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
expect calls
  GetProcAddress * "HOOKMOUSEPROC"
  SetWindowsHookEx WH_MOUSE HOOKMOUSEPROC * 0
  GetProcAddress * "HOOKKEYPROC"
  SetWindowsHookEx WH_KEYBOARD HOOKKEYPROC * 0
end

heading A second push calls nothing
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 7 0
expect calls
end

heading The lookup climbs from the button, one GetParent a window, and posts once
activate app.main
press app.button
expect calls
  GetParent app.button result=app.panel
  GetParent app.panel result=app.main
  PostMessage tutor.main WM_USER+2 7 0
end
expect call GetParent times=2
expect no call CallNextHookEx

heading A release passes on, with the hook's own handle and its arguments unchanged
release app.button
expect call CallNextHookEx mouse HC_ACTION WM_LBUTTONUP
expect no call GetParent

heading A keystroke: the keyboard procedure asks for the active window each time
key A
expect call GetActiveWindow result=app.main times=2
expect call PostMessage tutor.main WM_USER+2 times=2

heading The pop that empties the stack removes the mouse hook, then the keyboard hook
call tutor TUTOR_POPPERMISSION
expect calls
end
call tutor TUTOR_POPPERMISSION
expect calls
  UnhookWindowsHookEx mouse result=1
  UnhookWindowsHookEx keyboard result=1
end
call tutor TUTOR_POPPERMISSION
expect no call UnhookWindowsHookEx
