#!/usr/bin/env bash
# Makes the throwaway signing material and packages the Windows update tests
# use, fresh at every run (nothing of it is ever committed):
#   publisher.crt/.key, other.crt/.key  code-signing certificates, both named
#                                       "Tarvox Test Publisher" (only the
#                                       pinned certificate may pass)
#   publisher.sha256                    its fingerprint, as deploy.ini names it
#   new.msi                             a small package (version 2.0.0) that
#                                       installs marker.bat under Program Files
#   signed.msi, other.msi               new.msi signed by each certificate
#   site.pem, site.pub                  the site's P-256 manifest key
#   signed.msi.manifest                 signed with the site's tool (OpenSSL)
# Usage: tests/windows/make-update-fixtures.sh OUTDIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

for who in publisher other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$who.key" -out "$who.crt" \
    -subj "/CN=Tarvox Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
done
openssl x509 -in publisher.crt -noout -fingerprint -sha256 | sed 's/^.*=//' > publisher.sha256

cat > marker.bat <<'BAT'
@echo started> "%~dp0started.txt"
BAT
cat > new.wxs <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="TarvoxAssist Update Test" Language="1033" Version="2.0.0"
           Manufacturer="Tarvox Test" UpgradeCode="4f1c2a9e-7d3b-4e55-9a61-2b8c0d7e6f10">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="test.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="TarvoxUpdateTest">
          <Component Id="Marker" Guid="8a0d4c3e-1f2b-4a5c-9d6e-7f8091a2b3c4">
            <File Id="MarkerBat" Source="marker.bat" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Marker"/></Feature>
  </Product>
</Wix>
WXS
wixl -a x64 -o new.msi new.wxs
osslsigncode sign -certs publisher.crt -key publisher.key -n "TarvoxAssist" \
  -in new.msi -out signed.msi >/dev/null
osslsigncode sign -certs other.crt -key other.key -n "TarvoxAssist" \
  -in new.msi -out other.msi >/dev/null

/usr/bin/python3 "$src/scripts/sign-update.py" keygen site.pem | sed 's/^UpdatePublicKey=//' > site.pub
/usr/bin/python3 "$src/scripts/sign-update.py" sign site.pem signed.msi 2 >/dev/null
echo ready > ready
