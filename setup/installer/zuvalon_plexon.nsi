; Installer of the Zuvalon-PLEXON package: checks the machine, removes older
; versions (carrying the default logical devices' settings over), installs the
; configuration program and the interface DLLs of the selected adapter
; families, and removes itself. Built with makensis by the win32 build (the
; deliverable) and, with TEST_VARIANT, by the win64 build as a 64-bit variant
; that the tests run under wine64 (its switches: /OS32 takes the branch of
; 32-bit Windows, /NODRIVER deselects the USB driver, /ASUSER takes the
; account for a plain user's). Both take /REMOVE: the run removes what it
; finds of this product and never installs. One setup runs at a time.
;
; Defines from the build: SRC (this folder), BIN32, BIN64 (the builds' bin
; folders), CONFIG_FILES (the configuration program's catalogues),
; CONFIG_XML, CONFIG_PROGRAM (folder of ZuvalonPro_Config.exe; the test
; variant has none), OUTFILE, HELP_TELEPHONE, URL_INFO.

!ifdef TEST_VARIANT
  Target amd64-unicode
  ; Built three times by every 64-bit build and started many times by the
  ; tests, so stored uncompressed: it builds in seconds, where solid LZMA
  ; took half a minute to two minutes each, and starts faster.
  SetCompress off
!else
  Target x86-unicode
  SetCompressor /SOLID lzma
!endif
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include WinVer.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Sections.nsh
!include MUI2.nsh

!define TITLE "Zuvalon-PLEXON"
; The tests build a later build of the test variant with another VERSION.
!ifndef VERSION
  !define VERSION "3.5.0.3"
!endif
!define VERSION_MAJOR 3
!define VERSION_MINOR 5
!define RECORD_KEY "SOFTWARE\Quendrix GmbH & Co. KG\QZPlexon"
!define UNINSTALL_KEY_64 "SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\${TITLE}"
!define UNINSTALL_KEY_32 "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\${TITLE}"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT_DESCRIPTION "Removes this Systeme Quendrix GmbH product"
!define PROVIDER "Quendrix GmbH & Co. KG"
!define LOG_NAME "Zuvalon-PLEXON Setup.log"

; How the setup ends (its exit code).
!include "${SRC}\exit_codes.nsh"
; Held by the running setup: a second one ends at once.
!define SETUP_MUTEX "Global\Zuvalon-PLEXON Setup"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Quendrix\${TITLE}"
UninstallCaption "Zuvalon-PLEXON Setup Project"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductName "${TITLE}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 CompanyName "${PROVIDER}"
VIAddVersionKey /LANG=1033 FileDescription "${TITLE} Setup"
VIAddVersionKey /LANG=1033 LegalCopyright "${PROVIDER}"

Var IS_64_BIT_OS
Var FOUND_PG_PC
Var SIMATIC_OAM_PATH
Var SIMATIC_OAM_DATA
Var WINSYSDIR_USE_WITH_CARE
Var WINSYS_DIR_32
Var PREREQ
Var PRELIST
Var PG_PC_RUNNING
Var USER_XML_PATH
Var NEW_SYSTEM32_DLLS
Var LOGDEVICSE_NEEDS_FULL_PATH
Var INSTALL_DRIVER
Var USER_XML_INSTALLED
Var DRIVER_INSTALLATION_ERROR
Var SHORTCUTFOLDER
Var FUNC_CALL_RESULT
Var SUCCESS
Var EXIT_CODE
Var UNINSTALL_KEY
Var OLD_SETUP_UNINSTALL_PATH
Var OLD_SETUP_DISPLAY_VERSION
Var OLD_SETUP_VERSION_MAJOR
Var OLD_SETUP_VERSION_MINOR
Var OLD_WISE_SETUP_UNINSTALL_NEEDED
Var OLD_DRIVER_INF_PATHS
Var KEEP_SETTINGS
Var NEEDSUPGRADE
Var MAINTENANCE
Var UNWISE
Var UNWISE_PARAMETER
Var UNWISE_RESULT
Var INSTALLED_ZV_PRO
Var INSTALLED_ZV_USB
Var INSTALLED_DRIVER
Var INSTALLDIR_OLD
Var KEEP_USER_XML
Var NEWER_INSTALLED
Var UNINSTALL_PARENT
Var FILES_IN_USE
Var USER_XML_SAFE
Var REMOVAL_PAGE_SHOWN
Var REMOVE_ONLY
Var FOLDERS_AT_FILES
Var UNSAFE_FOLDER
Var MISSING_UNINSTALLER
Var WRITE_FAILED
Var DONE_SUBTITLE
Var FINISH_TEXT
Var FINISH_REBOOT_TEXT

!include "${SRC}\files.nsh"

; --- pages -----------------------------------------------------------------
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT LogCancelled
!define MUI_CUSTOMFUNCTION_UNABORT un.LogCancelled
!define MUI_LICENSEPAGE_BUTTON $(^NextBtn)
!define MUI_LICENSEPAGE_TEXT_BOTTOM " "
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_WELCOME
; The readme, shown on the license page's frame under its own headings.
!define MUI_PAGE_HEADER_TEXT "$(ReadmeTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(ReadmeSubtitle)"
!define MUI_LICENSEPAGE_TEXT_TOP "$(ReadmeTop)"
!insertmacro MUI_PAGE_LICENSE $(ReadmeFile)
; The description below the tree, which so spans the page: the components'
; names show whole.
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_COMPONENTS
Page custom StartInstallationPage
; The end of the installation says so when the USB driver was not installed.
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$DONE_SUBTITLE"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FINISH_TEXT"
!define MUI_FINISHPAGE_TEXT_REBOOT "$FINISH_REBOOT_TEXT"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FitFinishText
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.AskAgainPage
UninstPage custom un.StartRemovalPage
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.FitFinishText
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LicenseLangString ReadmeFile ${LANG_ENGLISH} "${SRC}\files\readme.English.txt"
LicenseLangString ReadmeFile ${LANG_GERMAN} "${SRC}\files\readme.German.txt"
LangString ReadmeTitle ${LANG_ENGLISH} "Readme Information"
LangString ReadmeTitle ${LANG_GERMAN} "Infodatei"
LangString ReadmeSubtitle ${LANG_ENGLISH} "Please read the following information about ${TITLE}."
LangString ReadmeSubtitle ${LANG_GERMAN} "Bitte lesen Sie die folgenden Informationen zu ${TITLE}."
LangString ReadmeTop ${LANG_ENGLISH} "Press Page Down to see the rest of the information."
LangString ReadmeTop ${LANG_GERMAN} "Drücken Sie die Bild-nach-unten-Taste, um den Rest zu lesen."
LangString RemoveText ${LANG_ENGLISH} "Setup is ready to remove ${TITLE}. Click Uninstall to begin."
LangString RemoveText ${LANG_GERMAN} "Setup ist bereit, ${TITLE} zu entfernen. Klicken Sie auf Deinstallieren."
LangString DriverComponent ${LANG_ENGLISH} "Install USB driver"
LangString DriverComponent ${LANG_GERMAN} "USB Treiber installieren"
LangString StartText ${LANG_ENGLISH} "Setup is ready to install ${TITLE}. Click Install to begin."
LangString StartText ${LANG_GERMAN} "Setup ist bereit, ${TITLE} zu installieren. Klicken Sie auf Installieren."
LangString NoPgPcText ${LANG_ENGLISH} "The PG/PC interface of the PLC engineering software was not found on this computer.$\r$\n$\r$\n${TITLE} cannot be installed or removed without it."
LangString NoPgPcText ${LANG_GERMAN} "Die PG/PC-Schnittstelle der SPS-Programmiersoftware wurde auf diesem Computer nicht gefunden.$\r$\n$\r$\n${TITLE} kann ohne sie weder installiert noch entfernt werden."
LangString RunningText ${LANG_ENGLISH} "Please close the following programs before you continue:"
LangString RunningText ${LANG_GERMAN} "Bitte schließen Sie diese Programme, bevor Sie fortfahren:"
LangString UnsafeFolderText ${LANG_ENGLISH} "The folder $\"$UNSAFE_FOLDER$\" is a link or does not belong to the administrators.$\r$\n$\r$\nPlease remove it, then run setup again. Setup cannot continue."
LangString UnsafeFolderText ${LANG_GERMAN} "Der Ordner $\"$UNSAFE_FOLDER$\" ist eine Verknüpfung oder gehört nicht den Administratoren.$\r$\n$\r$\nBitte entfernen Sie ihn und starten Sie Setup erneut. Setup kann nicht fortgesetzt werden."
; Why a removal, or the removal of the older version by an update, was
; refused: the files in use, and folders standing where files of the package
; belong; then what to do (the ...Remove strings or the ...Update ones).
LangString InUseList ${LANG_ENGLISH} "These files of ${TITLE} are in use:$\r$\n$FILES_IN_USE$\r$\n$\r$\n"
LangString InUseList ${LANG_GERMAN} "Diese Dateien von ${TITLE} werden verwendet:$\r$\n$FILES_IN_USE$\r$\n$\r$\n"
LangString OldInUseList ${LANG_ENGLISH} "These files of ${TITLE} $OLD_SETUP_DISPLAY_VERSION are in use:$\r$\n$FILES_IN_USE$\r$\n$\r$\n"
LangString OldInUseList ${LANG_GERMAN} "Diese Dateien von ${TITLE} $OLD_SETUP_DISPLAY_VERSION werden verwendet:$\r$\n$FILES_IN_USE$\r$\n$\r$\n"
LangString FolderList ${LANG_ENGLISH} "A folder stands where ${TITLE} has these files (the folders are not part of ${TITLE}):$\r$\n$FOLDERS_AT_FILES$\r$\n$\r$\n"
LangString FolderList ${LANG_GERMAN} "Wo ${TITLE} diese Dateien hat, steht ein Ordner (die Ordner gehören nicht zu ${TITLE}):$\r$\n$FOLDERS_AT_FILES$\r$\n$\r$\n"
LangString CloseProgramsRemove ${LANG_ENGLISH} "Please close the programs that use them, then remove ${TITLE} again. Nothing was removed."
LangString CloseProgramsRemove ${LANG_GERMAN} "Bitte schließen Sie die Programme, die sie verwenden, und entfernen Sie ${TITLE} erneut. Es wurde nichts entfernt."
LangString MoveFoldersRemove ${LANG_ENGLISH} "Please move the folders away (and close the programs that use files of ${TITLE}), then remove ${TITLE} again. Nothing was removed."
LangString MoveFoldersRemove ${LANG_GERMAN} "Bitte verschieben Sie die Ordner (und schließen Sie die Programme, die Dateien von ${TITLE} verwenden), und entfernen Sie ${TITLE} erneut. Es wurde nichts entfernt."
LangString CloseProgramsUpdate ${LANG_ENGLISH} "Please close the programs that use them, then run setup again. Nothing was changed."
LangString CloseProgramsUpdate ${LANG_GERMAN} "Bitte schließen Sie die Programme, die sie verwenden, und starten Sie Setup erneut. Es wurde nichts geändert."
LangString MoveFoldersUpdate ${LANG_ENGLISH} "Please move the folders away (and close the programs that use files of ${TITLE}), then run setup again. Nothing was changed."
LangString MoveFoldersUpdate ${LANG_GERMAN} "Bitte verschieben Sie die Ordner (und schließen Sie die Programme, die Dateien von ${TITLE} verwenden), und starten Sie Setup erneut. Es wurde nichts geändert."
LangString OldStillInUse ${LANG_ENGLISH} "Files of the installed version of ${TITLE} ($OLD_SETUP_DISPLAY_VERSION) are in use, so it could not be removed.$\r$\n$\r$\nPlease close the programs that use them, then run setup again. The installed version stays as it is."
LangString OldStillInUse ${LANG_GERMAN} "Dateien der installierten Version von ${TITLE} ($OLD_SETUP_DISPLAY_VERSION) werden verwendet; sie konnte nicht entfernt werden.$\r$\n$\r$\nBitte schließen Sie die Programme, die sie verwenden, und starten Sie Setup erneut. Die installierte Version bleibt unverändert."
LangString AnotherSetupText ${LANG_ENGLISH} "Another setup of ${TITLE} is running.$\r$\n$\r$\nPlease let it finish, then run setup again. Setup cannot continue."
LangString AnotherSetupText ${LANG_GERMAN} "Ein anderes Setup von ${TITLE} läuft bereits.$\r$\n$\r$\nBitte warten Sie, bis es beendet ist, und starten Sie Setup erneut. Setup kann nicht fortgesetzt werden."
LangString AnotherRemovalText ${LANG_ENGLISH} "Another setup of ${TITLE} is running.$\r$\n$\r$\nPlease let it finish, then remove ${TITLE} again. Nothing was removed."
LangString AnotherRemovalText ${LANG_GERMAN} "Ein anderes Setup von ${TITLE} läuft bereits.$\r$\n$\r$\nBitte warten Sie, bis es beendet ist, und entfernen Sie ${TITLE} erneut. Es wurde nichts entfernt."
LangString NothingToRemoveText ${LANG_ENGLISH} "${TITLE} is not installed on this computer. Nothing was removed."
LangString NothingToRemoveText ${LANG_GERMAN} "${TITLE} ist auf diesem Computer nicht installiert. Es wurde nichts entfernt."
LangString UninstallerMissingText ${LANG_ENGLISH} "The uninstaller of ${TITLE} $OLD_SETUP_DISPLAY_VERSION is missing:$\r$\n$MISSING_UNINSTALLER$\r$\n$\r$\n${TITLE} cannot be removed without it. Nothing was removed."
LangString UninstallerMissingText ${LANG_GERMAN} "Das Deinstallationsprogramm von ${TITLE} $OLD_SETUP_DISPLAY_VERSION fehlt:$\r$\n$MISSING_UNINSTALLER$\r$\n$\r$\n${TITLE} kann ohne es nicht entfernt werden. Es wurde nichts entfernt."
LangString DoneSubtitle ${LANG_ENGLISH} "Setup was completed successfully."
LangString DoneSubtitle ${LANG_GERMAN} "Die Installation wurde erfolgreich abgeschlossen."
LangString DoneSubtitleNoDriver ${LANG_ENGLISH} "Setup was completed, but the USB driver was not installed."
LangString DoneSubtitleNoDriver ${LANG_GERMAN} "Die Installation wurde abgeschlossen, der USB-Treiber wurde aber nicht installiert."
LangString FinishText ${LANG_ENGLISH} "${TITLE} has been installed on your computer.$\r$\n$\r$\nClick Finish to close this wizard."
LangString FinishText ${LANG_GERMAN} "${TITLE} wurde auf Ihrem Computer installiert.$\r$\n$\r$\nKlicken Sie auf Fertig stellen, um den Assistenten zu schließen."
LangString FinishRebootText ${LANG_ENGLISH} "Your computer must be restarted in order to complete the installation of ${TITLE}. Do you want to reboot now?"
LangString FinishRebootText ${LANG_GERMAN} "Der Computer muss neu gestartet werden, um die Installation von ${TITLE} abzuschließen. Möchten Sie jetzt neu starten?"
LangString NoDriverNote ${LANG_ENGLISH} "The driver for Zuvalon USB was not installed; its files are in $\"$INSTDIR\USBDriver$\".$\r$\n$\r$\n"
LangString NoDriverNote ${LANG_GERMAN} "Der Treiber für Zuvalon USB wurde nicht installiert; seine Dateien liegen in $\"$INSTDIR\USBDriver$\".$\r$\n$\r$\n"
LangString PrereqText ${LANG_ENGLISH} "Setup will first perform these steps:"
LangString PrereqText ${LANG_GERMAN} "Setup führt zuerst diese Schritte aus:"

; The finish page's text above the restart question's two choices has a
; label of a fixed height, which a longer text (the note on a driver that
; was not installed, a long folder, German) overflows: the label grows to
; its text's height, and the choices move down by as much.
!macro FIT_FINISH_TEXT_FUNCTION UN_PREFIX
Function ${UN_PREFIX}FitFinishText
  ${IfNot} ${RebootFlag}
    Return
  ${EndIf}
  ; RECT of the label, in the page's coordinates.
  System::Call '*(i, i, i, i) p .r0'
  System::Call 'user32::GetWindowRect(p $mui.FinishPage.Text, p r0)'
  System::Call 'user32::MapWindowPoints(p 0, p $mui.FinishPage, p r0, i 2)'
  System::Call '*$0(i .r1, i .r2, i .r3, i .r4)'
  ; The text's height at the label's width, in the label's font
  ; (DT_CALCRECT | DT_WORDBREAK, as a static control breaks its lines).
  System::Call 'user32::GetWindowTextLengthW(p $mui.FinishPage.Text) i .r5'
  IntOp $5 $5 + 1
  System::Call '*(&w$5) p .r6'
  System::Call 'user32::GetWindowTextW(p $mui.FinishPage.Text, p r6, i r5)'
  SendMessage $mui.FinishPage.Text ${WM_GETFONT} 0 0 $7
  System::Call 'user32::GetDC(p $mui.FinishPage.Text) p .r8'
  System::Call 'gdi32::SelectObject(p r8, p r7) p .r7'
  IntOp $5 $3 - $1
  System::Call '*(i 0, i 0, i r5, i 0) p .r9'
  System::Call 'user32::DrawTextW(p r8, p r6, i -1, p r9, i 0x410)'
  System::Call '*$9(i, i, i, i .r5)'
  System::Call 'gdi32::SelectObject(p r8, p r7)'
  System::Call 'user32::ReleaseDC(p $mui.FinishPage.Text, p r8)'
  System::Free $9
  System::Free $6
  System::Free $0
  ; The growth, if any: the label and both choices.
  IntOp $6 $4 - $2
  IntOp $5 $5 - $6
  ${If} $5 > 0
    IntOp $6 $6 + $5
    IntOp $3 $3 - $1
    System::Call 'user32::SetWindowPos(p $mui.FinishPage.Text, p 0, i r1, i r2, i r3, i r6, i 0x14)'
    Push $mui.FinishPage.RebootNow
    Push $mui.FinishPage.RebootLater
    ${For} $9 1 2
      Pop $8
      System::Call '*(i, i, i, i) p .r0'
      System::Call 'user32::GetWindowRect(p r8, p r0)'
      System::Call 'user32::MapWindowPoints(p 0, p $mui.FinishPage, p r0, i 2)'
      System::Call '*$0(i .r1, i .r2, i .r3, i .r4)'
      System::Free $0
      IntOp $2 $2 + $5
      System::Call 'user32::SetWindowPos(p r8, p 0, i r1, i r2, i 0, i 0, i 0x15)'
    ${Next}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro FIT_FINISH_TEXT_FUNCTION ""
!insertmacro FIT_FINISH_TEXT_FUNCTION "un."

; --- components -------------------------------------------------------------
; The USB family is the group's node itself: its files hang on a hidden
; section of the group, so that the tree shows the family with the driver as
; its only sub-component.
Section "Zuvalon-PLEXON PRO Family" SEC_PRO
SectionEnd
SectionGroup "Zuvalon-PLEXON USB" SEC_USB_GROUP
  Section "-Zuvalon-PLEXON USB" SEC_USB
  SectionEnd
  Section "Install USB driver" SEC_DRIVER
  SectionEnd
SectionGroupEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_PRO} "PG/PC interface driver for Zuvalon PRO Family."
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_USB_GROUP} "PG/PC interface driver for Zuvalon USB Family."
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_DRIVER} "USB driver for Zuvalon USB Family."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The driver is part of the USB family: choosing it chooses the family, and
; leaving out the family (the group's node) leaves out the driver too.
Function .onSelChange
  ${If} ${SectionIsSelected} ${SEC_DRIVER}
    !insertmacro SelectSection ${SEC_USB}
  ${EndIf}
FunctionEnd

; --- helpers ---------------------------------------------------------------

; Appends a line to the setup's log file in the temporary folder, after the
; local time and the process id of the run that writes it: what a silent run
; cannot show. The error flag stays as the caller left it.
!macro LOG TEXT
  Push "${TEXT}"
  Call ${UN}WriteLog
!macroend

; Every setup and uninstaller of this product writes into the one log, so
; each line is written whole under a named mutex of its own (bounded wait),
; through a handle that only appends and lets others read and write: one
; run's line neither overwrites nor interleaves with another's. A file that
; another program holds without sharing it (an older uninstaller) is tried
; again for a while rather than the line lost. The text is UTF-8, so that
; every path reads back as it was; the run that makes the file begins it
; with the byte order mark (in the same write as its line). Lines that
; earlier builds append are in the ANSI code page: the same bytes wherever
; their text is ASCII.
!define LOG_MUTEX "Global\Zuvalon-PLEXON Setup log"
!define LOG_MUTEX_WAIT_MS 10000
; A file that a process holds a moment: tried so often, so long apart.
!define WRITE_TRIES 100
!define WRITE_PAUSE_MS 50
!macro WRITE_LOG_FUNCTION UN_PREFIX
Function ${UN_PREFIX}WriteLog
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  Push $R0
  Push $R1
  Push $R2
  StrCpy $2 FALSE
  ${IfThen} ${Errors} ${|} StrCpy $2 TRUE ${|}
  DetailPrint "$0"
  ; SYSTEMTIME: year, month, day of week, day, hour, minute, second, ms.
  System::Call '*(&i2, &i2, &i2, &i2, &i2, &i2, &i2, &i2) p .r3'
  System::Call 'kernel32::GetLocalTime(p r3)'
  System::Call '*$3(&i2 .r4, &i2 .r5, &i2, &i2 .r6, &i2 .r7, &i2 .r8, &i2 .r1)'
  System::Free $3
  IntFmt $5 "%02d" $5
  IntFmt $6 "%02d" $6
  IntFmt $7 "%02d" $7
  IntFmt $8 "%02d" $8
  IntFmt $1 "%02d" $1
  System::Call 'kernel32::GetCurrentProcessId() i .r9'
  StrCpy $0 "$4-$5-$6 $7:$8:$1 [$9] $0$\r$\n"
  ; The mark, then the line in UTF-8 ($R2 bytes, without the ending zero).
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p 0, i 0, p 0, p 0) i .R2'
  IntOp $1 $R2 + 3
  System::Alloc $1
  Pop $R1
  System::Call '*$R1(&i1 239, &i1 187, &i1 191)'
  IntPtrOp $3 $R1 + 3
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p r3, i R2, p 0, p 0) i .R2'
  ${IfThen} $R2 > 0 ${|} IntOp $R2 $R2 - 1 ${|}
  ; WAIT_OBJECT_0 or WAIT_ABANDONED: owned, released after the line.
  StrCpy $R0 FALSE
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${LOG_MUTEX}") p .r9'
  ${If} $9 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r9, i ${LOG_MUTEX_WAIT_MS}) i .r1'
    ${If} $1 = 0
    ${OrIf} $1 = 0x80
      StrCpy $R0 TRUE
    ${EndIf}
  ${EndIf}
  ; FILE_APPEND_DATA | FILE_READ_ATTRIBUTES; FILE_SHARE_READ |
  ; FILE_SHARE_WRITE; OPEN_ALWAYS.
  StrCpy $4 0
  ${Do}
    System::Call 'kernel32::CreateFileW(w "$TEMP\${LOG_NAME}", i 0x84, i 3, p 0, i 4, i 0x80, p 0) p .r3'
    ${If} $3 P<> -1
      ; An empty file gets the mark first.
      System::Call 'kernel32::GetFileSize(p r3, *i .r6) i .r5'
      IntPtrOp $7 $R1 + 3
      StrCpy $8 $R2
      ${If} $5 = 0
      ${AndIf} $6 = 0
        StrCpy $7 $R1
        IntOp $8 $R2 + 3
      ${EndIf}
      System::Call 'kernel32::WriteFile(p r3, p r7, i r8, *i .r5, p 0) i .r5'
      System::Call 'kernel32::CloseHandle(p r3)'
      ${ExitDo}
    ${EndIf}
    IntOp $4 $4 + 1
    ${IfThen} $4 >= ${WRITE_TRIES} ${|} ${ExitDo} ${|}
    Sleep ${WRITE_PAUSE_MS}
  ${Loop}
  ${If} $R0 == TRUE
    System::Call 'kernel32::ReleaseMutex(p r9)'
  ${EndIf}
  ${If} $9 P<> 0
    System::Call 'kernel32::CloseHandle(p r9)'
  ${EndIf}
  System::Free $R1
  ClearErrors
  ${IfThen} $2 == TRUE ${|} SetErrors ${|}
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!define UN ""
!insertmacro WRITE_LOG_FUNCTION ""
!insertmacro WRITE_LOG_FUNCTION "un."

; Ends the setup at once with the given exit code, the log's last line.
!macro END_SETUP CODE
  !insertmacro LOG "End: exit code ${CODE}"
  SetErrorLevel ${CODE}
  Quit
!macroend

; One setup or removal at a time: the first holds the named mutex until it
; ends; a second (setup or uninstaller) ends at once, holding nothing that
; a later setup needs: it lets go of the mutex before its box, so that a
; setup started while the box is open runs once the first one ended. The
; uninstaller that a setup runs itself is marked (/BYSETUP): the setup holds
; the mutex for it. TEXT: the box's text (the setup's or the removal's).
!macro ONE_SETUP_AT_A_TIME TEXT
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    System::Call 'kernel32::CloseHandle(p r0)'
    !insertmacro LOG "Another setup of ${TITLE} is running."
    !insertmacro HAND_OFF_IN_PLACE_BOX
    MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
    !insertmacro END_SETUP ${EXIT_ANOTHER_SETUP}
  ${EndIf}
!macroend

; The box of an uninstaller that lost while it runs in place (from the
; installed uninstall.exe, as an older setup or an administrator starts it):
; its process holds that file for as long as it lives, and the setup that
; runs would not get to write its own uninstaller there. So the box is shown
; by a copy of the uninstaller in the temporary folder (as the uninstaller
; starts itself when run from its folder), marked /ANOTHERSETUPBOX, and
; this run ends at once.
!define ANOTHER_SETUP_BOX "/ANOTHERSETUPBOX"
!macro HAND_OFF_IN_PLACE_BOX
!if "${UN}" == "un."
  ${IfNot} ${Silent}
    StrCpy $1 "$INSTDIR"
    StrCpy $2 $1 "" -1
    ${IfThen} $2 == "\" ${|} StrCpy $1 $1 -1 ${|}
    ${If} $EXEDIR == $1
      ClearErrors
      Exec '"$EXEPATH" ${ANOTHER_SETUP_BOX}'
      ${IfNot} ${Errors}
        !insertmacro END_SETUP ${EXIT_ANOTHER_SETUP}
      ${EndIf}
    ${EndIf}
  ${EndIf}
!endif
!macroend

; A list of files (each after a line break) as one line of the log, the
; files separated by "; "; nothing when the list is empty.
!macro LOG_LIST TEXT LIST
  ${If} ${LIST} != ""
    StrCpy $R0 ${LIST} "" 2
    ${WordReplace} "$R0" "$\r$\n" "; " "+" $R0
    !insertmacro LOG "${TEXT} $R0"
  ${EndIf}
!macroend

; The log's first line: which setup, with which command line.
!macro LOG_START WHAT
  !insertmacro LOG "Start: ${TITLE} ${WHAT} ${VERSION}, command line: $CMDLINE"
!macroend

!macro LOG_CANCELLED_FUNCTION UN_PREFIX
; The wizard cancelled (after the question whether to quit).
Function ${UN_PREFIX}LogCancelled
  !insertmacro LOG "End: cancelled, exit code ${EXIT_CANCELLED}"
FunctionEnd
!macroend
!insertmacro LOG_CANCELLED_FUNCTION ""
!define /redef UN "un."
!insertmacro LOG_CANCELLED_FUNCTION "un."
!define /redef UN ""

; After a step that writes (files, the registry, links): a failure is
; logged with what could not be written, and counted for the exit code.
!macro NOTE_FAILURE TEXT
  ${If} ${Errors}
    StrCpy $WRITE_FAILED TRUE
    !insertmacro LOG "${TEXT}"
    ClearErrors
  ${EndIf}
!macroend
!macro NOTE_WRITE WHAT
  !insertmacro NOTE_FAILURE "Could not write ${WHAT}."
!macroend

!define MB_STOP_BOX 0x10 ; MB_OK | MB_ICONSTOP
; A message box with a caption of its own (MessageBox takes the setup's);
; a silent run shows nothing and goes on as after OK. Text and caption go
; through registers: written into the call, a quote of theirs would end the
; call's string.
!macro CAPTIONED_BOX FLAGS CAPTION TEXT
  ${IfNot} ${Silent}
    StrCpy $R7 "${TEXT}"
    StrCpy $R8 "${CAPTION}"
    System::Call 'user32::MessageBoxW(p $HWNDPARENT, w R7, w R8, i ${FLAGS}) i .s'
    Pop $R9
  ${EndIf}
!macroend

; The 32-bit setup on 64-bit Windows works on the real system folder with
; the file system redirection off; the DLLs it calls (the helper, the
; properties DLLs of the file bag) run with it on, as every 32-bit program
; does, so that what they load and read comes from their own side.
!macro CALL_WITH_REDIRECTION CALL
  ${If} ${RunningX64}
    ${EnableX64FSRedirection}
  ${EndIf}
  System::Call '${CALL}'
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
  ${EndIf}
!macroend

; Whether the machine is 64-bit; the test variant takes /OS32 to run the
; branch of 32-bit Windows.
!macro READ_BITNESS
  ${If} ${RunningX64}
    StrCpy $IS_64_BIT_OS TRUE
  ${Else}
    StrCpy $IS_64_BIT_OS FALSE
  ${EndIf}
!ifdef TEST_VARIANT
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/OS32" $1
  ${IfNot} ${Errors}
    StrCpy $IS_64_BIT_OS FALSE
  ${EndIf}
!endif
  ; Every path below is meant literally: the system folders are the real ones.
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
  ${EndIf}
  ; The key paths name the native registry view: the installation record
  ; lies there, and on 64-bit Windows the uninstall entry below Wow6432Node.
  ${If} $IS_64_BIT_OS == TRUE
    SetRegView 64
    StrCpy $UNINSTALL_KEY "${UNINSTALL_KEY_64}"
    StrCpy $WINSYS_DIR_32 "$WINDIR\SysWOW64"
  ${Else}
    SetRegView default
    StrCpy $UNINSTALL_KEY "${UNINSTALL_KEY_32}"
    StrCpy $WINSYS_DIR_32 "$SYSDIR"
  ${EndIf}
  ${GetParent} "$UNINSTALL_KEY" $UNINSTALL_PARENT
  StrCpy $WINSYSDIR_USE_WITH_CARE "$SYSDIR"
  SetShellVarContext all
  StrCpy $USER_XML_PATH "$APPDATA\QUENDRIX\QZPLEXON"
!macroend

; The PG/PC interface of the engineering software: its two environment
; variables on 64-bit Windows, its LogNames key on 32-bit Windows.
!macro CHECK_PG_PC
  StrCpy $FOUND_PG_PC TRUE
  ${If} $IS_64_BIT_OS == TRUE
    ReadEnvStr $SIMATIC_OAM_PATH "Simatic_OAM"
    ReadEnvStr $SIMATIC_OAM_DATA "Simatic_OAM_DATA"
    ${If} $SIMATIC_OAM_PATH == ""
    ${OrIf} $SIMATIC_OAM_DATA == ""
      StrCpy $FOUND_PG_PC FALSE
    ${EndIf}
  ${Else}
    ClearErrors
    EnumRegKey $0 HKLM "SOFTWARE\SIEMENS\SINEC\LogNames" 0
    ${If} ${Errors}
      StrCpy $FOUND_PG_PC FALSE
    ${EndIf}
  ${EndIf}
  ${If} $FOUND_PG_PC == FALSE
    !insertmacro LOG "finishNoSiemens: the PG/PC interface was not found."
    MessageBox MB_OK|MB_ICONSTOP "$(NoPgPcText)" /SD IDOK
    !insertmacro END_SETUP ${EXIT_NO_PGPC}
  ${EndIf}
!macroend

; The test variant's /ASUSER: the run takes its account for a plain user's
; (wine's is always an administrator's), to show the rights box.
!macro TEST_AS_USER
!ifdef TEST_VARIANT
  Push $0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ASUSER" $0
  Pop $0
  ${IfNot} ${Errors}
    StrCpy $0 "User"
  ${EndIf}
!endif
!macroend

; The checks every run makes, the uninstaller's included: rights by
; Windows version, the bitness and the PG/PC interface.
!macro EVERY_RUN_CHECKS
  ${If} ${AtLeastWinVista}
    UserInfo::GetAccountType
    Pop $0
    !insertmacro TEST_AS_USER
    ${If} $0 != "Admin"
      !insertmacro LOG "This product requires at least User Account Control Elevation."
      !insertmacro CAPTIONED_BOX ${MB_STOP_BOX} "${TITLE} Setup Error" "This product requires at least User Account Control Elevation.$\r$\n$\r$\nSetup cannot continue."
      !insertmacro END_SETUP ${EXIT_NO_RIGHTS}
    ${EndIf}
  ${ElseIf} ${AtLeastWinXP}
    UserInfo::GetAccountType
    Pop $0
    !insertmacro TEST_AS_USER
    ${If} $0 != "Admin"
      !insertmacro LOG "This product requires at least Administrator Privileges."
      !insertmacro CAPTIONED_BOX ${MB_STOP_BOX} "${TITLE} Setup Error" "This product requires at least Administrator Privileges.$\r$\n$\r$\nSetup cannot continue."
      !insertmacro END_SETUP ${EXIT_NO_RIGHTS}
    ${EndIf}
  ${Else}
    MessageBox MB_OK " " /SD IDOK
    !insertmacro END_SETUP ${EXIT_OLD_WINDOWS}
  ${EndIf}
  !insertmacro READ_BITNESS
  !insertmacro CHECK_PG_PC
!macroend

; An open PG/PC interface applet blocks (only a result of exactly 1). The
; helper is unloaded after each call, so that a setup that ends here leaves
; no file of its own behind.
!macro APPLET_CHECK
  InitPluginsDir
  File "/oname=$PLUGINSDIR\kvsetuphelper.dll" "${HELPER_DLL}"
  !insertmacro CALL_WITH_REDIRECTION '"$PLUGINSDIR\kvsetuphelper.dll"::does_process_with_module_exist(m "rundll32.exe", m "S7EPATDX.CPL") i .s ?u'
  Pop $PG_PC_RUNNING
  ${If} $PG_PC_RUNNING == 1
    !insertmacro LOG "runningprocess: PG/PC-Interface"
    MessageBox MB_OK|MB_ICONSTOP "$(RunningText)$\r$\nPG/PC-Interface" /SD IDOK
    !insertmacro END_SETUP ${EXIT_APPLET_OPEN}
  ${EndIf}
!macroend

; The user settings folder and its parent below the common application
; data: users may create folders there, and the elevated setup writes into
; this one and opens it to all users. Each part that exists must be a plain
; folder (no junction or link) whose owner is the administrators, the
; system or the user running the setup. Out: $USER_XML_SAFE TRUE or FALSE.
!macro USER_XML_FOLDER_FUNCTIONS UN_PREFIX
Function ${UN_PREFIX}IsSafeFolder
  Exch $0 ; folder
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $5 TRUE
  System::Call 'kernel32::GetFileAttributesW(w r0) i .r1'
  ${If} $1 <> -1
    IntOp $2 $1 & 0x400 ; FILE_ATTRIBUTE_REPARSE_POINT
    IntOp $3 $1 & 0x10 ; FILE_ATTRIBUTE_DIRECTORY
    ${If} $2 <> 0
    ${OrIf} $3 == 0
      StrCpy $5 FALSE
    ${Else}
      ; GetNamedSecurityInfo(SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION)
      System::Call 'advapi32::GetNamedSecurityInfoW(w r0, i 1, i 1, *p .r2, p 0, p 0, p 0, *p .r3) i .r1'
      ${If} $1 <> 0
        StrCpy $5 FALSE
      ${Else}
        ; WinBuiltinAdministratorsSid, WinLocalSystemSid
        System::Call 'advapi32::IsWellKnownSid(p r2, i 26) i .r1'
        ${If} $1 == 0
          System::Call 'advapi32::IsWellKnownSid(p r2, i 22) i .r1'
        ${EndIf}
        ${If} $1 == 0
          ; The user of this process (TOKEN_QUERY, TokenUser).
          System::Call 'kernel32::GetCurrentProcess() p .r4'
          System::Call 'advapi32::OpenProcessToken(p r4, i 8, *p .r4) i .r1'
          ${If} $1 <> 0
            System::Alloc 512
            Pop $1
            System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r1, i 512, *i .r6) i .r0'
            ${If} $0 <> 0
              System::Call '*$1(p .r0)'
              System::Call 'advapi32::EqualSid(p r2, p r0) i .r0'
            ${EndIf}
            System::Free $1
            System::Call 'kernel32::CloseHandle(p r4)'
            StrCpy $1 $0
          ${EndIf}
        ${EndIf}
        ${IfThen} $1 == 0 ${|} StrCpy $5 FALSE ${|}
        System::Call 'kernel32::LocalFree(p r3)'
      ${EndIf}
    ${EndIf}
  ${EndIf}
  StrCpy $0 $5
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Out: also $UNSAFE_FOLDER, the part that is not safe (the parent when
; that is the link).
Function ${UN_PREFIX}CheckUserXmlFolder
  Push $0
  ${GetParent} "$USER_XML_PATH" $0
  StrCpy $UNSAFE_FOLDER $0
  Push $0
  Call ${UN_PREFIX}IsSafeFolder
  Pop $USER_XML_SAFE
  ${If} $USER_XML_SAFE == TRUE
    StrCpy $UNSAFE_FOLDER $USER_XML_PATH
    Push $USER_XML_PATH
    Call ${UN_PREFIX}IsSafeFolder
    Pop $USER_XML_SAFE
  ${EndIf}
  ${IfThen} $USER_XML_SAFE == TRUE ${|} StrCpy $UNSAFE_FOLDER "" ${|}
  Pop $0
FunctionEnd
!macroend
!insertmacro USER_XML_FOLDER_FUNCTIONS ""
!insertmacro USER_XML_FOLDER_FUNCTIONS "un."

; Ends the setup when the user settings folder is not safe.
!macro REFUSE_UNSAFE_USER_XML
  ${If} $USER_XML_SAFE != TRUE
    !insertmacro LOG "The folder $UNSAFE_FOLDER is a link or does not belong to the administrators."
    MessageBox MB_OK|MB_ICONSTOP "$(UnsafeFolderText)" /SD IDOK
    !insertmacro END_SETUP ${EXIT_USER_XML_FOLDER_UNSAFE}
  ${EndIf}
!macroend

; Creates the parts of the user settings folder that are missing (with the
; setup's own rights) and checks the whole again: a folder that someone
; made in the meantime is refused like one made before.
Function MakeUserXmlFolder
  Push $0
  ${GetParent} "$USER_XML_PATH" $0
  ${IfNot} ${FileExists} "$0\*.*"
    CreateDirectory "$0"
  ${EndIf}
  ${IfNot} ${FileExists} "$USER_XML_PATH\*.*"
    CreateDirectory "$USER_XML_PATH"
  ${EndIf}
  Call CheckUserXmlFolder
  Pop $0
FunctionEnd

; Splits a command line into its program and the rest by the system's
; quoting rules: a leading quoted part is the program, else the text up to
; the first blank. In: $0. Out: $1 program, $2 parameters.
Function SplitCommandLine
  Push $3
  Push $4
  StrCpy $1 ""
  StrCpy $2 ""
  StrCpy $4 0
  StrCpy $3 $0 1
  ${If} $3 == '"'
    ${Do}
      IntOp $4 $4 + 1
      StrCpy $3 $0 1 $4
      ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $3 == '"' ${|} ${ExitDo} ${|}
      StrCpy $1 "$1$3"
    ${Loop}
    IntOp $4 $4 + 1
  ${Else}
    ${Do}
      StrCpy $3 $0 1 $4
      ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $3 == " " ${|} ${ExitDo} ${|}
      StrCpy $1 "$1$3"
      IntOp $4 $4 + 1
    ${Loop}
  ${EndIf}
  StrCpy $2 $0 "" $4
  ; Blanks between the program and its parameters.
  ${Do}
    StrCpy $3 $2 1
    ${IfThen} $3 != " " ${|} ${ExitDo} ${|}
    StrCpy $2 $2 "" 1
  ${Loop}
  Pop $4
  Pop $3
FunctionEnd

; Whether $0 is an absolute path (drive and backslash, or a UNC path) of an
; existing file. Out: $1 TRUE or FALSE.
Function IsExistingAbsoluteFile
  Push $2
  StrCpy $1 FALSE
  StrCpy $2 $0 2 1
  ${If} $2 == ":\"
    StrCpy $1 TRUE
  ${EndIf}
  StrCpy $2 $0 2
  ${If} $2 == "\\"
    StrCpy $1 TRUE
  ${EndIf}
  ${If} $1 == TRUE
  ${AndIfNot} ${FileExists} "$0"
    StrCpy $1 FALSE
  ${EndIf}
  ${If} ${FileExists} "$0\*.*"
    StrCpy $1 FALSE
  ${EndIf}
  Pop $2
FunctionEnd

; Whether two files have the same bytes. Pushed: first file, second file.
; Leaves TRUE or FALSE on the stack. The files compared are INF files of a
; few kilobytes; the loop ends at the end of the first (equal sizes).
!macro SAME_FILE UN_PREFIX
Function ${UN_PREFIX}SameFile
  Exch $0 ; second file
  Exch
  Exch $1 ; first file
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $6 FALSE
  ClearErrors
  FileOpen $2 "$1" r
  ${IfNot} ${Errors}
    FileOpen $3 "$0" r
    ${IfNot} ${Errors}
      FileSeek $2 0 END $4
      FileSeek $3 0 END $5
      ${If} $4 == $5
        FileSeek $2 0 SET
        FileSeek $3 0 SET
        StrCpy $6 TRUE
        ${Do}
          ClearErrors
          FileReadByte $2 $4
          ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
          FileReadByte $3 $5
          ${If} ${Errors}
          ${OrIf} $4 != $5
            StrCpy $6 FALSE
            ${ExitDo}
          ${EndIf}
        ${Loop}
      ${EndIf}
      FileClose $3
    ${EndIf}
    FileClose $2
  ${EndIf}
  ClearErrors
  StrCpy $0 $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro SAME_FILE ""
!insertmacro SAME_FILE "un."

; The driver package command: installs (/INSTALL) the package of the INF
; file given, or removes (/REMOVE) the packages made from it. The package
; store keeps each package's INF as a copy of the same bytes named
; "oem<n>.inf" in the INF folder, and removes a package only by that name.
; The exit code is left on the stack: for a removal the first failure's, or
; 0 (also when the store holds no such package).
!macro DRIVER_PACKAGE UN_PREFIX
Function ${UN_PREFIX}DriverPackage
  Exch $0 ; INF file
  Exch
  Exch $1 ; /INSTALL or /REMOVE
  Push $2
  Push $3
  Push $4
  Push $5
  ClearErrors
  ${If} $1 == "/INSTALL"
    ExecWait '"$WINSYSDIR_USE_WITH_CARE\pnputil.exe" -i -a "$0"' $2
    ${IfThen} ${Errors} ${|} StrCpy $2 "-1" ${|}
  ${Else}
    StrCpy $2 0
    FindFirst $3 $4 "$WINDIR\INF\oem*.inf"
    ${DoWhile} $4 != ""
      Push "$0"
      Push "$WINDIR\INF\$4"
      Call ${UN_PREFIX}SameFile
      Pop $5
      ${If} $5 == TRUE
        ClearErrors
        ExecWait '"$WINSYSDIR_USE_WITH_CARE\pnputil.exe" -f -d $4' $5
        ${IfThen} ${Errors} ${|} StrCpy $5 "-1" ${|}
        !insertmacro LOG "Driver package $4 removed ($5)."
        ${IfThen} $2 == 0 ${|} StrCpy $2 $5 ${|}
      ${EndIf}
      FindNext $3 $4
    ${Loop}
    FindClose $3
  ${EndIf}
  ClearErrors
  StrCpy $0 $2
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!define /redef UN ""
!insertmacro DRIVER_PACKAGE ""
!define /redef UN "un."
!insertmacro DRIVER_PACKAGE "un."
!define /redef UN ""

; The family's registration with the PG/PC interface through the properties
; DLL of the 32-bit system folder (32-bit Windows only).
!macro RUNDLL32 DLL ENTRY
  ExecWait '"$WINSYSDIR_USE_WITH_CARE\rundll32.exe" "$WINSYS_DIR_32\${DLL}",${ENTRY}'
!macroend

; A batch file of the installer's own support files, waited for.
!macro RUN_BATCH FILE ARGS
  ExecWait '"$WINSYSDIR_USE_WITH_CARE\cmd.exe" /c ""${FILE}" ${ARGS}"'
!macroend

; Writes the Unit parameter of a logical-device file: the full path of the
; communication DLL where this installation put it. The file is UTF-8 text:
; its bytes are kept as they are (a kept device keeps its settings) and the
; path goes in as UTF-8. Pushed: file, then DLL path.
Function SetLogDeviceUnit
  Exch $1 ; DLL path
  Exch
  Exch $0 ; file
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  ; The error flag as the caller left it, set too when this fails.
  StrCpy $9 FALSE
  ${IfThen} ${Errors} ${|} StrCpy $9 TRUE ${|}
  ; The path as XML element text.
  ${WordReplace} "$1" "&" "&amp;" "+" $1
  StrCpy $8 ERROR
  ClearErrors
  FileOpen $2 "$0" r
  ${If} ${Errors}
    !insertmacro LOG "The logical device $0 could not be read."
  ${Else}
    ; The whole file, ended by a zero byte for the searches.
    FileSeek $2 0 END $3
    FileSeek $2 0 SET
    IntOp $4 $3 + 1
    System::Alloc $4
    Pop $4
    System::Call 'kernel32::ReadFile(p r2, p r4, i r3, *i .r5, p 0) i .r6'
    FileClose $2
    ${If} $6 == 0
    ${OrIf} $5 != $3
      !insertmacro LOG "The logical device $0 could not be read."
    ${Else}
      ; The Unit parameter's value: from after "<Value>" to "</Value>".
      System::Call 'msvcrt::strstr(p r4, m "<Name>Unit</Name>") p .r5'
      ${If} $5 P<> 0
        System::Call 'msvcrt::strstr(p r5, m "<Value>") p .r5'
      ${EndIf}
      ${If} $5 P<> 0
        IntPtrOp $5 $5 + 7
        System::Call 'msvcrt::strstr(p r5, m "</Value>") p .r6'
      ${EndIf}
      ${If} $5 P= 0
      ${OrIf} $6 P= 0
        !insertmacro LOG "The logical device $0 has no Unit value."
      ${Else}
        ; The path in UTF-8, without its ending zero.
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r1, i -1, p 0, i 0, p 0, p 0) i .r7'
        System::Alloc $7
        Pop $2
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r1, i -1, p r2, i r7, p 0, p 0) i .r7'
        IntOp $7 $7 - 1
        ClearErrors
        FileOpen $3 "$0.new" w
        ${If} ${Errors}
          !insertmacro LOG "The logical device $0 could not be written."
        ${Else}
          ; Before the value, the path, from "</Value>" to the end.
          StrCpy $8 OK
          IntPtrOp $1 $5 - $4
          System::Call 'kernel32::WriteFile(p r3, p r4, i r1, *i .r1, p 0) i .r1'
          ${IfThen} $1 == 0 ${|} StrCpy $8 ERROR ${|}
          System::Call 'kernel32::WriteFile(p r3, p r2, i r7, *i .r1, p 0) i .r1'
          ${IfThen} $1 == 0 ${|} StrCpy $8 ERROR ${|}
          System::Call 'msvcrt::strlen(p r6) i .r7'
          System::Call 'kernel32::WriteFile(p r3, p r6, i r7, *i .r1, p 0) i .r1'
          ${IfThen} $1 == 0 ${|} StrCpy $8 ERROR ${|}
          FileClose $3
          ${If} $8 == OK
            ClearErrors
            Delete "$0"
            Rename "$0.new" "$0"
            ${IfThen} ${Errors} ${|} StrCpy $8 ERROR ${|}
          ${EndIf}
          ${If} $8 != OK
            Delete "$0.new"
            !insertmacro LOG "The logical device $0 could not be written."
          ${EndIf}
        ${EndIf}
        System::Free $2
      ${EndIf}
    ${EndIf}
    System::Free $4
  ${EndIf}
  ClearErrors
  ${If} $8 != OK
  ${OrIf} $9 == TRUE
    SetErrors
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
FunctionEnd

; Whether a file of the table can be removed now: one that a running
; program holds cannot be opened for writing. Collects those into
; $FILES_IN_USE, and places of a file where a folder stands into
; $FOLDERS_AT_FILES. Pushed: the file.
!macro NOTE_FILE_IN_USE_FUNCTION UN_PREFIX
Function ${UN_PREFIX}NoteFileInUse
  Exch $0
  Push $1
  ${If} ${FileExists} "$0\*.*"
    StrCpy $FOLDERS_AT_FILES "$FOLDERS_AT_FILES$\r$\n$0"
  ${ElseIf} ${FileExists} "$0"
    ClearErrors
    FileOpen $1 "$0" a
    ${If} ${Errors}
      StrCpy $FILES_IN_USE "$FILES_IN_USE$\r$\n$0"
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
  ClearErrors
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro NOTE_FILE_IN_USE_FUNCTION ""
!insertmacro NOTE_FILE_IN_USE_FUNCTION "un."

; --- file operations of the table ------------------------------------------
!macro PUT_FILE SOURCE FOLDER NAME
  SetOutPath "${FOLDER}"
  File "/oname=${NAME}" "${SOURCE}"
  !insertmacro NOTE_WRITE "${FOLDER}\${NAME}"
!macroend
; User settings files: installed only where none exists, so that settings
; carried over by an update stay as they are.
!macro PUT_USERXML SOURCE FOLDER NAME
  ${IfNot} ${FileExists} "${FOLDER}\${NAME}"
    SetOutPath "${FOLDER}"
    File "/oname=${NAME}" "${SOURCE}"
    !insertmacro NOTE_WRITE "${FOLDER}\${NAME}"
    StrCpy $USER_XML_INSTALLED TRUE
  ${EndIf}
!macroend
; The logical devices: an update keeps the ones the older version installed,
; with the settings carried over into them.
!macro PUT_KEPT SOURCE FOLDER NAME
  ${IfNot} ${FileExists} "${FOLDER}\${NAME}"
    SetOutPath "${FOLDER}"
    File "/oname=${NAME}" "${SOURCE}"
    !insertmacro NOTE_WRITE "${FOLDER}\${NAME}"
  ${EndIf}
!macroend
!macro DROP_KEPT SOURCE FOLDER NAME
  !insertmacro DROP_USERXML "${SOURCE}" "${FOLDER}" "${NAME}"
!macroend
!macro DROP_FILE SOURCE FOLDER NAME
  Delete "${FOLDER}\${NAME}"
!macroend
; The logical device's Unit: written for every device of the with_path set,
; the ones an update kept included.
!macro PUT_UNIT FILE DLL
  Push "${FILE}"
  Push "${DLL}"
  Call SetLogDeviceUnit
  !insertmacro NOTE_WRITE "the Unit of ${FILE}"
!macroend
!macro DROP_UNIT FILE DLL
!macroend
!macro CHECK_UNIT FILE DLL
!macroend
; Before a removal: files the removal would delete that are in use.
!macro CHECK_FILE SOURCE FOLDER NAME
  Push "${FOLDER}\${NAME}"
  Call ${UN}NoteFileInUse
!macroend
!macro CHECK_KEPT SOURCE FOLDER NAME
  !insertmacro CHECK_FILE "${SOURCE}" "${FOLDER}" "${NAME}"
!macroend
!macro CHECK_USERXML SOURCE FOLDER NAME
!macroend
; The removal an update runs keeps the user settings files.
!macro DROP_USERXML SOURCE FOLDER NAME
  ${If} $KEEP_USER_XML != TRUE
    Delete "${FOLDER}\${NAME}"
  ${EndIf}
!macroend

; The files the removal deletes that a running program holds (and folders
; standing at their places), of the installation the record describes.
!macro FIND_FILES_IN_USE_FUNCTION UN_PREFIX
!define /redef UN "${UN_PREFIX}"
Function ${UN_PREFIX}FindFilesInUse
  StrCpy $FILES_IN_USE ""
  StrCpy $FOLDERS_AT_FILES ""
  StrCpy $LOGDEVICSE_NEEDS_FULL_PATH TRUE
  ${If} $INSTALLED_ZV_PRO == 1
    !insertmacro FAMILY_FILES CHECK 02 "Zuvalon PRO Family" "Boards" "${SRC32_02}" "${PROPS32_02}"
  ${EndIf}
  ${If} $INSTALLED_ZV_USB == 1
    !insertmacro FAMILY_FILES CHECK 03 "Zuvalon USB" "boards" "${SRC32_03}" "${PROPS32_03}"
  ${EndIf}
  ${If} $INSTALLED_DRIVER == 1
    !insertmacro DRIVER_FILES CHECK
  ${EndIf}
  !insertmacro COMMON_FILES CHECK
FunctionEnd
!define /redef UN ""
!macroend
!insertmacro FIND_FILES_IN_USE_FUNCTION ""
!insertmacro FIND_FILES_IN_USE_FUNCTION "un."

; The text of a refused removal: the lists, then what to do (the removal's
; or the update's words). Out: $R0.
!macro REFUSAL_TEXT_FUNCTION UN_PREFIX
Function ${UN_PREFIX}RefusalText
  Exch $R1 ; REMOVE or UPDATE
  StrCpy $R0 ""
  ${If} $FILES_IN_USE != ""
    ${If} $R1 == UPDATE
      StrCpy $R0 "$(OldInUseList)"
    ${Else}
      StrCpy $R0 "$(InUseList)"
    ${EndIf}
  ${EndIf}
  ${If} $FOLDERS_AT_FILES != ""
    StrCpy $R0 "$R0$(FolderList)"
    ${If} $R1 == UPDATE
      StrCpy $R0 "$R0$(MoveFoldersUpdate)"
    ${Else}
      StrCpy $R0 "$R0$(MoveFoldersRemove)"
    ${EndIf}
  ${ElseIf} $R1 == UPDATE
    StrCpy $R0 "$R0$(CloseProgramsUpdate)"
  ${Else}
    StrCpy $R0 "$R0$(CloseProgramsRemove)"
  ${EndIf}
  Pop $R1
FunctionEnd
!macroend
!insertmacro REFUSAL_TEXT_FUNCTION ""
!insertmacro REFUSAL_TEXT_FUNCTION "un."

; --- older versions ----------------------------------------------------------

; Whether the installed version (major, minor) is at most the one given
; (pushed major, then minor). Leaves TRUE or FALSE on the stack.
Function OldVersionAtMost
  Exch $1 ; minor
  Exch
  Exch $0 ; major
  ${If} $OLD_SETUP_VERSION_MAJOR < $0
    StrCpy $0 TRUE
  ${ElseIf} $OLD_SETUP_VERSION_MAJOR == $0
  ${AndIf} $OLD_SETUP_VERSION_MINOR <= $1
    StrCpy $0 TRUE
  ${Else}
    StrCpy $0 FALSE
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; Reads the uninstall entry of an installed version and decides what to do
; about it. The entry's (major, minor) tells this product's installations
; (above 3.3) from the previous installer's (an entry without version values
; counts as 0.0) and whether settings are carried over (up to 3.5); this
; product's installations compare by their whole DisplayVersion.
Function DetectOlderVersion
  StrCpy $OLD_WISE_SETUP_UNINSTALL_NEEDED FALSE
  StrCpy $KEEP_SETTINGS FALSE
  StrCpy $NEEDSUPGRADE FALSE
  StrCpy $MAINTENANCE FALSE
  StrCpy $NEWER_INSTALLED FALSE
  StrCpy $OLD_DRIVER_INF_PATHS ""
  ReadRegStr $OLD_SETUP_UNINSTALL_PATH HKLM "$UNINSTALL_KEY" "UninstallString"
  ReadRegStr $OLD_SETUP_DISPLAY_VERSION HKLM "$UNINSTALL_KEY" "DisplayVersion"
  ReadRegDWORD $OLD_SETUP_VERSION_MAJOR HKLM "$UNINSTALL_KEY" "VersionMajor"
  ReadRegDWORD $OLD_SETUP_VERSION_MINOR HKLM "$UNINSTALL_KEY" "VersionMinor"
  ${IfThen} $OLD_SETUP_VERSION_MAJOR == "" ${|} StrCpy $OLD_SETUP_VERSION_MAJOR 0 ${|}
  ${IfThen} $OLD_SETUP_VERSION_MINOR == "" ${|} StrCpy $OLD_SETUP_VERSION_MINOR 0 ${|}
  ${If} $OLD_SETUP_UNINSTALL_PATH == ""
    Return
  ${EndIf}
  ; This product's own installations write their version values; the
  ; previous installer's did not.
  Push 3
  Push 3
  Call OldVersionAtMost
  Pop $5
  ${If} $5 == FALSE
    ${VersionCompare} "$OLD_SETUP_DISPLAY_VERSION" "${VERSION}" $0
    ${If} $0 == 0
      StrCpy $MAINTENANCE TRUE
      Return
    ${ElseIf} $0 == 1
      StrCpy $NEWER_INSTALLED TRUE
      Return
    ${ElseIf} $0 == 2
      StrCpy $NEEDSUPGRADE TRUE
      StrCpy $PREREQ TRUE
      StrCpy $PRELIST "$PRELIST$\r$\nPrevious Version Uninstallation"
    ${EndIf}
  ${Else}
    StrCpy $OLD_WISE_SETUP_UNINSTALL_NEEDED TRUE
    StrCpy $PRELIST "$PRELIST$\r$\nPrevious Version '$OLD_SETUP_DISPLAY_VERSION' Uninstallation"
    StrCpy $PREREQ TRUE
    Call FindOldDriverInfs
    ${If} $OLD_DRIVER_INF_PATHS != ""
      StrCpy $PRELIST "$PRELIST$\r$\nPrevious Zuvalon USB driver uninstallation"
      StrCpy $PREREQ TRUE
    ${EndIf}
  ${EndIf}
  Push 3
  Push 5
  Call OldVersionAtMost
  Pop $5
  ${If} $5 == TRUE
    StrCpy $KEEP_SETTINGS TRUE
  ${EndIf}
FunctionEnd

; Every "zv_usb.inf" below the driver store's folder, subfolders included,
; separated by "|".
Function FindOldDriverInfs
  ${Locate} "$WINSYSDIR_USE_WITH_CARE\DriverStore\FileRepository" "/L=F /M=zv_usb.inf /G=1" NoteOldDriverInf
  ClearErrors
FunctionEnd

Function NoteOldDriverInf
  ${If} $OLD_DRIVER_INF_PATHS != ""
    StrCpy $OLD_DRIVER_INF_PATHS "$OLD_DRIVER_INF_PATHS|"
  ${EndIf}
  StrCpy $OLD_DRIVER_INF_PATHS "$OLD_DRIVER_INF_PATHS$R9"
  Push $0
FunctionEnd

!macro UNABLE_TO_UNINSTALL_OLD EXTRA
  MessageBox MB_OK|MB_ICONSTOP "Unable to uninstall old version of ${TITLE}. Please uninstall it yourself using Control Panel Add-Remove Programs before attempting to install this product.$\r$\n${EXTRA}" /SD IDOK
!macroend

; The previous installer's uninstaller, run as its entry names it.
Function RunPreviousUninstaller
  !insertmacro LOG "Uninstalling previous version of ${TITLE}"
  StrCpy $0 $OLD_SETUP_UNINSTALL_PATH
  Call SplitCommandLine
  StrCpy $UNWISE $1
  StrCpy $UNWISE_PARAMETER $2
  StrCpy $0 $UNWISE
  Call IsExistingAbsoluteFile
  ${If} $1 != TRUE
    !insertmacro LOG "The previous uninstaller '$UNWISE' is not an existing program."
    !insertmacro UNABLE_TO_UNINSTALL_OLD ""
    !insertmacro END_SETUP ${EXIT_PREVIOUS_INSTALLER_UNINSTALLER_MISSING}
  ${EndIf}
  ClearErrors
  ExecWait '"$UNWISE" $UNWISE_PARAMETER' $UNWISE_RESULT
  ${If} ${Errors}
  ${OrIf} $UNWISE_RESULT != 0
    !insertmacro LOG "The previous uninstaller ended with '$UNWISE_RESULT'."
    !insertmacro UNABLE_TO_UNINSTALL_OLD ""
    !insertmacro END_SETUP ${EXIT_PREVIOUS_INSTALLER_UNINSTALLER_FAILED}
  ${EndIf}
FunctionEnd

; Old driver packages of this maker found in the driver store.
Function RemoveOldDriverPackages
  !insertmacro LOG "Uninstalling Zuvalon USB driver"
  StrCpy $5 $OLD_DRIVER_INF_PATHS
  ${Do}
    ${WordFind} "$5" "|" "+1" $6
    ${If} $6 == $5
      StrCpy $5 ""
    ${Else}
      StrLen $7 $6
      IntOp $7 $7 + 1
      StrCpy $5 $5 "" $7
    ${EndIf}
    ReadINIStr $7 "$6" "Strings" "strProvider"
    ${If} $7 == "${PROVIDER}"
      Push "/REMOVE"
      Push "$6"
      Call DriverPackage
      Pop $7
      !insertmacro LOG "Old driver package $6 removed ($7)."
    ${EndIf}
  ${LoopUntil} $5 == ""
  Delete "$WINSYSDIR_USE_WITH_CARE\ZVUSBSvr.exe"
FunctionEnd

; One default logical device's record, read and written back by the new
; properties DLL (no window), so that it is in the new format.
!macro TRANSFER_SETTINGS DLL EXPORT DEVICE
  StrCpy $FUNC_CALL_RESULT 0
  !insertmacro CALL_WITH_REDIRECTION '"$NEW_SYSTEM32_DLLS\${DLL}"::${EXPORT}(p 0, m "${DEVICE}", m "Daten übernehmen ...") i .s'
  Pop $FUNC_CALL_RESULT
  ${If} $FUNC_CALL_RESULT != 1
    !insertmacro LOG "The settings of '${DEVICE}' were not carried over (${EXPORT}: '$FUNC_CALL_RESULT')."
    MessageBox MB_OK|MB_ICONEXCLAMATION "The settings of the logical device '${DEVICE}' could not be carried over to the new version." /SD IDOK
  ${EndIf}
!macroend

; The settings of the default logical devices of each family whose old
; properties DLL is present, before the old version goes.
Function TransferSettings
  ${If} ${FileExists} "$WINSYS_DIR_32\QZPlexon02X.dll"
    !insertmacro LOG "Transfer Settings for Zuvalon PRO Family"
    ${If} $IS_64_BIT_OS == TRUE
      !insertmacro TRANSFER_SETTINGS "ZV Pro\QZPlexon02X.dll" OrvixPlexonZVProSettings "Zuvalon PRO Family.MPI.1"
      !insertmacro TRANSFER_SETTINGS "ZV Pro\QZPlexon02X.dll" OrvixPlexonZVProSettings "Zuvalon PRO Family.PPI.1"
      !insertmacro TRANSFER_SETTINGS "ZV Pro\QZPlexon02X.dll" OrvixPlexonZVProSettings "Zuvalon PRO Family.PROFIBUS.1"
    ${Else}
      !insertmacro TRANSFER_SETTINGS "ZV Pro\QZPlexon02X.dll" OrvixPlexonZVProSettings "Zuvalon PRO Family(MPI)"
      !insertmacro TRANSFER_SETTINGS "ZV Pro\QZPlexon02X.dll" OrvixPlexonZVProSettings "Zuvalon PRO Family(PPI)"
      !insertmacro TRANSFER_SETTINGS "ZV Pro\QZPlexon02X.dll" OrvixPlexonZVProSettings "Zuvalon PRO Family(PROFIBUS)"
    ${EndIf}
  ${EndIf}
  ; The USB family's properties DLL had an older name; this installer's name
  ; counts too, so that updating this installation keeps the settings.
  ${If} ${FileExists} "$WINSYS_DIR_32\OrvixPlexon03X.dll"
  ${OrIf} ${FileExists} "$WINSYS_DIR_32\QZPlexon03X.dll"
    !insertmacro LOG "Transfer Settings for Zuvalon USB"
    ${If} $IS_64_BIT_OS == TRUE
      !insertmacro TRANSFER_SETTINGS "ZV USB\QZPlexon03X.dll" OrvixPlexonZVUsbSettings "Zuvalon USB.MPI.1"
      !insertmacro TRANSFER_SETTINGS "ZV USB\QZPlexon03X.dll" OrvixPlexonZVUsbSettings "Zuvalon USB.PPI.1"
      !insertmacro TRANSFER_SETTINGS "ZV USB\QZPlexon03X.dll" OrvixPlexonZVUsbSettings "Zuvalon USB.PROFIBUS.1"
    ${Else}
      !insertmacro TRANSFER_SETTINGS "ZV USB\QZPlexon03X.dll" OrvixPlexonZVUsbSettings "Zuvalon USB(MPI)"
      !insertmacro TRANSFER_SETTINGS "ZV USB\QZPlexon03X.dll" OrvixPlexonZVUsbSettings "Zuvalon USB(PPI)"
      !insertmacro TRANSFER_SETTINGS "ZV USB\QZPlexon03X.dll" OrvixPlexonZVUsbSettings "Zuvalon USB(PROFIBUS)"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The older version of this product, removed by its own uninstaller (which
; keeps the user settings files), and checked to be gone.
; Every check that could refuse the removal comes before the settings
; transfer, which rewrites the older version's logical devices.
Function RemoveOlderVersion
  StrCpy $0 $OLD_SETUP_UNINSTALL_PATH
  Call SplitCommandLine
  StrCpy $0 $1
  Call IsExistingAbsoluteFile
  ${If} $1 != TRUE
    !insertmacro LOG "The older version's uninstaller '$0' is not an existing program."
    !insertmacro UNABLE_TO_UNINSTALL_OLD "$\r$\n$0"
    !insertmacro END_SETUP ${EXIT_OLD_VERSION_NOT_REMOVED}
  ${EndIf}
  Call CheckInstalledFilesFree
  ${If} $KEEP_SETTINGS == TRUE
    Push $0
    Call TransferSettings
    Pop $0
  ${EndIf}
  ${GetParent} "$0" $2
  ClearErrors
  ExecWait '"$0" /S /KEEPUSERXML /BYSETUP _?=$2' $3
  ${If} ${Errors}
    StrCpy $3 "-1"
  ${EndIf}
  ReadRegStr $4 HKLM "$UNINSTALL_KEY" "UninstallString"
  ${If} $3 == ${EXIT_FILES_IN_USE}
    ; Held after the check (or a file of the older version's own table).
    !insertmacro LOG "The older version was not removed: files of it are in use."
    MessageBox MB_OK|MB_ICONSTOP "$(OldStillInUse)" /SD IDOK
    !insertmacro END_SETUP ${EXIT_OLD_VERSION_NOT_REMOVED}
  ${EndIf}
  ${If} $3 != 0
  ${OrIf} $4 != ""
    !insertmacro LOG "The older version was not removed (exit code '$3')."
    !insertmacro UNABLE_TO_UNINSTALL_OLD "$\r$\nExit code $3"
    !insertmacro END_SETUP ${EXIT_OLD_VERSION_NOT_REMOVED}
  ${EndIf}
  ; Run in place, the uninstaller could not delete itself.
  Delete "$0"
  RMDir "$2"
FunctionEnd

; The installed version's files that a running program holds (or where a
; folder stands), by the installation record: its removal would be refused,
; so the update is refused before anything changes, naming them.
Function CheckInstalledFilesFree
  Push $INSTDIR
  StrCpy $INSTALLED_DRIVER ""
  StrCpy $INSTALLED_ZV_USB ""
  StrCpy $INSTALLED_ZV_PRO ""
  StrCpy $INSTALLDIR_OLD ""
  ReadRegDWORD $INSTALLED_DRIVER HKLM "${RECORD_KEY}" "InstalledZuvalonUsbDriver"
  ReadRegDWORD $INSTALLED_ZV_USB HKLM "${RECORD_KEY}" "InstalledZuvalonUsb"
  ReadRegDWORD $INSTALLED_ZV_PRO HKLM "${RECORD_KEY}" "InstalledZuvalonPro"
  ReadRegStr $INSTALLDIR_OLD HKLM "${RECORD_KEY}" "InstallDir"
  ${IfThen} $INSTALLDIR_OLD != "" ${|} StrCpy $INSTDIR $INSTALLDIR_OLD ${|}
  Call FindFilesInUse
  Pop $INSTDIR
  ClearErrors
  ${If} $FILES_IN_USE != ""
  ${OrIf} $FOLDERS_AT_FILES != ""
    !insertmacro LOG_LIST "Files of version $OLD_SETUP_DISPLAY_VERSION in use:" $FILES_IN_USE
    !insertmacro LOG_LIST "Folders where files of version $OLD_SETUP_DISPLAY_VERSION belong:" $FOLDERS_AT_FILES
    !insertmacro LOG "The older version was not removed, nothing changed."
    Push UPDATE
    Call RefusalText
    MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
    !insertmacro END_SETUP ${EXIT_OLD_VERSION_NOT_REMOVED}
  ${EndIf}
FunctionEnd

; The installed version (this one, an older or a newer one) removed by its
; own uninstaller in its folder, waited for; the setup ends with its exit
; code.
Function RunInstalledUninstaller
  StrCpy $0 $OLD_SETUP_UNINSTALL_PATH
  Call SplitCommandLine
  StrCpy $0 $1
  Call IsExistingAbsoluteFile
  ${If} $1 != TRUE
    !insertmacro LOG "The installed version's uninstaller '$0' is not an existing program."
    ${If} $REMOVE_ONLY == TRUE
      StrCpy $MISSING_UNINSTALLER $0
      MessageBox MB_OK|MB_ICONSTOP "$(UninstallerMissingText)" /SD IDOK
      !insertmacro END_SETUP ${EXIT_INSTALLED_UNINSTALLER_MISSING}
    ${EndIf}
    !insertmacro UNABLE_TO_UNINSTALL_OLD "$\r$\n$0"
    !insertmacro END_SETUP ${EXIT_OLD_VERSION_NOT_REMOVED}
  ${EndIf}
  ${GetParent} "$0" $2
  !insertmacro LOG "Removing version $OLD_SETUP_DISPLAY_VERSION by its uninstaller."
  ClearErrors
  ${If} ${Silent}
    ExecWait '"$0" /S /BYSETUP _?=$2' $3
  ${Else}
    ExecWait '"$0" /BYSETUP _?=$2' $3
  ${EndIf}
  ${If} ${Errors}
    StrCpy $3 ${EXIT_OLD_VERSION_NOT_REMOVED}
  ${EndIf}
  ReadRegStr $4 HKLM "$UNINSTALL_KEY" "UninstallString"
  ${If} $4 == ""
    ; Run in place, the uninstaller could not delete itself nor its folders.
    Delete "$0"
    RMDir "$2"
    ${GetParent} "$2" $2
    RMDir "$2"
  ${EndIf}
  !insertmacro END_SETUP $3
FunctionEnd

; /REMOVE: removes what is installed of this product and never installs;
; with nothing installed the setup ends with its own exit code.
Function RemoveOnly
  ${If} $MAINTENANCE == TRUE
  ${OrIf} $NEEDSUPGRADE == TRUE
  ${OrIf} $NEWER_INSTALLED == TRUE
    Call RunInstalledUninstaller
  ${ElseIf} $OLD_WISE_SETUP_UNINSTALL_NEEDED == TRUE
    Call RunPreviousUninstaller
    ${If} $OLD_DRIVER_INF_PATHS != ""
      Call RemoveOldDriverPackages
    ${EndIf}
    !insertmacro END_SETUP ${EXIT_OK}
  ${EndIf}
  !insertmacro LOG "${TITLE} is not installed: nothing removed."
  MessageBox MB_OK|MB_ICONINFORMATION "$(NothingToRemoveText)" /SD IDOK
  !insertmacro END_SETUP ${EXIT_NOTHING_TO_REMOVE}
FunctionEnd

; The version installed now, right before this setup writes anything: a
; newer one installed while this setup waited (its wizard open) stays.
Function RecheckInstalledVersion
  ReadRegStr $0 HKLM "$UNINSTALL_KEY" "UninstallString"
  ReadRegStr $1 HKLM "$UNINSTALL_KEY" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$1" "${VERSION}" $2
    ${If} $2 == 1
      !insertmacro LOG "Version $1 of ${TITLE} was installed while this setup ran, newer than ${VERSION}: nothing changed."
      MessageBox MB_OK|MB_ICONSTOP "A newer version of ${TITLE} ($1) is already installed.$\r$\n$\r$\nSetup cannot continue." /SD IDOK
      !insertmacro END_SETUP ${EXIT_NEWER_INSTALLED}
    ${EndIf}
  ${EndIf}
  ClearErrors
FunctionEnd

; --- start -------------------------------------------------------------------
Function .onInit
  StrCpy $EXIT_CODE ${EXIT_OK}
  StrCpy $WRITE_FAILED FALSE
  !insertmacro LOG_START "Setup"
  !insertmacro ONE_SETUP_AT_A_TIME "$(AnotherSetupText)"
  StrCpy $REMOVE_ONLY FALSE
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVE" $1
  ${IfNot} ${Errors}
    StrCpy $REMOVE_ONLY TRUE
  ${EndIf}
  StrCpy $DONE_SUBTITLE "$(DoneSubtitle)"
  StrCpy $FINISH_TEXT "$(FinishText)"
  StrCpy $FINISH_REBOOT_TEXT "$(FinishRebootText)"
  StrCpy $PREREQ FALSE
  StrCpy $PRELIST ""
  StrCpy $INSTALL_DRIVER FALSE
  StrCpy $KEEP_USER_XML FALSE
  !insertmacro EVERY_RUN_CHECKS
  Call DetectOlderVersion
  !insertmacro APPLET_CHECK

  ; /REMOVE removes and never installs.
  ${If} $REMOVE_ONLY == TRUE
    Call RemoveOnly
  ${EndIf}

  ; A newer version stays: this setup would replace its files and entry
  ; with older ones.
  ${If} $NEWER_INSTALLED == TRUE
    !insertmacro LOG "Version $OLD_SETUP_DISPLAY_VERSION of ${TITLE} is installed, newer than ${VERSION}: nothing changed."
    MessageBox MB_OK|MB_ICONSTOP "A newer version of ${TITLE} ($OLD_SETUP_DISPLAY_VERSION) is already installed.$\r$\n$\r$\nSetup cannot continue." /SD IDOK
    !insertmacro END_SETUP ${EXIT_NEWER_INSTALLED}
  ${EndIf}

  ; The same version installed: only its removal is offered, by its own
  ; uninstaller, which asks first. A silent run changes nothing: tools run
  ; "setup /S" to make sure the package is there (/REMOVE removes it).
  ${If} $MAINTENANCE == TRUE
    ${If} ${Silent}
      !insertmacro LOG "${TITLE} ${VERSION} is already installed: nothing changed."
      !insertmacro END_SETUP ${EXIT_OK}
    ${EndIf}
    Call RunInstalledUninstaller
  ${EndIf}

  ; Nothing is written into the user settings folder unless it is safe.
  Call CheckUserXmlFolder
  !insertmacro REFUSE_UNSAFE_USER_XML

  ; An older version whose removal would be refused for files in use:
  ; refused before the prerequisites are asked for.
  ${If} $NEEDSUPGRADE == TRUE
    Call CheckInstalledFilesFree
  ${EndIf}

  ; The file bag: the new 32-bit properties DLLs with their resource
  ; libraries, for the settings transfer.
  StrCpy $NEW_SYSTEM32_DLLS "$PLUGINSDIR\QZPlexon0"
  SetOutPath "$NEW_SYSTEM32_DLLS\ZV Pro"
  File "/oname=QZPlexon02X.dll" "${PROPS32_02}"
  File "/oname=QZPlexon02B.dll" "${SRC32_02}B.dll"
  SetOutPath "$NEW_SYSTEM32_DLLS\ZV USB"
  File "/oname=QZPlexon03X.dll" "${PROPS32_03}"
  File "/oname=QZPlexon03B.dll" "${SRC32_03}B.dll"
  SetOutPath "$PLUGINSDIR"
  File "/oname=Del_Plexon_x64.bat" "${SRC}\files\Del_Plexon_x64.bat"
  File "/oname=Del_plexon_x86.bat" "${SRC}\files\Del_plexon_x86.bat"
  File "/oname=SetupPlexonXmlAcess.bat" "${SRC}\files\SetupPlexonXmlAcess.bat"

  ${If} $PREREQ == TRUE
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(PrereqText)$PRELIST" /SD IDOK IDOK prereq_ok
    !insertmacro END_SETUP ${EXIT_CANCELLED}
  prereq_ok:
    ; The previous installer's version: its settings are carried over while
    ; its properties DLLs are still there, before its uninstaller runs.
    ${If} $OLD_WISE_SETUP_UNINSTALL_NEEDED == TRUE
      ${If} $KEEP_SETTINGS == TRUE
        Call TransferSettings
      ${EndIf}
      Call RunPreviousUninstaller
    ${EndIf}
    ${If} $OLD_DRIVER_INF_PATHS != ""
      Call RemoveOldDriverPackages
    ${EndIf}
    ${If} $NEEDSUPGRADE == TRUE
      Call RemoveOlderVersion
    ${EndIf}
  ${EndIf}

  StrCpy $SHORTCUTFOLDER "$SMPROGRAMS\Quendrix\${TITLE}"
  SectionSetText ${SEC_DRIVER} "$(DriverComponent)"
!ifdef TEST_VARIANT
  ; The tests' silent runs without the driver sub-component.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NODRIVER" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SEC_DRIVER}
  ${EndIf}
!endif
FunctionEnd

Function StartInstallationPage
  !insertmacro MUI_HEADER_TEXT "${TITLE}" "$(StartText)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "$(StartText)"
  Pop $1
  nsDialogs::Show
FunctionEnd

; Writes this version's uninstaller. A process that runs the one there (the
; older version's uninstaller run by this setup, just ending, or one that
; lost to this setup, on its way out) holds the file a moment: the write is
; tried again for a few seconds, as the log's is. The error flag is set when
; it failed, and kept when the caller had it set.
Function WriteOwnUninstaller
  Push $0
  Push $1
  StrCpy $1 FALSE
  ${IfThen} ${Errors} ${|} StrCpy $1 TRUE ${|}
  StrCpy $0 0
  ${Do}
    ClearErrors
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${Errors}
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
    ${If} $0 >= ${WRITE_TRIES}
      StrCpy $1 TRUE
      ${ExitDo}
    ${EndIf}
    Sleep ${WRITE_PAUSE_MS}
  ${Loop}
  ClearErrors
  ${IfThen} $1 == TRUE ${|} SetErrors ${|}
  Pop $1
  Pop $0
FunctionEnd

; --- installation ------------------------------------------------------------
Section "-Install"
  StrCpy $SUCCESS COMPLETE
  Call RecheckInstalledVersion
  ; The user settings folder, made now when it is new, and refused when
  ; someone else made it in the meantime: before anything is written.
  Call MakeUserXmlFolder
  !insertmacro REFUSE_UNSAFE_USER_XML
  ClearErrors
  !insertmacro LOG "Installing ${TITLE} ${VERSION}"

  ; 1. Cleanup.
  ${If} $IS_64_BIT_OS == TRUE
    !insertmacro RUN_BATCH "$PLUGINSDIR\Del_Plexon_x64.bat" ""
  ${Else}
    !insertmacro RUN_BATCH "$PLUGINSDIR\Del_plexon_x86.bat" ""
  ${EndIf}

  ; 2. Whether the logical-device files name the stack DLL with a full path.
  StrCpy $LOGDEVICSE_NEEDS_FULL_PATH TRUE
  ${If} $IS_64_BIT_OS == TRUE
    !insertmacro CALL_WITH_REDIRECTION '"$PLUGINSDIR\kvsetuphelper.dll"::check_if_log_device_needs_full_path(m "$SIMATIC_OAM_DATA\data\LogDevices\") b .s ?u'
    Pop $0
    ${If} $0 == 0
      StrCpy $LOGDEVICSE_NEEDS_FULL_PATH FALSE
    ${EndIf}
  ${EndIf}
  ClearErrors

  ; 3. and 4. Shortcut, installation record, uninstall entry.
  CreateDirectory "$SHORTCUTFOLDER\${TITLE}"
  CreateDirectory "$INSTDIR"
  Call WriteOwnUninstaller
  !insertmacro NOTE_WRITE "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SHORTCUTFOLDER\${TITLE}\Uninstall ${TITLE}.lnk" "$INSTDIR\${UNINSTALLER}" "" "" 0 SW_SHOWNORMAL "" "${SHORTCUT_DESCRIPTION}"
  !insertmacro NOTE_WRITE "$SHORTCUTFOLDER\${TITLE}\Uninstall ${TITLE}.lnk"
  WriteRegDWORD HKLM "${RECORD_KEY}" "VersionOS" 1537
  WriteRegStr HKLM "${RECORD_KEY}" "InstallDir" "$INSTDIR"
  ; The group: the Programs folder of the user running the setup.
  SetShellVarContext current
  WriteRegStr HKLM "${RECORD_KEY}" "InstallGroup" "$SMPROGRAMS"
  SetShellVarContext all
  WriteRegStr HKLM "${RECORD_KEY}" "Version" "${VERSION}"
  ${If} $LANGUAGE == ${LANG_GERMAN}
    WriteRegDWORD HKLM "${RECORD_KEY}" "Language" 1
  ${Else}
    WriteRegDWORD HKLM "${RECORD_KEY}" "Language" 2
  ${EndIf}
  !insertmacro NOTE_WRITE "the installation record HKLM\${RECORD_KEY}"
  WriteRegStr HKLM "$UNINSTALL_KEY" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "$UNINSTALL_KEY" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "$UNINSTALL_KEY" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKLM "$UNINSTALL_KEY" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKLM "$UNINSTALL_KEY" "VersionMinor" ${VERSION_MINOR}
  WriteRegStr HKLM "$UNINSTALL_KEY" "Publisher" "${PROVIDER}"
  WriteRegDWORD HKLM "$UNINSTALL_KEY" "NoModify" 1
  WriteRegStr HKLM "$UNINSTALL_KEY" "HelpTelephone" "${HELP_TELEPHONE}"
  WriteRegStr HKLM "$UNINSTALL_KEY" "URLInfoAbout" "${URL_INFO}"
  !insertmacro NOTE_WRITE "the uninstall entry HKLM\$UNINSTALL_KEY"

  ; 5. Common files.
  !insertmacro COMMON_FILES PUT
  CreateShortCut "$INSTDIR\Uninstall ${TITLE}.lnk" "$INSTDIR\${UNINSTALLER}" "" "" 0 SW_SHOWNORMAL "" "${SHORTCUT_DESCRIPTION}"
  !insertmacro NOTE_WRITE "$INSTDIR\Uninstall ${TITLE}.lnk"
  StrCpy $USER_XML_INSTALLED FALSE
!ifdef CONFIG_PROGRAM
  CreateShortCut "$SHORTCUTFOLDER\${TITLE}\Zuvalon PRO Configuration.lnk" "$INSTDIR\ZuvalonPro_Config.exe" "" "" 0 SW_SHOWNORMAL "" "${SHORTCUT_DESCRIPTION}"
  !insertmacro NOTE_WRITE "$SHORTCUTFOLDER\${TITLE}\Zuvalon PRO Configuration.lnk"
!endif

  ; 6. PRO family.
  ${If} ${SectionIsSelected} ${SEC_PRO}
    WriteRegDWORD HKLM "${RECORD_KEY}" "InstalledZuvalonPro" 1
    !insertmacro FAMILY_FILES PUT 02 "Zuvalon PRO Family" "Boards" "${SRC32_02}" "${PROPS32_02}"
    Delete "$WINSYS_DIR_32\QZPlexon02A.gid"
    Delete "$WINSYS_DIR_32\QZPlexon02B.gid"
    Delete "$WINSYS_DIR_32\QZPlexon02A.fts"
    Delete "$WINSYS_DIR_32\QZPlexon02B.fts"
    !insertmacro NOTE_FAILURE "Could not remove the help index files of QZPlexon02 in $WINSYS_DIR_32."
  ${EndIf}

  ; 7. USB family.
  ${If} ${SectionIsSelected} ${SEC_USB}
    WriteRegDWORD HKLM "${RECORD_KEY}" "InstalledZuvalonUsb" 1
    ${If} ${SectionIsSelected} ${SEC_DRIVER}
      StrCpy $INSTALL_DRIVER TRUE
    ${EndIf}
    !insertmacro FAMILY_FILES PUT 03 "Zuvalon USB" "boards" "${SRC32_03}" "${PROPS32_03}"
    Delete "$WINSYS_DIR_32\QZPlexon03A.gid"
    Delete "$WINSYS_DIR_32\QZPlexon03B.gid"
    Delete "$WINSYS_DIR_32\QZPlexon03A.fts"
    Delete "$WINSYS_DIR_32\QZPlexon03B.fts"
    !insertmacro NOTE_FAILURE "Could not remove the help index files of QZPlexon03 in $WINSYS_DIR_32."
  ${EndIf}

  ; 8. USB driver files.
  ${If} $INSTALL_DRIVER == TRUE
    WriteRegDWORD HKLM "${RECORD_KEY}" "InstalledZuvalonUsbDriver" 1
    ; The server goes into the real system folder with the package's files,
    ; replacing the copy an older package left there.
    !insertmacro DRIVER_FILES PUT
  ${EndIf}

  ; 9. The access-rights batch beside the user settings files.
  ${If} $USER_XML_INSTALLED == TRUE
    SetOutPath "$USER_XML_PATH"
    File "/oname=SetupPlexonXmlAcess.bat" "${SRC}\files\SetupPlexonXmlAcess.bat"
    !insertmacro NOTE_WRITE "$USER_XML_PATH\SetupPlexonXmlAcess.bat"
  ${EndIf}
  SetOutPath "$INSTDIR"

  ${If} ${Errors}
  ${OrIf} $WRITE_FAILED == TRUE
    StrCpy $SUCCESS ERROR
    StrCpy $EXIT_CODE ${EXIT_FILES_FAILED}
    !insertmacro LOG "Not every file could be installed."
  ${EndIf}

  ; 12. Registration, driver package, access rights.
  ${If} $SUCCESS != ERROR
    StrCpy $SUCCESS REBOOT
    ${If} $IS_64_BIT_OS != TRUE
      ${If} ${SectionIsSelected} ${SEC_PRO}
        !insertmacro LOG "Registering Zuvalon PRO"
        !insertmacro RUNDLL32 "QZPlexon02X.dll" OrvixPlexonZVProCreate
      ${EndIf}
      ${If} ${SectionIsSelected} ${SEC_USB}
        !insertmacro LOG "Registering Zuvalon USB"
        !insertmacro RUNDLL32 "QZPlexon03X.dll" OrvixPlexonZVUsbCreate
      ${EndIf}
    ${EndIf}
    ${If} $INSTALL_DRIVER == TRUE
    ${AndIf} ${AtLeastWin7}
      !insertmacro LOG "Installing USB driver for Zuvalon USB"
      Push "/INSTALL"
      Push "$INSTDIR\USBDriver\ZV_USB.inf"
      Call DriverPackage
      Pop $DRIVER_INSTALLATION_ERROR
      ${If} $DRIVER_INSTALLATION_ERROR != 0
        !insertmacro LOG "Driver installation failed ($DRIVER_INSTALLATION_ERROR)."
        !insertmacro CAPTIONED_BOX ${MB_STOP_BOX} "Driver installation failed" "The driver for Zuvalon USB could not be installed. Please try to install it manualy. Make sure the devices was pluged in before installation.The driver files where installed to $\"$INSTDIR\USBDriver$\". "
        StrCpy $EXIT_CODE ${EXIT_DRIVER_FAILED}
        StrCpy $DONE_SUBTITLE "$(DoneSubtitleNoDriver)"
        StrCpy $FINISH_TEXT "$(NoDriverNote)$(FinishText)"
        StrCpy $FINISH_REBOOT_TEXT "$(NoDriverNote)$(FinishRebootText)"
      ${EndIf}
    ${EndIf}
    ; Users may change the settings files this run installed; the batch runs
    ; from the installer's own support files, not from that folder.
    ${If} $USER_XML_INSTALLED == TRUE
      !insertmacro LOG "Setting access rights for xml settings files"
      !insertmacro RUN_BATCH "$PLUGINSDIR\SetupPlexonXmlAcess.bat" '"$USER_XML_PATH"'
      ; The batch installed there stays the administrators' (users may read
      ; it): it would otherwise inherit the users' right to change the
      ; folder's files.
      ExecWait '"$WINSYSDIR_USE_WITH_CARE\icacls.exe" "$USER_XML_PATH\SetupPlexonXmlAcess.bat" /inheritance:r /grant:r *S-1-5-32-544:F *S-1-5-18:F *S-1-5-32-545:RX /Q'
    ${EndIf}
    SetRebootFlag true
  ${EndIf}
  SetErrorLevel $EXIT_CODE
SectionEnd

Function .onInstSuccess
  !insertmacro LOG "End: exit code $EXIT_CODE"
  SetErrorLevel $EXIT_CODE
FunctionEnd

; --- removal -----------------------------------------------------------------
!define /redef UN "un."
Function un.onInit
  !insertmacro LOG_START "removal"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "${ANOTHER_SETUP_BOX}" $1
  ${IfNot} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(AnotherRemovalText)" /SD IDOK
    !insertmacro END_SETUP ${EXIT_ANOTHER_SETUP}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/BYSETUP" $1
  ${If} ${Errors}
    !insertmacro ONE_SETUP_AT_A_TIME "$(AnotherRemovalText)"
  ${EndIf}
  StrCpy $KEEP_USER_XML FALSE
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/KEEPUSERXML" $1
  ${IfNot} ${Errors}
    StrCpy $KEEP_USER_XML TRUE
  ${EndIf}
  !insertmacro EVERY_RUN_CHECKS
  !insertmacro APPLET_CHECK
  Call un.AskRemoval
  StrCpy $INSTALLED_DRIVER ""
  StrCpy $INSTALLED_ZV_USB ""
  StrCpy $INSTALLED_ZV_PRO ""
  StrCpy $INSTALLDIR_OLD ""
  ReadRegDWORD $INSTALLED_DRIVER HKLM "${RECORD_KEY}" "InstalledZuvalonUsbDriver"
  ReadRegDWORD $INSTALLED_ZV_USB HKLM "${RECORD_KEY}" "InstalledZuvalonUsb"
  ReadRegDWORD $INSTALLED_ZV_PRO HKLM "${RECORD_KEY}" "InstalledZuvalonPro"
  ReadRegStr $INSTALLDIR_OLD HKLM "${RECORD_KEY}" "InstallDir"
  ${IfThen} $INSTALLDIR_OLD == "" ${|} StrCpy $INSTALLDIR_OLD "$INSTDIR" ${|}

  ; A file that a running program holds would stay behind while the record
  ; and the uninstall entry go: the removal is refused before anything is
  ; removed (an update's removal of the older version then fails, which
  ; keeps that version whole).
  Call un.FindFilesInUse
  ${If} $FILES_IN_USE != ""
  ${OrIf} $FOLDERS_AT_FILES != ""
    !insertmacro LOG_LIST "Files in use:" $FILES_IN_USE
    !insertmacro LOG_LIST "Folders where files of the package belong:" $FOLDERS_AT_FILES
    !insertmacro LOG "Nothing removed."
    Push REMOVE
    Call un.RefusalText
    MessageBox MB_OK|MB_ICONSTOP "$R0" /SD IDOK
    !insertmacro END_SETUP ${EXIT_FILES_IN_USE}
  ${EndIf}
  ; A user settings folder that is no longer this installation's own (a
  ; link or a folder of another owner) is not followed: left as it is.
  Call un.CheckUserXmlFolder
  ${If} $USER_XML_SAFE != TRUE
    !insertmacro LOG "The folder $UNSAFE_FOLDER is a link or does not belong to the administrators: left as it is."
    StrCpy $KEEP_USER_XML TRUE
  ${EndIf}
FunctionEnd

Function un.onUninstSuccess
  !insertmacro LOG "End: exit code ${EXIT_OK}"
FunctionEnd

; The removal question: No ends the setup without changes.
Function un.AskRemoval
  MessageBox MB_YESNO|MB_ICONQUESTION " Are you sure you want to uninstall the selected application and all of its components?" /SD IDYES IDYES remove
  !insertmacro END_SETUP ${EXIT_CANCELLED}
remove:
FunctionEnd

; The page before the start page, reached only by the start page's Back
; (the engine ignores Back on a wizard's first page): it asks the removal
; question again and, after Yes, goes on to the start page at once.
Function un.AskAgainPage
  ${If} $REMOVAL_PAGE_SHOWN != TRUE
    Abort
  ${EndIf}
  Call un.AskRemoval
  nsDialogs::Create 1018
  Pop $0
  ; WM_NOTIFY_OUTER_NEXT forward, taken once the page runs.
  System::Call 'user32::PostMessageW(p $HWNDPARENT, i 0x408, p 1, p 0)'
  nsDialogs::Show
FunctionEnd

; The page that follows Yes to the removal question.
Function un.StartRemovalPage
  StrCpy $REMOVAL_PAGE_SHOWN TRUE
  !insertmacro MUI_HEADER_TEXT "${TITLE}" "$(RemoveText)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "$(RemoveText)"
  Pop $1
  nsDialogs::Show
FunctionEnd



Section "Uninstall"
  SetShellVarContext all

  ${If} $INSTALLED_DRIVER == 1
    !insertmacro LOG "Uninstalling USB driver"
    Push "/REMOVE"
    Push "$INSTALLDIR_OLD\USBDriver\ZV_USB.inf"
    Call un.DriverPackage
    Pop $0
  ${EndIf}
  ${If} $IS_64_BIT_OS != TRUE
    ${If} $INSTALLED_ZV_PRO == 1
      !insertmacro RUNDLL32 "QZPlexon02X.dll" OrvixPlexonZVProDelete
    ${EndIf}
    ${If} $INSTALLED_ZV_USB == 1
      !insertmacro RUNDLL32 "QZPlexon03X.dll" OrvixPlexonZVUsbDelete
    ${EndIf}
  ${EndIf}

  ; Both families' tables as the record names them; the logical-device
  ; files of either source folder have the same names.
  StrCpy $LOGDEVICSE_NEEDS_FULL_PATH TRUE
  ${If} $INSTALLED_ZV_PRO == 1
    !insertmacro FAMILY_FILES DROP 02 "Zuvalon PRO Family" "Boards" "${SRC32_02}" "${PROPS32_02}"
  ${EndIf}
  ${If} $INSTALLED_ZV_USB == 1
    !insertmacro FAMILY_FILES DROP 03 "Zuvalon USB" "boards" "${SRC32_03}" "${PROPS32_03}"
  ${EndIf}
  ${If} $INSTALLED_DRIVER == 1
    !insertmacro DRIVER_FILES DROP
    RMDir "$INSTALLDIR_OLD\USBDriver\x64"
    RMDir "$INSTALLDIR_OLD\USBDriver"
  ${EndIf}
  ${If} $KEEP_USER_XML != TRUE
    Delete "$USER_XML_PATH\SetupPlexonXmlAcess.bat"
    RMDir "$USER_XML_PATH"
    ${GetParent} "$USER_XML_PATH" $0
    RMDir "$0"
  ${EndIf}
  !insertmacro COMMON_FILES DROP
  RMDir "$INSTDIR\de"
  Delete "$INSTDIR\Uninstall ${TITLE}.lnk"
  StrCpy $SHORTCUTFOLDER "$SMPROGRAMS\Quendrix\${TITLE}"
  Delete "$SHORTCUTFOLDER\${TITLE}\Uninstall ${TITLE}.lnk"
  Delete "$SHORTCUTFOLDER\${TITLE}\Zuvalon PRO Configuration.lnk"
  RMDir "$SHORTCUTFOLDER\${TITLE}"
  RMDir "$SHORTCUTFOLDER"
  RMDir "$SMPROGRAMS\Quendrix"
  DeleteRegKey HKLM "${RECORD_KEY}"
  DeleteRegKey /ifempty HKLM "SOFTWARE\Quendrix GmbH & Co. KG"
  DeleteRegKey HKLM "$UNINSTALL_KEY"
  ; The uninstall folder of a view no other program used yet.
  DeleteRegKey /ifempty HKLM "$UNINSTALL_PARENT"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${GetParent} "$INSTDIR" $0
  RMDir "$0"

  !insertmacro LOG "Cleaning up"
  InitPluginsDir
  ${If} $IS_64_BIT_OS == TRUE
    File "/oname=$PLUGINSDIR\Del_Plexon_x64.bat" "${SRC}\files\Del_Plexon_x64.bat"
    !insertmacro RUN_BATCH "$PLUGINSDIR\Del_Plexon_x64.bat" ""
  ${Else}
    File "/oname=$PLUGINSDIR\Del_plexon_x86.bat" "${SRC}\files\Del_plexon_x86.bat"
    !insertmacro RUN_BATCH "$PLUGINSDIR\Del_plexon_x86.bat" ""
  ${EndIf}
  SetRebootFlag true
SectionEnd
