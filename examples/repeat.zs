# repeat N ... end: the lines of the block run N times, one after another,
# as if they were written out N times. Blocks nest; an expectation in the
# block checks the line before it, each time round.

heading A thousand nested permissions, pushed in a loop
task app
task tutor
window app.main
window tutor.main
load tutor
repeat 1000
  call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0
  expect result 1
end
expect state permissions 1000

heading Clicks in a loop: each press is swallowed and notified
activate app.main
repeat 3
  click app.main
  expect swallowed app.main WM_LBUTTONDOWN
  expect received tutor.main WM_USER+1
end

heading Ten times a hundred pops empty the stack; the last of them removes the hooks
repeat 10
  repeat 100
    call tutor TUTOR_POPPERMISSION
    expect result 1
  end
end
expect state permissions 0
expect state hhkMouse 0
call tutor TUTOR_POPPERMISSION
expect result 0
