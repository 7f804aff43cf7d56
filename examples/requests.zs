# on request TASK ... end: lines that run while the tutor program handles the
# next lesson request sent to it, after it copied the text and before it
# replies. The application that asked waits in SendMessage meanwhile, so only
# the tutor runs: it may call the library back, ask for a lesson itself, take
# input for its own windows, destroy its window, unload its use of the library
# or quit. The block serves the next line that makes something happen; if no
# request reaches the tutor during that line, the block fails.

heading The tutor starts and registers its window
program DURIZUZ.EXE as tutor reply=7
task app
window app.main
window app.edit parent=app.main
load app
lesson app "Start"

heading While it handles the next request, the tutor pushes a permission
on request tutor
  expect lesson "Chapter 2"                 # the text it copied
  call tutor TUTOR_PUSHPERMISSION app.edit tutor.main WM_USER+1 0 0
  expect state permissions 1
end
lesson app "Chapter 2"
expect result 7                             # its reply, once the block is done
expect calls                                # the send, and inside it the push's hooks
  IsWindow tutor.main result=1
  SendMessage tutor.main WM_USER+256 1 "Chapter 2"
  GetProcAddress * "HOOKMOUSEPROC"
  SetWindowsHookEx WH_MOUSE HOOKMOUSEPROC * 0
  GetProcAddress * "HOOKKEYPROC"
  SetWindowsHookEx WH_KEYBOARD HOOKKEYPROC * 0
end

heading A request inside a request: the tutor forgets itself, asks for a lesson, and a new tutor starts
on request tutor
  call tutor TUTOR_TERMINATE
  expect state hwndTutor 0
  expect state permissions 0
  lesson tutor "From the tutor"
  expect started "DURIZUZ.EXE \"From the tutor\""
end
lesson app "Chapter 3"
expect result 7
note tutor names the newest instance from here on: tutor#2, which registered at its start.
expect state hwndTutor tutor.main

heading The new tutor unloads its own use of the library while it handles a request
load tutor
expect loaded uses=2
on request tutor
  unload tutor
  expect loaded uses=1
end
lesson app "Chapter 4"
expect result 7

heading It takes input for its own window, then destroys the window
on request tutor
  click tutor.main
  expect received tutor.main WM_LBUTTONDOWN
  destroy tutor.main
end
lesson app "Chapter 5"
expect result 7
lesson app "Chapter 6"                      # its window is gone: the tutor starts again
expect started "DURIZUZ.EXE \"Chapter 6\""

heading A tutor that quits while it handles a request: it replies, and ends as the request returns
on request tutor
  end tutor
end
lesson app "Chapter 7"
expect result 7
note Nothing but the next request notices that the tutor is gone.
expect state hwndTutor tutor.main
lesson app "Chapter 8"
expect started "DURIZUZ.EXE \"Chapter 8\""
