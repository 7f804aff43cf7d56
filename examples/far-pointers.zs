# Far pointers: a text read again through the far pointer a script writes, and
# far pointers that name no memory, which the library refuses. On Wine the
# same bytes cannot be read in the caller's process either, and the Win32
# library refuses a text that names no readable memory just the same.

heading The first text of a call lies at offset 0x0010 of the caller's data segment
program DURIZUZ.EXE as tutor
task app
task other
load app
lesson app "Hello!"
call app TUTOR_RUNLESSON 0x0037:0010
expect lesson "Hello'"
note The lesson statement takes a far pointer too.
lesson app 0x00370010
expect lesson "Hello'"

heading Far pointers that name no memory: the library refuses them with 1 and sends nothing
call app TUTOR_RUNLESSON 0x0099:0010
expect result 1
expect no lesson
call app TUTOR_RUNLESSON 0x0037:4000
expect result 1
expect no lesson
expect calls
end

heading An ended task's data segment is freed: its far pointers name nothing
call other LIBMAIN 0x0100 0 0 "Still here?"
call app TUTOR_RUNLESSON 0x0057:0010
expect lesson "Still here?"
end other
call app TUTOR_RUNLESSON 0x0057:0010
expect result 1
expect no lesson
