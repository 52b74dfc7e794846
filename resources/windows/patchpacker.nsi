; The Windows installer: patchpacker.exe for all users under Program Files, a Start-menu entry, an
; uninstaller and its entry in the system's list of programs. In Simplified Chinese, the program's
; language, with its icon, the system's themed controls and the licence. Built by makensis with
;   -INPUTCHARSET UTF8 -DVERSION=<x.y.z> -DPROGRAM=<path of patchpacker.exe> -DOUTFILE=<installer>
;   -DICON=<patchpacker.ico> -DLICENSE=<LICENSE>
; Run with /S it installs (or uninstalls) without asking. An installed copy is replaced where it is;
; installed into another folder (/D=), the earlier copy is uninstalled first, so none is left without
; its entry. A copy that is running is never overwritten: the installer says so (silently it ends
; with status 5, access denied) and changes nothing.
Unicode true
Target amd64-unicode
ManifestDPIAware true
; The common controls of the system's theme (version 6), named in the installer's manifest.
XPStyle on
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh

!define PRODUCT "登陆器补丁打包工具"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PatchPacker"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\PatchPacker"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "PatchPacker contributors"

LangString ProgramRunning ${LANG_SIMPCHINESE} "${PRODUCT}正在运行：$R9$\r$\n$\r$\n请先关闭它，再点“重试”；点“取消”则不安装，原有的程序保持不变。"
LangString RemovingEarlier ${LANG_SIMPCHINESE} "移除安装在另一个文件夹中的旧版本：$R8"
LangString EarlierNotRemoved ${LANG_SIMPCHINESE} "无法移除安装在 $R8 中的旧版本，没有安装。"

Var Earlier  ; the folder of an installed copy, empty when there is none

; Fails the install while the program in folder $R9's patchpacker.exe runs: a running program's
; file cannot be opened for writing. Asks to close it and retry; silently, or on Cancel, ends with
; status 5 and nothing changed.
!macro RefuseWhileRunning FOLDER
  StrCpy $R9 "${FOLDER}\patchpacker.exe"
  ${Do}
    ${IfNot} ${FileExists} "$R9"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R7 "$R9" a
    ${IfNot} ${Errors}
      FileClose $R7
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDCANCEL`
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${Loop}
!macroend

Function .onInit
  ; The program is 64-bit: its files and registry entries belong in the 64-bit views.
  SetRegView 64
  SetShellVarContext all
  ReadRegStr $Earlier HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Earlier != ""
  ${AndIfNot} ${FileExists} "$Earlier\uninstall.exe"
    StrCpy $Earlier ""
  ${EndIf}
  ; Offered where the installed copy is, unless a folder was given (/D=).
  ${If} $Earlier != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\PatchPacker"
    StrCpy $INSTDIR $Earlier
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  !insertmacro RefuseWhileRunning "$INSTDIR"
  ; An installed copy in another folder is uninstalled first (its own uninstaller, run in place,
  ; removes its files, Start-menu entry and list entry), then this one takes the entry.
  ${If} $Earlier != ""
  ${AndIf} $Earlier != $INSTDIR
    !insertmacro RefuseWhileRunning "$Earlier"
    StrCpy $R8 $Earlier
    DetailPrint "$(RemovingEarlier)"
    ClearErrors
    ExecWait '"$Earlier\uninstall.exe" /S _?=$Earlier' $R6
    ${If} ${Errors}
    ${OrIf} $R6 != 0
      MessageBox MB_OK|MB_ICONSTOP "$(EarlierNotRemoved)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    ; Run in place, the uninstaller cannot remove itself.
    Delete "$Earlier\uninstall.exe"
    RMDir "$Earlier"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=patchpacker.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\patchpacker.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "PatchPacker"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\patchpacker.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size the list of programs shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The settings under %APPDATA% stay: they are each operator's own (the signing key's path, the
; previous release), kept for the next version as an upgrade keeps them.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\patchpacker.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Removed only when empty: files an operator put there stay.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
