# Tasks, windows and their parents: which permission answers for a window.
# A lookup compares the window itself with every permission, newest first,
# before it climbs to the window's parent.

heading Two tasks and a window tree
task app                              # the application
task tutor                            # a tutor driven by the script itself
window app.main                       # top-level
window app.panel parent=app.main
window app.button parent=app.panel    # app.main's grandchild
window app.list parent=app.main
window tutor.main
window app.fixed                      # outside the tree (handles.zs asks for a handle value)
load tutor

heading A grandparent's permission matches after two climbs
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 1 0
activate app.main
click app.button
expect swallowed app.button WM_LBUTTONDOWN
expect received tutor.main WM_USER+1 1

heading Nearness before age: the button's older permission beats the main window's newer one
call tutor TUTOR_POPPERMISSION
call tutor TUTOR_PUSHPERMISSION app.button tutor.main WM_USER+2 2 0
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+3 3 0
click app.button
expect received tutor.main WM_USER+2 2
click app.list
expect received tutor.main WM_USER+3 3

heading Newest first among permissions for one window, the older one again after a pop
call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+4 4 0
click app.list
expect received tutor.main WM_USER+4 4
call tutor TUTOR_POPPERMISSION
click app.list
expect received tutor.main WM_USER+3 3

heading A window outside every watched tree passes on after the climb ends
click app.fixed
expect no posted
expect received app.fixed WM_LBUTTONDOWN
