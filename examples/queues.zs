# Message queues: notifications wait in the tutor's queue until it runs, and
# a full queue loses them while the input is still swallowed.

heading A tutor that is busy: its queue holds eight messages
task app
task tutor
window app.main
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
activate app.main
hold tutor
key A repeat=7
note Nine keystroke messages: nine notifications handed to PostMessage, the ninth fails.
expect posted tutor.main WM_USER+1 times=9
expect swallowed app.main * times=9
expect no received tutor.main

heading The tutor takes its messages
pump tutor
expect received tutor.main WM_USER+1 times=8

heading A smaller queue
task small queue=2
window small.main
hold small
call tutor TUTOR_PUSHPERMISSION app.main small.main WM_USER+2 0 0
key B
pump small
expect received small.main WM_USER+2 times=2
