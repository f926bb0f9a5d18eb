; The Windows installer of combvane (64-bit): puts the combvane.vst3 bundle into the common VST 3
; folder (C:\Program Files\Common Files\VST3), where every VST 3 host looks, and an uninstaller
; into Program Files\<vendor>\combvane, registered in the system's list of installed programs.
;
;   combvane-<version>-setup.exe /S      installs without asking anything
;   uninstall.exe /S                     removes without asking anything
;
; With PRESETS defined, the factory presets go into the VST 3 preset folder for all users,
; C:\ProgramData\VST3 Presets\<vendor>\<plug-in name>.
;
; The uninstaller deletes exactly the files the installer copied, then their folders if they are
; empty; the shared folders (the common VST 3 folder, the vendor's folder in Program Files, the
; VST 3 preset folder and its vendor folder) only if this installer created them.
;
; cmake/distribution/installer.cmake runs makensis with PRODUCT_NAME, VENDOR, VERSION, URL,
; SIZE_KB, OUTFILE, PRESETS if there are presets, and INSTALL_FILES / UNINSTALL_FILES: generated
; lists of the lines that create the folders and copy the files, and of those that delete them.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define VST3_DIR "$COMMONFILES64\VST3"
!define VENDOR_DIR "$PROGRAMFILES64\${VENDOR}"
!define PRESETS_DIR "$APPDATA\VST3 Presets"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\combvane"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "${VENDOR_DIR}\combvane"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${VENDOR} combvane ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright ${VENDOR}"

!define MUI_WELCOMEPAGE_TEXT "This installs the VST 3 plug-in ${PRODUCT_NAME} ${VERSION} for all users, in the common VST 3 folder:$\r$\n$\r$\n${VST3_DIR}\combvane.vst3$\r$\n$\r$\nAfter the installation, let your host scan for new plug-ins. The plug-in is listed as $\"${PRODUCT_NAME}$\" by ${VENDOR}."
!insertmacro MUI_PAGE_WELCOME
; The details of the installation stay on screen until the user goes on to the last page.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
; The confirm page names every folder the uninstaller removes files from, not only its own.
!ifdef PRESETS
!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes the plug-in from ${VST3_DIR}\combvane.vst3, its factory presets from ${PRESETS_DIR}\${VENDOR}, and this uninstaller from the folder below."
!else
!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes the plug-in from ${VST3_DIR}\combvane.vst3 and this uninstaller from the folder below."
!endif
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Uninstaller folder:"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The confirm page shows the folders for all users, as the uninstaller removes them.
Function un.onInit
  SetShellVarContext all
FunctionEnd

; Whether a shared folder did not exist before this product was first installed (an earlier
; installation's answer is kept on reinstalling): 1 or 0 into var, and into the registration.
!macro RememberCreated dir value var
  ReadRegDWORD ${var} HKLM "${UNINSTALL_KEY}" "${value}"
  ${If} ${var} != 1
    ${If} ${FileExists} "${dir}\*.*"
      StrCpy ${var} 0
    ${Else}
      StrCpy ${var} 1
    ${EndIf}
  ${EndIf}
!macroend

Section "combvane.vst3"
  SetShellVarContext all
  SetRegView 64
  !insertmacro RememberCreated "${VST3_DIR}" "CreatedVst3Folder" $0
  !insertmacro RememberCreated "${VENDOR_DIR}" "CreatedVendorFolder" $1
!ifdef PRESETS
  !insertmacro RememberCreated "${PRESETS_DIR}" "CreatedPresetsFolder" $2
  !insertmacro RememberCreated "${PRESETS_DIR}\${VENDOR}" "CreatedPresetsVendorFolder" $3
!endif

  !include "${INSTALL_FILES}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedVendorFolder" $1
!ifdef PRESETS
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPresetsFolder" $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPresetsVendorFolder" $3
!endif
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "CreatedVendorFolder"
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "CreatedPresetsFolder"
  ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "CreatedPresetsVendorFolder"

  !include "${UNINSTALL_FILES}"
  ${If} $0 == 1
    RMDir "${VST3_DIR}"
  ${EndIf}
  ${If} $3 == 1
    RMDir "${PRESETS_DIR}\${VENDOR}"
  ${EndIf}
  ${If} $2 == 1
    RMDir "${PRESETS_DIR}"
  ${EndIf}

  ; Started in place (`uninstall.exe /S _?=<its folder>`, as deployment tools do), the uninstaller
  ; cannot delete its own file while it runs: Windows deletes it and then the folders at the next
  ; start. Started normally, it runs from a copy in the temporary folder and deletes them now.
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  ${If} $1 == 1
    RMDir /REBOOTOK "${VENDOR_DIR}"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
