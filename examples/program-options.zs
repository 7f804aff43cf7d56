# The tutor program's options: whether it registers its window at its start,
# and what it replies to a lesson request.

heading A tutor that does not register: every request starts one more instance
program DURIZUZ.EXE as tutor register=no reply=0x00120034
task app
load app
lesson app "One"
expect started "DURIZUZ.EXE \"One\""
expect state hwndTutor 0
lesson app "Two"
note The second instance is tutor#2 on the timeline; in the script, tutor names the newest.
expect started "DURIZUZ.EXE \"Two\""
expect lesson "Two"

heading The newest instance registers by hand: now requests arrive as messages
call tutor TUTOR_INITIALIZE tutor.main WM_USER+256 1
lesson app "Three"
expect received tutor.main WM_USER+256 1
expect lesson "Three"
expect no started

heading Its reply comes back to the asking application cut to 16 bits
expect result 0x0034
