; The Windows setup program: installs the launcher for the player alone (no
; administrator) into the per-user programs folder, with a Start-menu entry
; and an uninstaller registered for the player.
;
;   makensis -DVERSION=0.1.4 -DPAYLOAD=<folder> -DOUTFILE=<setup.exe> valdora.nsi
;
; PAYLOAD holds valdora.exe and WebView2Loader.dll. Switches:
;   /S       quiet: no window at all
;   /P       passive: the progress only, no questions; closes when done
;   /UPDATE  replaces the installed version where it is; the player's data
;            (roaming application data, the web view's data) is never touched
;   /R       starts the launcher when done
;   /ARGS    everything after it goes to the started launcher, unchanged
; The launcher's updater starts it as: /P /UPDATE /R /ARGS "arg" "arg" ...

!ifndef VERSION
  !error "VERSION: the launcher's version, e.g. -DVERSION=0.1.4"
!endif
!ifndef PAYLOAD
  !error "PAYLOAD: the folder with valdora.exe and WebView2Loader.dll"
!endif
!ifndef OUTFILE
  !define OUTFILE "Valdora-${VERSION}-windows-x86_64-setup.exe"
!endif

!define PRODUCT "Valdora"
!define PROGRAM "valdora.exe"
!define LOADER "WebView2Loader.dll"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Where Microsoft's installers record the WebView2 runtime (per machine on
; 64-bit Windows, and per user); "pv" is its version.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${__FILEDIR__}/../../icons/icon.ico"
UninstallIcon "${__FILEDIR__}/../../icons/icon.ico"
; The per-user programs folder; an earlier installation's folder when there is one.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" ""

!include "LogicLib.nsh"
!include "FileFunc.nsh"

Var Passive
Var Update
Var Restart
Var LauncherArguments
Var WebView2Version
Var LoaderMoved
Var ProgramMoved
Var Failed

Page directory SkipWhenNoQuestions
Page instfiles
UninstPage uninstConfirm un.SkipWhenQuiet
UninstPage instfiles

; The switches are read only before "/ARGS": what follows it belongs to the
; launcher, and may well contain "/S" or "/UPDATE" of its own.
Function .onInit
  SetShellVarContext current
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Restart 0
  StrCpy $LauncherArguments ""
  ${GetParameters} $0
  ; $1: the switches; $LauncherArguments: the rest after the first "/ARGS" word.
  StrCpy $1 $0
  StrLen $3 $0
  StrCpy $2 0
  ${Do}
    ${If} $2 > $3
      ${Break}
    ${EndIf}
    StrCpy $4 $0 5 $2
    IntOp $5 $2 - 1
    StrCpy $6 " "
    ${If} $2 > 0
      StrCpy $6 $0 1 $5
    ${EndIf}
    IntOp $7 $2 + 5
    StrCpy $8 $0 1 $7
    ${If} $4 == "/ARGS"
    ${AndIf} $6 == " "
      ${If} $8 == " "
      ${OrIf} $8 == ""
        StrCpy $1 $0 $2
        IntOp $7 $7 + 1
        StrCpy $LauncherArguments $0 "" $7
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $1 " $1 "
  Push $1
  Push "/P"
  Call HasSwitch
  Pop $Passive
  Push $1
  Push "/UPDATE"
  Call HasSwitch
  Pop $Update
  Push $1
  Push "/R"
  Call HasSwitch
  Pop $Restart
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}

  ; The web view runtime, where Microsoft documents it: missing, the launcher
  ; cannot show its pages; the player is told before anything is installed.
  ReadRegStr $WebView2Version HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $WebView2Version == ""
  ${OrIf} $WebView2Version == "0.0.0.0"
    ReadRegStr $WebView2Version HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $WebView2Version == "0.0.0.0"
    StrCpy $WebView2Version ""
  ${EndIf}
  ${If} $WebView2Version == ""
  ${AndIf} $Passive == 0
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nMicrosoft offers it at https://developer.microsoft.com/microsoft-edge/webview2/ (the Evergreen runtime). ${PRODUCT} will tell you so until it is installed.$\r$\n$\r$\nInstall ${PRODUCT} anyway?" /SD IDOK IDOK +2
      Abort
  ${EndIf}
FunctionEnd

; Pops a switch and the padded switches; pushes 1 when it is one of them.
Function HasSwitch
  Exch $R0 ; the switch
  Exch
  Exch $R1 ; " switches "
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrLen $R2 "$R0 "
  StrCpy $R3 0
  StrCpy $R4 0
  ${Do}
    StrCpy $R5 $R1 $R2 $R3
    ${If} $R5 == ""
      ${Break}
    ${EndIf}
    ; Switches are compared without regard to case, as Windows programs do.
    ${If} $R5 == " $R0"
      IntOp $R6 $R3 + $R2
      StrCpy $R6 $R1 1 $R6
      ${If} $R6 == " "
        StrCpy $R4 1
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  StrCpy $R0 $R4
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

Function SkipWhenNoQuestions
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Function un.SkipWhenQuiet
  IfSilent 0 +2
    Abort
FunctionEnd

; Replaces one installed file by its staged copy; the old one stays beside
; it as "<name>.old" until every file is in place, so that a failure can put
; the installed version back.
; FLAG is 1 once the installed file has become "<name>.old"; $Failed is 1
; when the file could not be replaced. An "<name>.old" left by an earlier
; update whose launcher still ran then is removed first; if it cannot be,
; nothing is replaced. (Testing the error flag clears it: each test below
; reads it once, right after the instruction.)
!macro Replace NAME FLAG
  StrCpy ${FLAG} 0
  Delete "$INSTDIR\${NAME}.old"
  ${If} ${FileExists} "$INSTDIR\${NAME}.old"
    StrCpy $Failed 1
  ${ElseIf} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
    ${If} ${Errors}
      StrCpy $Failed 1
    ${Else}
      StrCpy ${FLAG} 1
    ${EndIf}
  ${EndIf}
  ${If} $Failed == 0
    ClearErrors
    Rename "$INSTDIR\.staging\${NAME}" "$INSTDIR\${NAME}"
    ${If} ${Errors}
      StrCpy $Failed 1
    ${EndIf}
  ${EndIf}
!macroend

; Only the names this program puts there.
!macro ClearStaging
  Delete "$INSTDIR\.staging\${PROGRAM}"
  Delete "$INSTDIR\.staging\${LOADER}"
  RMDir "$INSTDIR\.staging"
!macroend

; The installed version stays, and with /R it starts again as asked: the
; player is never left without a launcher.
!macro GiveUp MESSAGE
  DetailPrint "${MESSAGE}"
  ${If} $Restart == 1
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM}"
    Exec '"$INSTDIR\${PROGRAM}" $LauncherArguments'
  ${EndIf}
  Abort "${MESSAGE}"
!macroend

!macro PutBack NAME FLAG
  ${If} ${FLAG} == 1
    Delete "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}.old" "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

Section "${PRODUCT}"
  ${If} $WebView2Version == ""
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed: ${PRODUCT} will say so when it starts."
  ${Else}
    DetailPrint "Microsoft Edge WebView2 Runtime $WebView2Version found."
  ${EndIf}

  ; The new files are unpacked beside the installed ones first: if that
  ; fails, the installed launcher is as it was.
  CreateDirectory "$INSTDIR"
  !insertmacro ClearStaging
  ClearErrors
  CreateDirectory "$INSTDIR\.staging"
  ${If} ${Errors}
    !insertmacro GiveUp "The new files could not be unpacked; ${PRODUCT} is left as it was."
  ${EndIf}
  SetOutPath "$INSTDIR\.staging"
  File "${PAYLOAD}\${PROGRAM}"
  File "${PAYLOAD}\${LOADER}"
  ${If} ${Errors}
    SetOutPath "$INSTDIR"
    !insertmacro ClearStaging
    !insertmacro GiveUp "The new files could not be written; ${PRODUCT} is left as it was."
  ${EndIf}

  ; A running launcher's files can be renamed but not replaced: the updater
  ; ends it at once, and the switch waits for nothing.
  SetOutPath "$INSTDIR"
  StrCpy $Failed 0
  StrCpy $ProgramMoved 0
  !insertmacro Replace "${LOADER}" $LoaderMoved
  ${If} $Failed == 0
    !insertmacro Replace "${PROGRAM}" $ProgramMoved
  ${EndIf}
  ${If} $Failed == 1
    !insertmacro PutBack "${PROGRAM}" $ProgramMoved
    !insertmacro PutBack "${LOADER}" $LoaderMoved
    !insertmacro ClearStaging
    !insertmacro GiveUp "The installed files could not be replaced; ${PRODUCT} is left as it was."
  ${EndIf}
  !insertmacro ClearStaging
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${LOADER}.old"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Restart == 1
    Exec '"$INSTDIR\${PROGRAM}" $LauncherArguments'
  ${EndIf}
SectionEnd

; Only what the setup program made goes; the player's data stays, and so
; does anything else found in the folder (which then stays too).
Section "Uninstall"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\${LOADER}.old"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR\.staging"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
