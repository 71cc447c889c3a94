@echo off
rem Turns random hardware addresses off for every Wi-Fi profile of one
rem wireless connection and restarts it, so the network knows the terminal
rem by the adapter's own address again. %1 is the connection's name as
rem Windows shows it, passed as one argument. netsh prints "label : value"
rem in any language; the profile name is what follows the colon.
setlocal DisableDelayedExpansion
if "%~1"=="" goto noname
netsh wlan show profiles interface="%~1" >nul 2>&1 || goto notwireless
set changed=0
for /f "tokens=1,* delims=:" %%a in ('netsh wlan show profiles interface^="%~1"') do (
  for /f "tokens=*" %%p in ("%%b") do (
    netsh wlan set profileparameter name="%%p" interface="%~1" randomization=no >nul 2>&1 && set changed=1
  )
)
if "%changed%"=="0" goto nothing
echo CloseRandomMac: random hardware addresses are off for connection "%~1".
netsh interface set interface name="%~1" admin=disabled >nul 2>&1
ping -n 3 127.0.0.1 >nul
netsh interface set interface name="%~1" admin=enabled >nul 2>&1
if errorlevel 1 goto notup
exit /b 0
:noname
echo CloseRandomMac: no connection name given; nothing changed. 1>&2
exit /b 2
:notwireless
echo CloseRandomMac: connection "%~1" is not a wireless connection; Windows uses random addresses on Wi-Fi only, nothing changed.
exit /b 0
:nothing
echo CloseRandomMac: connection "%~1" has no Wi-Fi profile to change. 1>&2
exit /b 1
:notup
echo CloseRandomMac: connection "%~1" could not be switched on again; switch it on by hand. 1>&2
exit /b 1
