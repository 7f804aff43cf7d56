# Keys typed into a watched application, with the lock switch and the pops.

heading Keys are swallowed while the watched application is active: press and release each notified
task app
task tutor
window app.main
window app.child parent=app.main
window tutor.main
load tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main 0x0502 3 4
activate app.main
key A
expect swallowed app.main WM_KEYDOWN
expect swallowed app.main WM_KEYUP
expect received tutor.main 0x0502 3 4 times=2
expect no received app.main

heading A permission on the child control catches clicks on it, not the keys typed into the application
call tutor TUTOR_PUSHPERMISSION app.child tutor.main 0x0501 1 2
call tutor TUTOR_POPPERMISSION
call tutor TUTOR_POPPERMISSION
call tutor TUTOR_PUSHPERMISSION app.child tutor.main 0x0501 1 2
key VK_RETURN
expect received app.main WM_KEYDOWN 0x0D
expect received app.main WM_KEYUP 0x0D
keydown B
expect passed app.main WM_KEYDOWN
keyup B
expect passed app.main WM_KEYUP

heading Unlocked, clicks and keys pass; locked again, clicks are swallowed as before
call tutor TUTOR_PUSHPERMISSION app.main tutor.main 0x0502 3 4
call tutor TUTOR_LOCKKEYS 0
expect result 1
click app.child
expect received app.child WM_LBUTTONDOWN
key A
expect received app.main WM_KEYDOWN 0x41
expect no posted
call tutor TUTOR_LOCKKEYS 1
expect result 0
click app.child
expect received tutor.main 0x0501 1 2

heading After the last pop keys reach the application again, and a further pop returns 0
call tutor TUTOR_POPPERMISSION
call tutor TUTOR_POPPERMISSION
expect result 1
expect state hhkKeyboard 0
call tutor TUTOR_POPPERMISSION
expect result 0
key A
expect received app.main WM_KEYDOWN
expect received app.main WM_KEYUP

heading F10, ALT alone and a key with ALT held are system keys: WM_SYSKEYDOWN (0x0104) and WM_SYSKEYUP (0x0105)
key VK_F10
expect received app.main 0x0104 0x79
expect received app.main 0x0105 0x79
key VK_MENU
expect received app.main 0x0104 0x12
expect received app.main 0x0105 0x12
keydown VK_MENU
key A
expect received app.main 0x0104 0x41
expect received app.main 0x0105 0x41
keyup VK_MENU
note Released after another key, ALT is an ordinary key.
expect received app.main WM_KEYUP 0x12

heading ALT auto-repeated after a key typed with it is the last key pressed again: released, it is a system key
keydown VK_MENU
key A
keydown VK_MENU
expect received app.main 0x0104 0x12
keyup VK_MENU
expect received app.main 0x0105 0x12
