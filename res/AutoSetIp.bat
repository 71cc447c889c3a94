@echo off
rem Switches one connection to automatic (DHCP) addressing and asks for a
rem new address. %1 is the connection's name as Windows shows it ("WLAN",
rem "Ethernet 2"), passed as one argument.
setlocal DisableDelayedExpansion
if "%~1"=="" goto noname
netsh interface ipv4 set address name="%~1" source=dhcp
if errorlevel 1 goto failed
netsh interface ipv4 set dnsservers name="%~1" source=dhcp register=primary
if errorlevel 1 goto failed
echo AutoSetIp: connection "%~1" now gets its address automatically (DHCP).
ipconfig /renew "%~1" >nul 2>&1
if errorlevel 1 echo AutoSetIp: no new address yet; it follows once the network answers.
exit /b 0
:noname
echo AutoSetIp: no connection name given; nothing changed. 1>&2
exit /b 2
:failed
echo AutoSetIp: could not change connection "%~1" (no such connection, or no administrator rights). 1>&2
exit /b 1
