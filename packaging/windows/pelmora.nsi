; pelmora-setup.exe: installs Pelmora App for the current user, without
; administrator rights, into %LOCALAPPDATA%\Programs\Pelmora, with Start-menu
; and desktop shortcuts and an uninstaller listed under Apps. The user's data
; (%USERPROFILE%\.korvane) is never touched, neither here nor by the
; uninstaller. /S installs (and uninstalls) silently.
;
; Built by the Windows build tree (make windows):
;   makensis -DVERSION=x.y.z -DPELMORA_EXE=... -DPELMORA_ICO=... -DOUTFILE=... pelmora.nsi

; 64-bit like the program (and Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION | PELMORA_EXE | PELMORA_ICO | OUTFILE
  !error "VERSION, PELMORA_EXE, PELMORA_ICO and OUTFILE must be defined"
!endif

!define APP_NAME "Pelmora App"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PelmoraApp"
; The program's mutex: set while a copy runs in this session.
!define RUNNING_MUTEX "Local\PelmoraApp.SingleInstance"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pelmora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Pelmora"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Pelmora"

!include "LogicLib.nsh"
!include "MUI2.nsh"
!define MUI_ICON "${PELMORA_ICO}"
!define MUI_UNICON "${PELMORA_ICO}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\pelmora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME} now"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running copy holds pelmora.exe open: replacing or removing it would fail
; half-way.
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "${APP_NAME} is running. Close its window, then try again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Section "Pelmora App" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=pelmora.exe" "${PELMORA_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcuts take the icon carried inside pelmora.exe.
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\pelmora.exe" "" "$INSTDIR\pelmora.exe" 0
  CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\pelmora.exe" "" "$INSTDIR\pelmora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pelmora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelmora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$INSTDIR\pelmora.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The window's browser profile is the program's, not the user's data.
  RMDir /r "$LOCALAPPDATA\Pelmora\Browser"
  RMDir "$LOCALAPPDATA\Pelmora"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; %USERPROFILE%\.korvane (the database, settings and uploaded pictures)
  ; stays: a reinstall finds everything as it was.
SectionEnd
