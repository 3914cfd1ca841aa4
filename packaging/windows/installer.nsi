; The Windows program's installer, for one user and without administrator rights, as the zip.
; Made by packaging/windows/build-packages.sh, which passes VERSION (as the project keeps it),
; VERSION_QUAD (the same in four parts, as Windows' version resource wants it), STAGING (the
; folder with the program and its README), ICON and OUTFILE.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include Sections.nsh

!define NAME "QRP Frequency Counter"
!define PUBLISHER "QRP counter panel developers"
!define PROGRAM "qrp-counter-panel.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qrp-counter-panel"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
BrandingText "${NAME} ${VERSION}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; A second install goes where the first one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation
; A file that cannot be written (the panel still running) stops the install instead of being
; left out.
AllowSkipFiles off

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey ProductName "${NAME}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${NAME} ${VERSION} setup"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

Section "${NAME}"
  SectionIn RO
  ; The outermost folder that SetOutPath makes, for the uninstaller to take away again; kept
  ; from the first install when a later one makes none.
  StrCpy $0 ""
  StrCpy $1 "$INSTDIR"
  ${Do}
    ${IfThen} ${FileExists} "$1\*.*" ${|} ${ExitDo} ${|}
    StrCpy $0 $1
    ${GetParent} $1 $1
  ${LoopUntil} $1 == ""
  ${If} $0 != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" OutermostFolderMade $0
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGING}\${PROGRAM}"
  File "${STAGING}\README-Windows.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

; Off unless ticked (or /DESKTOP given with /S): the Start menu finds the panel already.
Section /o "Desktop shortcut" DesktopShortcut
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\${PROGRAM}"
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${DesktopShortcut}
  ${EndIf}
FunctionEnd

; Removes what the installer put in place, by name: files of the user's own in the folder stay,
; and so does the folder then.
Section Uninstall
  ; A running panel holds its .exe; stop before anything goes, so that the entry in Apps &
  ; features stays for another try.
  Delete "$INSTDIR\${PROGRAM}"
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    MessageBox MB_ICONEXCLAMATION "Close ${NAME} and uninstall it again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "$INSTDIR\README-Windows.txt"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" OutermostFolderMade
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; The folders the installer made go as far as they are empty; a folder that was there before
  ; stays, empty or not.
  ${If} $0 != ""
    StrCpy $1 "$INSTDIR"
    ${Do}
      ClearErrors
      RMDir $1
      ${If} ${Errors}
      ${OrIf} $1 == $0
        ${ExitDo}
      ${EndIf}
      ${GetParent} $1 $1
    ${LoopUntil} $1 == ""
  ${EndIf}
SectionEnd
