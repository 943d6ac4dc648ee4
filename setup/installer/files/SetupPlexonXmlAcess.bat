@echo off
rem Lets the users of this computer change the settings files in the folder
rem given as the argument (modify, not full control; the Users group by its
rem well-known SID, so any display language works).
if "%~1"=="" exit /b 1
icacls "%~1" /grant *S-1-5-32-545:(OI)(CI)M /T /C /Q
