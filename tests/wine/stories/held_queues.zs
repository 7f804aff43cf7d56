# Queues held and pumped, and applications that peek at their input before
# they take it.

heading A held tutor keeps its notifications in its queue until it is pumped
task app
task tutor
window app.main
window app.child parent=app.main
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 5 6
activate app.main
hold tutor
key A
expect swallowed app.main WM_KEYDOWN
expect swallowed app.main WM_KEYUP
expect posted tutor.main WM_USER+1 times=2
expect no received tutor.main
click app.main
expect swallowed app.main WM_LBUTTONDOWN
expect no received tutor.main
pump tutor
expect received tutor.main WM_USER+1 5 6 times=3
note Pumped, it takes its messages after every step again.
key B
expect received tutor.main WM_USER+1 times=2

heading A held application still takes its input through the hooks; what is posted to it waits
hold app
call tutor TUTOR_PUSHPERMISSION app.child app.main WM_USER+2 7 8
click app.child
expect swallowed app.child WM_LBUTTONDOWN
expect posted app.main WM_USER+2 7 8
expect no received app.main WM_USER+2
key C
expect swallowed app.main WM_KEYDOWN
expect received tutor.main WM_USER+1 times=2
pump app
expect received app.main WM_USER+2 7 8
call tutor TUTOR_POPPERMISSION
call tutor TUTOR_POPPERMISSION

heading Inside a lesson request a tutor's queue waits for the reply, unless it is pumped there
program DURIZUZ.EXE as durizuz
load app
lesson app "Start"
expect started "DURIZUZ.EXE \"Start\""
call durizuz TUTOR_PUSHPERMISSION durizuz.main durizuz.main WM_USER+3 1 2
on request durizuz
click durizuz.main
expect swallowed durizuz.main WM_LBUTTONDOWN
expect no received durizuz.main WM_USER+3
pump durizuz
expect received durizuz.main WM_USER+3 1 2
hold durizuz
click durizuz.main
expect no received durizuz.main WM_USER+3
end
lesson app "Next"
note The step shows the one pumped inside the request; the other waits in the held queue.
expect received durizuz.main WM_USER+3 times=1
pump durizuz
expect received durizuz.main WM_USER+3 1 2
call durizuz TUTOR_POPPERMISSION

heading An application that peeks first: the hooks see each input message with HC_NOREMOVE, then with HC_ACTION
task peeker peeks=yes
window peeker.main
call tutor TUTOR_PUSHPERMISSION peeker.main tutor.main WM_USER+4 0 0
activate peeker.main
click peeker.main
expect call CallNextHookEx mouse HC_NOREMOVE WM_LBUTTONDOWN
expect call CallNextHookEx mouse HC_NOREMOVE WM_LBUTTONUP
expect call CallNextHookEx mouse HC_ACTION WM_LBUTTONUP
expect call PostMessage tutor.main WM_USER+4
expect swallowed peeker.main WM_LBUTTONDOWN
expect received tutor.main WM_USER+4 times=1
key D
expect call CallNextHookEx keyboard HC_NOREMOVE 0x44 times=2
expect swallowed peeker.main WM_KEYDOWN
expect received tutor.main WM_USER+4 times=2
