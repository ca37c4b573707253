#!/usr/bin/env bash
# Unpacks the Debian package into a scratch root and runs what it installs
# there: the command line (with the GDAL module from the package, not from
# the build), the window's --help, the Python package and its batch runner,
# the manual page, and the QGIS plugin through qgis_process when QGIS is
# installed. The mask of each is compared with the build's command line.
#   tests/packaging/check_package.sh BUILD_DIR   (after scripts/package BUILD_DIR)
set -euo pipefail
build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/shadowdetect_${version}_amd64.deb
[ -f "$deb" ] || { echo "check_package: there is no $deb (scripts/package makes it)" >&2; exit 1; }
source_dir=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A copy: QGIS may write the raster's statistics beside it.
sample=$scratch/naip_1m_forest_rgbn.tif
cp "$source_dir/tests/data/real/naip_1m_forest_rgbn.tif" "$sample"
fail() { echo "check_package: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libgdal libqt6widgets6 libjpeg62-turbo python3-dask python3-distributed python3-numpy; do
  [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
expected=$scratch/expected.tif
"$build/cli/shadowdetect" "$sample" --method robust --mask "$expected" >/dev/null

# The installed program loads the GDAL module beside it.
LD_DEBUG=files "$bin/shadowdetect" "$sample" --method robust --mask "$scratch/installed.tif" \
  >/dev/null 2>"$scratch/loading.log"
grep -q "file=$root/usr/lib/libsd_gdal.so" "$scratch/loading.log" ||
  fail "the installed shadowdetect did not load $root/usr/lib/libsd_gdal.so"
cmp "$expected" "$scratch/installed.tif" || fail "the installed shadowdetect wrote another mask"
"$bin/shadowdetect" --version | grep -q "^shadowdetect $(dpkg-deb -f "$deb" Version)" ||
  fail "shadowdetect --version does not give the package's version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/shadowdetect-gui" --help | grep -q "^Usage: shadowdetect-gui" ||
  fail "shadowdetect-gui --help printed no usage"
grep -q "^Exec=shadowdetect-gui" "$root/usr/share/applications/shadowdetect-gui.desktop" ||
  fail "no desktop entry for the window"
man -l "$root/usr/share/man/man1/shadowdetect.1" 2>/dev/null | grep -q -- "--nir-band" ||
  fail "the manual page does not show the options"

site=$root/usr/lib/python3/dist-packages
PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$site" <<'PYTHON' || fail "the installed Python package failed (above)"
import sys
import shadowdetect
assert shadowdetect.__file__.startswith(sys.argv[1]), shadowdetect.__file__
assert hasattr(shadowdetect, "detect"), "the extension's functions are missing"
PYTHON
PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m shadowdetect.batch --help >/dev/null ||
  fail "python3 -m shadowdetect.batch --help failed"

if command -v qgis_process.bin >/dev/null; then
  export HOME=$scratch/home QT_QPA_PLATFORM=offscreen QGIS_PLUGINPATH=$root/usr/share/qgis/python/plugins
  mkdir -p "$HOME"
  qgis_process.bin plugins enable shadowdetect_qgis >/dev/null 2>&1
  PATH=$bin:$PATH qgis_process.bin run shadowdetect:detectshadows -- INPUT="$sample" METHOD=1 \
    MASK="$scratch/plugin.tif" POLYGONS="$scratch/plugin.gpkg" >"$scratch/qgis.log" 2>&1 ||
    { cat "$scratch/qgis.log" >&2; fail "the installed QGIS plugin failed (above)"; }
  grep -q "$bin/shadowdetect" "$scratch/qgis.log" || fail "the QGIS plugin did not run the installed shadowdetect"
  cmp "$expected" "$scratch/plugin.tif" || fail "the installed QGIS plugin wrote another mask"
fi
echo "check_package: $(basename "$deb") installs and runs"
