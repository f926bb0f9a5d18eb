; The Windows installer of combvane (64-bit): puts the combvane.vst3 bundle into the common VST 3
; folder (C:\Program Files\Common Files\VST3), where every VST 3 host looks, and an uninstaller
; into Program Files\<vendor>\combvane, registered in the system's list of installed programs.
;
;   combvane-<version>-setup.exe /S      installs without asking anything
;   uninstall.exe /S                     removes without asking anything
;
; The uninstaller deletes exactly the files the installer copied, then their folders if they are
; empty; the common VST 3 folder and the vendor's folder only if this installer created them.
;
; cmake/distribution/installer.cmake runs makensis with PRODUCT_NAME, VENDOR, VERSION, URL,
; SIZE_KB, OUTFILE, and INSTALL_FILES / UNINSTALL_FILES: generated lists of the lines that
; create the folders and copy the files, and of those that delete them.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define VST3_DIR "$COMMONFILES64\VST3"
!define VENDOR_DIR "$PROGRAMFILES64\${VENDOR}"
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
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; $0 / $1: 1 if the common VST 3 folder / the vendor's folder did not exist before this product
; was first installed (an earlier installation's answer is kept on reinstalling).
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
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "CreatedVendorFolder"

  !include "${UNINSTALL_FILES}"
  ${If} $0 == 1
    RMDir "${VST3_DIR}"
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
