@echo off
rem Cleanup before an installation and after a removal (64-bit Windows):
rem help index files the help viewer left in the 32-bit system folder.
setlocal
set SYS32=%WINDIR%\SysWOW64
for %%F in (QZPlexon02A.gid QZPlexon02B.gid QZPlexon02A.fts QZPlexon02B.fts QZPlexon03A.gid QZPlexon03B.gid QZPlexon03A.fts QZPlexon03B.fts) do if exist "%SYS32%\%%F" del /f /q "%SYS32%\%%F"
exit /b 0
