# Lesson requests: the in-place rewrites, and the three ways a request goes.

heading The rewrites: every '!' becomes an apostrophe, the text ends at its first '('
program DURIZUZ.EXE as tutor
task app
load app
lesson app "Hello! World(part 1) and (part 2)!"
expect started "DURIZUZ.EXE \"Hello' World\""

heading Registered and alive: a message to the tutor's window, nothing started
lesson app "(starts with a parenthesis"
expect lesson ""
expect received tutor.main WM_USER+256 1
expect result 1
expect no started

heading Registered but gone: the library forgets the tutor, pops its permissions, starts it again
window app.main
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
end tutor
expect state permissions 1
lesson app "Again"
expect started "DURIZUZ.EXE \"Again\""
expect state permissions 0
expect state hhkMouse 0
note The new instance registered at its start.
expect state hwndTutor tutor.main

heading Unregistered: TUTOR_INITIALIZE with window 0 keeps the permissions; each request starts the tutor
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
call tutor TUTOR_INITIALIZE 0 0 0
lesson app "Once more"
expect started "DURIZUZ.EXE \"Once more\""
expect state permissions 1

heading Texts the library refuses: too long for the command line, or no text at all
note No tutor window is registered, so each text would start the tutor: none is sent anywhere.
call tutor TUTOR_INITIALIZE 0 0 0
lesson app "A lesson title far too long to fit the command line of the tutor program, which holds 99"
expect result 1
expect no lesson
expect no started
expect calls                          # not one Windows call: no send, no start
end
lesson app null
expect result 1
expect no lesson
expect no started

heading The caller's text after a request: '!' rewritten, and a NUL at every '('
lesson app "Hi! (one) and (two)!"
expect text "Hi' \x00one) and \x00two)'"
expect started "DURIZUZ.EXE \"Hi' \""
