; The KVRNS installer: the programs, Qt's DLLs and plugins where the
; dashboard is in, the default settings, Start menu entries and an
; uninstaller, for every user of the machine. Built by makensis from a
; folder laid out by stage.sh:
;   makensis -DSTAGE=DIR -DOUTFILE=kvrns-setup.exe -DVERSION=x.y.z kvrns.nsi
; Silent: kvrns-setup.exe /S [/D=C:\Folder]; uninstall.exe /S.
; A 64-bit installer for a 64-bit program (and wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include "x64.nsh"

!ifndef VERSION
  !define VERSION "0.0.0"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KVRNS"

Name "KVRNS ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KVRNS"
InstallDirRegKey HKLM "Software\KVRNS" "InstallDir"
BrandingText "KVRNS ${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "KVRNS"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\KVRNS"
  IfFileExists "$INSTDIR\bin\kvrns.exe" 0 +3
    CreateShortcut "$SMPROGRAMS\KVRNS\KVRNS.lnk" "$INSTDIR\bin\kvrns.exe" "" "$INSTDIR\bin\kvrns.exe" 0
    CreateShortcut "$SMPROGRAMS\KVRNS\KVRNS in the notification area.lnk" "$INSTDIR\bin\kvrns.exe" "--tray"
  CreateShortcut "$SMPROGRAMS\KVRNS\KVRNS command line.lnk" "$SYSDIR\cmd.exe" '/k "$INSTDIR\bin\kvrns-cli.exe" --help' "" 0
  CreateShortcut "$SMPROGRAMS\KVRNS\Uninstall KVRNS.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\KVRNS" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KVRNS"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KVRNS"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's own settings, rules and history (in their AppData) stay: they
; are the user's, not the program's.
Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  RMDir /r "$SMPROGRAMS\KVRNS"
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\share"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\KVRNS"
SectionEnd
