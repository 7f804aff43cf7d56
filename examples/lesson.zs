# A whole lesson, from the application's request to the second lesson.
# ./scripts/demo runs this script; docs/session-scripts.md describes the format.

heading An application with a child control; the tutor program is installed but not running
task app                            # the application that offers lessons
window app.main                     # its main window
window app.edit parent=app.main     # a child control in it
program DURIZUZ.EXE as tutor        # the tutor program, which WinExec can start
load app                            # the application loads the library

heading The application asks for a lesson: no tutor is registered, so the library starts it
lesson app "Editing text(chapter 1)"
note The text was cut at its first '(' and put on the tutor's command line.
note The tutor registered its own window at its start (TUTOR_INITIALIZE).
expect started "DURIZUZ.EXE \"Editing text\""
expect state hwndTutor tutor.main

heading The tutor pushes two nested permissions: the main window, then the child control
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 1 0
note The first push installed the system-wide mouse and keyboard hooks.
call tutor TUTOR_PUSHPERMISSION app.edit tutor.main WM_USER+2 2 0
expect state permissions 2

heading The user switches to the application and clicks the child control
activate app.main
click app.edit
note The press is swallowed and the nearest permission's notification is posted.
note The release passes on, so the control gets a release without a press.
expect swallowed app.edit WM_LBUTTONDOWN
expect received tutor.main WM_USER+2 2
expect passed app.edit WM_LBUTTONUP

heading The user types while the application is active
key A
note Both the key-down and the key-up are swallowed, each with a notification.
expect swallowed app.main WM_KEYDOWN
expect received tutor.main WM_USER+1 1 times=2
expect no received app.main

heading The tutor unlocks: input passes on untouched, the permissions stay
call tutor TUTOR_LOCKKEYS 0
expect result 1
click app.edit
expect no posted
expect received app.edit WM_LBUTTONDOWN

heading The tutor locks again: interception resumes where it was
call tutor TUTOR_LOCKKEYS 1
click app.edit
expect received tutor.main WM_USER+2 2

heading The tutor pops the child control's permission: the main window's covers the control now
call tutor TUTOR_POPPERMISSION
click app.edit
expect received tutor.main WM_USER+1 1

heading The last pop removes the hooks: input reaches the application again
call tutor TUTOR_POPPERMISSION
expect state hhkMouse 0
click app.edit
expect received app.edit WM_LBUTTONDOWN

heading A second lesson: the tutor is registered, so the request arrives as a message
lesson app "Saving files(chapter 2)"
note The tutor copies the text while it handles the message, then replies 1.
expect lesson "Saving files"
expect result 1
expect no started
