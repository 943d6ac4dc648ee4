@echo off
rem Lets the users of this computer change the settings files in the folder
rem given as the argument (modify, not full control; the Users group by its
rem well-known SID, so any display language works). The grant is on that
rem folder only, inherited by its files; nothing below it is walked, and
rem icacls comes from the system folder, not from the search path.
if "%~1"=="" exit /b 1
"%SystemRoot%\System32\icacls.exe" "%~1" /grant *S-1-5-32-545:(OI)(CI)M /C /Q
