# Sourced inside xvfb-run: the wine prefix's server started with the display set, so the windows
# the programs make are shown on it, and the window's Chinese faces (SimSun for the note, Microsoft
# YaHei UI for the rest) replaced by a Chinese font the system has, or wine draws boxes.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '. tests/winwindow/wine-display.sh; ...'
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
# A server started earlier without the display would keep its desktop without one.
wine_env_stop
"$WINESERVER" -w 2>/dev/null || true
wine_env_start || return 1
_chinese_face=""
for _face in "WenQuanYi Micro Hei" "WenQuanYi Zen Hei" "Noto Sans CJK SC"; do
  if fc-list "$_face" family | grep -q .; then
    _chinese_face=$_face
    break
  fi
done
if [ -n "$_chinese_face" ]; then
  for _face in "SimSun" "Microsoft YaHei UI" "Microsoft YaHei"; do
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$_face" /t REG_SZ /d "$_chinese_face" /f \
      >/dev/null 2>&1
  done
fi
unset _chinese_face _face
