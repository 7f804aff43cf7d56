/* A caller of ZEVEZERU.DLL (ZEVEZERU64.DLL) without a header or a C runtime,
 * so that it links with nothing but an import library. Its exit status says
 * what the calls returned: a push and a pop that succeed, a pop of an empty
 * stack that does not, and TUTOR_LOCKKEYS saying that interception was on and
 * then off. Each argument count is part of the 32-bit stdcall names bound, and
 * a wrong one leaves the stack off by its bytes, so a call that went astray
 * shows. wParam and lParam are pointer-sized, as in the header. */
__declspec(dllimport) int __stdcall TUTOR_PUSHPERMISSION(void* hwndWatch, void* hwndNotify,
                                                         unsigned msg, __UINTPTR_TYPE__ wParam,
                                                         __INTPTR_TYPE__ lParam);
__declspec(dllimport) int __stdcall TUTOR_POPPERMISSION(void);
__declspec(dllimport) int __stdcall TUTOR_LOCKKEYS(int fLock);

static int Calls(void) {
  int status = TUTOR_PUSHPERMISSION(0, 0, 0x401, 0, 0) << 4;
  status |= TUTOR_POPPERMISSION() << 3;
  status |= TUTOR_POPPERMISSION() << 2;
  status |= TUTOR_LOCKKEYS(0) << 1;
  status |= TUTOR_LOCKKEYS(1);
  return status; /* 26 (0x1A) when all went as said */
}

#ifdef ZEV_NO_C_RUNTIME
/* The process's entry point: its return value is the exit status. */
int __stdcall ZevStart(void) { return Calls(); }
#else
int main(void) { return Calls(); }
#endif
