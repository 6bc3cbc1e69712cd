#!/usr/bin/env bash
# The Debian package builds, unpacks into a throwaway root with the expected
# files, and lintian (when installed) reports no errors.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/zumi_"$ZUMI_VERSION_TEXT"_*.deb)
[[ "$(basename "$deb")" == "zumi_${ZUMI_VERSION_TEXT}_amd64.deb" ]] || { echo "unexpected name $deb"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
fail=0
for f in usr/bin/zumi usr/bin/zumi-tower "usr/share/applications/$ZUMI_APP_ID.desktop" \
         usr/lib/udev/rules.d/60-zumi-lego-tower.rules usr/share/man/man1/zumi.1.gz \
         usr/share/doc/zumi/copyright usr/share/doc/zumi/changelog.Debian.gz; do
  [[ -e "$work/root/$f" ]] || { echo "package lacks $f"; fail=1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libsdl2-2.0-0; do
  [[ "$depends" == *"$d"* ]] || { echo "Depends lacks $d: $depends"; fail=1; }
done

if command -v lintian >/dev/null; then
  errors=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep '^E:' || true)
  if [[ -n "$errors" ]]; then echo "$errors"; fail=1; fi
fi
exit $fail
