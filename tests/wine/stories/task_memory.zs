# Task memory: the far pointers a script writes name the same bytes on both
# platforms. A text placed for a call lies in the caller's data segment (the
# first one at offset 0x0010) and stays there after the call; a far pointer,
# written 0x0037:0010 or 0x00370010, reaches it again, as the library left it;
# a far pointer that names no memory there names none that can be read on
# Wine, and the library refuses it.

heading A text placed in a task's memory, rewritten in place by the request
program DURIZUZ.EXE as tutor
task app
task other
load app
lesson app "Tips! (part 1) and (part 2)"
expect text "Tips' \x00part 1) and \x00part 2)"
expect started "DURIZUZ.EXE \"Tips' \""

heading Read again through a far pointer, in both spellings: what the library left there
call app TUTOR_RUNLESSON 0x0037:0010
expect lesson "Tips' "
expect result 1
call app TUTOR_RUNLESSON 0x00370010
expect lesson "Tips' "
note Past the first NUL the rest of the text, which ends at the next '(' made NUL.
call app TUTOR_RUNLESSON 0x0037:0017
expect lesson "part 1) and "
call app TUTOR_RUNLESSON 0x00370024
expect lesson "part 2)"

heading Rewritten through a far pointer: LIBMAIN leaves its text as it is, a request does not
call app LIBMAIN 0x0100 0 0 "Go! on (now!"
expect text "Go! on (now!"
call app TUTOR_RUNLESSON 0x0037:0018
expect lesson "now'"
note The '!' of "Go!" is still there: the request above rewrote only from its own pointer on.
call app TUTOR_RUNLESSON 0x0037:0010
expect lesson "Go' on "
call app TUTOR_RUNLESSON 0x0037:0018
expect lesson "now'"

heading Another task's data segment: Windows 3.1 has one address space for every task
call other LIBMAIN 0x0100 0 0 "From other!"
call app TUTOR_RUNLESSON 0x0057:0010
expect lesson "From other'"
expect result 1

heading A request the tutor makes of itself: its window gets the far pointer the script wrote
call tutor TUTOR_RUNLESSON "Self!"
expect lesson "Self'"
expect received tutor.main WM_USER+256 1
call tutor TUTOR_RUNLESSON 0x0087:0026
expect lesson "Self'"

heading Where a segment ends, readable memory ends: its last byte is read, the next names nothing
call app TUTOR_RUNLESSON 0x0037:3FFF
expect lesson ""
expect call SendMessage
call app TUTOR_RUNLESSON 0x0037:4000
expect result 1
expect no lesson
expect calls
end
call app LIBMAIN 0x0100 0 0 0x0037:4000
expect result 1

heading A selector not in use names nothing in the tutor's process either; an ended task's, nothing in another's
call tutor TUTOR_RUNLESSON 0x0099:0010
expect result 1
expect no lesson
expect calls
end
end other
call app TUTOR_RUNLESSON 0x0057:0010
expect result 1
expect no lesson
expect calls
end
