# Unloading and loading the library again.

heading Two tasks use the library
task tutor
task app
window app.main
window tutor.main
load tutor
load app
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
call tutor TUTOR_LOCKKEYS 0

heading The first unload leaves it loaded: one use remains
expect loaded uses=2
unload app
expect loaded uses=1
expect state permissions 1
expect state fUnlocked 1

heading The last unload runs WEP, which leaves no hook behind
unload tutor
expect unloaded
activate app.main
click app.main
expect received app.main WM_LBUTTONDOWN

heading A new load starts from zeros
load tutor
expect state permissions 0
expect state fUnlocked 0
expect state hhkMouse 0
expect state hInstLib not 0
call tutor TUTOR_LOCKKEYS 1
expect result 1
