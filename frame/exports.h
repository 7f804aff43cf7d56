// The library's ten exported entry points, as the core implements them.
//
// Each platform reaches them through the export table (export_table.h): the
// simulated Windows by a 16-bit far call, the Win32 build through stdcall
// wrappers with the same names.
#pragma once

#include "frame/choices.h"
#include "frame/win_types.h"

namespace zev {

BOOL TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam,
                          LPARAM lParam);                            // @1, permissions/
BOOL TUTOR_POPPERMISSION();                                          // @2, permissions/
void TUTOR_TERMINATE();                                              // @3, tutor/
LRESULT HOOKMOUSEPROC(INT16 code, WPARAM wParam, HOOKPARAM lParam);  // @4, input/
UINT TUTOR_RUNLESSON(LPSTR lpszLesson);                              // @5, tutor/
void TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam);      // @6, tutor/
BOOL TUTOR_LOCKKEYS(BOOL fLock);                                     // @7, frame/
INT16 WEP(INT16 nExitType);                                          // @8, frame/
INT16 LIBMAIN(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize,
              LPSTR lpszCmdLine);                                  // @9, frame/
LRESULT HOOKKEYPROC(INT16 code, WPARAM wParam, HOOKPARAM lParam);  // @10, input/

// The library's entry point, run by the loader once per load before anything
// else: sets up the local heap (a failure refuses the load), zeroes the state,
// constructs the empty permission stack and calls LIBMAIN. Returns 0 to refuse
// the load, otherwise LIBMAIN's result.
INT16 LibEntry(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);

}  // namespace zev
