// A board API of eight of the nine entry points the applet binds: _CvDiagSetPrm is missing.
#include "corvane/corvane32.h"

extern "C" {
CORVANE32_API BOOL CvDriverOpen(HANDLE*, DWORD*, DWORD*) { return FALSE; }
CORVANE32_API BOOL CvDriverClose(HANDLE, DWORD*) { return FALSE; }
CORVANE32_API BOOL _CvAdapterOpen(DWORD, DWORD*, HANDLE*) { return FALSE; }
CORVANE32_API BOOL _CvAdapterClose(HANDLE, DWORD*) { return FALSE; }
CORVANE32_API BOOL CvGetVersion(HANDLE, DWORD*, CvVersionInfo*) { return FALSE; }
CORVANE32_API BOOL CvGetPciConfiguration(HANDLE, DWORD*, CvPciConfig24*) { return FALSE; }
CORVANE32_API BOOL _CvAdapterEepromRead(HANDLE, DWORD*, DWORD, WORD*, DWORD*) { return FALSE; }
CORVANE32_API BOOL _CvDspRegRead(HANDLE, DWORD*, DWORD, DWORD*) { return FALSE; }
}
