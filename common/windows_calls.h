// The calls of Windows that the Windows platform layer makes, in one table,
// so that a test can fail any one of them with any error code (set with
// SetLastError, which the platform file reads back at once).
#pragma once

#include <windows.h>

struct WindowsCalls {
  HANDLE(WINAPI* CreateFileW)
  (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD flags, HANDLE template_file);
  BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID into, DWORD size, LPDWORD got, LPOVERLAPPED at);
  BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED at);
  BOOL(WINAPI* GetFileSizeEx)(HANDLE file, PLARGE_INTEGER size);
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
  DWORD(WINAPI* GetFileType)(HANDLE file);
  BOOL(WINAPI* SetEndOfFile)(HANDLE file);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE file);
  BOOL(WINAPI* CloseHandle)(HANDLE file);
  HANDLE(WINAPI* CreateFileMappingW)
  (HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection, DWORD size_high, DWORD size_low,
   LPCWSTR name);
  LPVOID(WINAPI* MapViewOfFile)
  (HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T size);
  BOOL(WINAPI* FlushViewOfFile)(LPCVOID address, SIZE_T size);
  BOOL(WINAPI* UnmapViewOfFile)(LPCVOID address);
  DWORD(WINAPI* GetFullPathNameW)(LPCWSTR name, DWORD size, LPWSTR into, LPWSTR* file_part);
  DWORD(WINAPI* GetFileAttributesW)(LPCWSTR name);
  BOOL(WINAPI* DeleteFileW)(LPCWSTR name);
  BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
  DWORD(WINAPI* GetFinalPathNameByHandleW)(HANDLE file, LPWSTR into, DWORD size, DWORD flags);
  BOOL(WINAPI* LockFileEx)
  (HANDLE file, DWORD flags, DWORD reserved, DWORD size_low, DWORD size_high, LPOVERLAPPED at);
  BOOL(WINAPI* SetConsoleCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
  UINT(WINAPI* SetErrorMode)(UINT mode);
  HANDLE(WINAPI* GetStdHandle)(DWORD which);
  BOOL(WINAPI* FlushConsoleInputBuffer)(HANDLE input);
  LPWSTR(WINAPI* GetCommandLineW)();
  VOID(WINAPI* Sleep)(DWORD milliseconds);
  BOOL(WINAPI* PeekNamedPipe)
  (HANDLE pipe, LPVOID into, DWORD size, LPDWORD got, LPDWORD available, LPDWORD left);
  VOID(WINAPI* ExitProcess)(UINT code);
};

// The real calls; a test replaces entries and puts them back.
extern WindowsCalls g_windows_calls;
