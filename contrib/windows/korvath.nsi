; The per-user installer of Korvath for 64-bit Windows, built on Linux by
; scripts/package-windows.sh with Debian's makensis:
;   makensis -DVERSION=1.0.0.1 -DFILES=<folder of the stripped programs> -DOUTFILE=<setup.exe>
;
; It needs no administrator rights: everything goes under the user's own profile and HKCU.
; - The program: %LOCALAPPDATA%\Programs\Korvath (Korvath.exe, korvath-cli.exe, README.txt,
;   Uninstall.exe); Korvath.ini and Korvath.TXT are written there by Korvath itself.
; - A Start-menu shortcut, "Korvath".
; - "Start Korvath when I sign in" (optional): the value "Korvath" of HKCU\...\Run.
; - "Apps & features": the HKCU Uninstall key "Korvath".
; Silent (/S): installs without a window; /STARTATSIGNIN adds the Run value. An upgrade keeps the
; Run value as it was unless /STARTATSIGNIN asks for it.
; An upgrade in place overwrites the programs and never touches Korvath.ini or Korvath.TXT. A
; Korvath that runs from the installation folder is asked to end first, as taskkill asks it (the
; orderly end: connections closed, the log whole, nothing saved), never killed; it is started
; again once the new files are in. One that does not end in time stops the installer, which then
; changes nothing.
; The uninstaller (silent with /S) asks a running Korvath to end the same way, then removes the
; programs, the shortcut, the Run value and the Uninstall key. It keeps Korvath.ini and
; Korvath.TXT unless "Settings and log" is chosen (silent: /REMOVESETTINGS).

Unicode true
; A 32-bit installer would not start on a 64-bit-only system (wine without its 32-bit part).
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!macro Required name
  !ifndef ${name}
    !error "makensis -DVERSION=<a.b.c.d> -DFILES=<folder> -DOUTFILE=<setup.exe> korvath.nsi"
  !endif
!macroend
!insertmacro Required VERSION
!insertmacro Required FILES
!insertmacro Required OUTFILE

!define PRODUCT "Korvath"
!define PUBLISHER "Korvath"
!define EXE "Korvath.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The hidden top-level window every Korvath.exe has; its WM_CLOSE asks for the orderly end.
!define APP_WINDOW_CLASS "KorvathApplication"
!define PROCESS_QUERY_LIMITED_INFORMATION_AND_SYNCHRONIZE 0x101000
!define WAIT_OBJECT_0 0
; How long a Korvath may take for its orderly end (its connections closing).
!define END_WAIT_MS 20000

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${FILES}/MAINICON.ico"
!define MUI_UNICON "${FILES}/MAINICON.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start Korvath now"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var WasRunning  ; 1 when a Korvath of the installation folder was asked to end

; Asks every Korvath.exe that runs from $INSTDIR to end, and waits for each to be gone. The
; copies elsewhere (portable folders) are left alone. Leaves $0 "ended" or "running" (one did
; not end in time). The search starts again after each end, since the window it went on from
; has gone; each round ends a process or stops, so it is bounded.
!macro EndRunningKorvath un
Function ${un}EndRunningKorvath
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $0 "ended"
  StrCpy $1 0
  ${Do}
    FindWindow $1 "${APP_WINDOW_CLASS}" "" 0 $1
    ${If} $1 = 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)'
    System::Call 'kernel32::OpenProcess(i ${PROCESS_QUERY_LIMITED_INFORMATION_AND_SYNCHRONIZE}, \
                                        i 0, i r2) p .r3'
    ${If} $3 P<> 0
      StrCpy $4 ""
      System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN})'
      ${If} $4 == "$INSTDIR\${EXE}"  ; without regard to case, as Windows' paths
        DetailPrint "Asking Korvath (process $2) to end"
        StrCpy $WasRunning 1
        SendMessage $1 ${WM_CLOSE} 0 0 /TIMEOUT=5000
        System::Call 'kernel32::WaitForSingleObject(p r3, i ${END_WAIT_MS}) i .r4'
        System::Call 'kernel32::CloseHandle(p r3)'
        ${If} $4 <> ${WAIT_OBJECT_0}
          StrCpy $0 "running"
          ${Break}
        ${EndIf}
        StrCpy $1 0
        ${Continue}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro EndRunningKorvath ""
!insertmacro EndRunningKorvath "un."

; Ends the Korvath of $INSTDIR before any file changes; one that does not end stops the
; (un)installer with a message, and nothing has been changed.
!macro EndKorvathOrQuit un
  Call ${un}EndRunningKorvath
  ${If} $0 == "running"
    MessageBox MB_OK|MB_ICONSTOP "Korvath is still running from $INSTDIR and did not end when \
        asked. Choose $\"Close App...$\" in its tray menu, then run this again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Section "Korvath" SecProgram
  SectionIn RO
  !insertmacro EndKorvathOrQuit ""
  SetOutPath "$INSTDIR"
  ; Korvath.ini and Korvath.TXT are Korvath's own: never written here.
  File "${FILES}/${EXE}"
  File "${FILES}/korvath-cli.exe"
  File "${FILES}/README.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Start Korvath when I sign in" SecRun
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${EXE}"'
SectionEnd

Section "-Start again"
  ; Silent: the Korvath that was asked to end runs again; with a window the finish page offers it.
  ${If} ${Silent}
  ${AndIf} $WasRunning == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

Function .onInit
  StrCpy $WasRunning 0
  ; An upgrade keeps the choice of the installation it replaces.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 != ""
    !insertmacro SelectSection ${SecRun}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTATSIGNIN" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecRun}
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ; A Run value left from an earlier choice goes when the box was cleared.
  ${IfNot} ${SectionIsSelected} ${SecRun}
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
FunctionEnd

Section "un.Korvath" UnSecProgram
  SectionIn RO
  !insertmacro EndKorvathOrQuit "un."
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\korvath-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Settings and log (Korvath.ini, Korvath.TXT)" UnSecSettings
  Delete "$INSTDIR\Korvath.ini"
  Delete "$INSTDIR\Korvath.TXT"
SectionEnd

Section "-un.Folder"
  RMDir "$INSTDIR"  ; only when nothing is left in it
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecSettings}
  ${EndIf}
FunctionEnd
