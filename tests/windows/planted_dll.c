/* A DLL as an old game's directory holds one, under a system DLL's name (a
 * winmm.dll playing CD music from files, a d3d9.dll wrapper): it exports
 * nothing and, when a process loads it, leaves a file NAME.dll.loaded beside
 * itself, so a test sees that it was loaded. Built for 64-bit and for 32-bit
 * Windows. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        WCHAR path[MAX_PATH + 16];
        DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatW(path, L".loaded");
            HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, NULL);
            if (marker != INVALID_HANDLE_VALUE) {
                CloseHandle(marker);
            }
        }
    }
    return TRUE;
}
