; How the setup and its uninstaller end: one exit code a line, each with what
; it means on the comment line above it. The setup includes this file; the
; installer's tests take their codes from it, and docs/installer.md's table of
; exit codes is checked against it (tests/scripts/docs_tables_check.sh).

; done
!define EXIT_OK 0
; cancelled: the wizard, the prerequisites, or the removal question answered No
!define EXIT_CANCELLED 1
; the account has no administrator rights
!define EXIT_NO_RIGHTS 10
; Windows older than XP
!define EXIT_OLD_WINDOWS 11
; no PG/PC interface installed
!define EXIT_NO_PGPC 12
; the PG/PC interface's applet is open
!define EXIT_APPLET_OPEN 13
; an installation of the previous installer: its uninstaller is no existing program
!define EXIT_PREVIOUS_INSTALLER_UNINSTALLER_MISSING 14
; an installation of the previous installer: its uninstaller failed
!define EXIT_PREVIOUS_INSTALLER_UNINSTALLER_FAILED 15
; the older version was not removed
!define EXIT_OLD_VERSION_NOT_REMOVED 16
; not every file could be installed
!define EXIT_FILES_FAILED 17
; the user settings folder is a link or junction or has an owner it must not have
!define EXIT_USER_XML_FOLDER_UNSAFE 18
; a newer version is installed
!define EXIT_NEWER_INSTALLED 19
; installed, but the USB driver package was not installed
!define EXIT_DRIVER_FAILED 20
; a removal found files of the package in use, or a folder where one belongs
!define EXIT_FILES_IN_USE 21
; /REMOVE found nothing of this product installed
!define EXIT_NOTHING_TO_REMOVE 22
; another setup or removal of this product is running
!define EXIT_ANOTHER_SETUP 23
; /REMOVE: the installed version's uninstaller is missing
!define EXIT_INSTALLED_UNINSTALLER_MISSING 24
