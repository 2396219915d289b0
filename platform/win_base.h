// Basic Win32 types and constants of the platform layer.
//
// The system was written against Win32; these are our own definitions of the
// few types and values its code uses, with the numeric values the code and
// its data rely on. Other platform headers build on this one.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t INT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef long HRESULT;

struct pf_window;
struct pf_instance;
typedef pf_window* HWND;
typedef pf_instance* HINSTANCE;
typedef void* HANDLE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define MAX_PATH 260

// MessageBoxA styles and results.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Handles of the window, GDI and module calls. Each points at a record of the
// platform layer; the records are opaque to the system's code.
struct pf_menu;
struct pf_icon;
struct pf_cursor;
struct pf_gdi_object;
struct pf_dc;
struct pf_resource;
typedef pf_menu* HMENU;
typedef pf_icon* HICON;
typedef pf_cursor* HCURSOR;
typedef pf_gdi_object* HGDIOBJ;
typedef pf_gdi_object* HBRUSH;
typedef pf_gdi_object* HBITMAP;
typedef pf_gdi_object* HPALETTE;
typedef pf_dc* HDC;
typedef pf_resource* HRSRC;
typedef void* HGLOBAL;
typedef HINSTANCE HMODULE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t INT_PTR;
typedef DWORD COLORREF;
typedef void (*FARPROC)();

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
typedef RECT* LPRECT;

#define LOWORD(v) ((WORD)((uintptr_t)(v) & 0xFFFFu))
#define HIWORD(v) ((WORD)(((uintptr_t)(v) >> 16) & 0xFFFFu))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// A resource named by number instead of text: the number travels in the
// pointer, below 0x10000.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)

// The program's entry, which the process entry calls (platform/main.cpp).
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
