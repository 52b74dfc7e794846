#!/bin/bash
# The Win32 window after a pack, as a PNG for a person to look at:
#   tests/winwindow/screenshot.sh <build dir> <out.png> [settings]
# With "settings", its settings dialog instead.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
what=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# Wine draws WenQuanYi Zen Hei's embedded bitmaps as wrong characters; Micro Hei (outlines only) it
# draws right, and wine-display.sh takes it first for the window's faces.
if ! fc-list "WenQuanYi Micro Hei" family | grep -q .; then
  echo "WenQuanYi Micro Hei is missing: install fonts-wqy-microhei (scripts/install-deps.sh does)" >&2
  exit 1
fi
bmp=$(mktemp --suffix=.bmp)
trap 'rm -f "$bmp"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  . "$1/wine-display.sh"
  "$WINE" "$2/tests/winwindow/window_screenshot_win.exe" "$3" $4
  status=$?
  wine_env_stop
  exit $status' _ "$here" "$build" "$bmp" "$what"
# A 24-bit bottom-up BMP written as an RGB PNG.
python3 - "$bmp" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
offset, = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) & ~3
rows = []
for y in range(height - 1, -1, -1):
    row = data[offset + y * stride: offset + y * stride + width * 3]
    rows.append(b"\0" + bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i])))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
echo "$out"
