@echo off
rem Restarts one connection: the adapter is switched off and on again, the
rem resolver's cache emptied and a new address asked for. %1 is the
rem connection's name as Windows shows it, passed as one argument.
setlocal DisableDelayedExpansion
if "%~1"=="" goto noname
netsh interface set interface name="%~1" admin=disabled
if errorlevel 1 goto failed
rem Two seconds without a console: ping of the loopback address, once a second.
ping -n 3 127.0.0.1 >nul
netsh interface set interface name="%~1" admin=enabled
if errorlevel 1 goto notup
ipconfig /flushdns >nul 2>&1
ipconfig /renew "%~1" >nul 2>&1
echo ResetNetwork: connection "%~1" was restarted.
exit /b 0
:noname
echo ResetNetwork: no connection name given; nothing changed. 1>&2
exit /b 2
:failed
echo ResetNetwork: could not switch connection "%~1" off (no such connection, or no administrator rights). 1>&2
exit /b 1
:notup
echo ResetNetwork: connection "%~1" is off and could not be switched on again; switch it on by hand. 1>&2
exit /b 1
