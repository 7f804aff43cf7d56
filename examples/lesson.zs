# A whole lesson, from the application's request to the second lesson.
# ./scripts/demo runs this script; docs/session-scripts.md describes the format.

heading The desktop: an application with a child control, and no tutor running yet
note Each row: the script's line, the task that ran, what happened; indented rows happened inside the row above.
task app                            # the application that offers lessons
window app.main                     # its main window
window app.edit parent=app.main     # a child control in it
program DURIZUZ.EXE as tutor        # the tutor program, which WinExec can start
load app                            # the application loads the library

heading A lesson request starts the tutor program
lesson app "Editing text(chapter 1)"
note No tutor window is registered, so the library starts the tutor with the text on its command line,
note cut at its first '('. The tutor registers its own window at its start (TUTOR_INITIALIZE).
expect started "DURIZUZ.EXE \"Editing text\""
expect state hwndTutor tutor.main

heading The tutor pushes two nested permissions: the main window, then the child control
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 1 0
note The first push installed the system-wide mouse and keyboard hooks.
call tutor TUTOR_PUSHPERMISSION app.edit tutor.main WM_USER+2 2 0
expect state permissions 2

heading A click on the child control is swallowed
activate app.main                   # the user switches back from the tutor
click app.edit
note The press is swallowed and the nearest permission's notification is posted.
note The release passes on, so the control gets a release without a press.
expect swallowed app.edit WM_LBUTTONDOWN
expect received tutor.main WM_USER+2 2
expect passed app.edit WM_LBUTTONUP

heading Keys are swallowed while the application is active
key A
note Both the key-down and the key-up are swallowed, each with a notification.
expect swallowed app.main WM_KEYDOWN
expect received tutor.main WM_USER+1 1 times=2
expect no received app.main

heading The lock switch: unlocked, input passes on and the permissions stay
call tutor TUTOR_LOCKKEYS 0
expect result 1
click app.edit
expect no posted
expect received app.edit WM_LBUTTONDOWN

heading Locked again, interception resumes where it was
call tutor TUTOR_LOCKKEYS 1
click app.edit
expect received tutor.main WM_USER+2 2

heading One pop: the main window's permission now covers the control
call tutor TUTOR_POPPERMISSION
click app.edit
expect received tutor.main WM_USER+1 1

heading The last pop removes the hooks and lets input through again
call tutor TUTOR_POPPERMISSION
expect state hhkMouse 0
click app.edit
expect received app.edit WM_LBUTTONDOWN

heading A second lesson request arrives as a message
lesson app "Saving files(chapter 2)"
note The tutor is registered now: the library sends it the text, which it copies before it replies 1.
expect lesson "Saving files"
expect result 1
expect no started
