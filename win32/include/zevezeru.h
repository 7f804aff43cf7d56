/*
 * zevezeru.h: calling ZEVEZERU.DLL from a 32-bit Windows program, or
 * ZEVEZERU64.DLL from a 64-bit one (C or C++). The two libraries have the
 * same functions under the same names and ordinals; a program loads the one
 * of its own bitness.
 *
 * 32-bit: link with the import library libzevezeru.dll.a (-lzevezeru) and
 * keep ZEVEZERU.DLL beside the program or on its search path. Every function
 * is WINAPI (stdcall) and is exported undecorated under the name and ordinal
 * shown.
 * 64-bit: link with libzevezeru64.dll.a (-lzevezeru64) and keep
 * ZEVEZERU64.DLL beside the program. x86-64 has one calling convention;
 * the names are the same, undecorated.
 *
 * Widths: the library keeps window handles, message numbers and wParam values
 * in 16 bits, as on Windows 3.1. A window handle cut to its low 16 bits still
 * names its window; message numbers and wParam values above 0xFFFF lose their
 * high bits. lParam values and results are 32 bits.
 * From a 64-bit program the same holds: window handles are cut to their low
 * 16 bits, as from a 32-bit one, and a permission's lParam is kept to its low
 * 32 bits: its notification carries them sign-extended to 64. Results are 32
 * bits, sign-extended where the type is LRESULT. The lesson text's address is
 * taken whole.
 *
 * One state for the whole system: every process that loads the library sees
 * the same tutor registration, the same permission stack and the same lock.
 */
#ifndef ZEVEZERU_H
#define ZEVEZERU_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZEVEZERU_API
#define ZEVEZERU_API __declspec(dllimport)
#endif

/* @1: intercept clicks and keystrokes aimed at hwndWatch or any window below
 * it, posting msg, wParam and lParam to hwndNotify instead. Permissions nest;
 * the nearest watched window wins, and among permissions for one window the
 * newest. Returns 1, or 0 when the library's record store is full. */
ZEVEZERU_API BOOL WINAPI TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg,
                                              WPARAM wParam, LPARAM lParam);

/* @2: removes the newest permission; the last one takes the input hooks with
 * it. Returns 0 when there was none, else 1. */
ZEVEZERU_API BOOL WINAPI TUTOR_POPPERMISSION(void);

/* @3: forgets the tutor window and removes every permission. */
ZEVEZERU_API void WINAPI TUTOR_TERMINATE(void);

/* @4 and @10: the library's WH_MOUSE and WH_KEYBOARD hook procedures. The
 * library installs them itself; programs do not call them. */
ZEVEZERU_API LRESULT WINAPI HOOKMOUSEPROC(int code, WPARAM wParam, LPARAM lParam);
ZEVEZERU_API LRESULT WINAPI HOOKKEYPROC(int code, WPARAM wParam, LPARAM lParam);

/* @5: starts a lesson. Rewrites the text in place ('!' becomes '\'', the
 * first '(' ends it), then sends it to the registered tutor window, or, when
 * none is registered or it is gone, starts DURIZUZ.EXE "text" shown.
 * Returns the low word of the tutor window's reply, or WinExec's result (above
 * 31 when the program started), or TUTOR_LESSON_REFUSED for a null text or
 * for more than 85 characters on the command line. A text that cannot be read
 * up to its NUL (a pointer to memory the process may not read, or a text that
 * runs into such memory first) is refused the same way, untouched, and
 * nothing is sent or started. A text the library has to rewrite (one with a
 * '!' or a '(' before its NUL) must be writable up to its NUL: one that is not,
 * such as a string literal in read-only memory, is refused the same way,
 * untouched, rather than faulting the caller; a read-only text with neither
 * is sent or started unchanged. A text of any length
 * reaches a tutor window in another process; should the library be unable to
 * carry it there (memory exhausted in either process), nothing is sent and
 * the result is TUTOR_LESSON_REFUSED with
 * GetLastError() == ERROR_NOT_ENOUGH_MEMORY. After every other result,
 * including a tutor's reply of 1, GetLastError() is ERROR_SUCCESS. The tutor
 * window receives a NUL-terminated text valid in its own process until it
 * returns, writable but for a read-only text sent to a window of the caller's
 * own process, which gets the caller's buffer; it copies the text if it needs
 * it later. */
ZEVEZERU_API UINT WINAPI TUTOR_RUNLESSON(LPSTR lpszLesson);
#define TUTOR_LESSON_REFUSED 1

/* @6: registers the window that receives lesson requests as message msg with
 * wParam. A window of NULL unregisters without removing permissions. */
ZEVEZERU_API void WINAPI TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam);

/* @7: fLock non-zero intercepts input as the permissions say (the state at
 * load); zero lets every input through without touching the permissions.
 * Returns 1 when interception was active before the call, else 0. */
ZEVEZERU_API BOOL WINAPI TUTOR_LOCKKEYS(BOOL fLock);

/* @8 and @9: the Windows 3.1 unload and load entry points. The library runs
 * them itself when the first process loads it and when the last one lets it
 * go; both return 1. */
ZEVEZERU_API int WINAPI WEP(int nExitType);
ZEVEZERU_API int WINAPI LIBMAIN(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);

#ifdef __cplusplus
}
#endif

#endif /* ZEVEZERU_H */
