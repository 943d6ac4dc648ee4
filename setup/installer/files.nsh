; The package's file table: one list that the installation copies and the
; removal deletes. Each row goes through the operation macro given as OP:
;   ${OP}_FILE source folder name      a file the package owns
;   ${OP}_USERXML source folder name   a user settings file (kept when one exists)
;   ${OP}_KEPT source folder name      a logical device of the PG/PC interface
;                                      (kept when one exists, and by an update)
;   ${OP}_UNIT file dll                 the Unit of a logical device that names
;                                      its DLL with the full path
; OP is PUT (install), DROP (remove) or CHECK (find files in use before a
; removal).
; Files this project does not make (the German resource libraries, help files,
; the firmware image, the driver's co-installers and signed catalogues) have no
; row; the README names them.

; Sources of the files that the deliverable carries as 32-bit builds. The 64-bit
; test variant carries the 64-bit builds under the same names.
!ifdef TEST_VARIANT
  !define SRC32_02 "${BIN64}\QZPlexon02_x64"
  !define SRC32_03 "${BIN64}\QZPlexon03_x64"
!else
  !define SRC32_02 "${BIN32}\QZPlexon02"
  !define SRC32_03 "${BIN32}\QZPlexon03"
!endif
; The properties DLLs of the 32-bit system folder. A test build of the test
; variant (OS32_PROPS) carries one that takes the machine for 32-bit Windows,
; so that the branch of 32-bit Windows registers the families for real.
!ifdef OS32_PROPS
  !define PROPS32_02 "${OS32_PROPS}"
  !define PROPS32_03 "${OS32_PROPS}"
!else
  !define PROPS32_02 "${SRC32_02}X.dll"
  !define PROPS32_03 "${SRC32_03}X.dll"
!endif

; One family's files (NUM 02 or 03, NAME the family's logical-device prefix,
; BOARDS the spelling of the boards folder, SRC32 its 32-bit sources, PROPS32
; its properties DLL of the 32-bit system folder).
!macro FAMILY_FILES OP NUM NAME BOARDS SRC32 PROPS32
  ${If} $IS_64_BIT_OS == TRUE
    !insertmacro ${OP}_FILE "${SRC}\pgpc\Automation-OnlineAccess-BT-SIEQZ${NUM}.xml" "$SIMATIC_OAM_PATH\meta\${BOARDS}" "Automation-OnlineAccess-BT-SIEQZ${NUM}.xml"
    !insertmacro ${OP}_FILE "${SRC}\pgpc\Automation-OnlineAccess-LDT-${NAME}.MPI.xml" "$SIMATIC_OAM_PATH\meta\DefaultLogDevices" "Automation-OnlineAccess-LDT-${NAME}.MPI.xml"
    !insertmacro ${OP}_FILE "${SRC}\pgpc\Automation-OnlineAccess-LDT-${NAME}.PPI.xml" "$SIMATIC_OAM_PATH\meta\DefaultLogDevices" "Automation-OnlineAccess-LDT-${NAME}.PPI.xml"
    !insertmacro ${OP}_FILE "${SRC}\pgpc\Automation-OnlineAccess-LDT-${NAME}.PROFIBUS.xml" "$SIMATIC_OAM_PATH\meta\DefaultLogDevices" "Automation-OnlineAccess-LDT-${NAME}.PROFIBUS.xml"
    ${If} $LOGDEVICSE_NEEDS_FULL_PATH == TRUE
      !insertmacro ${OP}_KEPT "${SRC}\with_path\${NAME}.MPI.1.xml" "$SIMATIC_OAM_DATA\data\LogDevices" "${NAME}.MPI.1.xml"
      !insertmacro ${OP}_KEPT "${SRC}\with_path\${NAME}.PPI.1.xml" "$SIMATIC_OAM_DATA\data\LogDevices" "${NAME}.PPI.1.xml"
      !insertmacro ${OP}_KEPT "${SRC}\with_path\${NAME}.PROFIBUS.1.xml" "$SIMATIC_OAM_DATA\data\LogDevices" "${NAME}.PROFIBUS.1.xml"
      !insertmacro ${OP}_UNIT "$SIMATIC_OAM_DATA\data\LogDevices\${NAME}.MPI.1.xml" "$SIMATIC_OAM_PATH\bin\QZPlexon${NUM}_x64L4.dll"
      !insertmacro ${OP}_UNIT "$SIMATIC_OAM_DATA\data\LogDevices\${NAME}.PPI.1.xml" "$SIMATIC_OAM_PATH\bin\QZPlexon${NUM}_x64L4.dll"
      !insertmacro ${OP}_UNIT "$SIMATIC_OAM_DATA\data\LogDevices\${NAME}.PROFIBUS.1.xml" "$SIMATIC_OAM_PATH\bin\QZPlexon${NUM}_x64L4.dll"
    ${Else}
      !insertmacro ${OP}_KEPT "${SRC}\without_path\${NAME}.MPI.1.xml" "$SIMATIC_OAM_DATA\data\LogDevices" "${NAME}.MPI.1.xml"
      !insertmacro ${OP}_KEPT "${SRC}\without_path\${NAME}.PPI.1.xml" "$SIMATIC_OAM_DATA\data\LogDevices" "${NAME}.PPI.1.xml"
      !insertmacro ${OP}_KEPT "${SRC}\without_path\${NAME}.PROFIBUS.1.xml" "$SIMATIC_OAM_DATA\data\LogDevices" "${NAME}.PROFIBUS.1.xml"
    ${EndIf}
    !insertmacro ${OP}_FILE "${BIN64}\QZPlexon${NUM}_x64B.dll" "$SIMATIC_OAM_PATH\bin" "QZPlexon${NUM}_x64B.dll"
    !insertmacro ${OP}_FILE "${BIN64}\QZPlexon${NUM}_x64L4.dll" "$SIMATIC_OAM_PATH\bin" "QZPlexon${NUM}_x64L4.dll"
    !insertmacro ${OP}_FILE "${BIN64}\QZPlexon${NUM}_x64X.dll" "$SIMATIC_OAM_PATH\bin" "QZPlexon${NUM}_x64X.dll"
    !insertmacro ${OP}_USERXML "${SRC}\user64\${NAME}.MPI.1.xml" "$USER_XML_PATH" "${NAME}.MPI.1.xml"
    !insertmacro ${OP}_USERXML "${SRC}\user64\${NAME}.PPI.1.xml" "$USER_XML_PATH" "${NAME}.PPI.1.xml"
    !insertmacro ${OP}_USERXML "${SRC}\user64\${NAME}.PROFIBUS.1.xml" "$USER_XML_PATH" "${NAME}.PROFIBUS.1.xml"
  ${Else}
    !insertmacro ${OP}_USERXML "${SRC}\user32\${NAME}(MPI).xml" "$USER_XML_PATH" "${NAME}(MPI).xml"
    !insertmacro ${OP}_USERXML "${SRC}\user32\${NAME}(PPI).xml" "$USER_XML_PATH" "${NAME}(PPI).xml"
    !insertmacro ${OP}_USERXML "${SRC}\user32\${NAME}(PROFIBUS).xml" "$USER_XML_PATH" "${NAME}(PROFIBUS).xml"
  ${EndIf}
  !insertmacro ${OP}_FILE "${PROPS32}" "$WINSYS_DIR_32" "QZPlexon${NUM}X.dll"
  !insertmacro ${OP}_FILE "${SRC32}L4.dll" "$WINSYS_DIR_32" "QZPlexon${NUM}L4.dll"
  !insertmacro ${OP}_FILE "${SRC32}B.dll" "$WINSYS_DIR_32" "QZPlexon${NUM}B.dll"
!macroend

; The files every installation has, in $TARGETDIR.
!macro COMMON_FILES OP
  !insertmacro ${OP}_FILE "${SRC}\files\readme.English.txt" "$INSTDIR" "readme.English.txt"
  !insertmacro ${OP}_FILE "${SRC}\files\readme.German.txt" "$INSTDIR" "readme.German.txt"
  !insertmacro ${OP}_FILE "${SRC}\files\History.txt" "$INSTDIR" "History.txt"
!ifdef CONFIG_PROGRAM
  !insertmacro ${OP}_FILE "${CONFIG_PROGRAM}\ZuvalonPro_Config.exe" "$INSTDIR" "ZuvalonPro_Config.exe"
!endif
  !insertmacro ${OP}_FILE "${CONFIG_FILES}\ZuvalonPro_Config_de.mo" "$INSTDIR" "ZuvalonPro_Config_de.mo"
  !insertmacro ${OP}_FILE "${CONFIG_FILES}\ZuvalonPro_Config_en.mo" "$INSTDIR" "ZuvalonPro_Config_en.mo"
  ; The toolkit's own German catalogue, which the program loads from the
  ; folder of the language code beside it (buttons of its boxes and dialogs).
  !insertmacro ${OP}_FILE "${CONFIG_FILES}\de\wxstd.mo" "$INSTDIR\de" "wxstd.mo"
  !insertmacro ${OP}_FILE "${CONFIG_XML}" "$INSTDIR" "ZuvalonPro_Config.xml"
!macroend

; The USB driver package, in $TARGETDIR\USBDriver, and the USB server where
; the communication DLL starts it: the real system folder of 64-bit Windows
; (there is no 32-bit server to put there on 32-bit Windows).
!macro DRIVER_FILES OP
  !insertmacro ${OP}_FILE "${BIN64}\ZVUSBSvr.exe" "$INSTDIR\USBDriver\x64" "ZVUSBSvr.exe"
  !insertmacro ${OP}_FILE "${SRC}\driver\ZV_USB.inf" "$INSTDIR\USBDriver" "ZV_USB.inf"
  ${If} $IS_64_BIT_OS == TRUE
    !insertmacro ${OP}_FILE "${BIN64}\ZVUSBSvr.exe" "$WINSYSDIR_USE_WITH_CARE" "ZVUSBSvr.exe"
  ${EndIf}
!macroend
