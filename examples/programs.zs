# The tutor program: what WinExec can start, and how it registers.

heading No program is known yet: the start fails with 2 (file not found)
task app
window app.main
load app
lesson app "Basics"
expect result 2
expect no started

heading The tutor program, made known to WinExec, starts with the lesson on its command line
program DURIZUZ.EXE as tutor
lesson app "Basics"
expect result above 31                # an instance handle
expect started "DURIZUZ.EXE \"Basics\""
expect lesson "Basics"
expect state hwndTutor tutor.main     # it registered at its start

heading Its window now gets each request as a message, and its reply is the result
lesson app "More"
expect result 1
expect received tutor.main WM_USER+256 1
expect lesson "More"
expect no started
