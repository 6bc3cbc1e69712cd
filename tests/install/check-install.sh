#!/usr/bin/env bash
# `cmake --install` into a throwaway prefix holds everything a desktop user needs.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

cmake --install "$build" --prefix "$root/usr" >/dev/null

fail=0
need() {
  if [[ -e "$root/usr/$1" ]]; then :; else echo "missing: $1"; fail=1; fi
}
need bin/zumi
need bin/zumi-tower
need "share/applications/$ZUMI_APP_ID.desktop"
need "share/metainfo/$ZUMI_APP_ID.metainfo.xml"
need "share/icons/hicolor/scalable/apps/$ZUMI_APP_ID.svg"
need "share/icons/hicolor/48x48/apps/$ZUMI_APP_ID.png"
need "share/icons/hicolor/256x256/apps/$ZUMI_APP_ID.png"
need share/man/man1/zumi.1.gz
need lib/udev/rules.d/60-zumi-lego-tower.rules
need share/doc/zumi/README.md
need share/doc/zumi/copyright
need share/doc/zumi/examples/drive-gamepad.cfg
need share/doc/zumi/examples/drive-keyboard.cfg
need share/doc/zumi/examples/drive.nqc
need share/doc/zumi/examples/drive.rcx

desktop="$root/usr/share/applications/$ZUMI_APP_ID.desktop"
grep -qx 'Name=Quibbex Remote Control' "$desktop" || { echo "desktop: wrong Name"; fail=1; }
grep -qx 'GenericName=RCX remote control' "$desktop" || { echo "desktop: wrong GenericName"; fail=1; }
grep -qx 'Categories=Education;Robotics;' "$desktop" || { echo "desktop: wrong Categories"; fail=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$ZUMI_APP_ID.metainfo.xml" >/dev/null ||
    { appstreamcli validate --no-net "$root/usr/share/metainfo/$ZUMI_APP_ID.metainfo.xml"; fail=1; }
fi
grep -q 'ATTRS{idVendor}=="0694", ATTRS{idProduct}=="0001", TAG+="uaccess"' \
  "$root/usr/lib/udev/rules.d/60-zumi-lego-tower.rules" || { echo "udev rule: no uaccess for 0694:0001"; fail=1; }
if command -v man >/dev/null; then
  man -l "$root/usr/share/man/man1/zumi.1.gz" >/dev/null 2>&1 || { echo "man page does not render"; fail=1; }
fi
zcat "$root/usr/share/man/man1/zumi.1.gz" | grep -qF -- '\-\-port' || { echo "man page lacks --port"; fail=1; }

exit $fail
