; The Windows installer of the suite, made by scripts/windows.sh installer:
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DICON=<.ico>
; STAGE holds main\ (the programs, the Qt and MinGW libraries, plugins, translations), cli\
; (ardvik-cli.exe) and the uninstall lists main.nsh and cli.nsh, made from those folders.
; Silent for lab IT: setup.exe /S [/CLI] [/D=folder], uninstall.exe /S.
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define PRODUCT "Программы для анализаторов Ардвик, Тарво и Мовена"
!define PUBLISHER "ООО НПП «СЕНВАР»"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ArdvikSuite"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Ardvik"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Section "Конфигуратор и Тарво-2" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\main\*.*"
  CreateShortcut "$SMPROGRAMS\Конфигуратор.lnk" "$INSTDIR\ConfigArdvik.exe" "" "$INSTDIR\ConfigArdvik.exe" 0 \
    SW_SHOWNORMAL "" "Конфигуратор анализаторов Ардвик, Тарво и Мовена"
  CreateShortcut "$SMPROGRAMS\Тарво-2.lnk" "$INSTDIR\Tarvo2.exe" "" "$INSTDIR\Tarvo2.exe" 0 \
    SW_SHOWNORMAL "" "Тарво-2. Регистрация измерений"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tarvo2.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; For service engineers and scripts; on nobody's PATH, started from its folder.
Section /o "ardvik-cli (командная строка)" SecCli
  SetOutPath "$INSTDIR"
  File "${STAGE}\cli\*.*"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "Конфигуратор и Тарво-2 с библиотеками Qt."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCli} "ardvik-cli: работа с анализатором из командной строки, для инженеров и сценариев."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetRegView 64
  ; setup.exe /S /CLI: ardvik-cli too, without the components page.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CLI" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecCli}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Only what the installer put there: the settings, journals and archive a user made (beside the
; programs or in the user's folders) stay, and so does the folder while it holds any.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Конфигуратор.lnk"
  Delete "$SMPROGRAMS\Тарво-2.lnk"
  !include "${STAGE}\main.nsh"
  !include "${STAGE}\cli.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
